#include "platform/sdl/SdlServices.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"
#include "platform/sdl/SdlWindowHandle.h"

namespace sdl {

namespace {

bool Failed(const char* what)
{
    // The engine shows its own message; this says why for whoever reads standard error.
    // A line of ours, without the prefix SDL's own log would put before it.
    std::fprintf(stderr, "peliqa: %s: %s\n", what, SDL_GetError());
    return false;
}

int64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Wakes from other threads: counted on an event file the sleep polls, and sent as an SDL event
// of our own so that a wait inside SDL ends too (the drain skips it).
const int gWakeFile = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
std::atomic<Uint32> gWakeEvent{0};

// True when a wake was waiting; it is taken.
bool TakeWake()
{
    uint64_t count = 0;
    return gWakeFile >= 0 && ::read(gWakeFile, &count, sizeof count) == sizeof count && count > 0;
}

// Sleeps on the wake file up to `until`; true when woken.
bool SleepUntil(int64_t until)
{
    const int64_t left = until - MonotonicNanoseconds();
    if (left <= 0)
        return false;
    const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    pollfd file{gWakeFile, POLLIN, 0};
    return ::ppoll(&file, gWakeFile >= 0 ? 1 : 0, &timeout, nullptr) > 0;
}

} // namespace

void WakeMainLoop()
{
    if (gWakeFile >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(gWakeFile, &one, sizeof one);
    }
    if (const Uint32 type = gWakeEvent.load()) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        SDL_PushEvent(&e);
    }
}

bool SdlWindow::StartVideo()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Failed("no video");
    return true;
}

bool SdlWindow::Create(const char* caption, int32_t width, int32_t height)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && !StartVideo())
        return false;
    // The close box asks first; SDL must not quit on its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    clientWidth = width;
    clientHeight = height;
    window = SDL_CreateWindow(platform::Cp932ToUtf8Lossy(caption).c_str(), SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window)
        return Failed("no window");
    // No vsync: presenting never waits for the display. When the accelerated renderer or its
    // texture cannot be made, the software renderer shows the same picture.
    for (const Uint32 flags : {Uint32{0}, Uint32{SDL_RENDERER_SOFTWARE}}) {
        renderer = SDL_CreateRenderer(window, -1, flags);
        if (!renderer)
            continue;
        SDL_RenderSetLogicalSize(renderer, width, height);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture)
            break;
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (!renderer || !texture) {
        Failed("no renderer");
        Release();
        return false;
    }
    image.Resize(width, height);
    dirty = true;
    quitPending = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    waitsForInput = !driver || (std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0);
    if (gWakeEvent.load() == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        if (type != static_cast<Uint32>(-1))
            gWakeEvent.store(type);
    }
    SetMainSdlWindow(window);
    SDL_RaiseWindow(window);
    return true;
}

void SdlWindow::Release()
{
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SetMainSdlWindow(nullptr);
}

void SdlWindow::SetCaption(const char* text)
{
    if (window)
        SDL_SetWindowTitle(window, platform::Cp932ToUtf8Lossy(text).c_str());
}

void SdlWindow::Destroy()
{
    if (!window)
        return;
    Release();
    quitPending = true;
}

bool SdlWindow::PollEvent(platform::WindowEvent& event)
{
    using Kind = platform::WindowEvent::Kind;
    if (quitPending) {
        quitPending = false;
        event = {Kind::Quit};
        return true;
    }
    if (movie && movie->PollNotify(event))
        return true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            // A signal, or the session ending: the game ends in order, as after its window.
            event = {Kind::Quit};
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                event = {Kind::Close};
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                event = {Kind::ActivateApp, 1};
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                event = {Kind::ActivateApp, 0};
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                dirty = true;
                event = {Kind::Paint};
                return true;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
            if (input && !e.key.repeat)
                input->NoteKeyDown(e.key.keysym.scancode);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (input)
                input->NoteButtonDown(e.button.button);
            break;
        case SDL_MOUSEWHEEL:
            if (input) {
                const float notches = e.wheel.preciseY;
                input->AddWheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches : notches);
            }
            break;
        case SDL_MOUSEMOTION: {
            // The renderer's logical size maps the pointer into the 640x480 picture;
            // the borders around it in full screen are not part of it.
            const int32_t x = e.motion.x, y = e.motion.y;
            if (x < 0 || y < 0 || x >= clientWidth || y >= clientHeight)
                break;
            event = {Kind::MouseMove, x, y};
            return true;
        }
        default:
            break;
        }
    }
    // The queue is empty: the key and button states of this pass.
    if (input)
        input->TakeSnapshot();
    return false;
}

void SdlWindow::Present(const platform::PixelSource& source, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t sx, int32_t sy)
{
    if (image.Copy(source, x, y, w, h, sx, sy))
        dirty = true;
}

void SdlWindow::EndPass()
{
    if (movie)
        movie->PresentFrames();
    presented = dirty && renderer;
    if (!presented)
        return;
    dirty = false;
    Render();
}

void SdlWindow::ShowPicture(const uint8_t* pixels)
{
    platform::PixelSource source;
    source.bits = pixels;
    source.width = image.Width();
    source.height = image.Height();
    source.stride = image.Width() * 3;
    source.bottomUp = false;
    image.Copy(source, 0, 0, image.Width(), image.Height(), 0, 0);
    dirty = false;
    if (renderer)
        Render();
}

void SdlWindow::Render()
{
    SDL_UpdateTexture(texture, nullptr, image.Pixels(), image.Width() * 3);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void SdlWindow::WaitForEvent(int64_t until)
{
    // A pass that showed a new picture goes on at once, as it always has.
    if (presented || quitPending || TakeWake())
        return;
    for (;;) {
        const int64_t left = until - MonotonicNanoseconds();
        if (left <= 0)
            break;
        // SDL sleeps in whole milliseconds; the rest of one is slept here, to the moment.
        if (waitsForInput && window && left >= 1000000) {
            if (SDL_WaitEventTimeout(nullptr, static_cast<int>(left / 1000000)))
                break;
            continue;
        }
        if (!waitsForInput) {
            // Nothing comes from the driver but what SDL itself queues (a quit on a signal).
            SDL_PumpEvents();
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
                break;
        }
        if (SleepUntil(until))
            break;
    }
    // The pass that follows shows and drains what a wake was for.
    TakeWake();
}

bool SdlWindow::SetFullScreen(bool full)
{
    if (!window)
        return false;
    if (full) {
        // SDL takes the display's size for the window's as soon as it asks for full screen,
        // granted or not; with no window manager to grant it the window would keep its size
        // while the picture and the pointer were scaled for the display. So the window first
        // covers its display by itself, without a frame: what it then really has (a window
        // manager may give it less) comes back as its size, and the picture and the pointer
        // follow that.
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0) {
            SDL_SetWindowBordered(window, SDL_FALSE);
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
        }
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
            dirty = true;
            return true;
        }
    } else {
        SDL_SetWindowFullscreen(window, 0);
    }
    // The window at its client size, framed and centred: after leaving full screen, and when
    // full screen was refused.
    SDL_SetWindowBordered(window, SDL_TRUE);
    SDL_SetWindowSize(window, clientWidth, clientHeight);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    dirty = true;
    return !full;
}

} // namespace sdl
