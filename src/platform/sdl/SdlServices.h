#pragma once
#include <string>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowImage.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sdl {

class SdlClock : public platform::Clock {
public:
    uint32_t TimeGetTime() override;
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override;
    platform::LocalTime Now() override;
    int64_t TimeSeconds() override;
};

// Writes every box to standard error; shows a real box only when a display is there, so a
// game without a display never blocks on one.
class SdlMessageBox : public platform::MessageBoxService {
public:
    platform::MsgResult Show(platform::MsgOwner owner, const char* text, const char* caption,
                             platform::MsgButtons buttons) override;
};

class SdlProcess : public platform::ProcessService {
public:
    std::string argv0;
    std::string ModulePath() override;
    bool HasMMX() override;
};

class SdlWindow : public platform::WindowService {
public:
    bool Create(const char* caption, int32_t width, int32_t height) override;
    void SetCaption(const char* caption) override;
    void Destroy() override;
    bool PollEvent(platform::WindowEvent& event) override;
    void Present(const platform::PixelSource& source, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                 int32_t sy) override;
    void EndPass() override;
    bool SetFullScreen(bool full) override;

private:
    void Release();

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    platform::WindowImage image;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    bool dirty = false;
    bool quitPending = false;
};

} // namespace sdl
