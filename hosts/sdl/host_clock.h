// The window host's clock, shared by its rooms (window, events, sound),
// and the hosts' diagnostic trace (hosts/common/trace.h).
#pragma once
#include <cstdint>
#include <string>

#include "hosts/common/trace.h"

namespace korvo::sdl {

class HostClock {
public:
    HostClock();
    // Monotonic microseconds since the host started: the platform's time.
    uint64_t NowUs() const;
    // Sleeps until NowUs() reaches `us`, to the microsecond where the
    // system allows.
    void SleepUntil(uint64_t us) const;
    // Wall-clock microseconds (for the trace and the time of day).
    static uint64_t WallUs();
    uint64_t WallAtStartUs() const { return wallBase_; }

private:
    uint64_t baseNs_ = 0;
    uint64_t wallBase_ = 0;
};

using common::Trace;
using common::TraceOn;

}  // namespace korvo::sdl
