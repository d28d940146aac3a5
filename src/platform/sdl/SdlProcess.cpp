#include "platform/sdl/SdlServices.h"

namespace sdl {

std::string SdlProcess::ModulePath() { return argv0; }
// Our pixel operations are portable C++; they run on every processor.
bool SdlProcess::HasMMX() { return true; }

} // namespace sdl
