#include "platform/Clock.h"

namespace platform {

namespace {
Clock* gClock = nullptr;
}

void SetClock(Clock* clock) { gClock = clock; }

uint32_t TimeGetTime() { return gClock->TimeGetTime(); }
int64_t PerformanceCounter() { return gClock->PerformanceCounter(); }
int64_t PerformanceFrequency() { return gClock->PerformanceFrequency(); }
LocalTime GetLocalTime() { return gClock->Now(); }
int64_t TimeSeconds() { return gClock->TimeSeconds(); }

} // namespace platform
