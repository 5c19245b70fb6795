// The PC speaker as a square wave. The game thread hands over timestamped
// pitch changes; the audio thread renders them at their times, a fixed
// latency behind the platform clock, so even a 1 ms alternation keeps its
// shape. The phase runs on across pitch changes (no clicks between tones);
// starts and stops get a short ramp.
//
// A device that falls behind (a stalled sound server) never makes later
// sounds late: a hiccup of a few tens of milliseconds delays the tone being
// played, but changes the device missed by more are applied at once, the
// newest winning, and silence puts playback back on the clock. Only a
// device that has just been opened may start up to kMaxCatchUpUs late, so
// the sound that woke it is heard whole.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace korvo::common {

class SpeakerSynth {
public:
    // Changes waiting for the audio thread, at most; beyond it the oldest
    // go (while a device opens, or when callbacks stop).
    static constexpr size_t kMaxPending = 8192;
    // How late a freshly opened device may start the change that woke it.
    static constexpr uint64_t kMaxCatchUpUs = 500000;

    // `rate` samples per second; `latencyUs` how far playback runs behind
    // the clock. Call while no Render runs.
    void Start(int rate, uint64_t latencyUs);
    // The device was opened again: the next Render starts a fresh timeline.
    // Call while no Render runs.
    void Restart();

    // Game thread: from platform time `tUs` on, sound `hz` (0 = silence).
    void Change(uint64_t tUs, unsigned hz);

    // Audio thread: fill `n` mono samples that are being queued at clock
    // time `nowUs`.
    void Render(int16_t* out, int n, uint64_t nowUs);

    // Everything handed over has been rendered and at least `samples` of
    // silence have followed it.
    bool Rendered(uint64_t samples) const;
    // Changes not yet taken by the audio thread.
    size_t Pending() const;
    // Platform time to the moment the last tone start was rendered into a
    // buffer (the latency as the synth sees it, device buffers aside), and
    // how late the last fresh timeline started its first change.
    uint64_t LastStartLatencyUs() const { return startLatencyUs_; }
    uint64_t LastCatchUpUs() const { return catchUpUs_; }
    // Tone starts rendered so far (0 -> pitch).
    uint64_t ToneStarts() const { return toneStarts_; }

private:
    struct Event {
        uint64_t tUs;
        unsigned hz;
    };
    void Take(unsigned hz);

    int rate_ = 0;
    uint64_t latencyUs_ = 0;

    mutable std::mutex mu_;
    std::deque<Event> incoming_;              // guarded by mu_
    std::atomic<uint64_t> quietSamples_{0};  // reset under mu_ when changes are taken

    std::atomic<uint64_t> startLatencyUs_{0};
    std::atomic<uint64_t> catchUpUs_{0};
    std::atomic<uint64_t> toneStarts_{0};

    // Audio thread only.
    std::deque<Event> queue_;
    bool fresh_ = true;
    double posUs_ = 0;    // platform time of the next sample
    double shiftUs_ = 0;  // added to event times after a late start
    unsigned hz_ = 0;
    double phase_ = 0;   // 0..1
    double genInc_ = 0;  // phase step of the pitch being generated
    double amp_ = 0;     // current level, ramps towards the target
};

}  // namespace korvo::common
