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
}

void SpeakerSynth::Change(uint64_t tUs, unsigned hz) {
    std::lock_guard<std::mutex> lock(mu_);
    incoming_.push_back({tUs, hz});
    lastEventUs_ = tUs;
}

uint64_t SpeakerSynth::DrainedByUs() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Plus room for one device buffer and a late start.
    return lastEventUs_ + latencyUs_ + 30000;
}

void SpeakerSynth::Render(int16_t* out, int n, uint64_t nowUs) {
    if (rate_ <= 0) {
        for (int i = 0; i < n; ++i) out[i] = 0;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (const Event& e : incoming_) queue_.push_back(e);
        incoming_.clear();
    }
    const double dt = 1e6 / rate_;
    const double target = double(nowUs) - double(latencyUs_);
    if (!timeline_) {
        posUs_ = target;
        timeline_ = true;
    } else {
        double diff = target - posUs_;
        if (std::fabs(diff) > kResyncUs)
            posUs_ = target;
        else
            posUs_ += diff * 0.05;  // follow the clock without audible jumps
    }
    // A change whose moment has already been played sounds now, and what
    // follows it keeps its spacing.
    if (!queue_.empty() && double(queue_.front().tUs) + shiftUs_ < posUs_)
        shiftUs_ = posUs_ - double(queue_.front().tUs);

    const double rampStep = kLevel / (kRampSeconds * rate_);
    for (int i = 0; i < n; ++i) {
        double t = posUs_ + i * dt;
        while (!queue_.empty() && double(queue_.front().tUs) + shiftUs_ <= t) {
            unsigned hz = queue_.front().hz;
            queue_.pop_front();
            if (hz && !hz_ && amp_ == 0) phase_ = 0;  // a fresh tone starts on an edge
            hz_ = hz;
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
    if (queue_.empty() && hz_ == 0) shiftUs_ = 0;
}

}  // namespace korvo::common
