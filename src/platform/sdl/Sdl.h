#pragma once
#include <string>

namespace sdl {

// Puts the real services in place. argv0 is the path the program was started by; it names
// the game folder and the primary pack.
void Install(const char* argv0);
// Ends what Install started.
void Uninstall();

} // namespace sdl
