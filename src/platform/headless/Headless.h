#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dialog.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/Window.h"
#include "platform/WindowImage.h"

namespace headless {

// A step of a dialog the test plays: put a text into a field (Shift-JIS, as the field would
// hold it), type into a field after its text (UTF-8, taken as the real dialog takes typed
// text), or press a button (kDialogIdCancel for Escape or the close box).
struct DialogAction {
    enum class Kind { SetText, Type, Press };
    Kind kind;
    int32_t id;
    std::string text;

    static DialogAction SetText(int32_t id, const std::string& sjis) { return {Kind::SetText, id, sjis}; }
    static DialogAction Type(int32_t id, const std::string& utf8) { return {Kind::Type, id, utf8}; }
    static DialogAction Press(int32_t id) { return {Kind::Press, id, {}}; }
};

// A dialog as it ran: its template's texts, its fields after each step, and how it ended.
struct RecordedDialog {
    struct Item {
        platform::DialogItemKind kind;
        int32_t id;
        std::string text; // Shift-JIS
    };
    struct Step {
        DialogAction action;
        std::map<int32_t, std::string> fields; // edit field id -> text after the step
        size_t boxes;                          // message boxes shown so far, in this run's platform
    };
    std::string title;
    std::vector<Item> items;
    std::map<int32_t, std::string> fieldsAtStart; // after the procedure's Init
    std::vector<Step> steps;
    int32_t result = 0;
    bool ranOut = false; // the actions ended while the dialog was open
};

struct RecordedBox {
    platform::MsgOwner owner;
    std::string text;    // Shift-JIS bytes as the engine passed them
    std::string caption; // Shift-JIS bytes
    platform::MsgButtons buttons;
    std::vector<std::string> notes; // where it came from, as standard error says it (UTF-8)
};

// The test backend's state. Install() puts every headless service in place and returns the
// one instance, reset to its defaults; tests set and read its fields directly.
struct HeadlessPlatform {
    // One virtual clock behind every time source: milliseconds since an arbitrary start.
    uint32_t nowMs = 0;
    int64_t seconds = 1000000000; // TimeSeconds
    platform::LocalTime localTime{2026, 12, 6, 19, 10, 30, 15, 0};

    std::vector<RecordedBox> boxes;
    // Answers for Yes/No boxes in order; when empty such a box answers No. Ok boxes answer Ok.
    std::deque<platform::MsgResult> answers;

    // Dialogs. Each run takes actions from the front of dialogActions until its procedure ends
    // it; when they run out first, the run ends with kDialogFailed (and ranOut). failDialog
    // makes every dialog fail to show.
    bool failDialog = false;
    std::deque<DialogAction> dialogActions;
    std::vector<RecordedDialog> dialogs;

    // The main window: every caption set, in order (Shift-JIS bytes); events waiting for the
    // engine's next drain, which tests may add to.
    bool failVideoStart = false;
    bool videoStarted = false;
    bool failWindowCreate = false;
    bool windowCreated = false;
    bool windowDestroyed = false;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    std::vector<std::string> captions;
    std::deque<platform::WindowEvent> events;
    // What the window shows, apart from the engine's own surfaces, and every presented
    // rectangle as the engine asked for it (before clipping).
    struct PresentedRect {
        int32_t x, y, w, h, sx, sy;
    };
    platform::WindowImage windowImage;
    std::vector<PresentedRect> presents;
    int passes = 0; // EndPass calls
    // Every sleep the main loop asked for: the clock then and the counter reading it would
    // sleep until (microseconds of the clock: nowMs x 1000 is the counter).
    struct Wait {
        uint32_t atMs;
        int64_t until;
    };
    std::vector<Wait> waits;
    bool fullScreen = false;
    std::vector<bool> fullScreenSwitches; // every switch asked for, in order (true: to full screen)

    // Input devices. What the test holds down, read at each poll: keys by DIK code and the
    // buttons 0 left, 1 right, 2 middle, 3 fourth, each down when bit 7 (0x80) is set; wheel
    // movement not read yet (platform::kWheelNotch per notch forward), taken by the next
    // successful mouse read.
    uint8_t keys[256] = {};
    uint8_t mouseButtons[4] = {};
    int32_t wheel = 0;
    // Devices that are not there, and acquisitions that are refused (for the keyboard also at
    // set-up). A test takes an acquisition away, as leaving the foreground would, by clearing
    // keyboardAcquired or mouseAcquired.
    bool inputUnavailable = false;
    bool noKeyboard = false;
    bool noMouse = false;
    bool keyboardAcquireFails = false;
    bool mouseAcquireFails = false;
    bool inputOpen = false;
    bool keyboardMade = false;
    bool mouseMade = false;
    bool keyboardAcquired = false;
    bool mouseAcquired = false;
    // Every acquisition change asked for, in order: "acquire keyboard", "unacquire mouse", ...
    std::vector<std::string> inputCalls;
    int keyboardReads = 0; // successful reads
    int mouseReads = 0;

    // Every target handed to the desktop's opener, as the opener would get it (UTF-8 web
    // address or real path on disk), in order.
    std::vector<std::string> desktopOpens;

    std::string modulePath; // what ModulePath reports
    bool hasMMX = true;

    // Sound. Refusals to inject: no device at all, no primary buffer, no secondary buffer,
    // "buffer lost" for the next lostLocks locks (Restore then helps), no notifications, no
    // position change, no play. Set them while no stream plays. soundDevices counts the
    // devices alive.
    bool noSoundDevice = false;
    bool failPrimaryBuffer = false;
    bool failSoundBuffer = false;
    int lostLocks = 0;
    bool failNotify = false;
    bool failSetPosition = false;
    bool failPlay = false;
    int soundDevices = 0;
    // The mixer runs on the virtual clock: Advance mixes 44.1 frames per millisecond, keeping
    // the fraction. With captureSound the mixed frames are kept, left and right interleaved.
    bool captureSound = false;
    std::vector<int16_t> mixedSound;
    uint32_t mixFraction = 0;

    // Movies. Every call of the movie device, in order: "open <type> <path>" (the path's
    // bytes as the engine passed them), "window <id>", "put <id> <x> <y> <w> <h>",
    // "play <id>", "seek <id>", "stop <id>", "close <id>". A file opens when it can be read
    // and the fail flags refuse their calls. A play lasts movieLengthMs of the clock from the
    // position it starts at (0: until EndMovie), then its end is queued as a MovieNotify
    // event.
    std::vector<std::string> movieCalls;
    bool failMovieOpen = false;
    bool failMovieWindow = false;
    bool failMoviePlay = false;
    bool failMovieStop = false;
    uint32_t movieLengthMs = 0;
    // Every playing movie reaches its end now.
    void EndMovie();

    // Moves the clock and mixes the time passed. Stream workers woken by the mix have handled
    // their notifications before it returns (also for 0 ms, which only waits for them).
    void Advance(uint32_t ms);
};

HeadlessPlatform& Install();

// The lock folder of this process's own, so test programs running side by side never meet;
// made at the first Install and removed, with its lock files, when the process exits.
const std::string& LockFolder();

// Secondary sound buffers alive in the headless mixer.
size_t SoundBuffersAlive();
// Movie devices open.
size_t MoviesOpen();

} // namespace headless
