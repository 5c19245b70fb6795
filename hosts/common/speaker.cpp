#include "hosts/common/speaker.h"

#include <cmath>

namespace korvo::common {

namespace {

// A moderate level: the speaker was loud, headphones are close.
constexpr double kLevel = 0.18 * 32767;
// Starts and stops ramp over this long instead of jumping.
constexpr double kRampSeconds = 0.0005;
// Further apart than this, the audio clock and the platform clock are put
// back together at once instead of being slewed.
constexpr double kResyncUs = 25000;
// A running device that comes late by up to this much delays what follows;
// beyond it the changes it missed are dropped.
constexpr double kMaxSlipUs = 60000;

// Band-limited step correction for the square's two edges per period.
inline double PolyBlep(double t, double dt) {
    if (t < dt) {
        double x = t / dt;
        return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        double x = (t - 1.0) / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

}  // namespace

void SpeakerSynth::Start(int rate, uint64_t latencyUs) {
    rate_ = rate;
    latencyUs_ = latencyUs;
    Restart();
}

void SpeakerSynth::Restart() {
    fresh_ = true;
    shiftUs_ = 0;
    queue_.clear();
}

void SpeakerSynth::Change(uint64_t tUs, unsigned hz) {
    std::lock_guard<std::mutex> lock(mu_);
    if (incoming_.size() >= kMaxPending) incoming_.pop_front();
    incoming_.push_back({tUs, hz});
}

bool SpeakerSynth::Rendered(uint64_t samples) const {
    std::lock_guard<std::mutex> lock(mu_);
    return incoming_.empty() && quietSamples_ >= samples + 1;
}

size_t SpeakerSynth::Pending() const {
    std::lock_guard<std::mutex> lock(mu_);
    return incoming_.size();
}

void SpeakerSynth::Take(unsigned hz) {
    if (hz && !hz_ && amp_ == 0) phase_ = 0;  // a fresh tone starts on an edge
    hz_ = hz;
}

void SpeakerSynth::Render(int16_t* out, int n, uint64_t nowUs) {
    if (rate_ <= 0) {
        for (int i = 0; i < n; ++i) out[i] = 0;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!incoming_.empty()) quietSamples_ = 0;
        for (const Event& e : incoming_) queue_.push_back(e);
        incoming_.clear();
    }
    const double dt = 1e6 / rate_;
    const double target = double(nowUs) - double(latencyUs_);
    double mayShiftUs = kMaxSlipUs;
    if (fresh_) {
        // A device that has just opened starts the change that woke it late
        // rather than not at all.
        posUs_ = target;
        shiftUs_ = 0;
        mayShiftUs = kMaxCatchUpUs;
    } else {
        double diff = target - posUs_;
        if (std::fabs(diff) > kResyncUs)
            posUs_ = target;
        else
            posUs_ += diff * 0.05;  // follow the clock without audible jumps
    }
    // A change whose moment has already been played sounds now, and what
    // follows it keeps its spacing, as long as that is a hiccup. What is
    // older (the device stalled) is stale: the newest state holds from now
    // and later changes keep their own times.
    while (!queue_.empty() && double(queue_.front().tUs) + shiftUs_ + mayShiftUs < posUs_) {
        Take(queue_.front().hz);
        queue_.pop_front();
    }
    if (!queue_.empty() && double(queue_.front().tUs) + shiftUs_ < posUs_)
        shiftUs_ = posUs_ - double(queue_.front().tUs);
    if (fresh_) {
        catchUpUs_ = uint64_t(shiftUs_);
        fresh_ = false;
    }
    // Back on time in the next silence: the gap before the next change is
    // cut short by the delay.
    if (shiftUs_ > 0 && hz_ == 0 && !queue_.empty()) {
        double gap = double(queue_.front().tUs) + shiftUs_ - posUs_;
        if (gap > 0) shiftUs_ -= std::fmin(gap, shiftUs_);
    }

    const double rampStep = kLevel / (kRampSeconds * rate_);
    for (int i = 0; i < n; ++i) {
        double t = posUs_ + i * dt;
        while (!queue_.empty() && double(queue_.front().tUs) + shiftUs_ <= t) {
            const Event e = queue_.front();
            queue_.pop_front();
            if (e.hz && !hz_) {
                double handed = double(nowUs) + i * dt - double(e.tUs);
                startLatencyUs_ = uint64_t(std::fmax(0.0, handed));
                ++toneStarts_;
            }
            Take(e.hz);
        }
        double inc = double(hz_) / rate_;
        bool audible = hz_ != 0 && inc < 0.5;
        double goal = audible ? kLevel : 0.0;
        if (amp_ < goal)
            amp_ = std::fmin(goal, amp_ + rampStep);
        else if (amp_ > goal)
            amp_ = std::fmax(goal, amp_ - rampStep);
        if (audible) genInc_ = inc;  // a stop rings out at the last pitch
        double v = 0;
        if (amp_ > 0 && genInc_ > 0) {
            double half = phase_ + 0.5;
            if (half >= 1.0) half -= 1.0;
            v = (phase_ < 0.5 ? 1.0 : -1.0) + PolyBlep(phase_, genInc_) - PolyBlep(half, genInc_);
            phase_ += genInc_;
            if (phase_ >= 1.0) phase_ -= 1.0;
        }
        out[i] = int16_t(std::lround(v * amp_));
    }
    posUs_ += n * dt;
    // Silence with nothing pending: back on the clock's own timeline.
    if (queue_.empty() && hz_ == 0) {
        shiftUs_ = 0;
        if (amp_ == 0) quietSamples_ += uint64_t(n);
    } else {
        quietSamples_ = 0;
    }
}

}  // namespace korvo::common
