// The PC speaker as a square wave. The game thread hands over timestamped
// pitch changes; the audio thread renders them at their times, a fixed
// latency behind the platform clock, so even a 1 ms alternation keeps its
// shape. The phase runs on across pitch changes (no clicks between tones);
// starts and stops get a short ramp.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace korvo::common {

class SpeakerSynth {
public:
    // `rate` samples per second; `latencyUs` how far playback runs behind
    // the clock. Call before the audio thread starts.
    void Start(int rate, uint64_t latencyUs);

    // Game thread: from platform time `tUs` on, sound `hz` (0 = silence).
    void Change(uint64_t tUs, unsigned hz);

    // Audio thread: fill `n` mono samples that are being queued at clock
    // time `nowUs`.
    void Render(int16_t* out, int n, uint64_t nowUs);

    // Clock time by which everything handed over so far has been played.
    uint64_t DrainedByUs() const;
    bool Started() const { return rate_ > 0; }
    int Rate() const { return rate_ > 0 ? rate_ : 48000; }

private:
    struct Event {
        uint64_t tUs;
        unsigned hz;
    };

    int rate_ = 0;
    uint64_t latencyUs_ = 0;

    mutable std::mutex mu_;
    std::vector<Event> incoming_;  // guarded by mu_
    uint64_t lastEventUs_ = 0;     // guarded by mu_

    // Audio thread only.
    std::deque<Event> queue_;
    bool timeline_ = false;
    double posUs_ = 0;    // platform time of the next sample
    double shiftUs_ = 0;  // added to event times after a late arrival
    unsigned hz_ = 0;
    double phase_ = 0;   // 0..1
    double genInc_ = 0;  // phase step of the pitch being generated
    double amp_ = 0;    // current level, ramps towards the target
};

}  // namespace korvo::common
