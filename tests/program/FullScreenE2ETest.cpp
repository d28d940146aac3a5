#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ProgramFixtures.h"
#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xC83232;
constexpr uint32_t kNormalCell = 0x32C832;
constexpr uint32_t kHoverCell = 0xE6E632;
constexpr uint32_t kAnyCell = 0xFFFFFFFF; // normal or hover

struct Box {
    int32_t x, y, w, h;
};

// Two map items: one in the lower right corner of the picture, one at the top left.
constexpr Box kItems[] = {{520, 400, 120, 80}, {40, 40, 120, 80}};

// The background: squares of 40 pixels, white where (x / 40 + y / 40) is even, red elsewhere.
uint32_t SquareColour(int32_t x, int32_t y)
{
    return (x / 40 + y / 40) % 2 == 0 ? kWhite : kRed;
}

void WritePictures(const TempDir& game)
{
    Surface bg;
    ASSERT_TRUE(bg.Create(640, 480, 24));
    for (int32_t y = 0; y < 480; y += 40)
        for (int32_t x = 0; x < 640; x += 40) {
            const uint32_t c = SquareColour(x, y);
            bg.FillRect(x, y, 40, 40, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                        static_cast<uint8_t>(c));
        }
    ASSERT_TRUE(SavePNGToFile(bg, (game.Path() + "BG.PNG").c_str()));
    // The strip: disabled, normal and hover cells side by side.
    Surface strip;
    ASSERT_TRUE(strip.Create(360, 80, 24));
    const uint32_t cells[] = {0x202020, kNormalCell, kHoverCell};
    for (int i = 0; i < 3; ++i)
        strip.FillRect(120 * i, 0, 120, 80, static_cast<uint8_t>(cells[i] >> 16), static_cast<uint8_t>(cells[i] >> 8),
                       static_cast<uint8_t>(cells[i]));
    ASSERT_TRUE(SavePNGToFile(strip, (game.Path() + "STRIP.PNG").c_str()));
}

// The size xwininfo gives the window; 0 x 0 when it gives none.
void WindowSize(const std::string& display, const std::string& window, int32_t& w, int32_t& h)
{
    const std::string info = RunAndRead("xwininfo -display " + display + " -id " + window + " 2>&1");
    w = h = 0;
    const size_t wAt = info.find("Width: ");
    const size_t hAt = info.find("Height: ");
    if (wAt != std::string::npos && hAt != std::string::npos) {
        w = std::atoi(info.c_str() + wAt + 7);
        h = std::atoi(info.c_str() + hAt + 8);
    }
}

// Where a picture point shows in a window of w x h that shows the 640x480 picture as large as
// fits with its aspect kept, centred.
struct Mapping {
    double scale = 1;
    double offX = 0;
    double offY = 0;

    Mapping(int32_t w, int32_t h)
    {
        scale = std::min(w / 640.0, h / 480.0);
        offX = (w - 640 * scale) / 2;
        offY = (h - 480 * scale) / 2;
    }
    int32_t X(double px) const { return static_cast<int32_t>(offX + px * scale); }
    int32_t Y(double py) const { return static_cast<int32_t>(offY + py * scale); }
};

// The middle of every square, and of each item in its cell colour, where the mapping puts them.
bool ShowsPicture(const XPicture& p, const Mapping& m, uint32_t item0, uint32_t item1, std::string& why)
{
    const uint32_t items[] = {item0, item1};
    for (int32_t y = 20; y < 480; y += 40)
        for (int32_t x = 20; x < 640; x += 40) {
            uint32_t want = SquareColour(x, y);
            for (int i = 0; i < 2; ++i)
                if (x >= kItems[i].x && x < kItems[i].x + kItems[i].w && y >= kItems[i].y &&
                    y < kItems[i].y + kItems[i].h)
                    want = items[i];
            const uint32_t got = p.At(m.X(x), m.Y(y));
            const bool any = want == kAnyCell && (got == kNormalCell || got == kHoverCell);
            if (got != want && !any) {
                char text[128];
                std::snprintf(text, sizeof text, "picture point (%d, %d) at (%d, %d) is %06X, not %06X", x, y, m.X(x),
                              m.Y(y), got, want);
                why = text;
                return false;
            }
        }
    return true;
}

class FullScreenRun {
public:
    FullScreenRun(const VirtualDisplay& x, const TempDir& game, const TempDir& runtime)
        : x(x), game(game),
          process({game.Path() + "fullscreen"}, XProgramEnvironment(x.Display(), runtime.Path()), game.Path() + "err")
    {
        window = FindWindowByName(x.Display(), "Full screen E2E", 10000);
    }

