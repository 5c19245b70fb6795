// The DOS time of day as a program reads it (hours, minutes, seconds,
// hundredths): DOS counts the timer's ticks, 18.2 a second, so the time
// moves on in steps of about 55 ms, and everything seeded within one tick
// gets the same seed.
#pragma once
#include <cstdint>

namespace korvo {

constexpr uint64_t kDosTickUs = 54925;  // 65536 / 1193182 Hz

// From the centiseconds since midnight.
inline void DosTimeFromCentiseconds(uint64_t cs, int& h, int& m, int& s, int& hundredths) {
    cs %= 24ull * 360000;
    h = int(cs / 360000);
    m = int(cs / 6000 % 60);
    s = int(cs / 100 % 60);
    hundredths = int(cs % 100);
}

// The time of day `nowUs` into a run that started at `startHundredths`
// (a virtual clock).
inline void DosTimeOfDay(uint32_t startHundredths, uint64_t nowUs, int& h, int& m, int& s, int& hundredths) {
    uint64_t ticks = nowUs / kDosTickUs;
    DosTimeFromCentiseconds(startHundredths + ticks * kDosTickUs / 10000, h, m, s, hundredths);
}

// The time of day at `usSinceMidnight` of local time (a real clock): the
// time of the last tick since midnight.
inline void DosClock(uint64_t usSinceMidnight, int& h, int& m, int& s, int& hundredths) {
    uint64_t ticks = usSinceMidnight / kDosTickUs;
    DosTimeFromCentiseconds(ticks * kDosTickUs / 10000, h, m, s, hundredths);
}

// The time of day at wall-clock time `wallUs` (microseconds since 1970),
// in the local time zone: a real clock's host answers Host::TimeOfDay so.
void LocalTimeOfDay(uint64_t wallUs, int& h, int& m, int& s, int& hundredths);

}  // namespace korvo
