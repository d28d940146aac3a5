#pragma once
#include <string>

namespace sdl {

// Puts the real services in place. The module path names the game folder and the primary
// pack: gamePath when it is not empty (a game named on the command line), else argv0, the
// path the program was started by.
void Install(const char* argv0, const std::string& gamePath);

// True when a window can be shown: an SDL video driver is forced (SDL_VIDEODRIVER), or an X
// server (DISPLAY) or a Wayland compositor accepts a connection.
bool DisplayReachable();
// Ends what Install started.
void Uninstall();

} // namespace sdl
