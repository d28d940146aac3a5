/*
 * Lets a thread sleep until an event bit is set, and keeps a program-wide count of the watched
 * groups that still have work. Whatever changes a group's bits, waiting or watched flag does so
 * under the group's mutex and then calls UpdateBusy, which carries the change over to gBusy;
 * WaitForIdleWatchers sleeps until that count is zero.
 */
#include "platform/Events.h"

namespace platform {

namespace {

// Groups whose watched thread has work to do; lock order: a group's mutex, then this one.
std::mutex gBusyMutex;
std::condition_variable gBusyChanged;
int gBusy = 0;

} // namespace

EventGroup::EventGroup(uint32_t count) : count(count < kMaxEvents ? count : kMaxEvents) {}

EventGroup::~EventGroup()
{
    std::lock_guard<std::mutex> lock(mutex);
    watched = false;
    UpdateBusy();
}

void EventGroup::UpdateBusy()
{
    const bool now = watched && (!waiting || bits != 0);
    if (now == busy)
        return;
    busy = now;
    std::lock_guard<std::mutex> lock(gBusyMutex);
    gBusy += now ? 1 : -1;
    if (gBusy == 0)
        gBusyChanged.notify_all();
}

void EventGroup::Signal(uint32_t index)
{
    if (index >= count)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    bits |= 1u << index;
    // A watched group counts as busy from here, before its thread has even woken, so
    // WaitForIdleWatchers cannot return between the signal and its handling.
    UpdateBusy();
    signalled.notify_one();
}

void EventGroup::ResetAll()
{
    std::lock_guard<std::mutex> lock(mutex);
    bits = 0;
    UpdateBusy();
}

uint32_t EventGroup::WaitAny()
{
    std::unique_lock<std::mutex> lock(mutex);
    waiting = true;
    UpdateBusy();
    signalled.wait(lock, [this] { return bits != 0; });
    uint32_t index = 0;
    while (!(bits & (1u << index)))
        ++index;
    bits &= ~(1u << index);
    waiting = false;
    UpdateBusy();
    return index;
}

void EventGroup::BeginWatch()
{
    std::lock_guard<std::mutex> lock(mutex);
    watched = true;
    waiting = false;
    UpdateBusy();
}

void EventGroup::EndWatch()
{
    std::lock_guard<std::mutex> lock(mutex);
    watched = false;
    UpdateBusy();
}

void WaitForIdleWatchers()
{
    std::unique_lock<std::mutex> lock(gBusyMutex);
    gBusyChanged.wait(lock, [] { return gBusy == 0; });
}

} // namespace platform
