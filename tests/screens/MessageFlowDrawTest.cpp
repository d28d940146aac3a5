/*
 * Checks, byte for byte, what a MessageFlow leaves on its mask and target surface against pictures
 * worked out here from the glyph source or the mask. Scene builds a patterned 640 by 480 screen
 * and a window on it, then types texts by answering step results with the matching handlers. An
 * expected picture starts as a copy of the screen taken before the drawing under test, and
 * BlendPixel applies the shadow pass and then the text pass to it. Other tests compare before and
 * after to see which pixels changed, and the last one runs generated geometry and text to their
 * end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Surface.h"
#include "platform/Glyphs.h"
#include "screens/MessageFlow.h"

namespace {

// Shift JIS code of the character that the test also types as a literal. The glyph is fetched by
// this number, so the literal has to compile to the bytes 8A BF for the two to agree.
constexpr uint32_t kKan = 0x8ABF; // 漢

// A picture where neighbouring bytes differ, so that rounding and misplaced pixels show.
void FillPattern(Surface& s, int32_t seed)
{
    for (int32_t y = 0; y < s.GetHeight(); ++y) {
        for (int32_t x = 0; x < s.GetWidth(); ++x) {
            uint8_t* p = s.Pixel(x, y);
            // Sums past 255 wrap in the cast. With seed 0, byte 1 of pixel (10, 5) is 70 + 65 + 85
            // = 220, and that of pixel (20, 10) is 140 + 130 + 85 = 355, stored as 99.
            for (int32_t c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 85 + seed);
        }
    }
}

// Copies width * 3 bytes from each row, so whatever a row may hold after its last pixel stays out
// of the comparison.
std::vector<uint8_t> Bytes(const Surface& s)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < s.GetHeight(); ++y)
        out.insert(out.end(), s.Row(y), s.Row(y) + s.GetWidth() * 3);
    return out;
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const Surface& a, const Surface& b)
{
    // Both pictures must have the same size, since the bounds come from a alone; ExpectSame
    // asserts that before it calls this. Rows are scanned from the top, so the pixel named is the
    // topmost, then the leftmost.
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            for (int32_t c = 0; c < 3; ++c)
                if (a.Pixel(x, y)[c] != b.Pixel(x, y)[c])
                    return std::string("(").append(std::to_string(x)) + ", " + std::to_string(y) + ") byte " +
                        std::to_string(c) + ": " + std::to_string(a.Pixel(x, y)[c]) + " against " +
                        std::to_string(b.Pixel(x, y)[c]);
    return "none";
}

void ExpectSame(const Surface& actual, const Surface& expected)
{
    // A failed ASSERT returns from this helper and not from the test that called it, so the test
    // goes on after a size mismatch. The return also keeps pictures of different sizes away from
    // FirstDifference.
    ASSERT_EQ(actual.GetWidth(), expected.GetWidth());
    ASSERT_EQ(actual.GetHeight(), expected.GetHeight());
    EXPECT_TRUE(Bytes(actual) == Bytes(expected)) << "first difference at " << FirstDifference(actual, expected);
}

// Rounds towards minus infinity, where the C++ division alone would round towards zero: -1 gives
// -(256 / 256) = -1, -256 gives -(511 / 256) = -1, and -257 gives -(512 / 256) = -2.
int32_t FloorDiv256(int32_t v)
{
    return v >= 0 ? v / 256 : -((-v + 255) / 256);
}

// d = s + floor((d - s) m / 256) for one pixel of dst, from a plain colour through mask pixel
// (mx, my); pixels outside either picture are left alone.
void BlendPixel(Surface& dst, int32_t x, int32_t y, const uint8_t rgb[3], const Surface& mask, int32_t mx, int32_t my)
{
    uint8_t* d = dst.Pixel(x, y);
    const uint8_t* m = mask.Pixel(mx, my);
    // This test is all the clipping the expected pictures get: loops may run past an edge and rely
    // on Pixel giving null there.
    if (d == nullptr || m == nullptr)
        return;
    const int32_t s[3] = {rgb[2], rgb[1], rgb[0]}; // blue, green, red in memory
    // Mask 0 gives the plain colour, but 255 is not quite transparent. With d = 200 and s = 100
    // the product 25500 / 256 floors to 99 and the pixel becomes 199; with d = 100 and s = 200 the
    // floor is -100 and it stays 100. So a white mask area still lowers brighter channels by one,
    // and the exact rectangle blended matters.
    for (int32_t c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(s[c] + FloorDiv256((d[c] - s[c]) * m[c]));
}

// One glyph as the glyph source returns it: its metrics and its rows of pixels, pitch bytes apart.
// The bits stay empty when the fetch fails.
struct Glyph {
    platform::GlyphMetrics m{};
    std::vector<uint8_t> bits;
    int32_t pitch = 0;
};

// Uses EXPECT with an early return, because ASSERT cannot be used in a function that returns a
// value. The caller has to check the glyph before reading its bits.
Glyph Fetch(const platform::LogFont& font, uint32_t code, uint32_t format)
{
    Glyph g;
    platform::GlyphFontPtr f = platform::CreateGlyphFont(font);
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return g;
    // The first call passes no buffer and gets the byte count; the second, with a buffer of that
    // size, fetches the pixels.
    const uint32_t size = platform::GetGlyphOutline(*f, code, format, g.m, 0, nullptr, platform::kIdentityMat2);
    EXPECT_NE(size, platform::kGdiError);
    if (size == platform::kGdiError)
        return g;
    g.bits.resize(size);
    platform::GetGlyphOutline(*f, code, format, g.m, size, g.bits.data(), platform::kIdentityMat2);
    const int32_t w = static_cast<int32_t>(g.m.gmBlackBoxX);
    // Rows are padded to whole groups of four bytes. A glyph 22 wide takes 24 bytes a row in grey
    // levels and 4 in one-bit form; at 33 wide the one-bit row grows to 8.
    g.pitch = format == platform::kGgoGray8Bitmap ? (w + 3) / 4 * 4 : (w + 31) / 32 * 4;
    return g;
}

// The mask byte a glyph pixel leaves on white: black at weight 2v + 127, truncated; a set bit
// of a one-bit glyph is black.
int32_t MaskByte(const Glyph& g, uint32_t format, int32_t r, int32_t c)
{
    if (format == platform::kGgoGray8Bitmap) {
        const int32_t v = g.bits[r * g.pitch + c];
        // Zero needs its own case, because the formula would give 255 - 126 = 129 and turn the
        // empty part of the glyph's box grey. The smallest ink, v = 1, leaves 255 - 128 = 127, and
        // v = 64 leaves 255 - 254 = 1.
        return v == 0 ? 255 : 255 - 255 * (2 * v + 127) / 256;
    }
    // The leftmost pixel is the highest bit of a byte: column 10 is in byte 1, shifted down by 7 -
    // 2 = 5.
    return (g.bits[r * g.pitch + c / 8] >> (7 - c % 8)) & 1 ? 0 : 255;
}

// A window on a screen of its own. The flow keeps a pointer to the screen member, so a Scene has
// to stay where it was built.
struct Scene {
    Surface screen;
    MessageFlow flow;

    Scene(Rect windowRect, Rect textArea)
    {
        screen.Create(640, 480, 24);
        FillPattern(screen, 0);
        flow.target = &screen;
        flow.windowRect = windowRect;
        flow.textArea = textArea;
        // The three parts of each colour differ, and so do the two shadow offsets, so swapped
        // channels or swapped axes change the result.
        flow.textRGB[0] = 200;
        flow.textRGB[1] = 100;
        flow.textRGB[2] = 50;
        flow.shadowRGB[0] = 10;
        flow.shadowRGB[1] = 20;
        flow.shadowRGB[2] = 30;
        flow.shadowDx = 2;
        flow.shadowDy = 3;
        // CreateSurfaces reads the window size and the colours, so they have to be set by now. The
        // new page handler then puts the pen at the corner of the text area.
        flow.CreateSurfaces();
        (flow.*flow.newPageHandler)();
    }

    // Types a text to its end. After a new line or a new page the loop simply steps again, and the
    // character that did not fit is tried once more; other results, such as a wait, need no answer
    // here.
    void Type(const char* text)
    {
        ASSERT_TRUE(flow.SetText(text));
        for (int i = 0; i < 10000; ++i) {
            const int32_t r = (flow.*flow.stepHandler)();
            if (r == StepResult::NewLine)
                (flow.*flow.newLineHandler)();
            else if (r == StepResult::NewPage)
                (flow.*flow.newPageHandler)();
            else if (r == StepResult::End)
                return;
        }
        // Reached when 10000 steps bring no end, so a flow that makes no progress fails instead of
        // hanging. It leaves this method, not the test.
        FAIL() << "the text did not end";
    }
};

// One character typed onto a picture, worked out pixel by pixel from the glyph source: the
// glyph in the mask at the baseline, the shadow colour through the glyph's own mask rectangle
// displaced, then the text colour.
TEST(MessageFlowDrawTest, TypedGlyphIsCompositedThroughTheMaskBitExactly)
{
    struct DrawCase {
        const char* name;
        uint32_t format;
        uint8_t shadowOn;
    };
    const DrawCase cases[] = {
        {"grey levels with shadow", platform::kGgoGray8Bitmap, 1},
        {"grey levels without shadow", platform::kGgoGray8Bitmap, 0},
        {"one bit with shadow", platform::kGgoBitmap, 1},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene({100, 50, 200, 100}, {110, 60, 180, 80});
        // Format and shadow switch are changed after the constructor has run, which is early
        // enough because they are used when a character is typed.
        scene.flow.glyph.format = static_cast<int32_t>(c.format);
        scene.flow.shadowOn = c.shadowOn;
        Surface expected;
        expected.Create(640, 480, 24);
        // The copy has to be taken before typing, since typing draws on the screen at once.
        expected.CopyFrom(scene.screen);

        scene.Type("漢");

        const Glyph g = Fetch(scene.flow.glyph.font, kKan, c.format);
        // Stops the test when there is no glyph; with an empty box the loops below would compare
        // nothing.
        ASSERT_GT(g.m.gmBlackBoxX, 0u);
        const int32_t bw = static_cast<int32_t>(g.m.gmBlackBoxX);
        const int32_t bh = static_cast<int32_t>(g.m.gmBlackBoxY);
        // The text area starts at y = 60 and the font is 24 high, which puts the baseline at 84.
        // The glyph's origin counts upwards from there, so it is subtracted to get the top row,
        // while the horizontal origin is added to the pen.
        const int32_t baseline = 60 + 24;
        const int32_t gx = 110 + g.m.gmptGlyphOrigin.x;
        const int32_t gy = baseline - g.m.gmptGlyphOrigin.y;

        Surface mask;
        mask.Create(200, 100, 24);
        mask.FillRect(0, 0, 200, 100, 255, 255, 255);
        for (int32_t r = 0; r < bh; ++r) {
            for (int32_t col = 0; col < bw; ++col) {
                const uint8_t v = static_cast<uint8_t>(MaskByte(g, c.format, r, col));
                // The mask has window coordinates, so the window's corner (100, 50) is taken off
                // the screen position. The pointer is used unchecked: a glyph of this size
                // starting near (10, 10) lies well inside 200 by 100.
                uint8_t* p = mask.Pixel(gx - 100 + col, gy - 50 + r);
                p[0] = p[1] = p[2] = v;
            }
        }
        ExpectSame(*scene.flow.mask, mask);

        // Pass 0 is the shadow, pass 1 the text, and without a shadow the loop starts at 1. The
        // order counts, because the text is blended onto what the shadow left.
        for (int32_t pass = c.shadowOn ? 0 : 1; pass < 2; ++pass) {
            const int32_t dx = pass == 0 ? 2 : 0;
            const int32_t dy = pass == 0 ? 3 : 0;
            const uint8_t* rgb = pass == 0 ? scene.flow.shadowRGB : scene.flow.textRGB;
            // Both passes cover the glyph's box and nothing more; a larger area would show, since
            // blending through white still changes brighter pixels.
            for (int32_t r = 0; r < bh; ++r)
                for (int32_t col = 0; col < bw; ++col)
                    BlendPixel(expected, gx + col + dx, gy + r + dy, rgb, mask, gx - 100 + col, gy - 50 + r);
        }
        ExpectSame(scene.screen, expected);
        // The shadow's width is part of the cell: the pen moves from 110 to 136 with it and to 134
        // without.
        EXPECT_EQ(scene.flow.penX, 110 + 24 + c.shadowOn * 2);
    }
}

TEST(MessageFlowDrawTest, BlitAreaCompositesThePageAgainFromTheMask)
{
    struct AreaCase {
        const char* name;
        Rect windowRect;
        Rect textArea;
    };
    const AreaCase cases[] = {
        {"inside the screen", {100, 50, 200, 100}, {110, 60, 180, 80}},
        // The shadow would reach past the screen's right and bottom edges.
        {"at the bottom-right corner", {440, 380, 200, 100}, {450, 390, 180, 80}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.windowRect, c.textArea);
        scene.Type("「漢字」です。\x01かな");
        // Replaces everything typing drew with another pattern, so the result can come from the
        // mask alone.
        FillPattern(scene.screen, 91);
        Surface expected;
        expected.Create(640, 480, 24);
        expected.CopyFrom(scene.screen);

        scene.flow.BlitArea(640, 480);

        const Rect& wr = c.windowRect;
        for (int32_t pass = 0; pass < 2; ++pass) {
            const int32_t dx = pass == 0 ? 2 : 0;
            const int32_t dy = pass == 0 ? 3 : 0;
            const uint8_t* rgb = pass == 0 ? scene.flow.shadowRGB : scene.flow.textRGB;
            // Here the passes take in the whole window, white mask pixels included. In the corner
            // case the window ends at 640 and 480 exactly, so the shadow's last two columns and
            // three rows fall outside and BlendPixel skips them.
            for (int32_t y = 0; y < wr.h; ++y)
                for (int32_t x = 0; x < wr.w; ++x)
                    BlendPixel(expected, wr.x + x + dx, wr.y + y + dy, rgb, *scene.flow.mask, x, y);
        }
        ExpectSame(scene.screen, expected);
    }
}

TEST(MessageFlowDrawTest, BlitRectCompositesOnlyItsRectangle)
{
    Scene scene({100, 50, 200, 100}, {110, 60, 180, 80});
    scene.Type("漢字かな");
    FillPattern(scene.screen, 33);
    Surface expected;
    expected.Create(640, 480, 24);
    expected.CopyFrom(scene.screen);

    // The rectangle is given in screen coordinates: (130, 60) is (30, 10) in the mask of a window
    // at (100, 50). It limits what is read from the mask, so the shadow still lands displaced, on
    // columns 132 to 161 and rows 63 to 82.
    scene.flow.BlitRect(130, 60, 30, 20);

    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t dx = pass == 0 ? 2 : 0;
        const int32_t dy = pass == 0 ? 3 : 0;
        const uint8_t* rgb = pass == 0 ? scene.flow.shadowRGB : scene.flow.textRGB;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 30; ++x)
                BlendPixel(expected, 130 + x + dx, 60 + y + dy, rgb, *scene.flow.mask, 30 + x, 10 + y);
    }
    ExpectSame(scene.screen, expected);
}

TEST(MessageFlowDrawTest, SpacesPaintNothing)
{
    Scene scene({100, 50, 200, 100}, {110, 60, 180, 80});
    const std::vector<uint8_t> before = Bytes(scene.screen);
    scene.Type("　 　");
    // Unchanged bytes mean that no blending took place at all, since even a white rectangle would
    // lower the channels that are brighter than the colour.
    EXPECT_TRUE(Bytes(scene.screen) == before);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            ASSERT_EQ(scene.flow.mask->Pixel(x, y)[0], 255) << x << ", " << y;
    EXPECT_EQ(scene.flow.penX, 110 + 26 + 14 + 26); // shadow 2 wide
}

// The part of the screen that drawing the window may change: the window rectangle and its
// copy displaced by the shadow, within the screen.
bool MayChange(const Rect& wr, int32_t sdx, int32_t sdy, int32_t x, int32_t y)
{
    const bool inWindow = x >= wr.x && x < wr.x + wr.w && y >= wr.y && y < wr.y + wr.h;
    // Right and bottom edges are exclusive. The sums are plain 32-bit ones, and the largest offset
    // used, 2000000000 on a window ending at 200, still fits.
    const bool inShadow = x >= wr.x + sdx && x < wr.x + wr.w + sdx && y >= wr.y + sdy && y < wr.y + wr.h + sdy;
    return inWindow || inShadow;
}

// Hanging punctuation runs past the text area, the window rectangle and the screen; windows at
// the screen's edges and shadows pointing out of it. Nothing may be written outside the mask
// or the screen, and nothing on the screen outside the window and its shadow.
TEST(MessageFlowDrawTest, GlyphsAndShadowsAreClippedToMaskAndScreen)
{
    struct ClipCase {
        const char* name;
        Rect windowRect;
        Rect textArea;
        int32_t sdx, sdy;
        const char* text;
    };
    const ClipCase cases[] = {
        {"hanging past the right edge of the screen", {540, 400, 100, 80}, {540, 400, 100, 80}, 4, 4,
            "ああああ。。。。、、、」」」\x01ああああ、、、、、、、、、、"},
        {"the last line's descenders below the screen", {540, 420, 100, 60}, {540, 440, 100, 40}, 3, 9,
            "gjpqygjpqy"},
        {"off the top-left corner with the shadow pointing out", {-30, -20, 100, 80}, {-30, -20, 100, 80}, -5, -5,
            "漢字漢字漢字。。。"},
        {"text area wider than the window", {300, 200, 50, 30}, {290, 190, 200, 100}, 2, 2,
            "漢字漢字漢字漢字漢字漢字漢字漢字"},
        {"huge shadow offsets", {100, 100, 100, 100}, {100, 100, 100, 100}, 2000000000, -2000000000, "漢字"},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.windowRect, c.textArea);
        scene.flow.shadowDx = c.sdx;
        scene.flow.shadowDy = c.sdy;
        Surface before;
        before.Create(640, 480, 24);
        before.CopyFrom(scene.screen);

        scene.Type(c.text);
        scene.flow.BlitArea(640, 480);
        // Asks for a rectangle that begins 50 pixels outside the window and is larger than it, so
        // the call has to cut it down to the window.
        scene.flow.BlitRect(c.windowRect.x - 50, c.windowRect.y - 50, 400, 400);

        bool changed = false;
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                const bool same = std::memcmp(scene.screen.Pixel(x, y), before.Pixel(x, y), 3) == 0;
                changed |= !same;
                if (!same && !MayChange(c.windowRect, c.sdx, c.sdy, x, y)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the window changed";
                    // Ends the outer loop while break ends the inner one, so a case reports one
                    // stray pixel and not thousands.
                    y = 480;
                    break;
                }
            }
        }
        // Guards against a case that passes because nothing was drawn. The huge offsets are
        // excused: they also widen the cell far beyond any line, and that case is about staying
        // inside the surfaces.
        if (c.sdx < 1000) {
            EXPECT_TRUE(changed) << "nothing was drawn";
        }
    }
}

// Changing the window rectangle without making the surfaces again leaves them at their old
// size; typing and compositing then reach only as far as the surfaces do.
TEST(MessageFlowDrawTest, SurfacesSmallerThanTheWindowAreNotOverrun)
{
    Scene scene({100, 100, 30, 30}, {100, 100, 30, 30});
    // The surfaces were made at 30 by 30 in the constructor and keep that size, because
    // CreateSurfaces is not called again.
    scene.flow.windowRect = {100, 100, 300, 200};
    scene.flow.textArea = {100, 100, 300, 200};
    Surface before;
    before.Create(640, 480, 24);
    before.CopyFrom(scene.screen);

    scene.Type("漢字漢字漢字漢字漢字漢字");
    scene.flow.BlitArea(640, 480);
    scene.flow.BlitRect(0, 0, 640, 480);

    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            // The surfaces cover 100 to 129 both ways and the shadow adds 2 columns and 3 rows, so
            // from x = 132 or y = 133 on, and before 100, the screen must be as it was.
            if (x >= 100 + 30 + 2 || y >= 100 + 30 + 3 || x < 100 || y < 100) {
                ASSERT_EQ(std::memcmp(scene.screen.Pixel(x, y), before.Pixel(x, y), 3), 0) << x << ", " << y;
            }
        }
    }
}

TEST(MessageFlowDrawTest, WindowWithoutSurfacesTypesWithoutDrawing)
{
    Surface screen;
    screen.Create(640, 480, 24);
    FillPattern(screen, 5);
    const std::vector<uint8_t> before = Bytes(screen);
    MessageFlow flow;
    flow.target = &screen;
    flow.windowRect = {0, 0, 200, 100};
    flow.textArea = {0, 0, 200, 100};
    ASSERT_TRUE(flow.SetText("漢字\x03かな"));
    int32_t r;
    // The loop has no limit and no answer to a new line. It needs none: each page holds two
    // characters of 25 pixels in an area 200 wide.
    while ((r = (flow.*flow.stepHandler)()) != StepResult::End)
        if (r == StepResult::NewPage)
            (flow.*flow.newPageHandler)();
    flow.BlitArea(640, 480);
    EXPECT_TRUE(Bytes(screen) == before);
}

TEST(MessageFlowDrawTest, CreateSurfacesFillsWithTheColoursAtTheWindowSize)
{
    Scene scene({0, 0, 20, 10}, {0, 0, 20, 10});
    // Leaves ink in the mask, which the second CreateSurfaces has to clear.
    scene.Type("漢");
    scene.flow.windowRect = {0, 0, 33, 17};
    scene.flow.textRGB[0] = 1;
    scene.flow.shadowRGB[2] = 77;
    Surface* const textSurface = scene.flow.textColour;
    scene.flow.CreateSurfaces();
    EXPECT_EQ(scene.flow.textColour, textSurface) << "the surface is made again in place";
    for (Surface* s : {scene.flow.textColour, scene.flow.shadowColour, scene.flow.mask}) {
        EXPECT_EQ(s->GetWidth(), 33);
        EXPECT_EQ(s->GetHeight(), 17);
    }
    // The last pixel of the 33 by 17 surface, so the fill has to reach the far corner. Bytes run
    // blue, green, red, which puts textRGB[0] in t[2].
    const uint8_t* t = scene.flow.textColour->Pixel(32, 16);
    EXPECT_EQ(t[2], 1);
    EXPECT_EQ(t[1], 100);
    EXPECT_EQ(t[0], 50);
    EXPECT_EQ(scene.flow.shadowColour->Pixel(0, 0)[0], 77);
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 33; ++x)
            ASSERT_EQ(scene.flow.mask->Pixel(x, y)[1], 255) << "old glyphs are gone";
}

// A copy re-typed to its end rebuilds the page's mask, as the screen rebuild after a load does.
TEST(MessageFlowDrawTest, CopyRetypedToTheEndRebuildsTheSameMask)
{
    // Three lines of seven cells: the bracket indents the second line, the closing bracket
    // hangs at its end.
    Scene scene({100, 50, 200, 100}, {110, 60, 180, 85});
    // The closing control byte turns the page and empties the record, so the copy gets the second
    // text alone.
    scene.Type("前のページ\x03");
    scene.Type("「かぎかっこの中で折り返す」です。\x02続き");
    // With nothing recorded the copy would have no text, and the comparison below would prove
    // nothing.
    ASSERT_FALSE(scene.flow.shown.IsEmpty());

    Surface screen2;
    screen2.Create(640, 480, 24);
    MessageFlow copy;
    // The second round copies into a flow that already has surfaces and has run to its end, and
    // must give the same result.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        copy.CopyFrom(scene.flow);
        // CopyFrom takes the target pointer along, so it is replaced afterwards; otherwise the
        // copy would draw on the scene's screen.
        copy.target = &screen2;
        EXPECT_EQ(copy.size, scene.flow.shown.GetLength());
        int32_t r;
        int guard = 0;
        while ((r = (copy.*copy.stepHandler)()) != StepResult::End && ++guard < 10000) {
            if (r == StepResult::NewLine)
                (copy.*copy.newLineHandler)();
            else if (r == StepResult::NewPage)
                (copy.*copy.newPageHandler)();
        }
        ExpectSame(*copy.mask, *scene.flow.mask);
        EXPECT_EQ(copy.penX, scene.flow.penX);
        EXPECT_EQ(copy.penY, scene.flow.penY);
    }
}

TEST(MessageFlowDrawTest, CopyOfAnOverlongPageIsCutOnACharacterBoundary)
{
    Scene scene({0, 0, 200, 100}, {0, 0, 200, 100});
    // Control bytes take no room, so a page can hold more bytes than a text.
    const std::string first = std::string(1020, '\x04') + "あ";
    scene.Type(first.c_str());
    scene.Type("いう");
    ASSERT_EQ(scene.flow.shown.GetLength(), 1026);
    MessageFlow copy;
    copy.CopyFrom(scene.flow);
    // The limit is 1023 bytes, but byte 1023 would be the first half of the next character. The
    // cut therefore falls after 1020 + 2 = 1022.
    EXPECT_EQ(copy.size, 1022);
    EXPECT_EQ(std::string(copy.text), first);
}

TEST(MessageFlowDrawTest, CopyTakesSettingsButNotVoiceOrBehaviour)
{
    Scene scene({100, 50, 200, 100}, {110, 60, 180, 80});
    scene.flow.glyph.font.lfHeight = 18;
    scene.flow.glyph.bottomAlign = 1;
    scene.flow.voiceName.Assign("V001");
    scene.flow.voiceChannel = 3;
    scene.flow.toBacklog = 0;
    scene.flow.instant = 1;
    scene.flow.kinsoku = 0;
    scene.flow.lineSpacing = 4;
    scene.Type("あ");
    MessageFlow copy;
    copy.CopyFrom(scene.flow);
    EXPECT_EQ(copy.glyph.font.lfHeight, 18);
    EXPECT_EQ(copy.glyph.bottomAlign, 1);
    EXPECT_EQ(copy.target, &scene.screen);
    EXPECT_EQ(copy.kinsoku, 0);
    EXPECT_EQ(copy.lineSpacing, 4);
    EXPECT_EQ(copy.shadowDx, 2);
    EXPECT_EQ(copy.textRGB[0], 200);
    // The source's pen has moved past one character, but the copy starts at the text area's corner
    // with pos 0, ready to type the page from its beginning.
    EXPECT_EQ(copy.penX, 110);
    EXPECT_EQ(copy.penY, 60);
    EXPECT_EQ(copy.pos, 0);
    // From here to the instant flag the values are a new flow's defaults and not those set on the
    // source.
    EXPECT_TRUE(copy.voiceName.IsEmpty());
    EXPECT_EQ(copy.voiceChannel, -1);
    EXPECT_EQ(copy.toBacklog, 1);
    EXPECT_EQ(copy.instant, 0);
    ASSERT_NE(copy.mask, nullptr);
    EXPECT_EQ(copy.mask->GetWidth(), 200);
}

} // namespace

namespace {

// Scripts choose every number a window has: whatever they choose, each text comes to its end
// within two steps a character, and nothing is touched outside a surface.
TEST(MessageFlowDrawTest, AnyGeometryAndTextEndWithoutHarm)
{
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // A fixed seed makes the sequence repeatable. The shift drops the low bits, which in a
        // generator of this kind repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto pick = [&next](int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    };
    // One draw in eight gives an extreme value, where plain 32-bit sums of position, size and
    // spacing would overflow.
    auto wild = [&](int32_t lo, int32_t hi) {
        const int32_t extremes[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, -100000, 100000};
        return next() % 8 == 0 ? extremes[next() % 6] : pick(lo, hi);
    };
    const char* const pairs[] = {"あ", "漢", "。", "、", "「", "」", "（", "）", "　", "ｱ"};
    Surface screen;
    screen.Create(640, 480, 24);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        MessageFlow flow;
        flow.target = &screen;
        // The position may be extreme, but width and height stay small, since CreateSurfaces makes
        // surfaces of this size. They can be zero or negative too.
        flow.windowRect = {wild(-100, 660), wild(-100, 500), pick(-5, 300), pick(-5, 200)};
        flow.textArea = {wild(-100, 660), wild(-100, 500), wild(-5, 300), wild(-5, 200)};
        flow.shadowDx = wild(-6, 6);
        flow.shadowDy = wild(-6, 6);
        flow.charSpacing = wild(-30, 30);
        flow.lineSpacing = wild(-40, 30);
        flow.shadowOn = static_cast<uint8_t>(next() % 2);
        flow.kinsoku = static_cast<uint8_t>(next() % 2);
        flow.bracketIndent = static_cast<uint8_t>(next() % 2);
        flow.glyph.format = next() % 2 ? 6 : 1;
        flow.glyph.bottomAlign = static_cast<uint8_t>(next() % 2);
        const int32_t heights[] = {24, 12, 1, 0, -24, 40, INT32_MIN, INT32_MAX, 5000};
        flow.glyph.font.lfHeight = heights[next() % 9];
        flow.bracketDepth = next() % 10 == 0 ? INT32_MAX : 0;
        flow.CreateSurfaces();
        (flow.*flow.newPageHandler)();

        std::string text;
        const int32_t length = pick(0, 150);
        while (static_cast<int32_t>(text.size()) < length) {
            // A quarter each of listed characters, control bytes, printable ASCII and high bytes.
            // Zero is left out because it would end the text early. A high byte may pair with
            // whatever follows it or stand alone.
            const uint32_t kind = next() % 4;
            if (kind == 0)
                text += pairs[next() % 10];
            else if (kind == 1)
                text += static_cast<char>(pick(1, 31));
            else if (kind == 2)
                text += static_cast<char>(pick(0x20, 0x7E));
            else
                text += static_cast<char>(pick(0x80, 0xFF));
        }
        ASSERT_TRUE(flow.SetText(text.c_str()));
        bool ended = false;
        // A character costs at most one step that does not fit and one that draws it, and a byte
        // is at most one character. With 150 bytes that allows 302 steps, the end included.
        for (size_t i = 0; i < 2 * text.size() + 2; ++i) {
            const int32_t r = (flow.*flow.stepHandler)();
            if (r == StepResult::NewLine)
                (flow.*flow.newLineHandler)();
            else if (r == StepResult::NewPage)
                (flow.*flow.newPageHandler)();
            else if (r == StepResult::End) {
                ended = true;
                break;
            }
        }
        ASSERT_TRUE(ended) << "text of " << text.size() << " bytes did not end";
        flow.BlitArea(640, 480);
        flow.BlitRect(wild(-50, 640), wild(-50, 480), wild(-5, 700), wild(-5, 500));

        MessageFlow copy;
        copy.CopyFrom(flow);
        for (int32_t i = 0; i < 2 * copy.size + 2; ++i) {
            const int32_t r = (copy.*copy.stepHandler)();
            if (r == StepResult::NewLine)
                (copy.*copy.newLineHandler)();
            else if (r == StepResult::NewPage)
                (copy.*copy.newPageHandler)();
            else if (r == StepResult::End)
                break;
        }
        // Asking again after the end must give the end again. It also catches a copy whose loop
        // ran out of steps.
        EXPECT_EQ((copy.*copy.stepHandler)(), StepResult::End);
    }
}

} // namespace
