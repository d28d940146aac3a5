/*
 * Composes small 24-bit pictures and checks the resulting pixels, the clipping arithmetic and the
 * slot arrays behind them. The fixture attaches three 8 x 6 surfaces to a Compositor and makes
 * layer and mask slots; the tests fill those with grays, call Compose and read back. As the
 * pictures are gray, one number per pixel tells which layer, mask weight or brightness produced
 * it. Compose also commits the slots and the brightness as the previous ones, so the number and
 * order of calls matter: a new brightness shows one call late, and the previous drawings repeat
 * the last committed layout.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "graphics/Compositor.h"

namespace {

// Every byte of every pixel set to v: a gray picture, or a mask of weight v.
void FillGray(Surface& s, uint8_t v)
{
    // Goes through Row for each line, so nothing is assumed about the distance between rows; bytes
    // past width * 3 are left as they were.
    for (int32_t y = 0; y < s.GetHeight(); ++y) {
        std::memset(s.Row(y), v, static_cast<size_t>(s.GetWidth()) * 3);
    }
}

uint8_t At(const Surface& s, int32_t x, int32_t y)
{
    // One byte stands for the pixel, which holds only while the surface is gray; Is compares all
    // three.
    return s.Pixel(x, y)[0];
}

// True when all three bytes of pixel (x, y) are v.
bool Is(const Surface& s, int32_t x, int32_t y, uint8_t v)
{
    const uint8_t* p = s.Pixel(x, y);
    return p[0] == v && p[1] == v && p[2] == v;
}

class CompositorTest : public testing::Test {
protected:
    // Width and height differ, so a mix-up of the two axes changes the results.
    static constexpr int32_t kW = 8;
    static constexpr int32_t kH = 6;

    void SetUp() override
    {
        // A failed assertion here is fatal, and gtest then skips the test body, so no test runs on
        // a surface without pixels.
        ASSERT_TRUE(screen.Create(kW, kH, 24));
        ASSERT_TRUE(back.Create(kW, kH, 24));
        ASSERT_TRUE(work.Create(kW, kH, 24));
        c.AttachSurfaces(&screen, &back, &work);
        // Layers 0 to 3 and masks 0 and 1 exist from here on; the flag picks the mask array. Their
        // pictures stay empty until Layer or Mask creates them.
        c.AllocSlots(4, false);
        c.AllocSlots(2, true);
    }

    // Layer i shows a w x h picture of gray v whole at (x, y).
    LayerSlot& Layer(int32_t i, int32_t w, int32_t h, uint8_t v, int32_t x = 0, int32_t y = 0)
    {
        // The fields mask, mode and level are not touched here. On a fresh slot they are -1, -1
        // and 0, which means a plain copy without a mask; a test that wants something else sets
        // them afterwards.
        LayerSlot& slot = c.layers[i];
        EXPECT_TRUE(slot.surface->Create(w, h, 24));
        FillGray(*slot.surface, v);
        slot.dstX = x;
        slot.dstY = y;
        slot.srcX = 0;
        slot.srcY = 0;
        slot.width = w;
        slot.height = h;
        slot.visible = 1;
        return slot;
    }

    // Gives mask slot m a w x h picture of weight v. No position is set, because the mask follows
    // the picture of the layer that names it: 0 shows the layer, 255 keeps what lies beneath.
    LayerSlot& Mask(int32_t m, int32_t w, int32_t h, uint8_t v)
    {
        LayerSlot& slot = c.masks[m];
        EXPECT_TRUE(slot.surface->Create(w, h, 24));
        FillGray(*slot.surface, v);
        return slot;
    }

    // True when every pixel of back outside the rectangle is v.
    bool BackOutsideIs(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t v)
    {
        // The rectangle is half-open. With the empty rectangle 0, 0, 0, 0 no pixel is inside, so
        // the call then checks the whole of back; several tests use it that way.
        for (int32_t py = 0; py < kH; ++py) {
            for (int32_t px = 0; px < kW; ++px) {
                const bool inside = px >= x && px < x + w && py >= y && py < y + h;
                if (!inside && !Is(back, px, py, v)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The surfaces are declared before c, which holds pointers to them. Members are destroyed in
    // reverse order, so c goes first while they still exist.
    Surface screen;
    Surface back;
    Surface work;
    Compositor c;
};

// Higher layers are drawn first and layer 0 last, so the 4 x 4 picture covers the corner of the 6
// x 6 one. Columns 6 and 7 lie beyond both and keep 10, because Compose does not clear back.
TEST_F(CompositorTest, LayerZeroIsDrawnOnTopAndUncoveredBackStays)
{
    FillGray(back, 10);
    Layer(0, 4, 4, 200);
    Layer(1, 6, 6, 100);
    c.Compose();
    EXPECT_TRUE(Is(back, 0, 0, 200));
    EXPECT_TRUE(Is(back, 3, 3, 200));
    EXPECT_TRUE(Is(back, 4, 0, 100));
    EXPECT_TRUE(Is(back, 5, 5, 100));
    EXPECT_TRUE(Is(back, 6, 0, 10));
    EXPECT_TRUE(Is(back, 7, 5, 10));

    // A layer no longer shown leaves back as it was there.
    FillGray(back, 10);
    c.layers[1].visible = 0;
    c.Compose();
    EXPECT_TRUE(Is(back, 0, 0, 200));
    EXPECT_TRUE(Is(back, 4, 0, 10));
}

TEST_F(CompositorTest, PlainLayerThroughMaskFollowsTheBlendFormula)
{
    struct Row {
        uint8_t d, s, m, expected;
    };
    // The result is s + floor((d - s) * m / 256). For 200, 100, 255 that is 100 + floor(99.6) =
    // 199; with the two swapped it is 200 + floor(-99.6) = 100. Rounding down, not toward zero, is
    // what makes the last row 200 + floor(-0.78) = 199.
    const Row rows[] = {
        {200, 100, 0, 100},   // mask 0 lets the layer show
        {200, 100, 255, 199}, // 255 keeps what lies beneath, rounded down
        {100, 200, 255, 100},
        {200, 100, 128, 150},
        {100, 200, 128, 150},
        {255, 0, 255, 254},
        {0, 200, 1, 199},
    };
    // The layer covers columns 2 to 5 and rows 1 to 4, so there is untouched back on all four
    // sides to check.
    Layer(0, 4, 4, 0, 2, 1);
    c.layers[0].mask = 1;
    Mask(1, 4, 4, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "d " << int(r.d) << " s " << int(r.s) << " m " << int(r.m));
        // Back must be refilled for each row, since the previous composition left its own result
        // in it.
        FillGray(back, r.d);
        FillGray(*c.layers[0].surface, r.s);
        FillGray(*c.masks[1].surface, r.m);
        c.Compose();
        EXPECT_TRUE(Is(back, 2, 1, r.expected)) << int(At(back, 2, 1));
        EXPECT_TRUE(Is(back, 5, 4, r.expected));
        EXPECT_TRUE(BackOutsideIs(2, 1, 4, 4, r.d));
    }
}

TEST_F(CompositorTest, BlendModesDrawThroughTheirPixelOperations)
{
    struct Row {
        int32_t mode, level;
        bool masked;
        uint8_t m, d, s, expected;
    };
    // Mode 0 adds the level to the picture and clamps to 0..255 before any mask blend: 100 + 50 =
    // 150, 100 - 300 gives 0. Mode 1 fades the layer out as the level falls: at 0 the weight is
    // 255 for any mask, so 50 + floor(50 * 255 / 256) = 99, and 400 acts like full opacity.
    const Row rows[] = {
        {-1, 77, false, 0, 7, 100, 100},    // plain copy, the level unused
        {0, 50, false, 0, 7, 100, 150},     // brightness
        {0, -300, false, 0, 7, 100, 0},
        {0, 300, false, 0, 7, 100, 255},
        {0, 55, true, 128, 0, 100, 77},     // t = 155, 155 + floor(-155 * 128 / 256)
        {0, 255, true, 0, 9, 10, 255},
        {0, -255, true, 0, 9, 10, 0},
        {1, 255, true, 128, 200, 100, 150}, // full opacity: the plain mask blend
        {1, 0, true, 0, 100, 50, 99},       // opacity 0: alpha 255 whatever the mask
        {1, 0, true, 200, 100, 50, 99},
        {1, 400, true, 0, 100, 50, 50},
        {1, -1, true, 0, 100, 50, 100},     // negative opacity draws nothing
        {1, 255, false, 0, 100, 50, 100},   // mode 1 needs a mask
        {2, 0, true, 0, 100, 50, 100},      // modes above 1 draw nothing
        {2, 0, false, 0, 100, 50, 100},
        {5, 0, false, 0, 100, 50, 100},
    };
    // Layer and mask both cover all of back, so the first and the last pixel must show the same
    // result.
    Layer(0, kW, kH, 0);
    Mask(0, kW, kH, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " level " << r.level << " masked "
                                        << r.masked << " m " << int(r.m));
        FillGray(back, r.d);
        FillGray(*c.layers[0].surface, r.s);
        FillGray(*c.masks[0].surface, r.m);
        c.layers[0].mode = r.mode;
        c.layers[0].level = r.level;
        // The mask picture stays in slot 0 throughout; setting the index to -1 is what makes a row
        // unmasked.
        c.layers[0].mask = r.masked ? 0 : -1;
        c.Compose();
        EXPECT_TRUE(Is(back, 0, 0, r.expected)) << int(At(back, 0, 0));
        EXPECT_TRUE(Is(back, kW - 1, kH - 1, r.expected));
    }
}

// ClipSlot intersects the slot's rectangle with the clip and moves the source start by whatever is
// cut off at the left or top. It returns false when nothing is left, and otherwise leaves the
// result in the draw fields of the Compositor.
TEST(CompositorClipTest, ClipSlotNarrowsTheWorkingRectangleToTheClip)
{
    struct Row {
        Rect clip;
        int32_t dstX, dstY, srcX, srcY, w, h;
        bool drawn;
        int32_t drawSrcX, drawSrcY, drawX, drawY, drawW, drawH;
    };
    const Rect screen{0, 0, 640, 480};
    const Rect band{0, 100, 640, 200};
    // In the first row 10 columns lie left of the clip, so the source start goes from 5 to 15 and
    // the width from 100 to 90. In the eighth, 50 rows lie above the band: source row 7 becomes 57
    // and 50 rows remain. The INT32 rows have edges that do not fit in 32 bits; a source start of
    // INT32_MAX moved by 5 stays at INT32_MAX.
    const Row rows[] = {
        {screen, -10, 0, 5, 0, 100, 50, true, 15, 0, 0, 0, 90, 50},
        {screen, 600, 20, 0, 0, 100, 50, true, 0, 0, 600, 20, 40, 50},
        {screen, 0, 450, 0, 0, 10, 100, true, 0, 0, 0, 450, 10, 30},
        {screen, 700, 0, 0, 0, 100, 50, false, 0, 0, 0, 0, 0, 0},
        {screen, -100, 0, 0, 0, 100, 50, false, 0, 0, 0, 0, 0, 0},
        {band, 0, 250, 0, 0, 100, 100, true, 0, 0, 0, 250, 100, 50},
        {band, 0, 150, 0, 0, 100, 100, true, 0, 0, 0, 150, 100, 100},
        {band, 0, 50, 0, 7, 100, 100, true, 0, 57, 0, 100, 100, 50},
        {band, 0, 300, 0, 0, 100, 100, false, 0, 0, 0, 0, 0, 0},
        {screen, 0, 0, 0, 0, 0, 10, false, 0, 0, 0, 0, 0, 0},
        {screen, 0, 0, 0, 0, -5, 10, false, 0, 0, 0, 0, 0, 0},
        {screen, INT32_MIN, 0, 0, 0, INT32_MAX, 10, false, 0, 0, 0, 0, 0, 0},
        {screen, INT32_MAX, 0, 0, 0, INT32_MAX, 10, false, 0, 0, 0, 0, 0, 0},
        {screen, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, false, 0, 0, 0, 0, 0, 0},
        {screen, -5, 0, INT32_MAX, 0, 100, 10, true, INT32_MAX, 0, 0, 0, 95, 10},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, 0, 0, 10, 10, false, 0, 0, 0, 0, 0, 0},
        {{-1000, -1000, INT32_MAX, INT32_MAX}, 0, 0, 0, 0, 10, 10, true, 0, 0, 0, 0, 10, 10},
    };
    // No surfaces are attached and the slot has no picture: this clipping is arithmetic on the
    // slot and clip fields alone.
    Compositor c;
    c.AllocSlots(1, false);
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        c.SetClipRect(r.clip.x, r.clip.y, r.clip.w, r.clip.h);
        LayerSlot& s = c.layers[0];
        s.dstX = r.dstX;
        s.dstY = r.dstY;
        s.srcX = r.srcX;
        s.srcY = r.srcY;
        s.width = r.w;
        s.height = r.h;
        ASSERT_EQ(c.ClipSlot(0, false), r.drawn);
        // The draw fields are compared only after a true return; for a rejected slot the test says
        // nothing about their contents.
        if (r.drawn) {
            EXPECT_EQ(c.drawSrcX, r.drawSrcX);
            EXPECT_EQ(c.drawSrcY, r.drawSrcY);
            EXPECT_EQ(c.drawX, r.drawX);
            EXPECT_EQ(c.drawY, r.drawY);
            EXPECT_EQ(c.drawW, r.drawW);
            EXPECT_EQ(c.drawH, r.drawH);
        }
    }
    // There is one slot, so index 1 is just past it and -1 just before it; both are refused.
    EXPECT_FALSE(c.ClipSlot(1, false));
    EXPECT_FALSE(c.ClipSlot(-1, true));
}

TEST_F(CompositorTest, ClipRectangleBoundsTheLayersAndTheBrightness)
{
    FillGray(back, 10);
    Layer(0, kW, kH, 200);
    // The clip spans columns 2 to 5 and rows 1 to 3, although the layer covers all of back.
    c.SetClipRect(2, 1, 4, 3);
    c.Compose();
    EXPECT_TRUE(Is(back, 2, 1, 200));
    EXPECT_TRUE(Is(back, 5, 3, 200));
    EXPECT_TRUE(BackOutsideIs(2, 1, 4, 3, 10));

    c.brightMode = 0;
    c.brightLevel = -50;
    // The first call still uses the recorded mode -1 and records the new brightness; the second
    // draws the layer at 200 again and then applies -50. The redraw is why the result is 150
    // however often Compose runs.
    c.Compose();
    c.Compose();
    EXPECT_TRUE(Is(back, 2, 1, 150));
    EXPECT_TRUE(Is(back, 5, 3, 150));
    // The brightness is bounded by the clip too: applied to all of back it would have turned these
    // pixels from 10 to 0.
    EXPECT_TRUE(BackOutsideIs(2, 1, 4, 3, 10));
}

TEST_F(CompositorTest, SourceRectanglesPartlyOutsideThePictureDrawOnlyThePicture)
{
    struct Row {
        int32_t dstX, dstY, srcX, srcY, w, h;
    };
    // Take the row 4, 2, 3, 3, 5, 5: back pixel (4, 2) maps to picture pixel (3, 3), whose value
    // is 1 + 3 + 30 = 34, and its right and lower neighbours already map outside the 4 x 4
    // picture.
    const Row rows[] = {
        {0, 0, 2, 0, 6, 4},   // runs past the picture's right edge
        {0, 0, -2, 0, 4, 4},  // starts left of the picture
        {1, 0, 0, -1, 4, 5},  // starts above it
        {4, 2, 3, 3, 5, 5},   // one pixel of it
        {0, 0, 4, 0, 4, 4},   // beside it: nothing
        {-3, -3, -2, -2, 20, 20},
    };
    LayerSlot& slot = Layer(0, 4, 4, 0);
    Surface& pic = *slot.surface;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // Values run from 1 to 34 and differ for every picture pixel, so a shift by one pixel
            // shows, and none equals the 0 of the empty back.
            std::memset(pic.Pixel(x, y), 1 + x + 10 * y, 3);
        }
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "dst " << r.dstX << "," << r.dstY << " src " << r.srcX << ","
                                        << r.srcY << " size " << r.w << "x" << r.h);
        FillGray(back, 0);
        slot.dstX = r.dstX;
        slot.dstY = r.dstY;
        slot.srcX = r.srcX;
        slot.srcY = r.srcY;
        slot.width = r.w;
        slot.height = r.h;
        c.Compose();
        // Each pixel of the layer's rectangle comes from the picture pixel at the same offset
        // when there is one; the rest of back stays 0.
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                // Inverse of the drawing: from a back pixel to the picture pixel that belongs
                // there. The loops visit all of back, so stray writes outside the layer are caught
                // as well.
                const int32_t px = r.srcX + (x - r.dstX);
                const int32_t py = r.srcY + (y - r.dstY);
                const bool inRect = x >= r.dstX && x < r.dstX + r.w && y >= r.dstY && y < r.dstY + r.h;
                const bool inPic = px >= 0 && px < 4 && py >= 0 && py < 4;
                const uint8_t expected = inRect && inPic ? static_cast<uint8_t>(1 + px + 10 * py) : 0;
                ASSERT_TRUE(Is(back, x, y, expected)) << "at " << x << "," << y << ": " << int(At(back, x, y));
            }
        }
    }
}

TEST_F(CompositorTest, MaskSmallerThanTheRectangleLimitsTheDrawing)
{
    FillGray(back, 10);
    LayerSlot& slot = Layer(0, kW, kH, 200);
    slot.mask = 0;
    Mask(0, 3, 2, 0);
    // Mode 0 at level 0 changes no gray, yet goes through the brightness drawing; the second half
    // repeats the limit with the plain masked copy.
    slot.mode = 0;
    slot.level = 0;
    c.Compose();
    EXPECT_TRUE(Is(back, 0, 0, 200));
    EXPECT_TRUE(Is(back, 2, 1, 200));
    EXPECT_TRUE(BackOutsideIs(0, 0, 3, 2, 10));

    // The mask lies over the picture: a source position moves it with the picture.
    FillGray(back, 10);
    slot.srcX = 1;
    slot.mode = -1;
    c.Compose();
    EXPECT_TRUE(Is(back, 0, 0, 200));
    EXPECT_TRUE(Is(back, 1, 1, 200));
    // Mask columns 1 and 2 now fall on back columns 0 and 1, so the drawn part shrinks from 3 x 2
    // to 2 x 2.
    EXPECT_TRUE(BackOutsideIs(0, 0, 2, 2, 10));
}

// A layer whose mask index is not negative but leads to no pixels is skipped altogether; it is not
// drawn as if unmasked.
TEST_F(CompositorTest, MissingOrEmptyMaskDrawsNothing)
{
    struct Row {
        int32_t mask, mode, level;
    };
    // Only mask slots 0 and 1 exist. Slot 1 has a Surface object, but nothing has created pixels
    // in it.
    const Row rows[] = {
        {7, -1, 0},  // beyond the mask slots
        {7, 0, 0},
        {7, 1, 255},
        {1, -1, 0},  // a slot whose picture was never loaded
        {1, 0, 20},
        {1, 1, 255},
    };
    Layer(0, kW, kH, 200);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mask " << r.mask << " mode " << r.mode);
        FillGray(back, 10);
        c.layers[0].mask = r.mask;
        c.layers[0].mode = r.mode;
        c.layers[0].level = r.level;
        c.Compose();
        EXPECT_TRUE(BackOutsideIs(0, 0, 0, 0, 10));
    }
    // Any negative mask index means no mask.
    c.layers[0].mask = -5;
    c.layers[0].mode = -1;
    c.Compose();
    EXPECT_TRUE(Is(back, 3, 3, 200));
}

TEST_F(CompositorTest, InvisibleLayersAreNeverDrawn)
{
    Layer(0, kW, kH, 200).visible = 0;
    Mask(0, kW, kH, 0);
    for (int32_t mode : {-1, 0, 1, 2}) {
        for (int32_t mask : {-1, 0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " mask " << mask);
            FillGray(back, 10);
            c.layers[0].mode = mode;
            // 255 is full opacity for mode 1 and pushes mode 0 to white, so a layer drawn by
            // mistake would stand out against 10.
            c.layers[0].level = 255;
            c.layers[0].mask = mask;
            c.Compose();
            EXPECT_TRUE(BackOutsideIs(0, 0, 0, 0, 10));
        }
    }
}

TEST_F(CompositorTest, ScreenFilterShowsOneCompositionLate)
{
    // The layer covers all of back, so each composition starts again from 200 and the brightness
    // never adds up over the rows.
    Layer(0, kW, kH, 200);
    struct Row {
        int32_t mode, level; // set before the composition
        uint8_t expected;
    };
    // The brightness applies when the current mode is not negative and the recorded mode is 0, and
    // it uses the recorded level. Row 2 sets -28 but still shows 200 - 128 = 72; the last row
    // finds 3 recorded, so nothing is applied.
    const Row rows[] = {
        {0, -128, 200}, // newly set: not yet
        {0, -128, 72},
        {0, -28, 72},   // a changed level shows one composition late
        {0, -28, 172},
        {-1, 0, 200},   // a negative mode switches it off at once
        {-1, 0, 200},
        {0, 30, 200},
        {3, 30, 230},   // a mode other than 0 after a 0: the recorded level still applies
        {3, 30, 200},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "composition " << row++);
        c.brightMode = r.mode;
        c.brightLevel = r.level;
        c.Compose();
        EXPECT_TRUE(Is(back, 0, 0, r.expected)) << int(At(back, 0, 0));
        // Mode and level are recorded as they are, a negative mode included; the next row depends
        // on these values.
        EXPECT_EQ(c.prevBrightMode, r.mode);
        EXPECT_EQ(c.prevBrightLevel, r.level);
    }
}

TEST_F(CompositorTest, CommitKeepsTheComposedLayoutWithTheCurrentPicture)
{
    LayerSlot& slot = Layer(0, 4, 4, 200);
    slot.name = "BG01";
    slot.hideInView = 1;
    c.masks[1].name = "M";
    c.Compose();

    // These changes come after Compose, so the previous slot must still hold the values from
    // before them.
    slot.dstX = 4;
    slot.visible = 0;
    slot.name = "BG02";
    slot.mode = 0;
    // The reference stays bound to the same previous slot, so the checks after the second Compose
    // read what that call committed.
    const LayerSlot& prev = c.prevLayers[0];
    EXPECT_EQ(prev.dstX, 0);
    EXPECT_EQ(prev.visible, 1);
    EXPECT_EQ(prev.mode, -1);
    EXPECT_EQ(prev.width, 4);
    EXPECT_EQ(prev.hideInView, 1);
    EXPECT_TRUE(prev.name == "BG01");
    EXPECT_TRUE(c.prevMasks[1].name == "M");
    // The commit carries no picture over. A null surface here makes the previous drawing take the
    // picture of the current slot.
    EXPECT_EQ(prev.surface, nullptr);

    // The previous drawing shows the committed place with the slot's present picture.
    FillGray(*slot.surface, 90);
    FillGray(back, 10);
    // Had the current slot's fields been used, nothing would be drawn, since it is now invisible;
    // the committed slot is visible at column 0.
    c.DrawPrevToBack();
    EXPECT_TRUE(Is(back, 0, 0, 90));
    EXPECT_TRUE(Is(back, 3, 3, 90));
    EXPECT_TRUE(Is(back, 4, 0, 10));

    // A name emptied since is committed empty, not left at the old one.
    slot.name.Clear();
    c.Compose();
    EXPECT_TRUE(prev.name.IsEmpty());
    EXPECT_TRUE(prev.name == nullptr);
}

TEST_F(CompositorTest, DrawPrevToScreenLeavesOutHiddenLayersAndUsesTheCurrentFilter)
{
    Layer(0, 2, 2, 200).hideInView = 1;
    Layer(1, kW, kH, 100);
    c.Compose();
    // Compose itself ignores hideInView and draws layer 0 on top.
    EXPECT_TRUE(Is(back, 0, 0, 200));

    // No Compose follows these two lines, so the recorded mode is still -1. The previous drawings
    // use the current brightness at once: 100 + 20 = 120.
    c.brightMode = 0;
    c.brightLevel = 20;
    FillGray(screen, 0);
    c.DrawPrevToScreen();
    EXPECT_TRUE(Is(screen, 0, 0, 120));
    EXPECT_TRUE(Is(screen, kW - 1, kH - 1, 120));

    FillGray(back, 0);
    // On back the layer with hideInView is drawn as well, hence 200 + 20 = 220 in the corner.
    c.DrawPrevToBack();
    EXPECT_TRUE(Is(back, 0, 0, 220));
    EXPECT_TRUE(Is(back, kW - 1, kH - 1, 120));

    // A picture lent to the previous slot is drawn instead of the current one.
    Surface lent;
    ASSERT_TRUE(lent.Create(kW, kH, 24));
    FillGray(lent, 50);
    c.prevLayers[1].surface = &lent;
    c.brightMode = -1;
    c.DrawPrevToScreen();
    // The picture is a local of this test while c lives in the fixture and outlasts it, so the
    // pointer must not stay behind.
    c.prevLayers[1].surface = nullptr;
    EXPECT_TRUE(Is(screen, 0, 0, 50));
    EXPECT_TRUE(Is(screen, kW - 1, kH - 1, 50));
}

TEST_F(CompositorTest, PreviousMaskFallsBackToTheCurrentMask)
{
    LayerSlot& slot = Layer(0, kW, kH, 200);
    slot.mask = 0;
    Mask(0, kW, kH, 255);
    c.Compose();
    // The mask is rewritten after the commit. Its old weight 255 would have kept back at 10;
    // seeing 200 shows that the present mask pixels are read.
    FillGray(*c.masks[0].surface, 0);
    FillGray(back, 10);
    c.DrawPrevToBack();
    EXPECT_TRUE(Is(back, 0, 0, 200));

    Surface lent;
    ASSERT_TRUE(lent.Create(kW, kH, 24));
    FillGray(lent, 128);
    c.prevMasks[0].surface = &lent;
    // The lent mask of weight 128 gives 200 + floor(-100 * 128 / 256) = 150, where the current
    // mask of weight 0 would give 200.
    FillGray(back, 100);
    c.DrawPrevToBack();
    c.prevMasks[0].surface = nullptr;
    EXPECT_TRUE(Is(back, 0, 0, 150));
}

TEST(CompositorSlotsTest, AllocSlotsKeepsTheFirstArraysAndRefusesBadCounts)
{
    Compositor c;
    c.AllocSlots(3, false);
    LayerSlot* first = c.layers;
    ASSERT_NE(first, nullptr);
    // Arrays that exist are kept, whatever count is asked for; DeleteSlots has to come first to
    // get another size.
    c.AllocSlots(5, false);
    EXPECT_EQ(c.layers, first);
    EXPECT_EQ(c.layerCount, 3);
    EXPECT_EQ(c.GetLayer(3), nullptr);
    EXPECT_EQ(c.GetLayer(-1), nullptr);
    EXPECT_EQ(c.GetPrevLayer(3), nullptr);
    EXPECT_EQ(c.GetMask(0), nullptr);

    const LayerSlot* s = c.GetLayer(2);
    ASSERT_NE(s, nullptr);
    // A new layer slot is hidden and has neither mask nor mode, so it draws nothing until its
    // fields are set.
    EXPECT_EQ(s->mask, -1);
    EXPECT_EQ(s->mode, -1);
    EXPECT_EQ(s->level, 0);
    EXPECT_EQ(s->visible, 0);
    EXPECT_EQ(s->hideInView, 0);
    EXPECT_EQ(s->width, 0);
    EXPECT_TRUE(s->name.IsEmpty());
    // A current slot comes with an empty Surface, while the previous slot has none until a picture
    // is lent to it.
    ASSERT_NE(s->surface, nullptr);
    EXPECT_FALSE(s->surface->HasPixels());
    EXPECT_EQ(c.GetPrevLayer(2)->surface, nullptr);

    c.AllocSlots(2, true);
    EXPECT_EQ(c.maskCount, 2);
    EXPECT_NE(c.GetPrevMask(1), nullptr);
    EXPECT_EQ(c.GetPrevMask(2), nullptr);

    // Removes the current and the previous layers together. Without this call the loop below would
    // prove nothing, since an existing array blocks any new allocation.
    c.DeleteSlots(false);
    EXPECT_EQ(c.layers, nullptr);
    EXPECT_EQ(c.prevLayers, nullptr);
    EXPECT_EQ(c.layerCount, 0);
    for (int32_t bad : {0, -1, INT32_MIN, Compositor::kMaxSlots + 1, INT32_MAX}) {
        SCOPED_TRACE(bad);
        c.AllocSlots(bad, false);
        EXPECT_EQ(c.layers, nullptr);
        EXPECT_EQ(c.layerCount, 0);
    }
    // The limit itself is still accepted; the loop above refused one more.
    c.AllocSlots(Compositor::kMaxSlots, false);
    EXPECT_EQ(c.layerCount, Compositor::kMaxSlots);
}

TEST(CompositorSlotsTest, ReleaseReturnsTheDefaultsAndKeepsClipAndTransitionState)
{
    Surface screen, back, work;
    // Only back gets pixels, and the clip becomes 8 x 6, so AttachSurfaces takes its size from
    // back.
    ASSERT_TRUE(back.Create(8, 6, 24));
    Compositor c;
    c.AttachSurfaces(&screen, &back, &work);
    EXPECT_EQ(c.clipW, 8);
    EXPECT_EQ(c.clipH, 6);
    c.AllocSlots(2, false);
    c.AllocSlots(2, true);
    // Every field set from here on gets a value other than its default, which lets the checks
    // below tell a reset field from a kept one.
    c.SetClipRect(1, 2, 3, 4);
    c.SetEffect(4);
    c.pos = 9;
    c.end = 56;
    c.step = 1;
    c.ruleMask = 3;
    c.strips[5] = 7;
    c.brightMode = 0;
    c.brightLevel = 5;
    c.prevBrightMode = 0;
    c.prevBrightLevel = 5;
    c.frameTable[2] = 4;
    c.frameTarget = 1;
    c.timer.SetInterval(40);

    c.Release();
    EXPECT_EQ(c.layers, nullptr);
    EXPECT_EQ(c.prevLayers, nullptr);
    EXPECT_EQ(c.masks, nullptr);
    EXPECT_EQ(c.prevMasks, nullptr);
    EXPECT_EQ(c.layerCount, 0);
    EXPECT_EQ(c.maskCount, 0);
    EXPECT_EQ(c.screen, nullptr);
    EXPECT_EQ(c.back, nullptr);
    EXPECT_EQ(c.work, nullptr);
    EXPECT_EQ(c.effect, -1);
    EXPECT_EQ(c.brightMode, -1);
    EXPECT_EQ(c.brightLevel, -1);
    EXPECT_EQ(c.prevBrightMode, -1);
    EXPECT_EQ(c.prevBrightLevel, -1);
    for (int32_t v : c.frameTable) {
        EXPECT_EQ(v, -1);
    }
    EXPECT_EQ(c.frameTarget, 0);
    EXPECT_EQ(c.clipX, 1);
    EXPECT_EQ(c.clipH, 4);
    EXPECT_EQ(c.pos, 9);
    EXPECT_EQ(c.end, 56);
    EXPECT_EQ(c.step, 1);
    EXPECT_EQ(c.ruleMask, 3);
    EXPECT_EQ(c.strips[5], 7);
    // SetEffect(4) chose this step function. Release sets effect to -1 but leaves the function
    // pointer in place.
    EXPECT_TRUE(c.stepFn == &Compositor::StepStaggerColumns);
    EXPECT_EQ(c.timer.intervalMs, 40);

    // Nothing attached: composing and the previous drawings draw nothing.
    c.Compose();
    c.DrawPrevToScreen();
    c.DrawPrevToBack();
    // Slots can be made again.
    c.AllocSlots(3, false);
    EXPECT_EQ(c.layerCount, 3);
}

// Runs 4 clips x 81 place pairs x 6 sizes x 3 modes = 5832 compositions with values up to both
// ends of int32_t. Exact results are not computed; each pixel of back has to be either 10 or 200.
TEST_F(CompositorTest, ScriptValuesOutOfRangeStayInsideTheSurfaces)
{
    const int32_t places[] = {INT32_MIN, -1000000, -9, -1, 0, 3, 7, 1000000, INT32_MAX};
    const int32_t sizes[] = {INT32_MIN, -1, 0, 1, 5, INT32_MAX};
    const Rect clips[] = {
        {0, 0, kW, kH},
        {-5, -5, 1000, 1000},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {3, 2, INT32_MAX, INT32_MAX},
    };
    LayerSlot& slot = Layer(0, 5, 4, 200);
    Mask(0, 3, 3, 0);
    const size_t nPlaces = std::size(places);
    for (const Rect& clip : clips) {
        c.SetClipRect(clip.x, clip.y, clip.w, clip.h);
        for (size_t a = 0; a < nPlaces; ++a) {
            for (size_t b = 0; b < nPlaces; ++b) {
                for (size_t k = 0; k < std::size(sizes); ++k) {
                    for (int32_t mode : {-1, 0, 1}) {
                        slot.dstX = places[a];
                        // The remaining fields take their index from a, b and k by modulo, which
                        // mixes small and extreme values without one more loop per field.
                        slot.dstY = places[(a + b) % nPlaces];
                        slot.srcX = places[b];
                        slot.srcY = places[(a * 3 + b) % nPlaces];
                        slot.width = sizes[k];
                        slot.height = sizes[(k + a) % std::size(sizes)];
                        slot.mode = mode;
                        // Level 255 for mode 1 and 0 for mode 0 leave the picture's gray
                        // unchanged, so the check below needs just two permitted values.
                        slot.level = mode == 1 ? 255 : 0;
                        slot.mask = (a + k) % 2 == 0 ? 0 : -1;
                        FillGray(back, 10);
                        c.Compose();
                        // Whatever was drawn is the picture itself, and nothing else changed.
                        for (int32_t y = 0; y < kH; ++y) {
                            for (int32_t x = 0; x < kW; ++x) {
                                const uint8_t v = At(back, x, y);
                                if (v != 10 && v != 200) {
                                    FAIL() << "clip " << clip.x << " place " << a << "," << b << " size " << k
                                           << " mode " << mode << ": " << int(v);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Extreme filter levels clamp.
    c.SetClipRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    slot.visible = 0;
    FillGray(back, 10);
    // The layer is hidden from here on, so back is not redrawn and each composition works on what
    // the one before left.
    c.brightMode = 0;
    c.brightLevel = INT32_MIN;
    c.Compose();
    c.Compose();
    EXPECT_TRUE(Is(back, 0, 0, 10)); // the clip lies wholly left of and above the picture
    c.SetClipRect(-5, -5, 1000, 1000);
    // One call is enough here, because the two before it have already recorded the mode and the
    // level.
    c.Compose();
    EXPECT_TRUE(BackOutsideIs(0, 0, 0, 0, 0));
    c.brightLevel = INT32_MAX;
    // The first of the two calls still applies INT32_MIN to pixels that are 0 already; the second
    // clamps to 255.
    c.Compose();
    c.Compose();
    EXPECT_TRUE(BackOutsideIs(0, 0, 0, 0, 255));
}

} // namespace
