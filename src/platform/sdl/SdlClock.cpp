/*
 * Tells the time from two sources. The tick count and the performance counter share one monotonic
 * clock, which does not jump when the date is set, while Now and TimeSeconds read the wall clock.
 */
#include "platform/sdl/SdlServices.h"

#include <ctime>
#include <sys/time.h>

namespace sdl {

namespace {
int64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so the product is computed in 64 bits.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

// Milliseconds since the machine started, cut to 32 bits as the tick count is.
uint32_t SdlClock::TimeGetTime() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000); }
int64_t SdlClock::PerformanceCounter() { return MonotonicNanoseconds(); }
// Must match the nanoseconds of PerformanceCounter: a difference of 500000000 counts is half a
// second.
int64_t SdlClock::PerformanceFrequency() { return 1000000000; }

platform::LocalTime SdlClock::Now()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm local;
    // Seconds and milliseconds come from one reading, so they belong together.
    const time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    return platform::LocalTime{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                               static_cast<uint16_t>(local.tm_wday), static_cast<uint16_t>(local.tm_mday),
                               static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                               static_cast<uint16_t>(local.tm_sec), static_cast<uint16_t>(tv.tv_usec / 1000)};
}

int64_t SdlClock::TimeSeconds() { return static_cast<int64_t>(time(nullptr)); }

} // namespace sdl
