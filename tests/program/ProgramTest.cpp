#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

// The real program, started the way a player starts it: through a link named after the game
// inside the game folder, here with SDL's dummy video driver and no display.
std::vector<std::string> NoDisplay(const TempDir& runtime)
{
    return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.Path(), "DISPLAY"};
}

// Whether the process holds a flock on the file, as /proc/locks lists it (looking there takes
// no lock, so it never stands in the process's way).
bool HoldsFileLock(pid_t pid, const std::string& file)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        return false;
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, owner, where;
        fields >> id >> kind >> advisory >> mode >> owner >> where;
        if (kind == "FLOCK" && owner == std::to_string(pid) && where.size() > inode.size() &&
            where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
            return true;
    }
    return false;
}

TEST(ProgramTest, RunsAGameThroughALinkAndKeepsOneInstance)
{
    TempDir game, runtime;
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "commonInts 2\n");
    // Sets common int 1, waits two seconds on the real clock, then ends.
    build.Script("qrb/INIT.QRB", R"(
        set cm:1 1234
        cmd 13
        cmd 14 2000
        End
    )");
    game.MakeDir("sav");
    const std::string link = game.Path() + "novel";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);

    ChildProcess first({link}, NoDisplay(runtime), game.Path() + "first.err");
    // The second starts once the first holds the lock, however slowly a loaded machine starts it.
    const std::string lock = runtime.Path() + "Velkor Vantrel.lock";
    const int64_t lockLimit = MonotonicMs() + 10000;
    while (!HoldsFileLock(first.Pid(), lock) && MonotonicMs() < lockLimit)
        ::usleep(10000);
    ASSERT_TRUE(HoldsFileLock(first.Pid(), lock)) << "stderr: " << game.Read("first.err");
    const int64_t secondStart = MonotonicMs();
    ChildProcess second({link}, NoDisplay(runtime), game.Path() + "second.err");
    EXPECT_EQ(second.Wait(5000), 1);
    EXPECT_LT(MonotonicMs() - secondStart, 1500);
    EXPECT_EQ(game.Read("second.err"), "peliqa: a game is already running\n") << "a second start shows no box";
    EXPECT_FALSE(game.Exists("sav/SAVE__.ZQV")) << "the first is still running";

    EXPECT_EQ(first.Wait(20000), 0);
    EXPECT_EQ(game.Read("first.err"), "");
    const std::string data = game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 16u);
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(4) ^ word(12), 1234u);
    EXPECT_EQ(word(0) ^ word(8), 0u);
}

// A run error shows its box in the game window and says on standard error where the script
// stood; answered with Return, the game ends.
TEST(ProgramTest, ScriptErrorShowsItsBoxOnStandardError)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("sav");
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "gameInts 1\n");
    build.Script("INIT.QRB", "cmd 126\nPushLiteral int 1\nPushLiteral bool 1\nAdd\nEnd\n");
    const std::string link = game.Path() + "GAME";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    ChildProcess run({link}, XProgramEnvironment(x.Display(), runtime.Path()), game.Path() + "err");

    const std::string window = FindWindowByName(x.Display(), "Corvath ver1.0", 10000);
    ASSERT_FALSE(window.empty()) << "no window; stderr: " << game.Read("err");
    // The box is up once its grey face is drawn.
    int face = 0;
    for (int tries = 0; tries < 200 && face == 0; ++tries) {
        XPicture picture;
        std::string error;
        if (GrabWindow(x.Display(), window, picture, error))
            for (int32_t py = 0; py < picture.height; ++py)
                for (int32_t px = 0; px < picture.width; ++px)
                    face += picture.At(px, py) == 0xD4D0C8;
        if (face == 0)
            ::usleep(50000);
    }
    EXPECT_GT(face, 1000) << "no box in the window; stderr: " << game.Read("err");
    RunAndRead("DISPLAY=" + x.Display() + " xdotool windowfocus --sync " + window + " key Return >/dev/null 2>&1");
    EXPECT_EQ(run.Wait(10000), 0);
    // The instruction is the Add, after the three before it.
    EXPECT_EQ(game.Read("err"), "[QRBError] Error code is -2\n  in script INIT at instruction 4\n");
}

} // namespace
