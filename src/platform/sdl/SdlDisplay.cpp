#include "platform/sdl/Sdl.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace sdl {

namespace {

bool Named(const char* driver, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (std::strcmp(driver, name) == 0)
            return true;
    return false;
}

// Without a runtime folder the Wayland library finds no compositor and writes an error line of
// its own; then SDL is asked for its other drivers only.
void LeaveOutWaylandWhenUnreachable()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((runtime && runtime[0]) || (wayland && wayland[0] == '/'))
        return;
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        // Those that show nothing start only when named, so they are never named here.
        if (!driver || Named(driver, {"wayland", "dummy", "offscreen", "evdev"}))
            continue;
        if (!drivers.empty())
            drivers += ',';
        drivers += driver;
    }
    if (!drivers.empty())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

} // namespace

bool StartDisplay()
{
    // A forced driver is the player's choice; when it cannot start, the window's box says so.
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    if (forced && forced[0])
        return true;
    // SDL tries every driver it has, each the way its own library reaches its server, so every
    // DISPLAY form that plays with the driver forced plays here too.
    LeaveOutWaylandWhenUnreachable();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && Named(driver, {"dummy", "offscreen", "evdev"})) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

} // namespace sdl
