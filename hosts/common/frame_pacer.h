// When a host shows the next frame, the same in every host: only when the
// screen or the pointer has moved on (a new frame generation) or the host's
// own picture must be drawn again (a resize, an uncovered window), at most
// once per refresh of the display, and inside a Delay only when showing it
// ends before the Delay's deadline.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/host.h"

namespace korvo::common {

class FramePacer {
public:
    // 60 Hz, until the display says otherwise.
    static constexpr uint64_t kDefaultRefreshUs = 16667;
    // What a frame costs is an estimate: it must end this much before the
    // deadline.
    static constexpr uint64_t kDeadlineMarginUs = 200;

    // The display's refresh rate; 0 or 1 mean it does not know (Windows
    // says 1 for "the hardware's default"). Any thread.
    void SetRefreshHz(int hz) {
        if (hz > 1) refreshUs_ = 1000000u / unsigned(hz);
    }
    uint64_t RefreshUs() const { return refreshUs_; }

    // A frame is wanted: the screen is not blanked for a rebuild, and it has
    // moved on since the last frame shown, or the host must draw it again.
    bool Wanted(bool redraw = false) const {
        return !DisplayBlanked() && (redraw || FrameGeneration() != shownGen_);
    }
    // At most one per refresh.
    uint64_t NextUs() const { return lastUs_ + refreshUs_; }
    // Inside a Delay (a deadline; 0 outside one), a frame that costs
    // `costUs` from `nowUs` is shown only when it ends before the deadline.
    static bool EndsInTime(uint64_t nowUs, uint64_t costUs, uint64_t deadlineUs) {
        return !deadlineUs || nowUs + costUs + kDeadlineMarginUs <= deadlineUs;
    }

    // The picture now shows generation `gen` (FrameGeneration() as it was
    // composed).
    void Composed(uint64_t gen) { shownGen_ = gen; }
    // A frame went to the screen at `nowUs`.
    void Presented(uint64_t nowUs) { lastUs_ = nowUs; }
    // A fresh display: the next frame is wanted whatever the generation.
    void Forget() { shownGen_ = ~uint64_t(0); }

private:
    std::atomic<uint64_t> refreshUs_{kDefaultRefreshUs};
    uint64_t shownGen_ = ~uint64_t(0);
    uint64_t lastUs_ = 0;
};

}  // namespace korvo::common
