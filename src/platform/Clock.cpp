#include "platform/Clock.h"

namespace platform {

namespace {
Clock* gClock = nullptr;
}

void SetClock(Clock* clock) { gClock = clock; }

// Objects built before the entry function (timers of static tables) read the clock before a
// backend has installed one: they see 0, as if the machine had just started.
uint32_t TimeGetTime() { return gClock ? gClock->TimeGetTime() : 0; }
int64_t PerformanceCounter() { return gClock ? gClock->PerformanceCounter() : 0; }
int64_t PerformanceFrequency() { return gClock ? gClock->PerformanceFrequency() : 0; }
LocalTime GetLocalTime() { return gClock->Now(); }
int64_t TimeSeconds() { return gClock->TimeSeconds(); }

} // namespace platform
