#include "core/IntervalTimer.h"

#include "platform/Clock.h"

IntervalTimer::IntervalTimer() : IntervalTimer(16) {}

IntervalTimer::IntervalTimer(int32_t ms) : check(&IntervalTimer::CheckTickCount)
{
    SetInterval(ms);
}

IntervalTimer::~IntervalTimer()
{
    Reset();
}

void IntervalTimer::SetInterval(int32_t ms)
{
    // A negative interval would wait about 49 days on one clock and fire on every check on the
    // other; both mean "as fast as possible" to the scripts that pass one, so it counts as 0.
    if (ms < 0)
        ms = 0;
    frequency = 0;
    intervalTicks = 0;
    deadlineTicks = 0;
    deadlineMs = 0;
    useTickCount = 1;
    intervalMs = ms;
    frequency = platform::PerformanceFrequency();
    if (frequency > 0) {
        useTickCount = 0;
        intervalTicks = frequency * static_cast<int64_t>(static_cast<uint32_t>(ms)) / 1000;
        deadlineTicks = platform::PerformanceCounter();
        check = &IntervalTimer::CheckPerfCounter;
    } else {
        frequency = 0;
        deadlineMs = platform::TimeGetTime();
        check = &IntervalTimer::CheckTickCount;
    }
}

int32_t IntervalTimer::Reset()
{
    useTickCount = 1;
    frequency = 0;
    intervalTicks = 0;
    deadlineTicks = 0;
    deadlineMs = 0;
    intervalMs = 16;
    return 0;
}

// Whoever asks will ask again when the next fire is due: the main loop wakes for it.
bool IntervalTimer::CheckPerfCounter()
{
    const int64_t now = platform::PerformanceCounter();
    const bool fires = now > deadlineTicks;
    if (fires)
        deadlineTicks = now + intervalTicks;
    platform::WakeAtCounter(deadlineTicks + 1);
    return fires;
}

bool IntervalTimer::CheckTickCount()
{
    const uint32_t now = platform::TimeGetTime();
    const bool fires = now > deadlineMs;
    if (fires)
        deadlineMs = now + static_cast<uint32_t>(intervalMs);
    platform::WakeAtTime(deadlineMs + 1);
    return fires;
}
