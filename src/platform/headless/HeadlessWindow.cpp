/*
 * Writes each window call into the shared test state, where captions, presents, waits and
 * full-screen switches pile up in call order and windowImage keeps the picture. Events flow the
 * other way: PollEvent takes them from the front of a queue in that state, and Destroy adds a Quit
 * at its back.
 */
#include "platform/headless/HeadlessServices.h"

namespace headless {

bool HeadlessWindow::StartVideo()
{
    if (state->failVideoStart)
        return false;
    state->videoStarted = true;
    return true;
}

bool HeadlessWindow::Create(const char* caption, int32_t width, int32_t height)
{
    if (state->failWindowCreate)
        return false;
    state->windowCreated = true;
    // Cleared so that a window created again after Destroy can be destroyed, and queue its Quit,
    // once more.
    state->windowDestroyed = false;
    state->windowWidth = width;
    state->windowHeight = height;
    state->captions.push_back(caption);
    state->windowImage.Resize(width, height);
    return true;
}

void HeadlessWindow::SetCaption(const char* caption)
{
    state->captions.push_back(caption);
}

void HeadlessWindow::Destroy()
{
    // A second Destroy, or one without a window, queues no further Quit.
    if (!state->windowCreated || state->windowDestroyed)
        return;
    state->windowDestroyed = true;
    state->events.push_back({platform::WindowEvent::Kind::Quit});
}

bool HeadlessWindow::PollEvent(platform::WindowEvent& event)
{
    if (state->events.empty())
        return false;
    event = state->events.front();
    state->events.pop_front();
    return true;
}

void HeadlessWindow::Present(const platform::PixelSource& source, int32_t x, int32_t y, int32_t w, int32_t h,
                             int32_t sx, int32_t sy)
{
    state->presents.push_back({x, y, w, h, sx, sy});
    state->windowImage.Copy(source, x, y, w, h, sx, sy);
}

void HeadlessWindow::EndPass()
{
    ++state->passes;
}

// The test moves the clock: the wait is only noted.
void HeadlessWindow::WaitForEvent(int64_t until)
{
    state->waits.push_back({state->nowMs, until});
}

bool HeadlessWindow::SetFullScreen(bool full)
{
    state->fullScreenSwitches.push_back(full);
    state->fullScreen = full;
    return true;
}

} // namespace headless
