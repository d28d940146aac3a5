#include "platform/headless/HeadlessServices.h"

namespace headless {

bool HeadlessWindow::Create(const char* caption, int32_t width, int32_t height)
{
    if (state->failWindowCreate)
        return false;
    state->windowCreated = true;
    state->windowDestroyed = false;
    state->windowWidth = width;
    state->windowHeight = height;
    state->captions.push_back(caption);
    return true;
}

void HeadlessWindow::SetCaption(const char* caption)
{
    state->captions.push_back(caption);
}

void HeadlessWindow::Destroy()
{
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

} // namespace headless
