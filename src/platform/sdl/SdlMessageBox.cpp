#include "platform/sdl/SdlServices.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/Text.h"
#include "platform/sdl/SdlWindowHandle.h"

namespace sdl {

namespace {
bool HaveDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}
} // namespace

platform::MsgResult SdlMessageBox::Show(platform::MsgOwner owner, const char* text, const char* caption,
                                        platform::MsgButtons buttons)
{
    const std::string utf8Text = platform::Cp932ToUtf8Lossy(text);
    const std::string utf8Caption = platform::Cp932ToUtf8Lossy(caption);
    std::fprintf(stderr, "[%s] %s\n", utf8Caption.c_str(), utf8Text.c_str());
    std::fflush(stderr);
    const bool yesNo = buttons == platform::MsgButtons::YesNo;
    if (!HaveDisplay())
        return yesNo ? platform::MsgResult::No : platform::MsgResult::Ok;

    const SDL_MessageBoxButtonData okButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"}};
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = owner == platform::MsgOwner::MainWindow ? MainSdlWindow() : nullptr;
    data.title = utf8Caption.c_str();
    data.message = utf8Text.c_str();
    data.numbuttons = yesNo ? 2 : 1;
    data.buttons = yesNo ? yesNoButtons : okButtons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0)
        return yesNo ? platform::MsgResult::No : platform::MsgResult::Ok;
    if (!yesNo)
        return platform::MsgResult::Ok;
    return pressed == 1 ? platform::MsgResult::Yes : platform::MsgResult::No;
}

} // namespace sdl
