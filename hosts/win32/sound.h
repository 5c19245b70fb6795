// The Windows host's speaker: waveOut fed from the square-wave synth on a
// thread of its own. The device is opened by the first tone and closed again
// after a second of silence, so a game waiting for the player keeps no
// sound device busy. No device: the game plays silently.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "hosts/common/speaker.h"
#include "hosts/win32/clock.h"

namespace korvo::win32 {

class WinSound {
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
    bool OpenDevice();
    void CloseDevice();
    void Feed(WAVEHDR& h, bool silent);

    const WinClock& clock_;
    common::SpeakerSynth synth_;
    std::thread thread_;
    HANDLE wake_ = nullptr;  // the game thread has something for us
    HANDLE done_ = nullptr;  // the device has finished a buffer
    std::atomic<bool> quit_{false};
    std::atomic<bool> tone_{false};  // the speaker sounds
    std::atomic<bool> used_{false};
    std::atomic<bool> open_{false};
    // No device: tones are dropped until then (platform time).
    std::atomic<uint64_t> retryAtUs_{0};

    HWAVEOUT dev_ = nullptr;
    WAVEHDR hdr_[kBuffers] = {};
    std::vector<int16_t> buf_[kBuffers];
    uint64_t written_ = 0;  // samples handed to the device since it opened
};

}  // namespace korvo::win32
