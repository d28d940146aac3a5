#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "graphics/Surface.h"
#include "platform/Files.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// The sample game's message window (demo/INIT.qrbs): text area from (40, 343), 560 wide, lines
// of 24-pixel glyphs 25 pixels apart; the window picture covers y 330 to 460.
constexpr int32_t kTextX = 40;
constexpr int32_t kTextY = 343;
constexpr int32_t kTextRight = 600;
constexpr int32_t kLine = 25;
constexpr int32_t kCell = 25;
constexpr int32_t kWindowTop = 330;

// Text is white on a dark window: only glyphs are this bright there.
bool Bright(uint32_t c)
{
    return ((c >> 16) & 0xFF) >= 224 && ((c >> 8) & 0xFF) >= 224 && (c & 0xFF) >= 224;
}

int32_t BrightPixels(const XPicture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            n += Bright(p.At(x, y)) ? 1 : 0;
    return n;
}

// Glyph pixels in line k of the text area, from x0 to x1. A line's glyphs lie between its pen
// line and the baseline a glyph height below, reaching a pixel past it.
int32_t TextInLine(const XPicture& p, int32_t k, int32_t x0 = kTextX, int32_t x1 = 620)
{
    return BrightPixels(p, x0, kTextY + k * kLine + 2, x1, kTextY + (k + 1) * kLine + 2);
}

int32_t TextInArea(const XPicture& p)
{
    return BrightPixels(p, kTextX, kTextY, 620, kTextY + 4 * kLine + 2);
}

bool SameRows(const XPicture& a, const XPicture& b, int32_t y0, int32_t y1)
{
    if (a.width != b.width || a.height != b.height || y0 < 0 || y1 > a.height)
        return false;
    const size_t row = size_t(a.width) * 3;
    return std::memcmp(a.rgb.data() + size_t(y0) * row, b.rgb.data() + size_t(y0) * row, size_t(y1 - y0) * row) ==
           0;
}

// A picture file of the game, read with the engine's own reader, as the X server would show it.
XPicture LoadPicture(const std::string& path)
{
    XPicture out;
    platform::File file;
    Surface s;
    if (!file.OpenRead(path.c_str()) || !s.LoadPNG(file, false))
        return out;
    out.width = s.GetWidth();
    out.height = s.GetHeight();
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            const uint8_t* px = s.Pixel(x, y);
            uint8_t* d = &out.rgb[(size_t(y) * size_t(out.width) + size_t(x)) * 3];
            d[0] = px[2];
            d[1] = px[1];
            d[2] = px[0];
        }
    return out;
}

