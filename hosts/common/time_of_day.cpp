/*
 * Turns wall-clock microseconds into local hours, minutes and seconds, then adds back the fraction
 * of a second that time_t cannot hold before DosClock rounds down to a tick.
 */
#include "hosts/common/time_of_day.h"

#include <ctime>

namespace korvo {

void LocalTimeOfDay(uint64_t wallUs, int& h, int& m, int& s, int& hundredths) {
    const time_t secs = time_t(wallUs / 1000000u);
    tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    const uint64_t sinceMidnight =
        uint64_t((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000000u + wallUs % 1000000u;
    DosClock(sinceMidnight, h, m, s, hundredths);
}

}  // namespace korvo
