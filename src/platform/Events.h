#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// Auto-reset events that one thread waits on together: each starts unsignalled, a signal
// stays until a wait takes it, and a wait for any returns the lowest signalled event and
// resets that one alone. Signal may be called from any thread, also from a sound buffer's
// notification (it only takes the group's own lock).
//
// The thread that waits on a group is watched from BeginWatch to EndWatch: while it is
// handling a signal it counts as busy, so WaitForIdleWatchers can tell when every such thread
// has caught up (the test backend's clock relies on that).
class EventGroup {
public:
    static constexpr uint32_t kMaxEvents = 32;

    explicit EventGroup(uint32_t count);
    ~EventGroup();
    EventGroup(const EventGroup&) = delete;
    EventGroup& operator=(const EventGroup&) = delete;

    // An index at or past the count is ignored.
    void Signal(uint32_t index);
    // Every event back to unsignalled.
    void ResetAll();
    // Waits without a time-out; returns the index of the event taken.
    uint32_t WaitAny();
    void BeginWatch();
    void EndWatch();

private:
    // With mutex held: brings the busy count in line with this group's state.
    void UpdateBusy();

    std::mutex mutex;
    std::condition_variable signalled;
    uint32_t count;
    uint32_t bits = 0;
    bool watched = false;
    bool waiting = false;
    bool busy = false;
};

// Returns once every watched thread is waiting with none of its events signalled, or has
// ended its watch. Waits without a time-out.
void WaitForIdleWatchers();

} // namespace platform
