#pragma once
#include <cstdint>

namespace platform {

struct LocalTime {
    uint16_t year;
    uint16_t month;     // 1..12
    uint16_t dayOfWeek; // 0 = Sunday
    uint16_t day;       // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Time sources. The engine relies on:
// - TimeGetTime: milliseconds as u32, wrapping after about 49 days; deadlines are unsigned sums
//   and unsigned comparisons, so the value may start anywhere.
// - PerformanceCounter/Frequency: a monotonic i64 count and its ticks per second (> 0).
// - Now: the local wall-clock time.
// - TimeSeconds: seconds since 1970, used once to seed the random generator.
// In the headless backend all four follow one virtual clock that only the test moves.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t TimeGetTime() = 0;
    virtual int64_t PerformanceCounter() = 0;
    virtual int64_t PerformanceFrequency() = 0;
    virtual LocalTime Now() = 0;
    virtual int64_t TimeSeconds() = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetClock(Clock* clock);

uint32_t TimeGetTime();
int64_t PerformanceCounter();
int64_t PerformanceFrequency();
LocalTime GetLocalTime();
int64_t TimeSeconds();

} // namespace platform
