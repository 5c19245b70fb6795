// The Windows host's speaker: waveOut fed from the square-wave synth on a
// thread of its own, which owns the device and gives the shared device
// machine (hosts/common/speaker_device.h) its turns: opened at the start,
// closed again after a second of silence, so a game waiting for the player
// keeps no sound device busy, and opened again by the next tone. No
// device: the game plays silently.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "hosts/common/speaker.h"
#include "hosts/common/speaker_device.h"
#include "hosts/win32/clock.h"

namespace korvo::win32 {

class WinSound : common::SpeakerDriver {
public:
    explicit WinSound(const WinClock& clock);
    ~WinSound() { Finish(); }
    WinSound(const WinSound&) = delete;
    WinSound& operator=(const WinSound&) = delete;

    // Starts the sound thread (the device itself waits for the first tone).
    void Start();
    // Game thread: tone of `hz` (0 = silence) from platform time `tUs` on.
    void Speaker(uint64_t tUs, unsigned hz);
    // Plays out what is still queued (bounded), then closes the device and
    // ends the thread.
    void Finish();

private:
    static constexpr int kBuffers = 4;
    static constexpr int kRate = 48000;
    static constexpr int kBufferSamples = 480;  // 10 ms

    void Run();
    // The driver: a waveOut device.
    bool Open(int& rate, uint64_t& bufferUs) override;
    void Play() override;
    void Close() override;
    uint64_t QueuedSamples() override;
    // waveOut devices come and go (a headset plugged in): without one, a
    // tone this much later looks again.
    uint64_t RetryAfterUs() const override { return 3000000; }
    void Feed(WAVEHDR& h, bool silent);

    const WinClock& clock_;
    common::SpeakerSynth synth_;
    common::SpeakerDevice device_{*this, synth_};
    std::thread thread_;
    HANDLE wake_ = nullptr;  // the game thread has something for us
    HANDLE done_ = nullptr;  // the device has finished a buffer
    std::atomic<bool> quit_{false};

    std::atomic<HWAVEOUT> dev_{nullptr};
    WAVEHDR hdr_[kBuffers] = {};
    std::vector<int16_t> buf_[kBuffers];
    std::atomic<uint32_t> written_{0};  // samples handed to the device since it opened (its counter is 32 bits)
};

}  // namespace korvo::win32
