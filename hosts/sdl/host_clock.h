// The window host's clock and its diagnostic trace, shared by its rooms
// (window, events, sound).
//
// With the environment variable KORVO_TRACE set, the host writes timing
// lines ("korvo-trace ...") to stderr: presents, the first wait for input,
// key-to-present latency and the audio format. A diagnostic of the host, not
// a setting of the game.
#pragma once
#include <cstdint>
#include <string>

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

bool TraceOn();
void Trace(const std::string& line);

}  // namespace korvo::sdl
