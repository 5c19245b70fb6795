// The window host's speaker: the sound device and the square-wave synth
// that feeds it from the audio thread.
//
// A sound thread of our own opens the device, closes it after a short
// silence (an open device keeps SDL and the sound server busy writing
// silence) and opens it again when the speaker next sounds, so a waiting
// game costs nothing and the game's thread never waits for the device.
#pragma once
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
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

    // Starts the sound thread, which opens the device: some systems take a
    // tenth of a second to find out there is no sound server.
    void Start();
    // Waits until the first opening has been tried (SDL's subsystems are
    // not counted thread-safely).
    void JoinOpener();

    // Game thread: tone of `hz` (0 = silence) from platform time `tUs` on.
    void Speaker(uint64_t tUs, unsigned hz);
    // Plays out what is still queued (bounded), then closes the device.
    void Finish();
    // The device's format once it has been opened; false without one.
    bool Format(int& rate, int& channels);

private:
    void Run();
    bool OpenDevice();
    void CloseDevice();
    static void Callback(void* self, Uint8* stream, int len);

    const HostClock& clock_;
    // Resting: the device is closed until the speaker sounds again.
    // Failed: no device, or one that cannot be used; the game plays silently.
    enum State { None, Opening, Up, Resting, Failed };
    std::atomic<int> state_{None};
    // An SDL thread, so that SDL frees what it keeps per thread (its error
    // text) when the thread ends.
    SDL_Thread* worker_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    bool tried_ = false;  // guarded by mu_: the first opening is over
    bool wake_ = false;   // guarded by mu_: the speaker sounds while resting
    bool quit_ = false;   // guarded by mu_

    SDL_AudioDeviceID dev_ = 0;
    std::string driver_;
    bool mayRest_ = true;
    // Set by the sound thread at each opening, read by the others.
    std::atomic<int> rate_{48000};
    std::atomic<int> channels_{1};
    std::atomic<uint64_t> bufferUs_{0};
    uint64_t openedUs_ = 0;
    uint64_t openTookUs_ = 0;
    std::vector<int16_t> mono_;
    common::SpeakerSynth synth_;
    bool used_ = false;

    // Audio thread: frames delivered since the device opened, to find a
    // device that never waits for real time.
    uint64_t frames_ = 0;
    std::atomic<bool> runaway_{false};
};

}  // namespace korvo::sdl
