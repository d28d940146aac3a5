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
// - PerformanceCounter/Frequency: a monotonic i64 count and its ticks per second (> 0);
//   TimeGetTime is the same count in whole milliseconds, cut to 32 bits.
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

// What the main loop waits for. A pass that finds nothing to do sleeps until an event comes or
// the earliest moment announced during the pass, and at most kLongestSleepMs. Code that waits
// for the clock compares through the tests below, which announce a deadline not reached yet,
// so none is missed.
constexpr uint32_t kLongestSleepMs = 100;
// TimeGetTime() > deadline, and TimeGetTime() >= deadline, as unsigned numbers.
bool TimePassed(uint32_t deadline);
bool TimeReached(uint32_t deadline);
// The deadline reached, as a signed difference: right across the wrap of the tick count.
bool TimeReachedWrapping(uint32_t deadline);
// Announcements: something is due once the counter reads `counter`, once TimeGetTime reads
// `ms` (the next such moment), or at the next pass, which a pass that got something done asks
// for: it comes as the tick count moves on, the pace the loop has always kept while a command
// works, and the moment a deadline in milliseconds is reached.
void WakeAtCounter(int64_t counter);
void WakeAtTime(uint32_t ms);
void WakeForNextPass();
// The counter reading to sleep until after this pass, and a new pass of announcements.
int64_t TakeWakeCounter();

} // namespace platform
