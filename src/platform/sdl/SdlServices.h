#pragma once
#include <string>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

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

} // namespace sdl
