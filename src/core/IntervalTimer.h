#pragma once
#include <cstdint>

// Answers whether an interval has passed since it last said yes. The next interval counts from
// the moment of firing, so a late check fires once and never catches up; the comparison is
// strict, so a check exactly at the deadline does not fire.
class IntervalTimer {
public:
    IntervalTimer();
    explicit IntervalTimer(int32_t ms);
    ~IntervalTimer();

    // Initialises again with a new interval, as the constructor does.
    void SetInterval(int32_t ms);
    // Zeroes the fields (interval 16 ms); the check in use stays. Returns 0.
    int32_t Reset();
    // True at most once per interval.
    bool Check() { return (this->*check)(); }

    bool CheckPerfCounter();
    bool CheckTickCount();

    int32_t useTickCount;
    int64_t frequency;
    int64_t intervalTicks;
    int64_t deadlineTicks;
    int32_t intervalMs;
    uint32_t deadlineMs;
    bool (IntervalTimer::*check)();
};
