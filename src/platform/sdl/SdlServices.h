#pragma once
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Clock.h"
#include "platform/Dialog.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Mixer.h"
#include "platform/Movie.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Sound.h"
#include "platform/Window.h"
#include "platform/WindowImage.h"
#include "platform/sdl/SdlDrawing.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sdl {

class SdlClock : public platform::Clock {
public:
    uint32_t TimeGetTime() override;
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override;
    platform::LocalTime Now() override;
    int64_t TimeSeconds() override;
};

class SdlWindow;

// Writes every box to standard error. With a display, a box is drawn inside the main window
// while the window is there, and is the desktop's own box before the window exists, after it
// is gone or when the engine's glyphs cannot be had; without a display none is shown, so a
// game without one never blocks on a box.
class SdlMessageBox : public platform::MessageBoxService {
public:
    SdlWindow* window = nullptr;
    platform::MsgResult Show(platform::MsgOwner owner, const char* text, const char* caption,
                             platform::MsgButtons buttons) override;
    // Lets the fonts go while the glyph library is still there; the program's end.
    void Close();

private:
    DialogFonts fonts;
    int fontsState = 0; // 1 made, -1 cannot be made, 0 not tried yet
};

// xdg-open, started detached.
class SdlShell : public platform::ShellService {
public:
    bool Open(const std::string& target) override;
};

class SdlProcess : public platform::ProcessService {
public:
    std::string argv0;
    // The game named on the command line, as a module path; empty for the program's own path.
    std::string gamePath;
    std::string ModulePath() override;
    bool HasMMX() override;
};

// Key and button states taken once per main-loop pass, at the end of the window's event
// drain; wheel movement gathered from the drained events until a mouse read takes it.
class SdlInput : public platform::InputService {
public:
    bool Open() override;
    void Close() override;
    bool CreateDevice(platform::InputDevice device) override;
    void ReleaseDevice(platform::InputDevice device) override;
    platform::InputResult Acquire(platform::InputDevice device) override;
    platform::InputResult Unacquire(platform::InputDevice device) override;
    platform::InputResult ReadKeyboard(uint8_t keys[256]) override;
    platform::InputResult ReadMouse(platform::MouseReading& reading) override;

    // From the event drain: wheel movement in notches, positive forward.
    void AddWheel(float notches);
    // From the event drain: a key (SDL scancode) or button (SDL number) went down. A press
    // released again before the drain ends still shows as down in this pass, so a quick tap
    // is not lost between two snapshots; its release is seen in the next pass.
    void NoteKeyDown(int scancode);
    void NoteButtonDown(int button);
    // The drain is over: the states every read of this pass sees.
    void TakeSnapshot();

private:
    bool open = false;
    bool keyboardMade = false;
    bool mouseMade = false;
    bool keyboardAcquired = false;
    bool mouseAcquired = false;
    uint8_t keys[256] = {};
    uint8_t buttons[4] = {};
    uint8_t pressedKeys[256] = {};  // went down during this drain
    uint8_t pressedButtons[4] = {};
    float wheel = 0; // notches not read yet
};

// The shared mixer fed to an SDL audio device, opened with the first sound device and kept
// for the whole run (the engine makes its device anew around movies).
class SdlSound : public platform::SoundService {
public:
    std::unique_ptr<platform::AudioDevice> CreateDevice() override;
    // Closes the output; the program's end.
    void Close();

    platform::Mixer mixer;

private:
    uint32_t output = 0; // SDL audio device id
};

class MoviePlayer;

// Movies decoded with FFmpeg on a worker each: the picture goes into the window through the
// window service, the sound into the sound service, and the end into the window's drain.
class SdlMovie : public platform::MovieService {
public:
    SdlMovie();
    ~SdlMovie() override;
    platform::MovieResult Open(const char* type, const char* path, uint32_t& id) override;
    platform::MovieResult SetWindow(uint32_t id) override;
    platform::MovieResult PutDestination(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height) override;
    platform::MovieResult Play(uint32_t id) override;
    platform::MovieResult SeekToStart(uint32_t id) override;
    platform::MovieResult Stop(uint32_t id) override;
    platform::MovieResult Close(uint32_t id) override;

    // Main thread, once per pass: each shown movie's newest picture that is due.
    void PresentFrames();
    // The next notification, for the window's event drain.
    bool PollNotify(platform::WindowEvent& event);
    // The program's end.
    void CloseAll();

    // From the players, on any thread.
    void Post(int32_t code, uint32_t id);
    // A successful end of that device not drained yet goes.
    void DropEnds(uint32_t id);

private:
    MoviePlayer* Find(uint32_t id);

    std::map<uint32_t, std::unique_ptr<MoviePlayer>> players;
    uint32_t nextId = 1;
    std::mutex queueMutex;
    std::deque<platform::WindowEvent> queue;
};

class SdlWindow : public platform::WindowService {
public:
    // Told of wheel movement and of the end of each event drain.
    SdlInput* input = nullptr;
    // Asked for movie pictures at each pass and movie notifications in the drain.
    SdlMovie* movie = nullptr;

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

    // What the window shows now, for a dialog drawn over it.
    const platform::WindowImage& Image() const { return image; }
    bool IsOpen() const { return window != nullptr; }
    // Puts a picture of the window image's size on screen at once, without movie pictures:
    // what a modal dialog or box shows while the game stands still.
    void ShowPicture(const uint8_t* pixels);

private:
    void Release();
    void Render();

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    platform::WindowImage image;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    bool dirty = false;
    bool presented = false; // by the last EndPass
    bool quitPending = false;
    // The video driver can sleep until input comes; the dummy driver has none to wait for.
    bool waitsForInput = true;
};

// Ends the main loop's sleep from any thread, or the next one when it is not asleep: for what
// the loop must show or drain that comes from elsewhere (a movie's picture, its end).
void WakeMainLoop();

// Dialogs drawn into the main window over its picture, with their own event loop; text comes
// through SDL's text input, so an input method can compose into the fields.
class SdlDialog : public platform::DialogService {
public:
    SdlWindow* window = nullptr;
    int32_t Run(const platform::DialogTemplate& dialog, platform::DialogProcedure& procedure) override;
};

} // namespace sdl
