// The Windows host's clock, the hosts' diagnostic trace
// (hosts/common/trace.h) and the conversions between UTF-16 and UTF-8.
#pragma once
#include <cstdint>
#include <string>

#include "hosts/common/trace.h"

namespace korvo::win32 {

class WinClock {
public:
    WinClock();
    // Monotonic microseconds since the host started: the platform's time.
    uint64_t NowUs() const;
    // Wall-clock microseconds since 1970 (the trace, the time of day).
    static uint64_t WallUs();
    uint64_t WallAtStartUs() const { return wallBase_; }

private:
    int64_t freq_ = 1;
    int64_t base_ = 0;
    uint64_t wallBase_ = 0;
};

using common::Trace;
using common::TraceOn;
// With the trace on, stderr writes lines ending in \n, as on Linux.
void TraceInBinary();

// UTF-16 <-> UTF-8.
std::string Utf8(const std::wstring& s);
std::wstring Wide(const std::string& utf8);

}  // namespace korvo::win32
