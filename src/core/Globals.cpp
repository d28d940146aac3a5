// The engine state and the wait commands' reference times: plain values that live as long as
// the process, set by start-up and the commands.
#include "core/EngineState.h"

EngineState gEngineState;
uint32_t gTimerBase = 0;
uint32_t gWaitClickStart = 0;
