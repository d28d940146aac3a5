#include "platform/Clock.h"

#include <cstdint>

namespace platform {

namespace {
Clock* gClock = nullptr;
constexpr int64_t kNoWake = INT64_MAX;
// The earliest counter reading announced in this pass.
int64_t gWake = kNoWake;

int64_t Frequency()
{
    const int64_t f = PerformanceFrequency();
    return f > 0 ? f : 1000;
}

// The counter reading `ms` milliseconds of the tick count after the start of `counter`'s.
int64_t CounterAfter(int64_t counter, int64_t ms)
{
    const int64_t f = Frequency();
    const __int128 wholeMs = static_cast<__int128>(counter) * 1000 / f + ms;
    const __int128 at = (wholeMs * f + 999) / 1000;
    return at > kNoWake ? kNoWake : static_cast<int64_t>(at);
}
} // namespace

void SetClock(Clock* clock)
{
    gClock = clock;
    gWake = kNoWake;
}

// Objects built before the entry function (timers of static tables) read the clock before a
// backend has installed one: they see 0, as if the machine had just started.
uint32_t TimeGetTime() { return gClock ? gClock->TimeGetTime() : 0; }
int64_t PerformanceCounter() { return gClock ? gClock->PerformanceCounter() : 0; }
int64_t PerformanceFrequency() { return gClock ? gClock->PerformanceFrequency() : 0; }
LocalTime GetLocalTime() { return gClock->Now(); }
int64_t TimeSeconds() { return gClock->TimeSeconds(); }

bool TimePassed(uint32_t deadline)
{
    if (TimeGetTime() > deadline)
        return true;
    WakeAtTime(deadline + 1);
    return false;
}

bool TimeReached(uint32_t deadline)
{
    if (TimeGetTime() >= deadline)
        return true;
    WakeAtTime(deadline);
    return false;
}

bool TimeReachedWrapping(uint32_t deadline)
{
    if (static_cast<int32_t>(TimeGetTime() - deadline) >= 0)
        return true;
    WakeAtTime(deadline);
    return false;
}

void WakeAtCounter(int64_t counter)
{
    if (counter < gWake)
        gWake = counter;
}

void WakeAtTime(uint32_t ms)
{
    // The tick count is the counter in whole milliseconds: ms comes that many after the start
    // of the current one, counted forward across the wrap.
    const int64_t now = PerformanceCounter();
    const uint32_t ahead = ms - static_cast<uint32_t>(static_cast<__int128>(now) * 1000 / Frequency());
    WakeAtCounter(CounterAfter(now, ahead));
}

void WakeForNextPass()
{
    WakeAtCounter(CounterAfter(PerformanceCounter(), 1));
}

int64_t TakeWakeCounter()
{
    const int64_t latest = PerformanceCounter() + Frequency() * kLongestSleepMs / 1000;
    const int64_t wake = gWake < latest ? gWake : latest;
    gWake = kNoWake;
    return wake;
}

} // namespace platform
