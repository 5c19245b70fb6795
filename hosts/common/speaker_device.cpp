#include "hosts/common/speaker_device.h"

#include <algorithm>

namespace korvo::common {

void SpeakerDevice::Begin() { Move(Closed, Opening); }

bool SpeakerDevice::Tone(uint64_t nowUs, uint64_t tUs, unsigned hz) {
    bool wake = false;
    switch (Now()) {
    case Closed:
        return false;  // the host has not begun the sound: not played late either
    case Failed: {
        const uint64_t retry = driver_.RetryAfterUs();
        if (!retry || !hz || nowUs < failedAtUs_ + retry || !Move(Failed, Opening)) return false;
        wake = true;
        break;
    }
    default:
        break;
    }
    // While the device opens (or rests) the changes queue up, bounded.
    used_ = true;
    synth_.Change(tUs, hz);
    if (hz && Move(Resting, Opening)) wake = true;
    return wake;
}

SpeakerDevice::State SpeakerDevice::Turn(uint64_t nowUs) {
    switch (Now()) {
    case Opening: {
        int rate = 0;
        uint64_t bufferUs = 0;
        if (!driver_.Open(rate, bufferUs)) {
            failedAtUs_ = nowUs;
            state_ = Failed;
            break;
        }
        rate_ = std::max(rate, 1);
        // Two of the device's buffers and a little more: a callback that
        // comes a buffer late still finds its changes queued.
        leadUs_ = std::max(driver_.MinLeadUs(), 2 * bufferUs + 15000);
        // A fresh timeline: what the device missed while it rested is not
        // played late.
        synth_.Start(rate_, leadUs_);
        state_ = Up;
        driver_.Play();
        break;
    }
    case Up:
        if (driver_.MayRest() && synth_.Rendered(uint64_t(rate_) * kRestAfterUs / 1000000u)) {
            driver_.Close();
            state_ = Resting;
            // A tone handed over while the device closed found it still open
            // and woke nobody: it opens the device again now.
            if (synth_.Pending()) Move(Resting, Opening);
        }
        break;
    default:
        break;
    }
    return Now();
}

void SpeakerDevice::Fail() {
    if (Now() == Up) driver_.Close();
    failedAtUs_ = UINT64_MAX / 2;
    state_ = Failed;
}

bool SpeakerDevice::ExitWaits(uint64_t nowUs) {
    if (!used_) return false;
    if (!exiting_) {
        exiting_ = true;
        exitAtUs_ = nowUs;
    }
    const State s = Now();
    if (s == Opening) return nowUs < exitAtUs_ + kExitRenderUs;  // it opens for the last cue
    if (s != Up) return false;
    if (!renderedAll_) {
        if (!synth_.Rendered(0) && nowUs < exitAtUs_ + kExitRenderUs) return true;
        renderedAll_ = true;
        // What the device holds now is played out; what it takes after
        // that is silence.
        const uint64_t queuedUs = driver_.QueuedSamples() * 1000000u / uint64_t(rate_);
        playedAtUs_ = nowUs + std::min(queuedUs, kExitPlayUs);
    }
    return nowUs < playedAtUs_;
}

void SpeakerDevice::Stop() {
    if (Now() == Up) driver_.Close();
    state_ = Closed;
}

}  // namespace korvo::common
