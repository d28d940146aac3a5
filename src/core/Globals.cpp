// The engine's static objects, in the order they are built (and destroyed in reverse).
#include "core/EngineState.h"

EngineState gEngineState;
