// The window host's speaker: the sound device and the square-wave synth
// that feeds it from the audio thread.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "hosts/common/speaker.h"
#include "hosts/sdl/host_clock.h"

namespace korvo::sdl {

class SdlSound {
public:
    explicit SdlSound(const HostClock& clock) : clock_(clock) {}
    ~SdlSound() { Finish(); }
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    // Starts opening the device on a thread of its own: some systems take a
    // tenth of a second to find out there is no sound server.
    void Start();
    // Waits for the opener (SDL's subsystems are not counted thread-safely).
    void JoinOpener();

    // Game thread: tone of `hz` (0 = silence) from platform time `tUs` on.
    void Speaker(uint64_t tUs, unsigned hz);
    // The game waits for input: a device that has long played silence may
    // rest.
    void RestWhenSilent();
    // Plays out what is still queued (bounded), then closes the device.
    void Finish();
    // The device's format once it is open; false without one.
    bool Format(int& rate, int& channels);

private:
    void Open();
    static void Callback(void* self, Uint8* stream, int len);

    const HostClock& clock_;
    enum State { None, Opening, Up, Failed };
    std::atomic<int> state_{None};
    std::thread opener_;
    SDL_AudioDeviceID dev_ = 0;
    int channels_ = 1;
    std::vector<int16_t> mono_;
    common::SpeakerSynth synth_;
    bool used_ = false;
    bool paused_ = false;  // the device rests while the speaker is silent
    unsigned lastHz_ = 0;
};

}  // namespace korvo::sdl
