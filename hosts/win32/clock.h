// The Windows host's clock and its diagnostic trace.
//
// With the environment variable KORVO_TRACE set, the host writes timing
// lines ("korvo-trace ...") to stderr, as the Linux window does: keystrokes,
// pointer warps, presents and the sound device. A diagnostic of the host,
// not a setting of the game.
#pragma once
#include <cstdint>
#include <string>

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

bool TraceOn();
void Trace(const std::string& line);

// UTF-16 <-> UTF-8.
std::string Utf8(const std::wstring& s);
std::wstring Wide(const std::string& utf8);

}  // namespace korvo::win32