// The built sample game copied into the test's own folder, with an empty "sav".
void CopyDemo(const TempDir& game)
{
    namespace fs = std::filesystem;
    fs::copy(PELIQA_DEMO_DIR, game.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(game.Path() + "sav");
    game.MakeDir("sav");
}

class DemoPlay {
public:
    DemoPlay(const std::string& display, const std::string& window) : display(display), window(window) {}

    // Grabs until the picture has stayed the same for stillMs and ready() holds for it: the game
    // then waits for the player (a loaded machine can hold up the typing of a page for a good
    // part of a second). Also counts the in-between pictures that had some text but less than
    // the final one, which a typed page shows. False when that does not come.
    bool WaitForStill(const std::function<bool(const XPicture&)>& ready, XPicture& out, int32_t* partial = nullptr,
                      int64_t stillMs = 1000)
    {
        XPicture last, now;
        std::string error;
        int64_t since = MonotonicMs();
        std::vector<int32_t> counts;
        const int64_t end = MonotonicMs() + 20000;
        while (MonotonicMs() < end) {
            if (!GrabWindow(display, window, now, error)) {
                ::usleep(20000);
                continue;
            }
            counts.push_back(TextInArea(now));
            if (now.rgb != last.rgb) {
                last = std::move(now);
                since = MonotonicMs();
                continue;
            }
            if (MonotonicMs() - since >= stillMs && ready(last)) {
                if (partial) {
                    const int32_t full = TextInArea(last);
                    *partial = 0;
                    for (int32_t n : counts)
                        *partial += (n > 0 && n < full) ? 1 : 0;
                }
                out = std::move(last);
                return true;
            }
        }
        out = std::move(last);
        return false;
    }

    // Clicks and waits for the next still picture that differs from the one before.
    bool ClickAndWait(const XPicture& before, XPicture& out)
    {
        ClickWindow(display, window, 320, 400);
        return WaitForStill([&](const XPicture& p) { return p.rgb != before.rgb; }, out);
    }

private:
    std::string display;
    std::string window;
};

uint8_t Byte(const std::string& data, size_t at)
{
    return uint8_t(data[at]);
}

// The sample game as a player meets it: the real program in an X server of its own, pictures
// taken from the server, real clicks.
TEST(DemoE2ETest, TypesThePagesTurnsThemOnClicksAndKeepsTheReadMarks)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    CopyDemo(game);
    const XPicture morning = LoadPicture(game.Path() + "grp/bg01.png");
    const XPicture evening = LoadPicture(game.Path() + "grp/bg02.png");
    ASSERT_EQ(morning.width, 640);
    ASSERT_EQ(evening.width, 640);
    const std::string link = game.Path() + "peliqa-demo";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    ChildProcess run({link}, XProgramEnvironment(x.Display(), runtime.Path()), game.Path() + "err");
    const std::string window = FindWindowByName(x.Display(), U8(u8"peliqa デモ: 丘の一日"), 10000);
    ASSERT_FALSE(window.empty()) << "the game's window did not come; stderr: " << game.Read("err");
    DemoPlay play(x.Display(), window);

    // Page 1 is typed up to its first click wait: one line of text over the morning.
    XPicture first;
    int32_t partial = 0;
    ASSERT_TRUE(play.WaitForStill([](const XPicture& p) { return TextInLine(p, 0) > 0; }, first, &partial))
        << "no text came; stderr: " << game.Read("err");
    KeepPicture(first, "demo-1");
    EXPECT_GT(partial, 0) << "the text appeared at once instead of being typed";
    EXPECT_TRUE(SameRows(first, morning, 0, kWindowTop)) << "the morning picture is not on screen";
    EXPECT_EQ(TextInLine(first, 1) + TextInLine(first, 2) + TextInLine(first, 3), 0);

    // A click goes on with the page: the first line stays, the second comes.
    XPicture second;
    ASSERT_TRUE(play.ClickAndWait(first, second));
    KeepPicture(second, "demo-2");
    EXPECT_TRUE(SameRows(first, second, kTextY, kTextY + kLine)) << "the first line changed";
    EXPECT_GT(TextInLine(second, 1), 0);
    EXPECT_EQ(TextInLine(second, 2) + TextInLine(second, 3), 0);

    // The next click turns the page: four lines of English, the first line new.
    XPicture english;
    ASSERT_TRUE(play.ClickAndWait(second, english));
    KeepPicture(english, "demo-3");
    EXPECT_FALSE(SameRows(second, english, kTextY, kTextY + kLine)) << "the page did not turn";
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_GT(TextInLine(english, k), 0) << "line " << k;
    EXPECT_TRUE(SameRows(english, morning, 0, kWindowTop));

    // Evening. The first line's full stop falls at the wrap point and hangs past the text area.
    XPicture kinsoku;
    ASSERT_TRUE(play.ClickAndWait(english, kinsoku));
    KeepPicture(kinsoku, "demo-4");
    EXPECT_TRUE(SameRows(kinsoku, evening, 0, kWindowTop)) << "the evening picture is not on screen";
    EXPECT_GT(TextInLine(kinsoku, 0, kTextRight - 10, 620), 0) << "nothing hangs at the end of the first line";
    EXPECT_GT(TextInLine(kinsoku, 2), 0);
    EXPECT_EQ(TextInLine(kinsoku, 3), 0);

    // A quotation that wraps: its second line starts one cell in, the line after it at the edge.
    XPicture bracket;
    ASSERT_TRUE(play.ClickAndWait(kinsoku, bracket));
    KeepPicture(bracket, "demo-5");
    EXPECT_GT(TextInLine(bracket, 0, kTextX, kTextX + kCell), 0) << "the opening bracket";
    EXPECT_EQ(TextInLine(bracket, 1, kTextX, kTextX + kCell), 0) << "the wrapped line is not indented";
    EXPECT_GT(TextInLine(bracket, 1, kTextX + kCell, kTextX + 2 * kCell), 0);
    EXPECT_GT(TextInLine(bracket, 2, kTextX, kTextX + kCell), 0) << "the line after the quotation";

    XPicture explained;
    ASSERT_TRUE(play.ClickAndWait(bracket, explained));
    KeepPicture(explained, "demo-6");
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_GT(TextInLine(explained, k), 0) << "line " << k;

    // The next morning: the last page.
    XPicture last;
    ASSERT_TRUE(play.ClickAndWait(explained, last));
    KeepPicture(last, "demo-7");
    EXPECT_TRUE(SameRows(last, morning, 0, kWindowTop));
    EXPECT_GT(TextInLine(last, 0), 0);
    EXPECT_GT(TextInLine(last, 1), 0);

    // The last click takes the window away; the picture is the morning alone, then the game ends
    // a second later (too soon to wait a second for it to be still).
    XPicture end;
    ClickWindow(x.Display(), window, 320, 400);
    EXPECT_TRUE(play.WaitForStill([&](const XPicture& p) { return SameRows(p, morning, 0, 480); }, end, nullptr, 200))
        << "the end is not the morning picture alone";
    KeepPicture(end, "demo-8");
    EXPECT_EQ(run.Wait(10000), 0);
    EXPECT_EQ(game.Read("err"), "");

    // Read marks: common flags 0 to 5 (one per message) set, the rest not. Eight common ints,
    // sixteen common flags: int masks and ints, then flag masks and flags.
    const std::string data = game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 8u * 8 + 2u * 16);
    for (size_t j = 0; j < 16; ++j)
        EXPECT_EQ(Byte(data, 80 + j) ^ Byte(data, 64 + j), j < 6 ? 1 : 0) << "read mark " << j;
    uint32_t mask, value;
    std::memcpy(&mask, data.data() + 4, 4);
    std::memcpy(&value, data.data() + 36, 4);
    EXPECT_EQ(mask ^ value, 1u) << "common int 1, the transitions setting";
}

} // namespace
