#include "platform/sdl/SdlServices.h"

#include <SDL.h>

#include "platform/Text.h"
#include "platform/sdl/SdlBox.h"
#include "platform/sdl/SdlWindowHandle.h"

namespace sdl {

namespace {

// The face and size of the desktop's message boxes, which the boxes in the window keep.
const char kBoxFace[] = "ＭＳ Ｐゴシック";
constexpr int32_t kBoxPoints = 9;

platform::MsgResult ShowDesktopBox(platform::MsgOwner owner, const std::string& text, const std::string& caption,
                                   bool yesNo)
{
    const std::string utf8Text = platform::Cp932ToUtf8Lossy(text);
    const std::string utf8Caption = platform::Cp932ToUtf8Lossy(caption);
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
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || !yesNo)
        return yesNo ? platform::MsgResult::No : platform::MsgResult::Ok;
    return pressed == 1 ? platform::MsgResult::Yes : platform::MsgResult::No;
}

} // namespace

platform::MsgResult SdlMessageBox::Show(platform::MsgOwner owner, const char* text, const char* caption,
                                        platform::MsgButtons buttons)
{
    ReportBox(text, caption);
    const bool yesNo = buttons == platform::MsgButtons::YesNo;
    if (!HaveDisplay())
        return yesNo ? platform::MsgResult::No : platform::MsgResult::Ok;
    // Boxes owned by nobody go into the window too: the desktop's box draws with the X
    // server's fonts, which seldom have Japanese.
    if (window && window->IsOpen() && window->Image().Width() > 0) {
        if (fontsState == 0)
            fontsState = fonts.Make(kBoxFace, kBoxPoints) ? 1 : -1;
        if (fontsState > 0) {
            const platform::WindowImage& image = window->Image();
            const std::vector<uint8_t> under(image.Pixels(),
                                             image.Pixels() + static_cast<size_t>(image.Width()) * image.Height() * 3);
            bool quit = false;
            const platform::MsgResult answer = RunWindowBox(*window, fonts, under, text, caption, buttons, quit);
            if (quit) {
                // The program is ending: the main loop takes the request once the box is gone.
                SDL_Event e{};
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
            }
            return answer;
        }
    }
    return ShowDesktopBox(owner, text, caption, yesNo);
}

void SdlMessageBox::Close()
{
    fonts = DialogFonts();
    fontsState = 0;
}

} // namespace sdl
