/*
 * Compares six per-byte blending operations of Surface with a slow reference in plain arithmetic.
 * ReferenceByte computes one byte, Reference applies it with clipping over a whole picture, and
 * Call runs the real method with the same arguments. Most tests run inside AtEveryVectorLevel,
 * which switches a process-wide setting so that plain and vector code face the same cases. A
 * hand-written table first pins down the reference itself; exhaustive, random, whole-picture and
 * clipping tests then rely on it. The random generators have fixed seeds, so the same cases come
 * up at every vector level.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/Surface.h"

namespace {

enum class Op { BlendMasked, CrossFade, RuleBlend, AddBrightness, BlendMaskedBrightness, BlendMaskedLevel };

const char* Name(Op op)
{
    switch (op) {
    case Op::BlendMasked: return "BlendMasked";
    case Op::CrossFade: return "CrossFade";
    case Op::RuleBlend: return "RuleBlend";
    case Op::AddBrightness: return "AddBrightness";
    case Op::BlendMaskedBrightness: return "BlendMaskedBrightness";
    case Op::BlendMaskedLevel: return "BlendMaskedLevel";
    }
    return "?";
}

// The random test picks an entry with rng() % 6, so a new operation needs a place here and a
// larger number there, besides its cases in the switches.
const Op kOps[] = {Op::BlendMasked, Op::CrossFade, Op::RuleBlend, Op::AddBrightness, Op::BlendMaskedBrightness,
    Op::BlendMaskedLevel};

// Tells how many entries of the in array an operation reads. Masks and the rule surface count,
// since they limit the drawn area just as the source does.
int InputCount(Op op)
{
    switch (op) {
    case Op::AddBrightness: return 1;
    case Op::RuleBlend: return 3;
    default: return 2;
    }
}

// floor(p / 256) by plain division, rounding toward minus infinity.
int64_t FloorDiv256(int64_t p)
{
    // Division in C++ rounds toward zero, so negative values are turned positive and rounded up:
    // -1 becomes -((1 + 255) / 256) = -1, where -1 / 256 would give 0. The blends rely on this
    // whenever the difference they scale is negative.
    return p >= 0 ? p / 256 : -((-p + 255) / 256);
}

int64_t Clamp255(int64_t v)
{
    return std::clamp<int64_t>(v, 0, 255);
}

// The per-byte formulas. d is the destination byte, p, q, r the bytes of the inputs in
// argument order (source and mask, a and b, a, b and rule).
int ReferenceByte(Op op, int d, int p, int q, int r, int64_t level)
{
    switch (op) {
    case Op::BlendMasked:
        // The mask weights the destination: 0 gives the source exactly, while 255 can still miss
        // the destination by one. With d = 255, p = 0, q = 255 the result is 65025 / 256, rounded
        // down to 254.
        return int(p + FloorDiv256(int64_t(d - p) * q));
    case Op::CrossFade: {
        const int64_t l = std::clamp<int64_t>(level, 0, 256); // outside 0..256: the nearest end
        // Level 256 reaches b exactly, because the difference times 256 divides without remainder.
        // The old destination byte plays no part.
        return int(p + FloorDiv256((q - p) * l));
    }
    case Op::RuleBlend: {
        // The level slides a window over the rule bytes. At 0 the weight is 0 for every rule byte
        // and b shows; at 511 even rule byte 0 has weight 255 and a shows, but for rounding: a =
        // 200, b = 10 gives 10 + 189 = 199. The 64-bit level keeps the sum from overflowing at
        // INT32_MAX.
        const int64_t alpha = Clamp255(r + level - 256);
        return int(q + FloorDiv256((p - q) * alpha));
    }
    case Op::AddBrightness:
        return int(Clamp255(p + level));
    case Op::BlendMaskedBrightness: {
        // The brightened source is clamped before it is blended. Source 250 with level 10 becomes
        // 255, not 260, so over a destination of 255 with mask 128 the result stays 255.
        const int64_t t = Clamp255(p + level);
        return int(t + FloorDiv256((d - t) * q));
    }
    case Op::BlendMaskedLevel: {
        // Has to come before the formula: level -1 would otherwise give weight 255, and d = 100, p
        // = 50 would come out as 99 instead of the untouched 100.
        if (level < 0) {
            return d; // nothing is drawn
        }
        // A higher level lowers the destination's share. At level 0 the weight is 255 for every
        // mask byte; at level 400 a mask byte of 200 leaves 55, so d = 100, p = 50 gives 50 + 2750
        // / 256 = 60.
        const int64_t alpha = Clamp255(q + 255 - level);
        return int(p + FloorDiv256((d - p) * alpha));
    }
    }
    return -1;
}

// Passes the entries of in where each method expects them: the second picture of a fade comes
// right after the first, while a mask or rule follows the coordinates. The method writes to dst,
// so callers work out the expected bytes before they come here.
void Call(Op op, Surface& dst, const Surface* const in[3], int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
    int32_t sy, int32_t level)
{
    switch (op) {
    case Op::BlendMasked: dst.BlendMasked(in[0], dx, dy, w, h, sx, sy, in[1]); break;
    case Op::CrossFade: dst.CrossFade(in[0], in[1], dx, dy, w, h, sx, sy, level); break;
    case Op::RuleBlend: dst.RuleBlend(in[0], in[1], dx, dy, w, h, sx, sy, in[2], level); break;
    case Op::AddBrightness: dst.AddBrightness(in[0], dx, dy, w, h, sx, sy, level); break;
    case Op::BlendMaskedBrightness: dst.BlendMaskedBrightness(in[0], dx, dy, w, h, sx, sy, in[1], level); break;
    case Op::BlendMaskedLevel: dst.BlendMaskedLevel(in[0], dx, dy, w, h, sx, sy, in[1], level); break;
    }
}

// Copies the whole image buffer, row fill included, so comparing two results also shows writes
// into the fill. The surface must have pixels.
std::vector<uint8_t> Bytes(const Surface& s)
{
    return std::vector<uint8_t>(s.bits, s.bits + s.header.biSizeImage);
}

// The operation as its contract states it, pixel by pixel, on copies of the inputs: a pixel
// changes only inside the rectangle, inside the destination and where its source pixel lies
// inside every input. Returns the expected bytes of the destination.
std::vector<uint8_t> Reference(Op op, const Surface& dst, const Surface* const in[3], int32_t dx, int32_t dy,
    int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t level)
{
    // Starting from the old destination means that each skipped pixel is already right.
    std::vector<uint8_t> out = Bytes(dst);
    const int n = InputCount(op);
    if (op == Op::BlendMaskedLevel && level < 0) {
        return out;
    }
    std::vector<std::vector<uint8_t>> copies;
    for (int k = 0; k < n; ++k) {
        // Covers a null or empty input, not another colour depth: the offsets below take three
        // bytes a pixel.
        if (!in[k] || !in[k]->bits) {
            return out;
        }
        // Reads come from these copies and writes go to out, so a source pixel keeps its old value
        // even when the input is the destination itself.
        copies.push_back(Bytes(*in[k]));
    }
    for (int64_t y = 0; y < dst.GetHeight(); ++y) {
        for (int64_t x = 0; x < dst.GetWidth(); ++x) {
            // 64-bit on purpose: with dx = INT32_MIN, 0 - dx is 2147483648, which doesn't fit in
            // 32 bits.
            const int64_t i = x - dx, j = y - dy;
            if (i < 0 || j < 0 || i >= w || j >= h) {
                continue;
            }
            const int64_t qx = sx + i, qy = sy + j;
            bool inside = true;
            for (int k = 0; k < n; ++k) {
                // One source position serves all inputs, so the smallest width and the smallest
                // height among them set the limit.
                inside = inside && qx >= 0 && qy >= 0 && qx < in[k]->GetWidth() && qy < in[k]->GetHeight();
            }
            if (!inside) {
                continue;
            }
            // Rows are stored bottom-up: in a picture of height 5, row 0 starts at 4 * stride.
            uint8_t* d = out.data() + (dst.GetHeight() - 1 - y) * dst.stride + x * 3;
            for (int c = 0; c < 3; ++c) {
                // Inputs that the operation doesn't have stay 0, and its formula ignores them.
                int v[3] = {0, 0, 0};
                for (int k = 0; k < n; ++k) {
                    v[k] = copies[k][(in[k]->GetHeight() - 1 - qy) * in[k]->stride + qx * 3 + c];
                }
                d[c] = static_cast<uint8_t>(ReferenceByte(op, d[c], v[0], v[1], v[2], level));
            }
        }
    }
    return out;
}

// A surface whose every byte, row fill included, is value.
Surface Uniform(int32_t w, int32_t h, uint8_t value)
{
    Surface s;
    EXPECT_TRUE(s.Create(w, h, 24));
    std::memset(s.bits, value, s.header.biSizeImage);
    return s;
}

// Fills the row fill as well. The bytes depend on how many numbers were drawn from rng before, so
// adding a draw in a test changes all its later pictures.
Surface Random(std::mt19937& rng, int32_t w, int32_t h)
{
    // Mostly the values where rounding and clamping turn, and some of everything else.
    static const uint8_t kEdges[] = {0, 1, 2, 127, 128, 129, 254, 255};
    Surface s;
    EXPECT_TRUE(s.Create(w, h, 24));
    for (uint32_t k = 0; k < s.header.biSizeImage; ++k) {
        const uint32_t v = rng();
        // One draw decides everything: if its low two bits are 0, the next three choose an edge
        // value, otherwise bits 8 to 15 are the byte. A draw of 20 gives kEdges[5], which is 129.
        s.bits[k] = (v & 3) == 0 ? kEdges[(v >> 2) & 7] : static_cast<uint8_t>(v >> 8);
    }
    return s;
}

// Runs body once at each vector level the processor offers (plain code included), then goes
// back to the best one.
template <typename Body>
void AtEveryVectorLevel(Body&& body)
{
    int32_t previous = -1;
    for (int32_t level = 0; level <= 2; ++level) {
        const int32_t got = SetPixelOpsVectorLevel(level);
        // The call returns the level now in force. On a processor that stops at level 1, asking
        // for 2 gives 1 again, and the repeat is skipped.
        if (got == previous) {
            continue;
        }
        previous = got;
        SCOPED_TRACE(testing::Message() << "vector level " << got);
        body();
        // A failed ASSERT inside body leaves just that lambda, so the loop has to look for it. It
        // breaks instead of returning, so that the best level is still restored below.
        if (testing::Test::HasFatalFailure()) {
            break;
        }
    }
    SetPixelOpsVectorLevel(2);
}

// One table row: uniform input bytes and the byte they must produce. Values the operation ignores
// are filled in too, such as d = 9 for CrossFade, which then also proves that the old destination
// doesn't show through.
struct ByteCase {
    Op op;
    int d, p, q, r; // destination byte, then the inputs' bytes in argument order
    int32_t level;
    int expected;
};

// The results are written out by hand, mostly at points where rounding or clamping turns. For
// BlendMasked with d = 0, s = 200, m = 1 the product is -200, its floor division gives -1, and 199
// remains. Rows with INT32_MIN or INT32_MAX catch sums of byte and level that overflow 32 bits.
const ByteCase kByteCases[] = {
    // BlendMasked (d, s, m)
    {Op::BlendMasked, 77, 33, 0, 0, 0, 33},
    {Op::BlendMasked, 200, 100, 128, 0, 0, 150},
    {Op::BlendMasked, 100, 200, 128, 0, 0, 150},
    {Op::BlendMasked, 0, 255, 255, 0, 0, 0},
    {Op::BlendMasked, 255, 0, 255, 0, 0, 254},
    {Op::BlendMasked, 0, 200, 1, 0, 0, 199},
    {Op::BlendMasked, 90, 90, 255, 0, 0, 90},
    {Op::BlendMasked, 50, 200, 255, 0, 0, 50},
    // CrossFade (a, b, level)
    {Op::CrossFade, 9, 40, 90, 0, 0, 40},
    {Op::CrossFade, 9, 40, 90, 0, 256, 90},
    {Op::CrossFade, 9, 0, 255, 0, 128, 127},
    {Op::CrossFade, 9, 255, 0, 0, 128, 127},
    {Op::CrossFade, 9, 200, 0, 0, 1, 199},
    {Op::CrossFade, 9, 255, 0, 0, 255, 0},
    {Op::CrossFade, 9, 0, 255, 0, 255, 254},
    {Op::CrossFade, 9, 40, 90, 0, 300, 90},
    {Op::CrossFade, 9, 40, 90, 0, -5, 40},
    {Op::CrossFade, 9, 40, 90, 0, INT32_MIN, 40},
    // RuleBlend (a, b, rule, level)
    {Op::RuleBlend, 9, 200, 10, 255, 0, 10},
    {Op::RuleBlend, 9, 200, 10, 128, 256, 105},
    {Op::RuleBlend, 9, 10, 200, 128, 256, 105},
    {Op::RuleBlend, 9, 200, 10, 0, 256, 10},
    {Op::RuleBlend, 9, 200, 10, 0, 511, 199},
    {Op::RuleBlend, 9, 0, 255, 255, 511, 0},
    {Op::RuleBlend, 9, 0, 200, 1, 256, 199},
    {Op::RuleBlend, 9, 200, 10, 100, 300, 10 + 190 * 144 / 256},
    {Op::RuleBlend, 9, 200, 10, 100, 200, 10 + 190 * 44 / 256},
    {Op::RuleBlend, 9, 200, 10, 0, INT32_MAX, 199},
    {Op::RuleBlend, 9, 200, 10, 255, INT32_MIN, 10},
    // AddBrightness (s, level)
    {Op::AddBrightness, 9, 100, 0, 0, -300, 0},
    {Op::AddBrightness, 9, 100, 0, 0, 300, 255},
    {Op::AddBrightness, 9, 100, 0, 0, 0, 100},
    {Op::AddBrightness, 9, 100, 0, 0, 55, 155},
    {Op::AddBrightness, 9, 100, 0, 0, -100, 0},
    {Op::AddBrightness, 9, 100, 0, 0, -99, 1},
    {Op::AddBrightness, 9, 200, 0, 0, 55, 255},
    {Op::AddBrightness, 9, 7, 0, 0, INT32_MIN, 0},
    {Op::AddBrightness, 9, 7, 0, 0, INT32_MAX, 255},
    // BlendMaskedBrightness (d, s, m, level)
    {Op::BlendMaskedBrightness, 200, 100, 128, 0, 0, 150},
    {Op::BlendMaskedBrightness, 255, 0, 255, 0, 0, 254},
    {Op::BlendMaskedBrightness, 17, 100, 0, 0, 255, 255},
    {Op::BlendMaskedBrightness, 17, 100, 0, 0, -255, 0},
    {Op::BlendMaskedBrightness, 17, 100, 0, 0, 300, 255},
    {Op::BlendMaskedBrightness, 0, 100, 1, 0, 100, 199},
    {Op::BlendMaskedBrightness, 255, 250, 128, 0, 10, 255},
    {Op::BlendMaskedBrightness, 100, 50, 255, 0, 0, 99},
    {Op::BlendMaskedBrightness, 100, 0, 128, 0, -20, 50},
    // BlendMaskedLevel (d, s, m, level)
    {Op::BlendMaskedLevel, 100, 50, 0, 0, -1, 100},
    {Op::BlendMaskedLevel, 100, 50, 0, 0, INT32_MIN, 100},
    {Op::BlendMaskedLevel, 200, 100, 128, 0, 255, 150},
    {Op::BlendMaskedLevel, 0, 200, 1, 0, 255, 199},
    {Op::BlendMaskedLevel, 100, 50, 0, 0, 0, 99},
    {Op::BlendMaskedLevel, 100, 50, 255, 0, 0, 99},
    {Op::BlendMaskedLevel, 100, 50, 77, 0, 0, 99},
    {Op::BlendMaskedLevel, 100, 50, 0, 0, 400, 50},
    {Op::BlendMaskedLevel, 100, 50, 200, 0, 400, 60},
    {Op::BlendMaskedLevel, 100, 50, 255, 0, INT32_MAX, 50},
    {Op::BlendMaskedLevel, 200, 0, 0, 0, 128, 99},
};

// Each case over rows of several widths: shorter than one vector step, one step and a tail,
// and several steps; the rectangle starts one pixel in, so its neighbours show any stray
// write.
TEST(PixelOpsTest, EachFormulaRoundsAndClampsByTheTable)
{
    AtEveryVectorLevel([&] {
        for (const ByteCase& c : kByteCases) {
            // At three bytes a pixel these make runs of 3, 6, 18, 33, 48 and 66 bytes.
            for (int32_t width : {1, 2, 6, 11, 16, 22}) {
                SCOPED_TRACE(testing::Message() << Name(c.op) << " d=" << c.d << " p=" << c.p << " q=" << c.q
                                                << " r=" << c.r << " level=" << c.level << " width " << width);
                // Tests the reference against the table before the method runs, so a mistake in
                // the formula isn't taken for one in the drawing code.
                ASSERT_EQ(ReferenceByte(c.op, c.d, c.p, c.q, c.r, c.level), c.expected) << "table row itself";
                // Two extra columns and two extra rows leave a border of one pixel around the
                // rectangle drawn below.
                Surface dst = Uniform(width + 2, 3, static_cast<uint8_t>(c.d));
                const Surface p = Uniform(width + 2, 3, static_cast<uint8_t>(c.p));
                const Surface q = Uniform(width + 2, 3, static_cast<uint8_t>(c.q));
                const Surface r = Uniform(width + 2, 3, static_cast<uint8_t>(c.r));
                const Surface* const in[3] = {&p, &q, &r};
                Call(c.op, dst, in, 1, 1, width, 1, 1, 1, c.level);
                for (int32_t y = 0; y < 3; ++y) {
                    const uint8_t* row = dst.Row(y);
                    for (int32_t k = 0; k < dst.stride; ++k) {
                        // Byte 3 is where pixel 1 begins. With width 2 the drawn bytes are 3 to 8
                        // of row 1; everything else up to the stride, fill included, must still
                        // hold d.
                        const bool inside = y == 1 && k >= 3 && k < 3 * (width + 1);
                        ASSERT_EQ(row[k], inside ? c.expected : c.d) << "row " << y << " byte " << k;
                    }
                }
            }
        }
    });
}

// Every destination and source byte against every mask weight, and every pair against every
// cross-fade level: the vector path must agree with the formula everywhere.
TEST(PixelOpsTest, BlendMaskedAndCrossFadeAreExactForEveryByteAndWeight)
{
    AtEveryVectorLevel([&] {
        // Row y holds byte y in the destination (or a); byte k of a row holds k mod 256 in the source
        // (or b).
        const int32_t width = 86; // 258 bytes a row
        Surface pairs;
        ASSERT_TRUE(pairs.Create(width, 256, 24));
        Surface rows;
        ASSERT_TRUE(rows.Create(width, 256, 24));
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t k = 0; k < width * 3; ++k) {
                pairs.Row(y)[k] = static_cast<uint8_t>(k);
                rows.Row(y)[k] = static_cast<uint8_t>(y);
            }
        }
        Surface dst;
        ASSERT_TRUE(dst.Create(width, 256, 24));
        for (int weight = 0; weight <= 256; ++weight) {
            // 256 is a valid fade level but doesn't fit in a mask byte, so the last round runs the
            // fade alone.
            if (weight < 256) {
                const Surface mask = Uniform(width, 256, static_cast<uint8_t>(weight));
                // BlendMasked reads the destination, so it must be refilled for every weight. The
                // fade below overwrites each pixel whatever was there and needs no such step.
                dst.CopyFrom(rows);
                dst.BlendMasked(&pairs, 0, 0, width, 256, 0, 0, &mask);
                for (int32_t y = 0; y < 256; ++y) {
                    for (int32_t k = 0; k < width * 3; ++k) {
                        const int want = ReferenceByte(Op::BlendMasked, y, k & 255, weight, 0, 0);
                        ASSERT_EQ(dst.Row(y)[k], want) << "d=" << y << " s=" << (k & 255) << " m=" << weight;
                    }
                }
            }
            dst.CrossFade(&rows, &pairs, 0, 0, width, 256, 0, 0, weight);
            for (int32_t y = 0; y < 256; ++y) {
                for (int32_t k = 0; k < width * 3; ++k) {
                    const int want = ReferenceByte(Op::CrossFade, 0, y, k & 255, 0, weight);
                    ASSERT_EQ(dst.Row(y)[k], want) << "a=" << y << " b=" << (k & 255) << " level=" << weight;
                }
            }
        }
    });
}

// Draws a level that suits the operation: most often from the range in which its result changes,
// and once in eight from -800 to 799. BlendMasked gets one as well, though it takes no level.
int32_t RandomLevel(std::mt19937& rng, Op op)
{
    const uint32_t pick = rng() % 8;
    if (pick == 0) {
        // The cast comes before the subtraction, because rng() is unsigned and a result below zero
        // would wrap round.
        return static_cast<int32_t>(rng() % 1600) - 800; // outside the usual ranges too
    }
    switch (op) {
    case Op::CrossFade: return static_cast<int32_t>(rng() % 257);
    case Op::RuleBlend: return static_cast<int32_t>(rng() % 512);
    case Op::BlendMaskedLevel: return static_cast<int32_t>(rng() % 256);
    default: return static_cast<int32_t>(rng() % 511) - 255;
    }
}

TEST(PixelOpsTest, RandomRectanglesMatchTheFormulas)
{
    AtEveryVectorLevel([&] {
        for (uint32_t seed = 1; seed <= 1500; ++seed) {
            // A new generator for each seed makes a trial independent of those before it, so the
            // seed in the failure message is enough to run that trial alone.
            std::mt19937 rng(seed);
            const Op op = kOps[rng() % 6];
            const int32_t dw = 1 + rng() % 40, dh = 1 + rng() % 7;
            Surface dst = Random(rng, dw, dh);
            Surface inputs[3];
            const Surface* in[3] = {nullptr, nullptr, nullptr};
            for (int k = 0; k < InputCount(op); ++k) {
                // Half of the inputs match the destination's size; the others make clipping depend
                // on the input as well.
                const bool sameSize = rng() % 2 == 0;
                inputs[k] = Random(rng, sameSize ? dw : 1 + rng() % 40, sameSize ? dh : 1 + rng() % 7);
                in[k] = &inputs[k];
            }
            // The ranges reach past every edge: dx runs from -8 to dw + 3 and dy from -3 to dh +
            // 2, while w and h start at -2 and -1, so empty and negative sizes occur too.
            int32_t dx = static_cast<int32_t>(rng() % (dw + 12)) - 8;
            int32_t dy = static_cast<int32_t>(rng() % (dh + 6)) - 3;
            int32_t w = static_cast<int32_t>(rng() % 50) - 2;
            int32_t h = static_cast<int32_t>(rng() % 10) - 1;
            int32_t sx = static_cast<int32_t>(rng() % 52) - 8;
            int32_t sy = static_cast<int32_t>(rng() % 12) - 3;
            if (rng() % 6 == 0) { // the rectangle as the callers give it: inside everything
                dx = sx = 0;
                dy = sy = 0;
                w = dw;
                h = dh;
            }
            // In place: the destination as its own first input over the same rectangle.
            const bool inPlace = op != Op::CrossFade && op != Op::RuleBlend && rng() % 5 == 0;
            if (inPlace) {
                in[0] = &dst;
                // Source and destination pixels now coincide, so each is read before it is
                // overwritten and the result is well defined. With a shift, it would depend on the
                // order of work.
                sx = dx;
                sy = dy;
            }
            const int32_t level = RandomLevel(rng, op);
            SCOPED_TRACE(testing::Message() << "seed " << seed << " " << Name(op) << " dst " << dw << "x" << dh
                                            << " rect " << dx << "," << dy << " " << w << "x" << h << " from "
                                            << sx << "," << sy << " level " << level << (inPlace ? " in place" : ""));
            // Must come before Call: in place, the drawing overwrites its own input.
            const std::vector<uint8_t> expected = Reference(op, dst, in, dx, dy, w, h, sx, sy, level);
            Call(op, dst, in, dx, dy, w, h, sx, sy, level);
            ASSERT_EQ(Bytes(dst), expected);
        }
    });
}

// Whole pictures whose rows need no fill (width a multiple of 4, as 640 is) are worked as one run
// of bytes; with fill, and with a shifted source, row by row. Both must match the formulas.
TEST(PixelOpsTest, WholePicturesWithAndWithoutRowFillMatchTheFormulas)
{
    AtEveryVectorLevel([&] {
        std::mt19937 rng(11);
        // Rows of 4, 8 and 44 pixels fill their stride exactly; 5 pixels take 15 bytes and one of
        // fill, 43 take 129 and three of fill.
        for (int32_t width : {4, 8, 44, 5, 43}) {
            for (int32_t height : {1, 2, 9}) {
                for (Op op : kOps) {
                    for (bool inPlace : {false, true}) {
                        if (inPlace && (op == Op::CrossFade || op == Op::RuleBlend)) {
                            continue;
                        }
                        SCOPED_TRACE(testing::Message() << Name(op) << " " << width << "x" << height
                                                        << (inPlace ? " in place" : ""));
                        Surface dst = Random(rng, width, height);
                        Surface inputs[3] = {Random(rng, width, height), Random(rng, width, height),
                            Random(rng, width, height)};
                        const Surface* in[3] = {inPlace ? &dst : &inputs[0], &inputs[1], &inputs[2]};
                        const int32_t level = RandomLevel(rng, op);
                        // With source row 1 the last destination row has no source and must stay
                        // as it is; at height 1 nothing is drawn at all. In place the row stays 0,
                        // so the rectangles still coincide. The second round starts from what the
                        // first one drew, which is why the expected bytes are computed again.
                        for (int32_t sy : {0, 1}) {
                            const std::vector<uint8_t> expected =
                                Reference(op, dst, in, 0, 0, width, height, 0, inPlace ? 0 : sy, level);
                            Call(op, dst, in, 0, 0, width, height, 0, inPlace ? 0 : sy, level);
                            ASSERT_EQ(Bytes(dst), expected) << "source row " << sy;
                        }
                    }
                }
            }
        }
    });
}

// A rectangle in the argument order of Call: destination position, size, source position.
struct ClipCase {
    const char* name;
    int32_t dx, dy, w, h, sx, sy;
};

// Cutting one side moves the other. For "negative destination position" the destination leaves 3x3
// pixels that start at source (3, 2); a 6x4 input has just two rows from there, so 3x2 are drawn.
// The huge cases check that edges are not computed in 32 bits, where 1 + INT32_MAX overflows.
const ClipCase kClipCases[] = {
    {"inside", 1, 1, 4, 3, 2, 0},
    {"past the destination's right and bottom", 4, 3, 20, 20, 0, 0},
    {"negative destination position", -3, -2, 6, 5, 0, 0},
    {"negative source position", 0, 0, 6, 5, -2, -1},
    {"past the smallest input", 0, 0, 9, 6, 2, 1},
    {"wholly outside the destination", 9, 0, 3, 3, 0, 0},
    {"wholly left of the destination", -5, 0, 5, 3, 0, 0},
    {"wholly outside the inputs", 0, 0, 3, 3, 6, 0},
    {"zero width", 0, 0, 0, 3, 0, 0},
    {"negative width", 3, 0, -2, 3, 0, 0},
    {"zero height", 0, 0, 3, 0, 0, 0},
    {"huge size", 1, 1, INT32_MAX, INT32_MAX, 0, 0},
    {"huge negative positions", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
    {"huge positive positions", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    {"far-left source with huge width", 0, 0, INT32_MAX, 2, INT32_MIN + 2, 0},
    {"far-left destination reaching in", INT32_MIN, 0, INT32_MAX, 2, 0, 0},
};

// A destination of 7x5 with inputs of 6x4, 5x5 and 7x3 (the rule surface): every rectangle is
// cut to what lies inside the destination and all inputs.
TEST(PixelOpsTest, RectanglesAreClippedAgainstDestinationInputsAndMask)
{
    AtEveryVectorLevel([&] {
        // Seeded inside the lambda, so each vector level gets the same pictures.
        std::mt19937 rng(99);
        for (const ClipCase& c : kClipCases) {
            for (Op op : kOps) {
                SCOPED_TRACE(testing::Message() << c.name << " " << Name(op));
                Surface dst = Random(rng, 7, 5);
                const Surface a = Random(rng, 6, 4);
                const Surface b = Random(rng, 5, 5);
                const Surface r = Random(rng, 7, 3);
                const Surface* const in[3] = {&a, &b, &r};
                // Level 100 is not negative, so BlendMaskedLevel draws too and its clipping is
                // really put to the test.
                const std::vector<uint8_t> expected = Reference(op, dst, in, c.dx, c.dy, c.w, c.h, c.sx, c.sy, 100);
                Call(op, dst, in, c.dx, c.dy, c.w, c.h, c.sx, c.sy, 100);
                ASSERT_EQ(Bytes(dst), expected);
            }
        }
    });
}

TEST(PixelOpsTest, ClippingMovesTheSourcePositionWithTheDestination)
{
    // Source pixel (x, y) holds x + 10 y in every byte; a plain copy through AddBrightness.
    Surface src;
    ASSERT_TRUE(src.Create(4, 4, 24));
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // The values run from 0 to 33, so none can be mistaken for the 0xEE (238) of an
            // untouched pixel.
            std::memset(src.Pixel(x, y), x + 10 * y, 3);
        }
    }
    Surface dst = Uniform(4, 4, 0xEE);
    // The rectangle begins one pixel left of and two rows above the destination, so destination
    // (0, 0) must show source (1, 2), which holds 21. Columns 0 to 2 and rows 0 and 1 are drawn.
    dst.AddBrightness(&src, -1, -2, 4, 4, 0, 0, 0);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const int want = (x < 3 && y < 2) ? (x + 1) + 10 * (y + 2) : 0xEE;
            EXPECT_EQ(dst.Pixel(x, y)[0], want) << x << "," << y;
            EXPECT_EQ(dst.Pixel(x, y)[2], want) << x << "," << y;
        }
    }
    // A mask smaller than the source limits the drawing to where the mask lies.
    Surface dst2 = Uniform(4, 4, 0xEE);
    // Mask byte 0 gives the source unchanged, so the expected values are the plain source bytes.
    // Reading starts at source column 1 and the mask is two wide, which leaves one column of three
    // rows.
    const Surface mask = Uniform(2, 3, 0);
    dst2.BlendMasked(&src, 1, 0, 3, 4, 1, 0, &mask);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const int want = (x == 1 && y < 3) ? 1 + 10 * y : 0xEE;
            EXPECT_EQ(dst2.Pixel(x, y)[1], want) << x << "," << y;
        }
    }
}

TEST(PixelOpsTest, MissingEmptyOrOtherDepthInputsDrawNothing)
{
    // Left without Create, so it has no pixels.
    Surface empty;
    Surface deep;
    ASSERT_TRUE(deep.Create(4, 4, 32));
    const Surface good = Uniform(4, 4, 10);
    for (Op op : kOps) {
        for (int bad = 0; bad < InputCount(op); ++bad) {
            for (const Surface* replacement : std::vector<const Surface*>{nullptr, &empty, &deep}) {
                SCOPED_TRACE(testing::Message() << Name(op) << " input " << bad);
                Surface dst = Uniform(4, 4, 200);
                const Surface* in[3] = {&good, &good, &good};
                in[bad] = replacement;
                // With three good inputs each operation would change the 200: BlendMasked, for
                // instance, gives 10 + 1900 / 256 = 17. Bytes that stay 200 therefore show that
                // the call drew nothing.
                Call(op, dst, in, 0, 0, 4, 4, 0, 0, 128);
                for (uint8_t v : Bytes(dst)) {
                    ASSERT_EQ(v, 200);
                }
            }
        }
        Surface none;
        const Surface* in[3] = {&good, &good, &good};
        // The check is that the call returns and doesn't give the destination any pixels.
        Call(op, none, in, 0, 0, 4, 4, 0, 0, 128); // a destination without pixels
        EXPECT_FALSE(none.HasPixels());
    }
}

// The same surface as destination and first input with a shifted rectangle: whatever the
// bytes, nothing outside the rectangle changes and nothing outside the surface is touched.
TEST(PixelOpsTest, OverlappingInPlaceUseStaysInsideTheRectangle)
{
    AtEveryVectorLevel([&] {
        std::mt19937 rng(7);
        // Just the operations that are used in place; none of them reads a third input, hence the
        // null entry below.
        for (Op op : {Op::BlendMasked, Op::AddBrightness, Op::BlendMaskedBrightness, Op::BlendMaskedLevel}) {
            for (int shift : {-5, -1, 1, 6}) {
                SCOPED_TRACE(testing::Message() << Name(op) << " shift " << shift);
                Surface dst = Random(rng, 20, 6);
                const Surface mask = Random(rng, 20, 6);
                // The old bytes are kept in place of a computed result: with overlapping
                // rectangles the bytes inside depend on the order of work, so only those outside
                // are compared.
                const std::vector<uint8_t> before = Bytes(dst);
                const Surface* const in[3] = {&dst, &mask, nullptr};
                // The source lies one row above or below the target. With shift 6 it starts at
                // column 12 of 20, so the 12 columns are also cut to 8.
                Call(op, dst, in, 6, 1, 12, 4, 6 + shift, 1 + (shift > 0 ? 1 : -1), 40);
                for (int32_t y = 0; y < 6; ++y) {
                    for (int32_t k = 0; k < dst.stride; ++k) {
                        // The rectangle covers columns 6 to 17, which are bytes 18 to 53, in rows
                        // 1 to 4.
                        if (y >= 1 && y < 5 && k >= 18 && k < 54) {
                            continue;
                        }
                        // Turns row y into its place in the bottom-up buffer, so the surface and
                        // the saved bytes share one index.
                        const size_t at = static_cast<size_t>((5 - y) * dst.stride + k);
                        ASSERT_EQ(dst.bits[at], before[at]) << "row " << y << " byte " << k;
                    }
                }
            }
        }
    });
}

} // namespace
