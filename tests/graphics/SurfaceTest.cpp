/*
 * Checks a pixel surface through its public fields and calls: creation, ownership, bottom-up
 * layout, filling, copying and stretching. The drawing tests start from surfaces with known bytes,
 * make the call, then compare the result with a snapshot taken beforehand, a slow per-pixel model,
 * or columns and rows worked out by hand. Whole-buffer comparisons include the fill at the end of
 * rows, so a copy that spills past the last pixel fails too. Rectangles at the limits of int32_t
 * recur because clipping must not overflow while it works out their edges.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "graphics/Surface.h"

namespace {

// Every pixel gets its own colour from its position and a seed, so a misplaced copy shows.
void Paint(Surface& s, uint8_t seed)
{
    for (int32_t y = 0; y < s.GetHeight(); ++y) {
        for (int32_t x = 0; x < s.GetWidth(); ++x) {
            uint8_t* p = s.Pixel(x, y);
            // The casts keep the low eight bits. As 7 and 13 are odd, columns and rows up to 256
            // apart do not repeat in the first two bytes. With seed 1, pixel (2, 1) becomes 15,
            // 14, 5.
            p[0] = static_cast<uint8_t>(x * 7 + seed);
            p[1] = static_cast<uint8_t>(y * 13 + seed);
            p[2] = static_cast<uint8_t>(x * y + seed * 3);
        }
    }
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
// function that returns a Surface. Tests build two equal surfaces by calling it twice with the
// same arguments.
Surface Make(int32_t w, int32_t h, uint8_t seed)
{
    Surface s;
    EXPECT_TRUE(s.Create(w, h, 24));
    Paint(s, seed);
    return s;
}

// Copies the whole pixel memory, row fill included, so the result stays as it was when the surface
// is drawn on later. The surface must have pixels and a biSizeImage that matches them.
std::vector<uint8_t> Bytes(const Surface& s)
{
    return std::vector<uint8_t>(s.bits, s.bits + s.header.biSizeImage);
}

// Serves comparisons between surfaces of different sizes, where strides differ and whole buffers
// cannot be compared. It reads three bytes, so both pointers must lead to 24-bit pixels.
bool SamePixel(const uint8_t* a, const uint8_t* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

TEST(SurfaceTest, EmptySurfaceHasEveryFieldZero)
{
    Surface s;
    const BitmapInfoHeader zero{};
    EXPECT_EQ(std::memcmp(&s.header, &zero, sizeof zero), 0);
    // The OR is zero only when all three masks are zero, so one check covers them.
    EXPECT_EQ(s.masks[0] | s.masks[1] | s.masks[2], 0u);
    EXPECT_EQ(s.bitmap, nullptr);
    EXPECT_EQ(s.bits, nullptr);
    EXPECT_EQ(s.stride, 0);
    EXPECT_EQ(s.bytesPerPixel, 0);
    EXPECT_EQ(s.Row(0), nullptr);
    EXPECT_EQ(s.Pixel(0, 0), nullptr);
}

TEST(SurfaceTest, CreateFillsHeaderStrideAndSize)
{
    // Rows in memory are rounded up to a multiple of four bytes: width 2 at 24 bits needs 6 bytes
    // and gets a stride of 8, and height 3 then gives a sizeImage of 24. At 24 bits compression
    // and masks are zero; at 16 and 32 bits compression is 3 and the masks say where each colour
    // lies.
    struct Row {
        int32_t w, h, bits;
        int32_t stride, bytesPerPixel;
        uint32_t sizeImage, compression, red, green, blue;
    };
    const Row rows[] = {
        {1, 1, 24, 4, 3, 4, 0, 0, 0, 0},
        {2, 3, 24, 8, 3, 24, 0, 0, 0, 0},
        {3, 1, 24, 12, 3, 12, 0, 0, 0, 0},
        {640, 480, 24, 1920, 3, 921600, 0, 0, 0, 0},
        {3, 2, 16, 8, 2, 16, 3, 0x7C00, 0x03E0, 0x001F},
        {3, 2, 32, 12, 4, 24, 3, 0xFF0000, 0x00FF00, 0x0000FF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << "x" << r.bits);
        Surface s;
        ASSERT_TRUE(s.Create(r.w, r.h, r.bits));
        EXPECT_EQ(s.header.biSize, 40u);
        EXPECT_EQ(s.header.biWidth, r.w);
        EXPECT_EQ(s.header.biHeight, r.h);
        EXPECT_EQ(s.header.biPlanes, 1);
        EXPECT_EQ(s.header.biBitCount, r.bits);
        EXPECT_EQ(s.header.biCompression, r.compression);
        EXPECT_EQ(s.header.biSizeImage, r.sizeImage);
        EXPECT_EQ(s.header.biXPelsPerMeter | s.header.biYPelsPerMeter, 0);
        EXPECT_EQ(s.header.biClrUsed | s.header.biClrImportant, 0u);
        EXPECT_EQ(s.stride, r.stride);
        EXPECT_EQ(s.bytesPerPixel, r.bytesPerPixel);
        EXPECT_EQ(s.masks[0], r.red);
        EXPECT_EQ(s.masks[1], r.green);
        EXPECT_EQ(s.masks[2], r.blue);
        // Must stop the test here, since Bytes reads through this pointer.
        ASSERT_NE(s.bits, nullptr);
        EXPECT_EQ(s.bits, s.bitmap);
        for (uint8_t b : Bytes(s)) {
            ASSERT_EQ(b, 0) << "new pixels are black";
        }
    }
}

TEST(SurfaceTest, CreateAtEightBitsLeavesTheOldPixels)
{
    Surface s = Make(5, 4, 9);
    const std::vector<uint8_t> before = Bytes(s);
    uint8_t* const oldBits = s.bits;
    // Depth 8 is refused before anything is released, so pointer, size and content all survive.
    // Depths 4 and 1 behave differently: the next test expects them to drop the old pixels.
    EXPECT_FALSE(s.Create(16, 16, 8));
    EXPECT_EQ(s.bits, oldBits);
    EXPECT_EQ(s.GetWidth(), 5);
    EXPECT_EQ(s.GetHeight(), 4);
    EXPECT_EQ(Bytes(s), before);
}

TEST(SurfaceTest, FailedCreateFreesThePixelsAndKeepsTheRequestedSize)
{
    struct Row {
        int32_t w, h, bits;
    };
    // The large sizes test the size arithmetic: 65536 * 3 * 65536 is 12884901888 bytes, which
    // wraps to 0 in 32 bits and would look like a tiny request.
    const Row rows[] = {
        {4, 4, 4},       // no such depth here
        {4, 4, 1},
        {0, 4, 24},      // empty sizes
        {4, 0, 24},
        {-4, 4, 24},
        {4, -4, 24},     // no top-down pictures
        {65536, 65536, 24}, // more than 2^31 bytes
        {INT32_MAX, 1, 24},
        {INT32_MAX, INT32_MAX, 32},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << "x" << r.bits);
        // Starts with pixels in place, so the null checks below show that the failed call gave
        // them up.
        Surface s = Make(3, 3, 1);
        EXPECT_FALSE(s.Create(r.w, r.h, r.bits));
        EXPECT_EQ(s.bits, nullptr);
        EXPECT_EQ(s.bitmap, nullptr);
        EXPECT_FALSE(s.HasPixels());
        // The header keeps the refused size, so a positive width does not mean there is memory
        // behind it; HasPixels answers that.
        EXPECT_EQ(s.GetWidth(), r.w);
        EXPECT_EQ(s.GetHeight(), r.h);
        EXPECT_EQ(s.Row(0), nullptr);
        // Drawing onto or from it does nothing.
        Surface other = Make(3, 3, 2);
        const std::vector<uint8_t> before = Bytes(other);
        // Clipping alone cannot stop these calls: after a refused 4x4 request the header still
        // describes a surface that the 3x3 rectangle fits into. The missing pixels have to be
        // noticed on both the drawing and the source side.
        s.Blt(&other, 0, 0, 3, 3, 0, 0);
        s.FillRect(0, 0, 3, 3, 1, 2, 3);
        other.Blt(&s, 0, 0, 3, 3, 0, 0);
        other.StretchFrom(&s, 0, 0, 3, 3, 0, 0, 3, 3);
        EXPECT_EQ(Bytes(other), before);
    }
}

TEST(SurfaceTest, SecondCreateReplacesAndReleaseEmpties)
{
    Surface s = Make(2, 2, 5);
    ASSERT_TRUE(s.Create(7, 3, 24));
    EXPECT_EQ(s.GetWidth(), 7);
    EXPECT_EQ(s.stride, 24);
    // Zero bytes show that nothing painted on the 2x2 surface carries over into the new memory.
    for (uint8_t b : Bytes(s)) {
        ASSERT_EQ(b, 0);
    }
    // Clears the header too, unlike a failed Create, which leaves the requested size there.
    s.Release();
    EXPECT_EQ(s.bits, nullptr);
    EXPECT_EQ(s.GetWidth(), 0);
    EXPECT_EQ(s.header.biSize, 0u);
    s.Release(); // harmless on an empty surface
    s.Free();
    EXPECT_EQ(s.bits, nullptr);
    EXPECT_EQ(s.stride, 0);
}

TEST(SurfaceTest, MoveHandsThePixelsOver)
{
    Surface a = Make(4, 3, 7);
    uint8_t* const pixels = a.bits;
    Surface b(std::move(a));
    // The same address means the memory changed owner and was not duplicated. The moved-from
    // surface must be empty, or two surfaces would own one buffer.
    EXPECT_EQ(b.bits, pixels);
    EXPECT_EQ(b.GetWidth(), 4);
    EXPECT_EQ(a.bits, nullptr);
    EXPECT_EQ(a.GetWidth(), 0);
    Surface c = Make(2, 2, 1);
    // The target already owns 2x2 pixels here, so this covers assignment over a filled surface,
    // not just construction.
    c = std::move(b);
    EXPECT_EQ(c.bits, pixels);
    EXPECT_EQ(b.bits, nullptr);
}

TEST(SurfaceTest, RowsAreStoredBottomUp)
{
    Surface s;
    ASSERT_TRUE(s.Create(3, 4, 24));
    // Row y starts at bits + (height - 1 - y) * stride. Width 3 gives a stride of 12, so pixel (2,
    // 1) of this 4-row surface lies at 2 * 12 + 2 * 3 = 30.
    EXPECT_EQ(s.Pixel(0, 0), s.bits + 3 * s.stride);  // first pixel of the last memory row
    EXPECT_EQ(s.Pixel(0, 3), s.bits);                  // first pixel of the memory
    EXPECT_EQ(s.Pixel(2, 1), s.bits + 2 * s.stride + 6);
    EXPECT_EQ(s.Row(1), s.bits + 2 * s.stride);
    // Column 3 would land in the fill of the row, which is valid memory but no pixel, so the
    // answer must be null.
    EXPECT_EQ(s.Pixel(3, 0), nullptr);
    EXPECT_EQ(s.Pixel(-1, 0), nullptr);
    EXPECT_EQ(s.Row(4), nullptr);
    EXPECT_EQ(s.Row(-1), nullptr);
}

TEST(SurfaceTest, FillRectWritesBlueGreenRedAndSparesRowFill)
{
    Surface s;
    ASSERT_TRUE(s.Create(3, 2, 24)); // 9 bytes of pixels, 3 of fill per row
    // Marks pixels and fill alike with a value the fill colour does not contain, so any byte
    // FillRect touches can be told from one it left.
    std::memset(s.bits, 0xEE, s.header.biSizeImage);
    s.FillRect(0, 0, 3, 2, 10, 20, 30);
    for (int32_t y = 0; y < 2; ++y) {
        const uint8_t* row = s.Row(y);
        for (int32_t x = 0; x < 3; ++x) {
            // The arguments come as red, green, blue, but memory holds blue first: 10, 20, 30 is
            // stored as 30, 20, 10.
            EXPECT_EQ(row[3 * x + 0], 30);
            EXPECT_EQ(row[3 * x + 1], 20);
            EXPECT_EQ(row[3 * x + 2], 10);
        }
        for (int32_t k = 9; k < 12; ++k) {
            EXPECT_EQ(row[k], 0xEE) << "fill byte " << k << " of row " << y;
        }
    }
}

TEST(SurfaceTest, FillRectIsClippedToTheSurface)
{
    struct Row {
        int32_t x, y, w, h;
    };
    const Row rows[] = {
        {-2, -1, 4, 3}, {3, 2, 100, 100}, {-5, 1, 5, 1}, {0, 0, 0, 4}, {0, 0, 4, -1},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX, 0, INT32_MAX, 4},
        {-1, -1, INT32_MAX, INT32_MAX},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        Surface s;
        ASSERT_TRUE(s.Create(5, 4, 24));
        s.FillRect(r.x, r.y, r.w, r.h, 1, 2, 3);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                // The sums are made in 64 bits because INT32_MAX + INT32_MAX does not fit in 32.
                // Right and bottom edges are exclusive: x -5 with width 5 ends at 0 and colours
                // nothing, while x -2 with width 4 colours columns 0 and 1.
                const bool inside = int64_t(x) >= r.x && int64_t(x) < int64_t(r.x) + r.w && int64_t(y) >= r.y
                    && int64_t(y) < int64_t(r.y) + r.h;
                EXPECT_EQ(s.Pixel(x, y)[0], inside ? 3 : 0) << x << "," << y;
            }
        }
        // Five pixels take bytes 0 to 14 of a 16-byte row, so byte 15 is the fill that a rectangle
        // running off the right edge must not reach.
        EXPECT_EQ(s.Row(0)[15], 0);
    }
}

TEST(SurfaceTest, FillRectLeavesOtherDepthsAlone)
{
    Surface s;
    ASSERT_TRUE(s.Create(4, 2, 32));
    s.FillRect(0, 0, 4, 2, 1, 2, 3);
    for (uint8_t b : Bytes(s)) {
        ASSERT_EQ(b, 0);
    }
}

// The copy as the contract states it, pixel by pixel: a destination pixel of the rectangle
// changes only when it lies inside this surface and its source pixel inside the source.
void ReferenceBlt(Surface& dst, const std::vector<uint8_t>& srcCopy, const Surface& src, int32_t x, int32_t y,
    int32_t w, int32_t h, int32_t sx, int32_t sy)
{
    for (int64_t py = 0; py < dst.GetHeight(); ++py) {
        for (int64_t px = 0; px < dst.GetWidth(); ++px) {
            // Positions are 64-bit so that subtracting INT32_MIN cannot overflow. The pixel's
            // offset in the rectangle, (i, j), is then carried over to the source position (qx,
            // qy).
            const int64_t i = px - x, j = py - y;
            const int64_t qx = sx + i, qy = sy + j;
            if (i < 0 || j < 0 || i >= w || j >= h || qx < 0 || qy < 0 || qx >= src.GetWidth()
                || qy >= src.GetHeight()) {
                continue;
            }
            // Reads from the saved bytes, while src supplies only size and stride; that keeps the
            // model right when source and destination are the same picture. For a 5x4 source with
            // stride 16, pixel (2, 1) is at (4 - 1 - 1) * 16 + 6 = 38.
            const uint8_t* s = srcCopy.data() + (src.GetHeight() - 1 - qy) * src.stride + qx * 3;
            std::memcpy(dst.Pixel(int32_t(px), int32_t(py)), s, 3);
        }
    }
}

struct BltCase {
    const char* name;
    int32_t x, y, w, h, sx, sy;
};

// Meant for a 7x6 destination and a 5x4 source. With source position (-2, -1) and destination (1,
// 1), the first two columns and first row have no source, so source (0, 0) lands on (3, 2). In the
// last case the source's right edge is INT32_MIN + 1 + INT32_MAX = 0, so nothing is copied.
const BltCase kBltCases[] = {
    {"inside", 1, 1, 3, 2, 2, 1},
    {"past the destination's right and bottom", 5, 4, 10, 10, 0, 0},
    {"negative destination position", -2, -3, 5, 5, 0, 0},
    {"negative source position", 1, 1, 5, 5, -2, -1},
    {"past the source's edges", 0, 0, 8, 6, 3, 2},
    {"wholly outside the destination", 8, 0, 3, 3, 0, 0},
    {"wholly outside the source", 0, 0, 3, 3, 0, 5},
    {"above and left of everything", -10, -10, 5, 5, -3, -3},
    {"zero width", 0, 0, 0, 3, 0, 0},
    {"negative height", 0, 0, 3, -2, 0, 0},
    {"huge size", 1, 2, INT32_MAX, INT32_MAX, 0, 0},
    {"huge negative positions", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
    {"huge positive positions", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0},
    {"source far left, huge size", 0, 0, INT32_MAX, 3, INT32_MIN + 1, 0},
};

TEST(SurfaceTest, BltClipsAgainstBothSurfaces)
{
    for (const BltCase& c : kBltCases) {
        SCOPED_TRACE(c.name);
        Surface dst = Make(7, 6, 1);
        const Surface src = Make(5, 4, 100);
        // Painted with the same seed as dst, so pixels outside the clipped rectangle have to match
        // as well.
        Surface expected = Make(7, 6, 1);
        ReferenceBlt(expected, Bytes(src), src, c.x, c.y, c.w, c.h, c.sx, c.sy);
        dst.Blt(&src, c.x, c.y, c.w, c.h, c.sx, c.sy);
        EXPECT_EQ(Bytes(dst), Bytes(expected));
    }
}

TEST(SurfaceTest, BltWithinOneSurfaceCopiesAsFromACopy)
{
    // The 6x5 block at (2, 1) moves in all directions, overlapping itself and sometimes leaving
    // the 9x7 surface. With a shift of 1,0, copying bytes from left to right would read pixels
    // already overwritten; vertical shifts do the same for the order of rows.
    const int32_t shifts[] = {-3, -1, 0, 1, 2};
    for (int32_t ox : shifts) {
        for (int32_t oy : shifts) {
            SCOPED_TRACE(testing::Message() << "shift " << ox << "," << oy);
            Surface s = Make(9, 7, 3);
            Surface expected = Make(9, 7, 3);
            const std::vector<uint8_t> original = Bytes(s);
            ReferenceBlt(expected, original, s, 2 + ox, 1 + oy, 6, 5, 2, 1);
            s.Blt(&s, 2 + ox, 1 + oy, 6, 5, 2, 1);
            EXPECT_EQ(Bytes(s), Bytes(expected));
        }
    }
}

TEST(SurfaceTest, BltRectAndCopyFromUseTheSamePlace)
{
    const Surface src = Make(6, 5, 40);
    Surface dst = Make(6, 5, 1);
    Surface expected = Make(6, 5, 1);
    // The position (1, 2) is passed twice because BltRect takes one rectangle for both source and
    // destination.
    ReferenceBlt(expected, Bytes(src), src, 1, 2, 3, 2, 1, 2);
    dst.BltRect(&src, Rect{1, 2, 3, 2});
    EXPECT_EQ(Bytes(dst), Bytes(expected));

    // A smaller source lands at the top-left corner; the rest stays.
    const Surface small = Make(2, 3, 77);
    const Surface fresh = Make(6, 5, 1);
    Surface whole = Make(6, 5, 1);
    whole.CopyFrom(small);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const uint8_t* want = (x < 2 && y < 3) ? small.Pixel(x, y) : fresh.Pixel(x, y);
            EXPECT_TRUE(SamePixel(whole.Pixel(x, y), want)) << x << "," << y;
        }
    }

    // A larger source is cut at this surface's edges.
    const Surface big = Make(8, 8, 9);
    // Reusing the surface is fine: 8x8 covers all of 6x5, so nothing from the previous copy may
    // remain.
    whole.CopyFrom(big);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            EXPECT_TRUE(SamePixel(whole.Pixel(x, y), big.Pixel(x, y))) << x << "," << y;
        }
    }
}

TEST(SurfaceTest, BltBetweenDepthsOrWithoutSourceDrawsNothing)
{
    Surface dst = Make(4, 4, 1);
    const std::vector<uint8_t> before = Bytes(dst);
    Surface deep;
    ASSERT_TRUE(deep.Create(4, 4, 32));
    // Both surfaces are 4x4, so only the differing depth can keep these bytes out of dst.
    std::memset(deep.bits, 0x55, deep.header.biSizeImage);
    dst.Blt(&deep, 0, 0, 4, 4, 0, 0);
    dst.Blt(nullptr, 0, 0, 4, 4, 0, 0);
    dst.StretchFrom(&deep, 0, 0, 4, 4, 0, 0, 4, 4);
    EXPECT_EQ(Bytes(dst), before);
}

// Fills a surface so that each pixel names its own column and row.
Surface Grid(int32_t w, int32_t h)
{
    Surface s;
    EXPECT_TRUE(s.Create(w, h, 24));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = s.Pixel(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            // A constant non-zero third byte tells a copied pixel (0, 0) from one that was never
            // drawn, as its other two bytes are 0. Coordinates must stay below 256 to be readable
            // from a byte.
            p[2] = 200;
        }
    }
    return s;
}

TEST(SurfaceTest, StretchPicksTheSourcePixelUnderEachCentre)
{
    struct Row {
        const char* name;
        int32_t srcW, srcH, dw, dh;
        std::vector<int> columns; // the source column of each destination column
        std::vector<int> rows;
    };
    // Destination column i takes source column (2i + 1) * srcW / (2 * dw), rounded down, and rows
    // work likewise. Three onto two gives 3 / 4 = 0 and 9 / 4 = 2. A centre exactly on a boundary
    // takes the later pixel: halving 8 columns starts with 8 / 8 = 1.
    const Row rows[] = {
        {"doubling", 3, 2, 6, 4, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1}},
        {"halving", 8, 4, 4, 2, {1, 3, 5, 7}, {1, 3}},
        {"thumbnail quarter", 8, 8, 2, 2, {2, 6}, {2, 6}},
        {"three onto two", 3, 3, 2, 3, {0, 2}, {0, 1, 2}},
        {"two onto three", 2, 1, 3, 2, {0, 1, 1}, {0, 0}},
        {"one to one", 4, 2, 4, 2, {0, 1, 2, 3}, {0, 1}},
        {"shrink to one", 5, 5, 1, 1, {2}, {2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Surface src = Grid(r.srcW, r.srcH);
        Surface dst;
        ASSERT_TRUE(dst.Create(r.dw, r.dh, 24));
        dst.StretchFrom(&src, 0, 0, r.dw, r.dh, 0, 0, r.srcW, r.srcH);
        for (int32_t y = 0; y < r.dh; ++y) {
            for (int32_t x = 0; x < r.dw; ++x) {
                const uint8_t* p = dst.Pixel(x, y);
                EXPECT_EQ(p[0], r.columns[x]) << x << "," << y;
                EXPECT_EQ(p[1], r.rows[y]) << x << "," << y;
                EXPECT_EQ(p[2], 200);
            }
        }
    }
}

TEST(SurfaceTest, StretchOfAPartIntoAPartKeepsTheRest)
{
    const Surface src = Grid(10, 10);
    Surface dst;
    ASSERT_TRUE(dst.Create(6, 6, 24));
    // Source (4, 2) 4x2 onto destination (1, 3) 2x1: columns 5, 7 and row 3.
    dst.StretchFrom(&src, 1, 3, 2, 1, 4, 2, 4, 2);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const uint8_t* p = dst.Pixel(x, y);
            // The scaled offset is added to the source corner: 4 + 1 * 4 / 4 = 5, 4 + 3 * 4 / 4 =
            // 7, and row 2 + 1 * 2 / 2 = 3.
            if (y == 3 && (x == 1 || x == 2)) {
                EXPECT_EQ(p[0], x == 1 ? 5 : 7);
                EXPECT_EQ(p[1], 3);
            } else {
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
            }
        }
    }
}

TEST(SurfaceTest, StretchIsClippedAgainstBothSurfaces)
{
    const Surface src = Grid(4, 4);
    Surface dst;
    ASSERT_TRUE(dst.Create(4, 4, 24));
    // Destination (-2, -2) 8x8 from source (-1, 1) 4x4: column i of the rectangle takes
    // source column -1 + (2i + 1) / 4, row j takes 1 + (2j + 1) / 4.
    dst.StretchFrom(&src, -2, -2, 8, 8, -1, 1, 4, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // Counts from the rectangle's own corner, since clipping must not shift the scale.
            // Destination column 0 is i = 2 and takes -1 + 5 / 4 = 0; column 3 is i = 5 and takes
            // -1 + 11 / 4 = 1.
            const int i = x + 2, j = y + 2;
            const int col = -1 + (2 * i + 1) / 4;
            const int row = 1 + (2 * j + 1) / 4;
            const uint8_t* p = dst.Pixel(x, y);
            if (col >= 0 && row < 4) {
                EXPECT_EQ(p[0], col) << x << "," << y;
                EXPECT_EQ(p[1], row) << x << "," << y;
                EXPECT_EQ(p[2], 200);
            } else {
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y << " has no source pixel";
            }
        }
    }

    // Sizes of 0 or less and huge rectangles never reach outside.
    Surface untouched;
    ASSERT_TRUE(untouched.Create(3, 3, 24));
    untouched.StretchFrom(&src, 0, 0, 0, 3, 0, 0, 4, 4);
    untouched.StretchFrom(&src, 0, 0, 3, 3, 0, 0, -4, 4);
    untouched.StretchFrom(&src, 5, 0, 3, 3, 0, 0, 4, 4);
    for (uint8_t b : Bytes(untouched)) {
        ASSERT_EQ(b, 0);
    }
    // The destination's right edge is INT32_MIN + INT32_MAX = -1, still left of column 0. The next
    // two calls put the source rectangle wholly before and wholly beyond the 4x4 source.
    untouched.StretchFrom(&src, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, INT32_MAX, INT32_MAX);
    untouched.StretchFrom(&src, 0, 0, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    untouched.StretchFrom(&src, 0, 0, 3, 3, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
}

TEST(SurfaceTest, StretchOntoItselfReadsTheOriginal)
{
    Surface s = Grid(4, 4);
    // Doubling the top-left 2x2 over the whole surface overwrites source pixels as it goes.
    s.StretchFrom(&s, 0, 0, 4, 4, 0, 0, 2, 2);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(s.Pixel(x, y)[0], x / 2) << x << "," << y;
            EXPECT_EQ(s.Pixel(x, y)[1], y / 2) << x << "," << y;
        }
    }
}

} // namespace
