/*
 * Reads the monotonic clock for elapsed time and sleeping, and the real-time clock for the time of
 * day.
 */
#include "hosts/sdl/host_clock.h"

#include <cerrno>
#include <ctime>

#include <time.h>

namespace korvo::sdl {

namespace {

uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace

HostClock::HostClock() : baseNs_(MonotonicNs()), wallBase_(WallUs()) {}

uint64_t HostClock::NowUs() const { return (MonotonicNs() - baseNs_) / 1000; }

void HostClock::SleepUntil(uint64_t us) const {
    // Turns time since the start back into the system's monotonic time.
    uint64_t ns = baseNs_ + us * 1000;
    timespec ts{time_t(ns / 1000000000u), long(ns % 1000000000u)};
    // The deadline is absolute, so a sleep broken by a signal resumes without growing longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint64_t HostClock::WallUs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000;
}

}  // namespace korvo::sdl
