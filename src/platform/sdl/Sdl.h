#pragma once
#include <string>

namespace sdl {

// Puts the real services in place. The module path names the game folder and the primary
// pack: gamePath when it is not empty (a game named on the command line), else argv0, the
// path the program was started by.
void Install(const char* argv0, const std::string& gamePath);

// True when a window can be shown: an SDL video driver is forced (SDL_VIDEODRIVER), or one of
// SDL's drivers that shows windows (not its dummy or offscreen one) starts; the video system
// then stays started for the game.
bool StartDisplay();
// Ends what Install started.
void Uninstall();

} // namespace sdl
