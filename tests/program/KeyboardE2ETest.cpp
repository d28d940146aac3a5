#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

// Runs xdotool against the display: the window takes the keyboard focus first, as a window a
// player clicked into would have it, then the actions run through the X test extension. They
// start a second after the caption: the caption changes two passes before the wait first reads
// the keys, and a press and release within those passes (a long time on a loaded machine) is
// not seen.
void Type(const std::string& display, const std::string& window, const std::string& actions)
{
    RunAndRead("DISPLAY=" + display + " xdotool windowfocus --sync " + window + " sleep 1 " + actions +
               " >/dev/null 2>&1");
}

uint32_t Word(const std::string& data, size_t at)
{
    uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
}

// The common ints as the shutdown writes them: count masks, then the values xor their masks.
int32_t CommonInt(const std::string& data, size_t count, size_t i)
{
    return static_cast<int32_t>(Word(data, 4 * (count + i)) ^ Word(data, 4 * i));
}

// The real program in an X server of its own reads real keys through its key table and real
// buttons by their numbers: each decision key ends a click wait, keys that are no decision do
// not, the right button ends the picture view but no click wait, the middle and fourth buttons
// end neither, and a held Ctrl cuts a timer wait short. The caption tells which wait the game
// stands in.
TEST(KeyboardE2ETest, RealKeysAndButtonsEndTheWaitsTheyShould)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("sav");
    GameBuilder build(game);
    constexpr size_t kInts = 8;
    build.Necemem("NECEMEM.QRD", "commonInts 8\n");
    build.Script("INIT.QRB", R"(
        cmd 126
        set cm:0 99
        set cm:1 99
        set cm:2 99
        set cm:3 99
        set cm:4 99
        set cm:5 99
        set cm:6 99
        cmd 12 "keys 1"
        PushRef cm 0
        PushLiteral int 0
        Command 15                  ; no time limit: only input ends it
        Assign
        Pop
        cmd 12 "keys 2"
        PushRef cm 1
        PushLiteral int 0
        Command 15
        Assign
        Pop
        cmd 12 "keys 3"
        PushRef cm 2
        PushLiteral int 0
        Command 15
        Assign
        Pop
        cmd 12 "keys 4"
        PushRef cm 3
        PushLiteral int 0
        Command 15
        Assign
        Pop
        cmd 12 "keys 5"
        PushRef cm 4
        PushLiteral int 3500
        Command 15                  ; Space, Escape and Tab end nothing: over by time
        Assign
        Pop
        cmd 12 "keys 6"
        cmd 60                      ; the picture view: the left or the right button ends it
        cmd 12 "keys 7"
        PushRef cm 6
        PushLiteral int 3500
        Command 15                  ; the middle, fourth and right buttons end nothing
        Assign
        Pop
        cmd 12 "keys 8"
        cmd 13
        PushRef cm 5
        PushLiteral int 30000
        Command 14                  ; a timer wait that only a held Ctrl cuts short
        Assign
        Pop
        set cm:7 4321
        End
    )");
    const std::string link = game.Path() + "keys";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    ChildProcess run({link}, {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                              "XDG_RUNTIME_DIR=" + runtime.Path()},
                     game.Path() + "err");

    // Each key is held a while, as a hand holds it: a press and release between two readings
    // of the keyboard is not seen.
    const struct {
        const char* caption;
        const char* actions;
    } steps[] = {
        {"keys 1", "keydown Return sleep 0.3 keyup Return"},
        {"keys 2", "keydown KP_Enter sleep 0.3 keyup KP_Enter"},
        {"keys 3", "keydown Shift_R sleep 0.3 keyup Shift_R"},
        {"keys 4", "keydown Shift_L sleep 0.3 keyup Shift_L"},
        {"keys 5", "keydown space sleep 0.3 keyup space sleep 0.2 keydown Escape sleep 0.3 keyup Escape "
                   "sleep 0.2 keydown Tab sleep 0.3 keyup Tab"},
        {"keys 6", "mousemove --window %1 320 240 sleep 0.1 mousedown 3 sleep 0.3 mouseup 3"},
        {"keys 7", "mousemove --window %1 320 240 sleep 0.1 mousedown 2 sleep 0.3 mouseup 2 sleep 0.2 mousedown 8 "
                   "sleep 0.3 mouseup 8 sleep 0.2 mousedown 3 sleep 0.3 mouseup 3"},
        {"keys 8", "keydown Control_R sleep 0.5"},
    };
    std::string window;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.caption);
        window = FindWindowByName(x.Display(), step.caption, 10000);
        ASSERT_FALSE(window.empty()) << "the game never stood in this wait; stderr: " << game.Read("err");
        Type(x.Display(), window, step.actions);
    }
    EXPECT_EQ(run.Wait(10000), 0);
    // The window is gone: the key goes up without it.
    RunAndRead("DISPLAY=" + x.Display() + " xdotool keyup Control_R >/dev/null 2>&1");
    EXPECT_EQ(game.Read("err"), "");

    const std::string data = game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 8 * kInts) << "the common ints, masks and values";
    const char* names[] = {"Return", "numeric Enter", "right Shift", "left Shift", "Space, Escape, Tab",
                           "right Ctrl", "middle, fourth and right buttons"};
    const int32_t expected[] = {1, 1, 1, 1, 0, 1, 0};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(CommonInt(data, kInts, i), expected[i]) << names[i];
    EXPECT_EQ(CommonInt(data, kInts, 7), 4321) << "the script went on to its end";
}

// A tap whose press and release reach the program between two passes (a touchpad tap, or
// xdotool's click and key) still counts: its press shows in one pass, its release in the next.
TEST(KeyboardE2ETest, TapsFasterThanAPassStillEndAClickWait)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("sav");
    GameBuilder build(game);
    constexpr size_t kInts = 4;
    build.Necemem("NECEMEM.QRD", "commonInts 4\n");
    build.Script("INIT.QRB", R"(
        cmd 126
        cmd 12 "tap 1"
        PushRef cm 0
        PushLiteral int 0
        Command 15
        Assign
        Pop
        cmd 12 "tap 2"
        PushRef cm 1
        PushLiteral int 0
        Command 15
        Assign
        Pop
        set cm:2 4321
        End
    )");
    const std::string link = game.Path() + "taps";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    ChildProcess run({link}, {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                              "XDG_RUNTIME_DIR=" + runtime.Path()},
                     game.Path() + "err");
    const struct {
        const char* caption;
        const char* actions;
    } steps[] = {
        {"tap 1", "mousemove --window %1 320 240 sleep 0.2 click 1"},
        {"tap 2", "key Return"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.caption);
        const std::string window = FindWindowByName(x.Display(), step.caption, 10000);
        ASSERT_FALSE(window.empty()) << "the game never stood in this wait; stderr: " << game.Read("err");
        Type(x.Display(), window, step.actions);
    }
    EXPECT_EQ(run.Wait(10000), 0);
    const std::string data = game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 8 * kInts);
    EXPECT_EQ(CommonInt(data, kInts, 0), 1) << "the click";
    EXPECT_EQ(CommonInt(data, kInts, 1), 1) << "the key";
    EXPECT_EQ(CommonInt(data, kInts, 2), 4321);
    EXPECT_EQ(game.Read("err"), "") << "no box";
}

} // namespace
