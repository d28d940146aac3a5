#include "platform/headless/HeadlessServices.h"

namespace headless {

uint32_t HeadlessClock::TimeGetTime() { return state->nowMs; }
// Microsecond ticks of the same virtual clock, so both timer sources agree.
int64_t HeadlessClock::PerformanceCounter() { return static_cast<int64_t>(state->nowMs) * 1000; }
int64_t HeadlessClock::PerformanceFrequency() { return 1000000; }
platform::LocalTime HeadlessClock::Now() { return state->localTime; }
int64_t HeadlessClock::TimeSeconds() { return state->seconds; }

} // namespace headless
