#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"

namespace {

std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// Polls a command until its output contains the text; returns the last output.
std::string WaitForOutput(const std::string& command, const std::string& text, int64_t limitMs)
{
    const int64_t end = MonotonicMs() + limitMs;
    std::string out;
    while (MonotonicMs() < end) {
        out = RunAndRead(command);
        if (out.find(text) != std::string::npos)
            break;
        ::usleep(50000);
    }
    return out;
}

// The process has ended (it is a zombie or gone), without reaping it.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 1, 2, " Z") == 0;
}

TEST(WindowTest, OpensCentredWindowWithTheCaptionsOfTheGame)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "gameInts 1\n");
    // qrbasm reads UTF-8; narrow literals here are Shift-JIS.
    build.Script("INIT.QRB", U8(u8R"(
        cmd 13
        cmd 14 1500
        cmd 12 "ウィンドウ試験"
        cmd 13
        cmd 14 1500
        End
    )"));
    const std::string link = game.Path() + "GAME";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    ChildProcess run({link}, {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                              "XDG_RUNTIME_DIR=" + runtime.Path()},
                     game.Path() + "err");

    const std::string info = WaitForOutput("xwininfo -display " + x.Display() + " -name 'Corvath ver1.0' 2>&1",
                                           "Width:", 10000);
    EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;
    // Centred on the 1024x768 screen (no window manager: the position is the window's own).
    EXPECT_NE(info.find("Absolute upper-left X:  192"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  144"), std::string::npos) << info;

    const std::string caption = U8(u8"ウィンドウ試験");
    const std::string names =
        WaitForOutput("DISPLAY=" + x.Display() + " xdotool search --name . getwindowname %@ 2>/dev/null", caption,
                      10000);
    EXPECT_NE(names.find(caption), std::string::npos) << names;

    // Without a "sav" folder the common data cannot be written. The window is gone by then, so
    // the box is the desktop's own where the X server has fonts for one: Return answers it.
    EXPECT_NE(WaitForOutput("cat " + game.Path() + "err", "[error] fail to save CommonData\n", 15000).find("CommonData"),
              std::string::npos);
    // Its name is UTF-8 text, which xwininfo finds by name and xdotool does not.
    const int64_t end = MonotonicMs() + 15000;
    while (!Ended(run.Pid()) && MonotonicMs() < end) {
        const std::string info = RunAndRead("xwininfo -display " + x.Display() + " -name error -int 2>/dev/null");
        const size_t at = info.find("Window id: ");
        if (at != std::string::npos) {
            const std::string box = info.substr(at + 11, info.find(' ', at + 11) - (at + 11));
            RunAndRead("DISPLAY=" + x.Display() + " xdotool windowfocus --sync " + box + " key Return >/dev/null 2>&1");
        }
        ::usleep(100000);
    }
    EXPECT_EQ(run.Wait(5000), 0);
    EXPECT_EQ(game.Read("err"),
              "peliqa: no folder \"sav\" beside the game: settings, read marks and saves will not be kept\n"
              "[error] fail to save CommonData\n");
}

} // namespace
