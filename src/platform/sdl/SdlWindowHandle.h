#pragma once

struct SDL_Window;

namespace sdl {

// The main window once it exists, for boxes owned by it; null before.
SDL_Window* MainSdlWindow();
void SetMainSdlWindow(SDL_Window* window);
// A real display is there: video is up on a driver that shows windows to someone.
bool HaveDisplay();

} // namespace sdl
