#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ProgramFixtures.h"
#include "support/AviWriter.h"
#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

bool Near(uint32_t rgb, Bgr c)
{
    return std::abs(int((rgb >> 16) & 0xFF) - c.r) <= 2 && std::abs(int((rgb >> 8) & 0xFF) - c.g) <= 2 &&
           std::abs(int(rgb & 0xFF) - c.b) <= 2;
}

// The picture of the movie that fills the whole window, right way up, or -1: the corners and
// the middle of both halves all show picture k's colours.
int MovieFrameShown(const XPicture& p, int frames)
{
    for (int k = 0; k < frames; ++k) {
        const Bgr top = TopColour(k), bottom = BottomColour(k);
        if (Near(p.At(0, 0), top) && Near(p.At(639, 0), top) && Near(p.At(320, 100), top) &&
            Near(p.At(0, 479), bottom) && Near(p.At(639, 479), bottom) && Near(p.At(320, 380), bottom))
            return k;
    }
    return -1;
}

// The real program plays a movie written here with FFmpeg (raw pictures and PCM sound) into its
// window and waits for it; nobody touches the game, so only the movie's end lets it go on.
TEST(MovieE2ETest, MovieFillsTheWindowAndItsEndEndsTheWait)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("sav");
    MovieSpec spec;
    spec.fps = 5;
    spec.frames = 10;
    const int32_t lengthMs = 1000 * spec.frames / spec.fps;
    std::vector<int16_t> sound;
    ASSERT_TRUE(WriteAvi(game.Path() + "OP.AVI", spec, sound));
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "commonInts 1\n");
    build.Script("INIT.QRB", R"(
        cmd 126
        cmd 12 "Movie E2E"
        cmd 101 "OP" 0
        cmd 103
        cmd 102
        set cm:0 1
        End
    )");
    const std::string link = game.Path() + "movie";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    const int64_t started = MonotonicMs();
    ChildProcess run({link}, XProgramEnvironment(x.Display(), runtime.Path()), game.Path() + "err");
    const std::string window = FindWindowByName(x.Display(), "Movie E2E", 10000);
    ASSERT_FALSE(window.empty()) << "no window named Movie E2E; stderr: " << game.Read("err");

    // Watch the window until the program ends by itself.
    std::set<int> seen;
    XPicture picture;
    std::string error;
    int code = -1;
    while (code == -1 && MonotonicMs() - started < 20000) {
        if (GrabWindow(x.Display(), window, picture, error)) {
            const int k = MovieFrameShown(picture, spec.frames);
            if (k >= 0 && seen.insert(k).second)
                KeepPicture(picture, "movie-" + std::to_string(k));
        }
        code = run.Poll();
    }
    const int64_t ranMs = MonotonicMs() - started;
    ASSERT_EQ(code, 0) << "the program did not end by itself; stderr: " << game.Read("err");
    const std::string err = game.Read("err");
    EXPECT_TRUE(BoxLines(err).empty()) << err;
    // Pictures of the movie, each over the whole window, and more than one: it played.
    EXPECT_GE(seen.size(), 2u) << "movie pictures seen: " << seen.size();
    EXPECT_TRUE(seen.count(0) || seen.count(1)) << "the movie's start was not seen";
    EXPECT_TRUE(seen.count(spec.frames - 1) || seen.count(spec.frames - 2)) << "the movie's end was not seen";
    // The wait lasted the movie and ended with it; the script went on behind it.
    EXPECT_GE(ranMs, lengthMs);
    EXPECT_EQ(CommonIntOf(game.Read("sav/SAVE__.ZQV"), 1, 0), 1u);
}

} // namespace
