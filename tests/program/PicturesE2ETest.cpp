#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

struct Colour {
    uint8_t r, g, b;
    uint32_t Packed() const { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
};

// The first picture is one colour; the second has a top half and two bottom quarters, so a
// picture shown upside down or mirrored does not pass for it.
constexpr Colour kFirst{200, 40, 40};
constexpr Colour kTop{30, 160, 90};
constexpr Colour kBottomLeft{40, 60, 200};
constexpr Colour kBottomRight{230, 200, 40};

struct Probe {
    int32_t x, y;
    Colour second;
};
constexpr Probe kProbes[] = {
    {20, 20, kTop}, {600, 200, kTop}, {100, 300, kBottomLeft}, {310, 470, kBottomLeft}, {330, 250, kBottomRight},
    {630, 460, kBottomRight},
};

void WritePicture(const TempDir& game, const std::string& relative, Colour (*colourAt)(int32_t, int32_t))
{
    Surface s;
    ASSERT_TRUE(s.Create(640, 480, 24));
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const Colour c = colourAt(x, y);
            uint8_t* p = s.Pixel(x, y);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    ASSERT_TRUE(SavePNGToFile(s, (game.Path() + relative).c_str()));
}

// One channel of a cross-fade frame at level: old + floor((new - old) * level / 256).
int32_t Faded(int32_t from, int32_t to, int32_t level)
{
    const int32_t d = (to - from) * level;
    return from + (d >= 0 ? d / 256 : -((-d + 255) / 256));
}

std::string Hex(uint32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", c);
    return text;
}

// The picture holds the first picture everywhere the probes look.
bool ShowsFirst(const XPicture& p)
{
    for (const Probe& probe : kProbes)
        if (p.At(probe.x, probe.y) != kFirst.Packed())
            return false;
    return true;
}

bool ShowsSecond(const XPicture& p, std::string* mismatch = nullptr)
{
    for (const Probe& probe : kProbes)
        if (p.At(probe.x, probe.y) != probe.second.Packed()) {
            if (mismatch)
                *mismatch = "at " + std::to_string(probe.x) + "," + std::to_string(probe.y) + ": " +
                            Hex(p.At(probe.x, probe.y)) + " instead of " + Hex(probe.second.Packed());
            return false;
        }
    return true;
}

// The cross-fade level (1 to 255) at which every probe shows the blend of the two pictures,
// or 0 when the picture is no such in-between frame.
int32_t FadeLevel(const XPicture& p)
{
    for (int32_t level = 1; level < 256; ++level) {
        bool all = true;
        for (const Probe& probe : kProbes) {
            const Colour want{uint8_t(Faded(kFirst.r, probe.second.r, level)),
                              uint8_t(Faded(kFirst.g, probe.second.g, level)),
                              uint8_t(Faded(kFirst.b, probe.second.b, level))};
            if (p.At(probe.x, probe.y) != want.Packed()) {
                all = false;
                break;
            }
        }
        if (all)
            return level;
    }
    return 0;
}

uint32_t Word(const std::string& data, size_t at)
{
    uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
}

// Issue: layers on screen. The real program in an X server of its own shows a picture from
// its layers, cross-fades to a second one, waits for a real click and then ends by itself.
TEST(PicturesE2ETest, CrossFadesToTheSecondPictureAndEndsOnAClick)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("grp");
    game.MakeDir("sav");
    WritePicture(game, "grp/first.png", [](int32_t, int32_t) { return kFirst; });
    WritePicture(game, "grp/Second.PNG", [](int32_t px, int32_t py) {
        return py < 240 ? kTop : (px < 320 ? kBottomLeft : kBottomRight);
    });
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "commonInts 3\n");
    // Common int 0 is the transitions-on setting until a script names another one.
    build.Script("INIT.QRB", R"(
        cmd 126
        cmd 12 "Pictures E2E"
        set cm:0 1
        cmd 16 2
        cmd 18 1 "FIRST"
        cmd 22 1 0 0 -1 -1
        cmd 20 1 1
        cmd 26 -1 1                 ; shown at once
        cmd 13
        cmd 14 800
        cmd 18 0 "second"
        cmd 22 0 0 0 -1 -1
        cmd 20 0 1
        cmd 27 30
        cmd 26 0 64 false 3         ; cross-fade in 64 steps of 30 ms
        PushRef cm 2
        PushLiteral int 0
        Command 15                  ; wait for a click without time limit
        Assign
        Pop
        set cm:1 4321
        End
    )");
    const std::string link = game.Path() + "pictures";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    ChildProcess run({link}, XProgramEnvironment(x.Display(), runtime.Path()), game.Path() + "err");

    const std::string window = FindWindowByName(x.Display(), "Pictures E2E", 10000);
    ASSERT_FALSE(window.empty()) << "no window named Pictures E2E; stderr: " << game.Read("err");

    // Watch the screen until the second picture stands, noting what came before it.
    bool sawFirst = false;
    int32_t fadeLevel = 0;
    XPicture picture;
    std::string error;
    const int64_t end = MonotonicMs() + 15000;
    while (MonotonicMs() < end) {
        if (!GrabWindow(x.Display(), window, picture, error)) {
            ::usleep(20000);
            continue;
        }
        if (ShowsFirst(picture)) {
            ASSERT_EQ(fadeLevel, 0) << "the first picture came back after the fade began";
            sawFirst = true;
        } else if (const int32_t level = FadeLevel(picture)) {
            fadeLevel = level;
            KeepPicture(picture, "pictures-fade");
        } else if (ShowsSecond(picture)) {
            break;
        }
    }
    KeepPicture(picture, "pictures-end");
    ASSERT_EQ(picture.width, 640) << error;
    ASSERT_EQ(picture.height, 480);
    std::string mismatch;
    EXPECT_TRUE(ShowsSecond(picture, &mismatch)) << mismatch << "; stderr: " << game.Read("err");
    EXPECT_TRUE(sawFirst) << "the first picture was never on screen";
    EXPECT_GT(fadeLevel, 0) << "no in-between frame of a cross-fade was seen";

    // The game stands in its click wait: nothing written yet, and the picture stays.
    ::usleep(300000);
    EXPECT_FALSE(game.Exists("sav/SAVE__.ZQV")) << "the game ended without a click";
    ASSERT_TRUE(GrabWindow(x.Display(), window, picture, error)) << error;
    EXPECT_TRUE(ShowsSecond(picture, &mismatch)) << mismatch;

    ClickWindow(x.Display(), window, 320, 240);
    EXPECT_EQ(run.Wait(10000), 0);
    EXPECT_EQ(game.Read("err"), "");
    const std::string data = game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 24u) << "three common ints, masks and values";
    EXPECT_EQ(Word(data, 12) ^ Word(data, 0), 1u) << "transitions setting";
    EXPECT_EQ(Word(data, 16) ^ Word(data, 4), 4321u) << "the script went on after the wait";
    EXPECT_EQ(Word(data, 20) ^ Word(data, 8), 1u) << "the wait was ended by input";
}

} // namespace
