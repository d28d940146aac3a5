/*
 * Tests drive the window in two ways. Some run the engine through EngineHarness, queueing window
 * events first and then calling Frame so that the next pass handles them; the others install the
 * headless platform alone and call the window or the global functions directly. Results are read
 * back from the headless platform, which keeps a list of presented rectangles, the image the
 * window holds and a full-screen flag. Expected pixels mostly come from one pattern computed from
 * position and channel, so a shifted, cropped or missing copy shows up as a wrong byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/headless/Headless.h"
#include "support/EngineHarness.h"
#include "window/DisplayMode.h"
#include "window/MainWindow.h"

// The close box (Yes and No through the quit path) and the inactive window standing still are
// proved on the running engine in tests/core/LifecycleTest.cpp, the device acquisition on
// activation in InputTest.cpp; here: what the window shows, the full-screen switch, the pointer.

namespace {

// In the keyword form that AssembleNecemem reads; the seven counts left out come to 0.
const char kNecemem[] = "gameInts 2\n";
// As the script assembler reads it, this is push literal 0, command 15, pop, then End.
const char kWaitForever[] = "cmd 15 0\nEnd\n";

// The cast keeps the sum modulo 256. One step right adds 7, one step down 3 and one channel 85, so
// direct neighbours and channels differ: (5, 5, 0) gives 50 and (5, 5, 2) gives 220.
uint8_t PatternByte(int32_t x, int32_t y, int32_t c)
{
    return static_cast<uint8_t>(x * 7 + y * 3 + c * 85);
}

// Stores three bytes a pixel without checking the pointer, so the surface must already have been
// created with 24-bit pixels.
void Paint(Surface& s)
{
    for (int32_t y = 0; y < s.GetHeight(); ++y)
        for (int32_t x = 0; x < s.GetWidth(); ++x)
            for (int32_t c = 0; c < 3; ++c)
                s.Pixel(x, y)[c] = PatternByte(x, y, c);
}

// True when the window image shows the surface pixel for pixel, the top row first.
bool ImageShows(const platform::WindowImage& image, const Surface& s)
{
    // Sizes go first: the row comparison below takes its bounds from the surface alone and would
    // read past a smaller image.
    if (image.Width() != s.GetWidth() || image.Height() != s.GetHeight())
        return false;
    for (int32_t y = 0; y < s.GetHeight(); ++y)
        if (std::memcmp(image.Pixel(0, y), s.Row(y), static_cast<size_t>(s.GetWidth()) * 3) != 0)
            return false;
    return true;
}

// Compares the request as it was passed in, before any clipping: place and size in the window,
// then the source corner.
bool SameRect(const headless::HeadlessPlatform::PresentedRect& r, int32_t x, int32_t y, int32_t w, int32_t h,
              int32_t sx, int32_t sy)
{
    return r.x == x && r.y == y && r.w == w && r.h == h && r.sx == sx && r.sy == sy;
}

TEST(MainWindowTest, PaintPresentsTheWholeScreenSurface)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", kWaitForever);
    ASSERT_EQ(h.Start(), 0);
    ASSERT_TRUE(h.Frame());
    Paint(*gScreenSurface);
    // Drops what starting and the first frame may have presented, so the count below covers the
    // paint event alone.
    h.Platform().presents.clear();

    h.Platform().events.push_back({platform::WindowEvent::Kind::Paint});
    ASSERT_TRUE(h.Frame());
    ASSERT_EQ(h.Platform().presents.size(), 1u);
    EXPECT_TRUE(SameRect(h.Platform().presents[0], 0, 0, 640, 480, 0, 0));
    EXPECT_TRUE(ImageShows(h.Platform().windowImage, *gScreenSurface));

    // The window keeps what was presented: drawing into the surface alone changes nothing shown.
    gScreenSurface->FillRect(0, 0, 640, 480, 1, 2, 3);
    ASSERT_TRUE(h.Frame());
    // The pattern gives 50 here and the fill used 1, 2 and 3, so an unasked present could not go
    // unnoticed.
    EXPECT_EQ(h.Platform().windowImage.Pixel(5, 5)[0], PatternByte(5, 5, 0));
    h.Platform().events.push_back({platform::WindowEvent::Kind::Paint});
    ASSERT_TRUE(h.Frame());
    EXPECT_TRUE(ImageShows(h.Platform().windowImage, *gScreenSurface));
}

TEST(MainWindowTest, PaintBeforeTheScreenIsAttachedShowsNothing)
{
    headless::HeadlessPlatform& hp = headless::Install();
    MainWindow window;
    ASSERT_TRUE(window.Create("T", 640, 480));
    window.OnPaint();
    EXPECT_TRUE(hp.presents.empty());

    // An attached surface without pixels, or of another depth, is not shown either.
    Surface screen;
    window.screen = &screen;
    window.OnPaint();
    ASSERT_TRUE(screen.Create(640, 480, 32));
    window.OnPaint();
    EXPECT_TRUE(hp.presents.empty());
    // The window holds a pointer to the surface, so creating it again at 24 bits is enough; it
    // need not be attached a second time.
    ASSERT_TRUE(screen.Create(640, 480, 24));
    Paint(screen);
    window.OnPaint();
    EXPECT_TRUE(ImageShows(hp.windowImage, screen));
}

TEST(MainWindowTest, RectanglePresentsChangeOnlyThatPartOfTheWindow)
{
    struct Row {
        const char* name;
        int32_t x, y, w, h, sx, sy;
    };
    // Two rows traced: at place -5,-7 the window's corner shows source pixel 5,7; with source
    // -4,-9 the first picture pixel appears at 4,9 and the pixels before it keep the blank colour.
    const Row rows[] = {
        {"same place", 100, 50, 40, 30, 100, 50},
        {"from elsewhere in the surface", 10, 400, 25, 20, 600, 3},
        {"past the window's right and bottom", 630, 470, 50, 50, 0, 0},
        {"negative place", -5, -7, 20, 20, 0, 0},
        {"negative source", 0, 0, 20, 20, -4, -9},
        {"past the surface's edge", 0, 0, 100, 100, 620, 460},
        {"wholly outside", 640, 0, 10, 10, 0, 0},
        {"empty", 5, 5, 0, 10, 5, 5},
        {"huge", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
    };
    headless::HeadlessPlatform& hp = headless::Install();
    MainWindow window;
    ASSERT_TRUE(window.Create("T", 640, 480));
    Surface picture;
    ASSERT_TRUE(picture.Create(640, 480, 24));
    Paint(picture);
    Surface blank;
    ASSERT_TRUE(blank.Create(640, 480, 24));
    blank.FillRect(0, 0, 640, 480, 9, 9, 9);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a window filled with 9, so pixels left over from the row before
        // cannot pass for correct ones.
        BltToWindow(blank, 0, 0, 640, 480, 0, 0);
        hp.presents.clear();
        BltToWindow(picture, r.x, r.y, r.w, r.h, r.sx, r.sy);
        ASSERT_EQ(hp.presents.size(), 1u);
        EXPECT_TRUE(SameRect(hp.presents[0], r.x, r.y, r.w, r.h, r.sx, r.sy));
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                // Worked in 64 bits because the huge row would overflow 32. There px comes out
                // equal to x, yet the rectangle ends at -2^31 + 2^31 - 1 = -1, so no pixel counts
                // as shown.
                const int64_t px = int64_t{r.sx} + x - r.x;
                const int64_t py = int64_t{r.sy} + y - r.y;
                const bool inRect = x >= r.x && y >= r.y && int64_t{x} < int64_t{r.x} + r.w &&
                                    int64_t{y} < int64_t{r.y} + r.h;
                const bool shown = inRect && px >= 0 && py >= 0 && px < 640 && py < 480;
                const uint8_t* p = hp.windowImage.Pixel(x, y);
                for (int32_t c = 0; c < 3; ++c) {
                    const uint8_t want = shown ? PatternByte(int32_t(px), int32_t(py), c) : 9;
                    // ASSERT leaves the test at the first wrong byte; EXPECT could report up to
                    // 921600 of them for one row.
                    ASSERT_EQ(p[c], want) << "at " << x << "," << y;
                }
            }
    }
}

TEST(MainWindowTest, FullScreenSwitchesOnceAndBack)
{
    headless::HeadlessPlatform& hp = headless::Install();
    MainWindow window;
    ASSERT_TRUE(window.Create("T", 640, 480));
    // Put back at the end, since the global outlives this test.
    DisplayMode* saved = gDisplayMode;
    {
        DisplayMode mode;
        gDisplayMode = &mode;
        SetFullScreen(true);
        EXPECT_TRUE(hp.fullScreen);
        EXPECT_TRUE(mode.changed);

        // The state it already has: the backend is not asked again.
        hp.fullScreen = false;
        // The flag was cleared by hand as a probe: had the call reached the backend, it would be
        // true again.
        SetFullScreen(true);
        EXPECT_FALSE(hp.fullScreen);
        EXPECT_TRUE(mode.ChangeResolution(640, 480));
        EXPECT_FALSE(hp.fullScreen);
        // Brings the flag back in step with mode.changed, so that the switch back below has
        // something to undo.
        hp.fullScreen = true;

        SetFullScreen(false);
        EXPECT_FALSE(hp.fullScreen);
        EXPECT_FALSE(mode.changed);
        // The same probe the other way round: a repeated switch to the window must leave this
        // true.
        hp.fullScreen = true;
        SetFullScreen(false);
        EXPECT_TRUE(hp.fullScreen);
        hp.fullScreen = false;

        // Leaving the engine in full screen gives the desktop back the window.
        SetFullScreen(true);
        EXPECT_TRUE(hp.fullScreen);
        // Cleared before mode goes out of scope, so the global does not point at a destroyed
        // object. The destructor then has to restore the window, which the check after the block
        // reads.
        gDisplayMode = nullptr;
    }
    EXPECT_FALSE(hp.fullScreen);
    gDisplayMode = saved;
}

TEST(MainWindowTest, PointerMovesKeepTheLastAndThePreviousPosition)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", kWaitForever);
    ASSERT_EQ(h.Start(), 0);
    EXPECT_EQ(gMainWindow->mouseX, 0);
    EXPECT_EQ(gMainWindow->mouseY, 0);

    // The rows run in order on one engine, so each expectation builds on the row before. In the
    // second row two moves arrive in one frame and the previous position is 30,40, which shows
    // that it advances per event and not per frame.
    const struct {
        std::vector<platform::WindowEvent> moves; // one drain
        int32_t x, y, previousX, previousY;
    } rows[] = {
        {{{platform::WindowEvent::Kind::MouseMove, 10, 20}}, 10, 20, 0, 0},
        {{{platform::WindowEvent::Kind::MouseMove, 30, 40}, {platform::WindowEvent::Kind::MouseMove, 639, 479}},
         639, 479, 30, 40},
        {{}, 639, 479, 30, 40}, // no move: both stay
        {{{platform::WindowEvent::Kind::MouseMove, 0, 0}}, 0, 0, 639, 479},
    };
    int pass = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "pass " << pass++);
        for (const platform::WindowEvent& e : row.moves)
            h.Platform().events.push_back(e);
        ASSERT_TRUE(h.Frame());
        EXPECT_EQ(gMainWindow->mouseX, row.x);
        EXPECT_EQ(gMainWindow->mouseY, row.y);
        EXPECT_EQ(gMainWindow->previousMouseX, row.previousX);
        EXPECT_EQ(gMainWindow->previousMouseY, row.previousY);
    }
    EXPECT_TRUE(h.Boxes().empty());
}

} // namespace