    const std::string& Window() const { return window; }
    std::string Err() const { return game.Read("err"); }

    // Waits until the window has the size test accepts and shows the picture as that size
    // maps it; the mapping is returned.
    bool WaitForPicture(bool (*sizeWanted)(int32_t, int32_t), uint32_t item0, uint32_t item1, Mapping& mapping,
                        std::string& why)
    {
        const int64_t end = MonotonicMs() + 15000;
        XPicture p;
        while (MonotonicMs() < end) {
            int32_t w = 0, h = 0;
            WindowSize(x.Display(), window, w, h);
            std::string error;
            if (w > 0 && h > 0 && sizeWanted(w, h) && GrabWindow(x.Display(), window, p, error) && p.width == w &&
                p.height == h) {
                mapping = Mapping(w, h);
                if (ShowsPicture(p, mapping, item0, item1, why))
                    return true;
            } else {
                why = "window " + std::to_string(w) + "x" + std::to_string(h) + " " + error;
            }
            ::usleep(50000);
        }
        KeepPicture(p, "fullscreen-" + std::to_string(item0));
        return false;
    }

    void Click(int32_t wx, int32_t wy) { ClickWindow(x.Display(), window, wx, wy); }
    int Wait() { return process.Wait(15000); }

private:
    const VirtualDisplay& x;
    const TempDir& game;
    ChildProcess process;
    std::string window;
};

// Full screen on an X server without a window manager: whatever size the window really gets,
// the picture fills it with its aspect kept and a click lands on the picture point under the
// pointer, the lower right corner included. Back in the window, the picture and the pointer
// are those of the 640x480 window again.
TEST(FullScreenE2ETest, PictureAndPointerFollowTheWindowAsItReallyIs)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("sav");
    WritePictures(game);
    GameBuilder build(game);
    // Common int 1 is the full-screen setting; 2 and 3 take the items chosen.
    build.Necemem("NECEMEM.QRD", "gameInts 2\ncommonInts 4\n");
    const std::string map = "    cmd 68 0 -1 \"\" -1 \"\" 520 400 0 0 120 80 true 40 40 0 0 120 80 true 19\n";
    build.Script("INIT.QRB", R"(
        cmd 126
        cmd 12 "Full screen E2E"
        cmd 62 1
        set cm:1 1
        cmd 66
        cmd 16 2
        cmd 18 1 "BG"
        cmd 22 1 0 0 -1 -1
        cmd 20 1 1
        cmd 18 0 "STRIP"
)" + map + R"(
        cmd 26 -1 1
        cmd 70 &gi:0 0
        set cm:2 gi:0
        set cm:1 0
        cmd 66
)" + map + R"(
        cmd 26 -1 1
        cmd 70 &gi:1 0
        set cm:3 gi:1
        End
    )");
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, (game.Path() + "fullscreen").c_str()), 0);

    FullScreenRun run(x, game, runtime);
    ASSERT_FALSE(run.Window().empty()) << run.Err();
    Mapping m(640, 480);
    std::string why;
    // Full screen: the window may or may not have grown; the picture fills what it has.
    ASSERT_TRUE(run.WaitForPicture([](int32_t, int32_t) { return true; }, kNormalCell, kNormalCell, m, why))
        << why << "; " << run.Err();
    const Box& corner = kItems[0];
    run.Click(m.X(corner.x + corner.w - 10), m.Y(corner.y + corner.h - 10));

    // The window again, 640x480, shown one to one; the top left item is chosen. The pointer
    // left the window over the corner item, which may still be highlighted.
    ASSERT_TRUE(run.WaitForPicture([](int32_t w, int32_t h) { return w == 640 && h == 480; }, kAnyCell,
                                   kNormalCell, m, why))
        << why << "; " << run.Err();
    EXPECT_EQ(m.scale, 1.0);
    run.Click(kItems[1].x + 5, kItems[1].y + 5);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(BoxLines(run.Err()).empty()) << run.Err();

    const std::string data = game.Read("sav/SAVE__.ZQV");
    EXPECT_EQ(CommonIntOf(data, 4, 2), 0u) << "the corner item was chosen in full screen";
    EXPECT_EQ(CommonIntOf(data, 4, 3), 1u) << "the top left item was chosen in the window";
}

} // namespace
