/*
 * Runs one procedure on a std::thread that first blocks on a condition variable, so making the
 * thread and letting it work are separate steps. Create stores the procedure and launches Run;
 * Resume or Join then moves start out of Suspended under the mutex, and that value decides whether
 * Run calls the procedure or leaves at once.
 */
#include "sound/StreamThread.h"

#include <system_error>

#include "platform/Events.h"

StreamThread::~StreamThread() { Join(); }

bool StreamThread::Create(Proc proc, void* param, platform::EventGroup* watch)
{
    if (thread.joinable())
        return false;
    this->proc = proc;
    this->param = param;
    this->watch = watch;
    start = Start::Suspended;
    ended = false;
    try {
        thread = std::thread(&StreamThread::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StreamThread::Run()
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before sleeping, so a Resume or Join that comes before this
        // thread gets here is not lost.
        started.wait(lock, [this] { return start != Start::Suspended; });
        if (start == Start::Cancelled) {
            ended = true;
            return;
        }
    }
    proc(param);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    if (watch)
        watch->EndWatch();
}

void StreamThread::Resume()
{
    if (!thread.joinable())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (start != Start::Suspended)
        return;
    // Watched before it can take a signal, so a clock waiting for workers waits for this one.
    if (watch)
        watch->BeginWatch();
    start = Start::Resumed;
    started.notify_one();
}

void StreamThread::Join()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (start == Start::Suspended) {
            start = Start::Cancelled;
            started.notify_one();
        }
    }
    // Joined with the mutex released: Run needs it to wake and to set ended, so holding it here
    // would deadlock.
    thread.join();
}

bool StreamThread::HasEnded()
{
    std::lock_guard<std::mutex> lock(mutex);
    return ended || !thread.joinable();
}
