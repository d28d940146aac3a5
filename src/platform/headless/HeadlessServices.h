#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Dialog.h"
#include "platform/Files.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Mixer.h"
#include "platform/Movie.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Sound.h"
#include "platform/Window.h"
#include "platform/headless/Headless.h"

namespace headless {

class HeadlessClock : public platform::Clock {
public:
    HeadlessPlatform* state = nullptr;
    uint32_t TimeGetTime() override;
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override;
    platform::LocalTime Now() override;
    int64_t TimeSeconds() override;
};

// Records every box and answers at once, so a test never blocks.
class HeadlessMessageBox : public platform::MessageBoxService {
public:
    HeadlessPlatform* state = nullptr;
    platform::MsgResult Show(platform::MsgOwner owner, const char* text, const char* caption,
                             platform::MsgButtons buttons) override;
};

// Plays the test's dialog actions against the procedure and records what it saw.
class HeadlessDialog : public platform::DialogService {
public:
    HeadlessPlatform* state = nullptr;
    int32_t Run(const platform::DialogTemplate& dialog, platform::DialogProcedure& procedure) override;
};

// Devices whose states are the test's fields, read as they stand at each call.
class HeadlessInput : public platform::InputService {
public:
    HeadlessPlatform* state = nullptr;
    bool Open() override;
    void Close() override;
    bool CreateDevice(platform::InputDevice device) override;
    void ReleaseDevice(platform::InputDevice device) override;
    platform::InputResult Acquire(platform::InputDevice device) override;
    platform::InputResult Unacquire(platform::InputDevice device) override;
    platform::InputResult ReadKeyboard(uint8_t keys[256]) override;
    platform::InputResult ReadMouse(platform::MouseReading& reading) override;
};

// Records what would be opened; starts nothing.
class HeadlessShell : public platform::ShellService {
public:
    HeadlessPlatform* state = nullptr;
    bool Open(const std::string& target) override;
};

class HeadlessProcess : public platform::ProcessService {
public:
    HeadlessPlatform* state = nullptr;
    std::string ModulePath() override;
    bool HasMMX() override;
};

class HeadlessWindow : public platform::WindowService {
public:
    HeadlessPlatform* state = nullptr;
    bool StartVideo() override;
    bool Create(const char* caption, int32_t width, int32_t height) override;
    void SetCaption(const char* caption) override;
    void Destroy() override;
    bool PollEvent(platform::WindowEvent& event) override;
    void Present(const platform::PixelSource& source, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                 int32_t sy) override;
    void EndPass() override;
    void WaitForEvent(int64_t until) override;
    bool SetFullScreen(bool full) override;
};

// The shared mixer, moved on by the virtual clock instead of an audio device; the refusals
// of the test state are its hooks.
class HeadlessSound : public platform::SoundService, public platform::MixerHooks {
public:
    HeadlessSound();
    HeadlessPlatform* state = nullptr;
    platform::Mixer mixer;
    std::unique_ptr<platform::AudioDevice> CreateDevice() override;
    platform::SoundResult Check(platform::SoundCall call) override;
    void Advance(uint32_t ms);

private:
    std::mutex checkMutex; // locks come from stream workers too
};

// Movies that play on the virtual clock: nothing is decoded, every call is recorded.
class HeadlessMovie : public platform::MovieService {
public:
    HeadlessPlatform* state = nullptr;
    platform::MovieResult Open(const char* type, const char* path, uint32_t& id) override;
    platform::MovieResult SetWindow(uint32_t id) override;
    platform::MovieResult PutDestination(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height) override;
    platform::MovieResult Play(uint32_t id) override;
    platform::MovieResult SeekToStart(uint32_t id) override;
    platform::MovieResult Stop(uint32_t id) override;
    platform::MovieResult Close(uint32_t id) override;
    void Advance(uint32_t ms);
    void EndAll();
    // Closes every device: a new test.
    void Reset();
    size_t OpenCount() const { return devices.size(); }

private:
    struct Device {
        platform::File file; // held open as a player would
        uint32_t lengthMs = 0;
        uint32_t positionMs = 0;
        bool playing = false;
    };
    void Record(const std::string& call);
    void Finish(uint32_t id, Device& device, int32_t code);
    void DropEnds(uint32_t id);

    std::map<uint32_t, std::unique_ptr<Device>> devices;
    uint32_t nextId = 1;
};

} // namespace headless
