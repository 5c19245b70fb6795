// The window host's speaker: the sound device and the square-wave synth
// that feeds it from the audio thread.
//
// A sound thread of our own owns the device and gives the shared device
// machine (hosts/common/speaker_device.h) its turns: it opens it, closes it
// after a second of silence and opens it again when the speaker next
// sounds, so a waiting game costs nothing and the game's thread never waits
// for the device. What is SDL's own stays here: the device that runs faster
// than real time, the silent first buffers, the disk writer that never
// rests.
#pragma once
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/common/speaker.h"
#include "hosts/common/speaker_device.h"
#include "hosts/sdl/host_clock.h"

namespace korvo::sdl {

class SdlSound : common::SpeakerDriver {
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
    // The driver: SDL's audio device.
    bool Open(int& rate, uint64_t& bufferUs) override;
    void Play() override;
    void Close() override;
    uint64_t QueuedSamples() override;
    bool MayRest() const override { return mayRest_; }
    static void Callback(void* self, Uint8* stream, int len);

    const HostClock& clock_;
    common::SpeakerSynth synth_;
    common::SpeakerDevice device_{*this, synth_};
    bool started_ = false;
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
    int opens_ = 0;
    // Set by the sound thread at each opening, read by the others.
    std::atomic<int> rate_{48000};
    std::atomic<int> channels_{1};
    std::atomic<uint64_t> bufferUs_{0};
    uint64_t openedUs_ = 0;
    uint64_t openTookUs_ = 0;
    std::vector<int16_t> mono_;

    // Audio thread: frames delivered since the device opened, to find a
    // device that never waits for real time.
    uint64_t frames_ = 0;
    std::atomic<bool> runaway_{false};
};

}  // namespace korvo::sdl
