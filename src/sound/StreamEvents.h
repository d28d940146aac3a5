#pragma once
#include <cstdint>

#include "platform/Events.h"
#include "platform/Sound.h"

// Event 0: the play cursor reached the start of half 0; event 1: the start of half 1;
// event 2: the buffer stopped.
constexpr uint32_t kStreamStopEvent = 2;

// A stream's three events, each the target of one position notification.
struct StreamEvents {
    class Target : public platform::NotifyTarget {
    public:
        void Notify() override { group->Signal(index); }
        platform::EventGroup* group = nullptr;
        uint32_t index = 0;
    };

    StreamEvents()
    {
        for (uint32_t i = 0; i < 3; ++i) {
            targets[i].group = &group;
            targets[i].index = i;
        }
    }
    StreamEvents(const StreamEvents&) = delete;
    StreamEvents& operator=(const StreamEvents&) = delete;

    platform::EventGroup group{3};
    Target targets[3];
};
