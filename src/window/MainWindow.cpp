/*
 * Turns platform window events into state the engine can read, and passes surfaces on to be shown
 * in the client area. HandleEvent sends an event to its handler and returns true for Quit alone; a
 * confirmed close only destroys the window and clears exists and active. The input, screen and
 * movie pointers are borrowed: they start null, the handlers test them before use, and the
 * destructor does not delete them.
 */
#include "window/MainWindow.h"

#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/MessageBox.h"
#include "platform/Movie.h"
#include "window/InputManager.h"
#include "window/MovieDevice.h"

MainWindow* gMainWindow = nullptr;

MainWindow::MainWindow()
    : width(640), height(480), exists(false), active(0), previousMouseX(0), previousMouseY(0), mouseX(0),
      mouseY(0), input(nullptr), screen(nullptr), movie(nullptr)
{
}

MainWindow::~MainWindow()
{
    Destroy();
}

bool MainWindow::Create(const char* caption, int32_t clientWidth, int32_t clientHeight)
{
    if (!platform::Window().Create(caption, clientWidth, clientHeight))
        return false;
    // Set only after the platform made the window, so after a failed Create SetCaption and Destroy
    // do nothing.
    exists = true;
    width = clientWidth;
    height = clientHeight;
    // Shown and brought to the front at start-up, so the game runs from the first frame.
    active = 1;
    return true;
}

void MainWindow::SetCaption(const char* caption)
{
    if (exists)
        platform::Window().SetCaption(caption);
}

void MainWindow::Destroy()
{
    if (!exists)
        return;
    // Cleared before the platform call, so a second Destroy, such as the destructor's after a
    // confirmed close, returns at once.
    exists = false;
    // A destroyed window is no longer the active one: the last pass runs no command.
    active = 0;
    platform::Window().Destroy();
}

bool MainWindow::HandleEvent(const platform::WindowEvent& event)
{
    using Kind = platform::WindowEvent::Kind;
    switch (event.kind) {
    case Kind::Quit:
        return true;
    case Kind::Close:
        OnClose();
        break;
    case Kind::ActivateApp:
        OnActivateApp(event.a != 0);
        break;
    case Kind::MouseMove:
        OnMouseMove(event.a, event.b);
        break;
    case Kind::Paint:
        OnPaint();
        break;
    case Kind::MovieNotify:
        OnMciNotify(event.a, static_cast<uint32_t>(event.b));
        break;
    }
    return false;
}

void MainWindow::OnPaint()
{
    if (screen)
        BltToWindow(*screen, 0, 0, screen->GetWidth(), screen->GetHeight(), 0, 0);
}

void BltToWindow(const Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy)
{
    // Surfaces without pixels, or with a pixel size other than three bytes, are skipped without
    // any report.
    if (!surface.HasPixels() || surface.bytesPerPixel != 3)
        return;
    platform::PixelSource source;
    source.bits = surface.bits;
    source.width = surface.GetWidth();
    source.height = surface.GetHeight();
    source.stride = surface.stride;
    source.bottomUp = true;
    platform::Window().Present(source, x, y, w, h, sx, sy);
}

void PresentScreen()
{
    if (gScreenSurface)
        BltToWindow(*gScreenSurface, 0, 0, gScreenSurface->GetWidth(), gScreenSurface->GetHeight(), 0, 0);
}

void MainWindow::OnClose()
{
    // The box asks whether to quit; any answer but Yes leaves the window and its state as they
    // were.
    const platform::MsgResult answer = platform::ShowMessageBox(
        platform::MsgOwner::MainWindow, "終了します。よろしいですか？", "終了確認", platform::MsgButtons::YesNo);
    if (answer == platform::MsgResult::Yes)
        Destroy();
}

void MainWindow::OnActivateApp(bool nowActive)
{
    active = nowActive ? 1 : 0;
    // Leaving the foreground takes the devices away; coming back takes them again.
    if (input) {
        if (active)
            input->AcquireDevices();
        else
            input->UnacquireDevices();
    }
}

void MainWindow::OnMciNotify(int32_t code, uint32_t deviceId)
{
    if (code == platform::MCI_NOTIFY_SUCCESSFUL && movie && deviceId == movie->deviceId)
        movie->OnNotify();
}

void MainWindow::OnMouseMove(int32_t x, int32_t y)
{
    // The previous position is that of the last move event, not of the last pass: two moves in one
    // pass leave the first of them here.
    previousMouseX = mouseX;
    previousMouseY = mouseY;
    mouseX = x;
    mouseY = y;
}
