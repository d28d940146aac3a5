#include "platform/sdl/SdlServices.h"

#include <SDL.h>

namespace sdl {

// The program runs its scripts before it has a picture to show: the window itself opens with
// the graphics; until then the caption is kept and the quit path is SDL's own quit event.
bool SdlWindow::Create(const char* caption, int32_t, int32_t)
{
    this->caption = caption;
    return true;
}

void SdlWindow::SetCaption(const char* text)
{
    caption = text;
}

void SdlWindow::Destroy()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

bool SdlWindow::PollEvent(platform::WindowEvent& event)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            event = {platform::WindowEvent::Kind::Quit};
            return true;
        }
    }
    return false;
}

} // namespace sdl
