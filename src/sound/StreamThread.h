#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
class EventGroup;
}

// A stream's worker thread, made suspended: it runs its procedure only once resumed, so what
// the procedure reads is in place before it starts. A thread that is never resumed ends at
// Join without running it. When the procedure returns the thread ends the watch of the
// events it waited on.
class StreamThread {
public:
    using Proc = void (*)(void* param);

    StreamThread() = default;
    // Joins (see Join).
    ~StreamThread();
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;

    // Starts the thread suspended; false when no thread can be made. watch is the group the
    // procedure waits on; it is watched from Resume on.
    bool Create(Proc proc, void* param, platform::EventGroup* watch);
    void Resume();
    // Waits for the end without a time-out; a thread not resumed yet is let go first.
    void Join();
    // The procedure has returned (or the thread ended without running it).
    bool HasEnded();

private:
    enum class Start { Suspended, Resumed, Cancelled };
    void Run();

    std::thread thread;
    std::mutex mutex;
    std::condition_variable started;
    Start start = Start::Suspended;
    bool ended = false;
    Proc proc = nullptr;
    void* param = nullptr;
    platform::EventGroup* watch = nullptr;
};
