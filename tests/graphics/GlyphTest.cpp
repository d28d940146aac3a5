/*
 * Tests glyph bitmaps from the platform functions, then the GlyphRenderer that puts them on a
 * Surface. Fetch asks for a glyph's size and then its bits. As shapes depend on the installed
 * fonts, the checks on them use bounds, padding and comparisons between glyphs. For the renderer,
 * HandGlyph writes a known bitmap into its fields so that DrawGray and DrawMono give exact pixels;
 * later tests go through DrawChar, which obtains the glyph itself and leaves metrics, pitch and
 * bits in the same fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "graphics/GlyphRenderer.h"
#include "graphics/Surface.h"
#include "platform/Glyphs.h"

namespace {

using platform::GlyphMetrics;
using platform::kGdiError;
using platform::kGgoBitmap;
using platform::kGgoGray8Bitmap;
using platform::kIdentityMat2;

// Codes are Shift-JIS, with the lead byte of a double-byte character in the upper half. The
// fontconfig query further down needs the Unicode values of the same characters instead.
constexpr uint32_t kKan = 0x8ABF;      // 漢
constexpr uint32_t kHiraganaA = 0x82A0; // あ
constexpr uint32_t kHalfA = 0xB1;       // ｱ

// The sign of height matters as in a Windows LOGFONT: positive asks for a cell height, negative
// for an em height. Fields not set here stay 0.
platform::LogFont Font(const char* face, int32_t height, int32_t weight = 0, uint8_t italic = 0)
{
    platform::LogFont f{};
    f.lfHeight = height;
    f.lfWeight = weight;
    f.lfItalic = italic;
    f.lfCharSet = 128;
    // Copies at most one byte less than the array holds; the struct was zeroed, so even a name
    // that is cut off ends in a zero.
    std::strncpy(f.lfFaceName, face, sizeof f.lfFaceName - 1);
    return f;
}

// One glyph as the platform gives it.
struct Glyph {
    // Starts as an error, so a Fetch that returns early reads as a failed glyph.
    uint32_t result = kGdiError;
    GlyphMetrics m{};
    std::vector<uint8_t> bits;
    uint32_t pitch = 0;

    // Signed, so that At can compare these with a column or row that may be negative.
    int32_t W() const { return static_cast<int32_t>(m.gmBlackBoxX); }
    int32_t H() const { return static_cast<int32_t>(m.gmBlackBoxY); }
    // The pixel at (x, y) in character coordinates (y upward), 0 outside the box; gray level
    // or 1 for a set bit.
    int32_t At(uint32_t format, int32_t x, int32_t y) const
    {
        // The origin gives the box's top-left corner relative to the character, with y upward, so
        // rows count down from it: with an origin y of 20, y = 20 is row 0 and y = 19 is row 1.
        const int32_t c = x - m.gmptGlyphOrigin.x;
        const int32_t r = m.gmptGlyphOrigin.y - y;
        if (c < 0 || r < 0 || c >= W() || r >= H())
            return 0;
        if (format == kGgoGray8Bitmap)
            return bits[r * pitch + c];
        // Eight pixels share a byte, leftmost in the highest bit: column 10 is bit 5 of byte 1.
        return (bits[r * pitch + c / 8] >> (7 - c % 8)) & 1;
    }
};

// Makes a new font for each call and asks twice: without a buffer for the size and metrics, then
// with one for the bits. On failure the returned Glyph keeps kGdiError.
Glyph Fetch(const platform::LogFont& settings, uint32_t code, uint32_t format)
{
    Glyph g;
    platform::GlyphFontPtr font = platform::CreateGlyphFont(settings);
    if (font == nullptr)
        return g;
    const uint32_t size = platform::GetGlyphOutline(*font, code, format, g.m, 0, nullptr, kIdentityMat2);
    if (size == kGdiError)
        return g;
    // The filler 0xCD exposes bytes that are never written: it is above the highest gray level 64,
    // and not zero where padding must be.
    g.bits.assign(size, 0xCD);
    GlyphMetrics again{};
    g.result = platform::GetGlyphOutline(*font, code, format, again, size, g.bits.data(), kIdentityMat2);
    EXPECT_EQ(std::memcmp(&again, &g.m, sizeof again), 0) << "the size and the bitmap requests disagree";
    // Rows are padded to four bytes. A box 21 pixels wide takes 24 bytes in gray and 4 in one-bit
    // format; at 33 pixels the one-bit row grows to 8.
    g.pitch = format == kGgoGray8Bitmap ? (g.m.gmBlackBoxX + 3) / 4 * 4 : (g.m.gmBlackBoxX + 31) / 32 * 4;
    return g;
}

// A full-width character fills the whole em and a half-width one half of it: 24 and 12 at the
// height used here.
struct CharCase {
    const char* name;
    uint32_t code;
    bool fullWidth;
};
const CharCase kChars[] = {
    {"A", 0x41, false},
    {"kan", kKan, true},
    {"hiragana a", kHiraganaA, true},
    {"half-width ka-ta-ka-na a", kHalfA, false},
};

TEST(GlyphFontTest, GlyphsOfEachWidthHavePlausibleBoxesAndCleanPadding)
{
    const platform::LogFont gothic = Font("ＭＳ ゴシック", 24);
    for (const CharCase& ch : kChars) {
        for (uint32_t format : {kGgoGray8Bitmap, kGgoBitmap}) {
            SCOPED_TRACE(std::string(ch.name) + (format == kGgoBitmap ? " mono" : " gray"));
            const Glyph g = Fetch(gothic, ch.code, format);
            ASSERT_NE(g.result, kGdiError);
            // The byte count covers whole padded rows, which is what makes the indexing by pitch
            // below valid.
            ASSERT_EQ(g.result, g.pitch * g.m.gmBlackBoxY);
            EXPECT_EQ(g.pitch % 4, 0u);
            // A cell of 24 holds a full-width glyph; a half-width one fits in 12 (a pixel of slack).
            const int32_t maxW = ch.fullWidth ? 24 : 13;
            EXPECT_GE(g.W(), ch.fullWidth ? 16 : 6);
            EXPECT_LE(g.W(), maxW);
            EXPECT_GE(g.H(), 14);
            EXPECT_LE(g.H(), 24);
            // The box sits above the baseline, reaching at most a few pixels below it.
            EXPECT_GT(g.m.gmptGlyphOrigin.y, 12);
            EXPECT_LE(g.m.gmptGlyphOrigin.y, 24);
            // Origin minus height is the lower edge of the box, so this allows at most 6 pixels
            // below the baseline.
            EXPECT_GE(g.m.gmptGlyphOrigin.y - g.H(), -6);
            EXPECT_GE(g.m.gmptGlyphOrigin.x, -1);
            EXPECT_LE(g.m.gmptGlyphOrigin.x + g.W(), maxW + 1);
            EXPECT_EQ(g.m.gmCellIncX, ch.fullWidth ? 24 : 12);

            int32_t maxLevel = 0;
            for (int32_t r = 0; r < g.H(); ++r) {
                for (uint32_t i = 0; i < g.pitch; ++i) {
                    const uint8_t b = g.bits[r * g.pitch + i];
                    if (format == kGgoGray8Bitmap) {
                        // Gray bitmaps have 65 levels, from 0 for blank to 64 for fully covered.
                        EXPECT_LE(b, 64) << "row " << r << " column " << i;
                        if (i >= g.m.gmBlackBoxX) {
                            EXPECT_EQ(b, 0) << "padding of row " << r;
                        }
                        maxLevel = std::max<int32_t>(maxLevel, b);
                    } else {
                        // Bits from the box width on are padding.
                        for (uint32_t bit = 0; bit < 8; ++bit) {
                            // Padding starts inside a byte unless the width is a multiple of 8, so
                            // each bit is judged by its own column.
                            if (i * 8 + bit >= g.m.gmBlackBoxX) {
                                EXPECT_EQ((b >> (7 - bit)) & 1, 0) << "padding bit " << i * 8 + bit << " of row " << r;
                            } else {
                                maxLevel = std::max<int32_t>(maxLevel, (b >> (7 - bit)) & 1);
                            }
                        }
                    }
                }
            }
            // Padding and range checks would also pass on a blank bitmap; this one needs at least
            // one fully covered or set pixel.
            EXPECT_EQ(maxLevel, format == kGgoGray8Bitmap ? 64 : 1) << "no covered pixel";
        }
    }
}

// The two formats may have different boxes, so the pixels are compared in character coordinates
// through At, which answers 0 outside a box.
TEST(GlyphFontTest, OneBitGlyphAgreesWithGrayGlyph)
{
    const platform::LogFont gothic = Font("ＭＳ ゴシック", 24);
    for (const CharCase& ch : kChars) {
        SCOPED_TRACE(ch.name);
        const Glyph gray = Fetch(gothic, ch.code, kGgoGray8Bitmap);
        const Glyph mono = Fetch(gothic, ch.code, kGgoBitmap);
        ASSERT_NE(gray.result, kGdiError);
        ASSERT_NE(mono.result, kGdiError);
        int32_t set = 0;
        // The range is wider than the box limits checked in the test before, so no ink of either
        // glyph is left out.
        for (int32_t y = -10; y <= 30; ++y) {
            for (int32_t x = -5; x <= 30; ++x) {
                const int32_t level = gray.At(kGgoGray8Bitmap, x, y);
                const int32_t bit = mono.At(kGgoBitmap, x, y);
                set += bit;
                // Only the two ends are fixed: full coverage must set the bit and no coverage must
                // leave it clear. A partly covered pixel may go either way.
                if (level == 64) {
                    EXPECT_EQ(bit, 1) << "fully covered pixel (" << x << ", " << y << ") is clear";
                }
                if (bit == 1) {
                    EXPECT_GT(level, 0) << "set pixel (" << x << ", " << y << ") is blank in gray";
                }
            }
        }
        EXPECT_GT(set, 10);
    }
}

TEST(GlyphFontTest, SameGlyphTwiceIsIdentical)
{
    const platform::LogFont gothic = Font("ＭＳ ゴシック", 24);
    for (uint32_t format : {kGgoGray8Bitmap, kGgoBitmap}) {
        const Glyph a = Fetch(gothic, kKan, format);
        // Another glyph between the two, through the same font, must not leave anything behind.
        platform::GlyphFontPtr font = platform::CreateGlyphFont(gothic);
        ASSERT_NE(font, nullptr);
        GlyphMetrics m{};
        // A size request for another character is enough here; the next call has to return to the
        // first character on the same font object.
        ASSERT_NE(platform::GetGlyphOutline(*font, 0x41, format, m, 0, nullptr, kIdentityMat2), kGdiError);
        // This buffer starts as zeros while Fetch starts with 0xCD, so equal contents also show
        // that every byte is written.
        std::vector<uint8_t> bits(a.bits.size());
        ASSERT_EQ(platform::GetGlyphOutline(*font, kKan, format, m, static_cast<uint32_t>(bits.size()), bits.data(),
                      kIdentityMat2),
            a.result);
        EXPECT_EQ(std::memcmp(&m, &a.m, sizeof m), 0);
        EXPECT_EQ(bits, a.bits);
        const Glyph b = Fetch(gothic, kKan, format);
        EXPECT_EQ(b.bits, a.bits);
    }
}

// In the fixed face 'i' and 'W' both advance by half the em and a kanji by all of it; in the
// proportional face the advance follows the letter.
TEST(GlyphFontTest, FixedFaceHasEvenAdvancesProportionalFaceDoesNot)
{
    const Glyph fixedI = Fetch(Font("ＭＳ ゴシック", 24), 'i', kGgoGray8Bitmap);
    const Glyph fixedW = Fetch(Font("ＭＳ ゴシック", 24), 'W', kGgoGray8Bitmap);
    const Glyph fixedKan = Fetch(Font("ＭＳ ゴシック", 24), kKan, kGgoGray8Bitmap);
    EXPECT_EQ(fixedI.m.gmCellIncX, 12);
    EXPECT_EQ(fixedW.m.gmCellIncX, 12);
    EXPECT_EQ(fixedKan.m.gmCellIncX, 24);

    const Glyph propI = Fetch(Font("ＭＳ Ｐゴシック", 24), 'i', kGgoGray8Bitmap);
    const Glyph propW = Fetch(Font("ＭＳ Ｐゴシック", 24), 'W', kGgoGray8Bitmap);
    ASSERT_NE(propI.result, kGdiError);
    ASSERT_NE(propW.result, kGdiError);
    EXPECT_LT(propI.m.gmCellIncX, 10);
    EXPECT_GT(propW.m.gmCellIncX, 14);
}

TEST(GlyphFontTest, UnknownFaceStillRendersJapanese)
{
    for (const char* face : {"存在しない書体", "NoSuchFace", ""}) {
        SCOPED_TRACE(face);
        for (uint32_t code : {kKan, kHalfA}) {
            const Glyph g = Fetch(Font(face, 24), code, kGgoGray8Bitmap);
            ASSERT_NE(g.result, kGdiError);
            EXPECT_GT(g.W(), 4);
            EXPECT_GT(g.H(), 10);
            int32_t ink = 0;
            for (uint8_t b : g.bits)
                ink += b;
            // The levels must add up to more than 20 fully covered pixels of 64 each, which a few
            // stray dots would not reach.
            EXPECT_GT(ink, 64 * 20);
        }
    }
}

// Sums the gray levels of a glyph, 64 for a fully covered pixel. Padding counts nothing as it is
// zero; the sum has no such meaning for one-bit glyphs.
int32_t Ink(const Glyph& g)
{
    int32_t sum = 0;
    for (uint8_t b : g.bits)
        sum += b;
    return sum;
}

// The family of an installed scalable face without Japanese characters; empty when there is none.
std::string LatinFamily()
{
    std::string family;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Only these two properties are filled in for the listed fonts, and they are the ones read
    // below.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
    // A null configuration means fontconfig's current one.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    // The search ends at the first match, because family is then no longer empty; a null list
    // counts as no fonts.
    for (int i = 0; fonts != nullptr && i < fonts->nfont && family.empty(); ++i) {
        // Both pointers will refer to data inside the font's pattern. They are not freed here, and
        // the name is copied into family before the font set is destroyed.
        FcCharSet* chars = nullptr;
        FcChar8* name = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && FcCharSetHasChar(chars, 'A') &&
            !FcCharSetHasChar(chars, 0x6F22) && !FcCharSetHasChar(chars, 0xFF71) && !FcCharSetHasChar(chars, 0x3042))
            family = reinterpret_cast<const char*>(name);
    }
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return family;
}

TEST(GlyphFontTest, FaceWithoutJapaneseTakesItsMissingCharactersFromAJapaneseFace)
{
    const std::string family = LatinFamily();
    // Whether such a face exists depends on the machine, so its absence skips the test and does
    // not fail it.
    if (family.empty())
        GTEST_SKIP() << "no face without Japanese characters is installed";
    SCOPED_TRACE(family);
    const platform::LogFont latin = Font(family.c_str(), 24);
    // The letter A exists in the chosen face. The other three characters do not, so their ink has
    // to come from another face.
    for (const CharCase& ch : kChars) {
        SCOPED_TRACE(ch.name);
        const Glyph g = Fetch(latin, ch.code, kGgoGray8Bitmap);
        ASSERT_NE(g.result, kGdiError);
        EXPECT_GT(g.W(), 4);
        EXPECT_GT(g.H(), 10);
        EXPECT_GT(Ink(g), 64 * 20);
    }
}

TEST(GlyphFontTest, FaceNameFillingAllBytesIsReadWithinThem)
{
    platform::LogFont f = Font("", 24);
    // Fills the whole array, terminator included. A reader that looks for a zero byte must stop at
    // the array's size; the made-up name then still has to produce a glyph.
    std::memset(f.lfFaceName, 'Q', sizeof f.lfFaceName); // no terminator
    const Glyph g = Fetch(f, kKan, kGgoBitmap);
    EXPECT_NE(g.result, kGdiError);
}

TEST(GlyphFontTest, CodesWithoutGlyphFailWithZeroMetrics)
{
    const struct {
        const char* name;
        uint32_t code;
        uint32_t format;
    } rows[] = {
        {"unassigned double-byte 0x8540", 0x8540, kGgoGray8Bitmap},
        {"unassigned single byte 0x80", 0x80, kGgoBitmap},
        {"unassigned single byte 0xFD", 0xFD, kGgoGray8Bitmap},
        {"lead byte alone as a single byte", 0x88, kGgoGray8Bitmap},
        {"another format", kKan, 2},
    };
    platform::GlyphFontPtr font = platform::CreateGlyphFont(Font("ＭＳ ゴシック", 24));
    ASSERT_NE(font, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GlyphMetrics m;
        // The metrics start with a pattern, so they can be zero afterwards only if the failing
        // call cleared them.
        std::memset(&m, 0x55, sizeof m);
        EXPECT_EQ(platform::GetGlyphOutline(*font, row.code, row.format, m, 0, nullptr, kIdentityMat2), kGdiError);
        const GlyphMetrics zero{};
        EXPECT_EQ(std::memcmp(&m, &zero, sizeof m), 0);
    }
}

TEST(GlyphFontTest, BufferSmallerThanTheGlyphFails)
{
    platform::GlyphFontPtr font = platform::CreateGlyphFont(Font("ＭＳ ゴシック", 24));
    ASSERT_NE(font, nullptr);
    GlyphMetrics m{};
    const uint32_t size = platform::GetGlyphOutline(*font, kKan, kGgoGray8Bitmap, m, 0, nullptr, kIdentityMat2);
    ASSERT_NE(size, kGdiError);
    // One byte less than needed has to fail, and the filler shows that the buffer was not partly
    // written before the failure.
    std::vector<uint8_t> bits(size, 0xAA);
    EXPECT_EQ(platform::GetGlyphOutline(*font, kKan, kGgoGray8Bitmap, m, size - 1, bits.data(), kIdentityMat2),
        kGdiError);
    EXPECT_EQ(bits, std::vector<uint8_t>(size, 0xAA));
}

TEST(GlyphFontTest, SignExtendedSingleByteIsTheByte)
{
    const platform::LogFont gothic = Font("ＭＳ ゴシック", 24);
    const Glyph plain = Fetch(gothic, kHalfA, kGgoGray8Bitmap);
    // Such a value arises when a byte above 0x7F passes through a signed char: 0xB1 becomes
    // 0xFFFFFFB1.
    const Glyph extended = Fetch(gothic, 0xFFFFFF00u | kHalfA, kGgoGray8Bitmap);
    ASSERT_NE(plain.result, kGdiError);
    EXPECT_EQ(extended.bits, plain.bits);
    EXPECT_EQ(std::memcmp(&extended.m, &plain.m, sizeof plain.m), 0);
}

TEST(GlyphFontTest, HeightSetsTheEmOfTheGothicFaces)
{
    // Both signs give the em for these faces, whose cell is their em.
    const Glyph cell = Fetch(Font("ＭＳ ゴシック", 24), kKan, kGgoGray8Bitmap);
    const Glyph em = Fetch(Font("ＭＳ ゴシック", -24), kKan, kGgoGray8Bitmap);
    EXPECT_EQ(em.bits, cell.bits);
    const Glyph twice = Fetch(Font("ＭＳ ゴシック", 48), kKan, kGgoGray8Bitmap);
    EXPECT_EQ(twice.m.gmCellIncX, 48);
    // The advance doubles exactly, but box edges are rounded to whole pixels, so a few pixels of
    // difference are allowed.
    EXPECT_GE(twice.H(), 2 * cell.H() - 3);
    EXPECT_LE(twice.H(), 2 * cell.H() + 3);
    EXPECT_GE(twice.W(), 2 * cell.W() - 3);
    EXPECT_LE(twice.W(), 2 * cell.W() + 3);
}

TEST(GlyphFontTest, HugeHeightsMakeNoFont)
{
    // Heights far beyond use must give a null font, not a huge bitmap. INT32_MIN is in the list
    // because its positive counterpart does not fit in 32 bits.
    for (int32_t height : {5000, -5000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(height);
        EXPECT_EQ(platform::CreateGlyphFont(Font("ＭＳ ゴシック", height)), nullptr);
    }
}

TEST(GlyphFontTest, BoldIsHeavierAndWider)
{
    const Glyph regular = Fetch(Font("ＭＳ ゴシック", 24, 400), kKan, kGgoGray8Bitmap);
    const Glyph bold = Fetch(Font("ＭＳ ゴシック", 24, 700), kKan, kGgoGray8Bitmap);
    ASSERT_NE(bold.result, kGdiError);
    EXPECT_GT(bold.W(), regular.W());
    // Integer form of at least a tenth more ink, so a difference of a few edge pixels does not
    // count as bold.
    EXPECT_GT(Ink(bold), Ink(regular) * 11 / 10);
    EXPECT_EQ(bold.m.gmptGlyphOrigin.x, regular.m.gmptGlyphOrigin.x) << "bold grows to the right";
    // 0 and 400 are both normal.
    EXPECT_EQ(Fetch(Font("ＭＳ ゴシック", 24, 0), kKan, kGgoGray8Bitmap).bits, regular.bits);
}

// The ink-weighted mean column of a glyph row (0 at the top of the box), in character coordinates.
double RowCentre(const Glyph& g, int32_t r)
{
    double sum = 0, weighted = 0;
    for (int32_t c = 0; c < g.W(); ++c) {
        const int32_t v = g.bits[r * g.pitch + c];
        sum += v;
        // The 0.5 puts the weight at the middle of the pixel: equal levels in columns 3 and 4 with
        // origin 0 give (3.5 + 4.5) / 2 = 4.0.
        weighted += v * (c + g.m.gmptGlyphOrigin.x + 0.5);
    }
    // A row without ink has no centre; -1000 lies far from any real column and avoids a division
    // by zero.
    return sum > 0 ? weighted / sum : -1000;
}

TEST(GlyphFontTest, ItalicLeansRight)
{
    // A plain vertical bar.
    const Glyph upright = Fetch(Font("ＭＳ ゴシック", 24), '|', kGgoGray8Bitmap);
    const Glyph italic = Fetch(Font("ＭＳ ゴシック", 24, 0, 1), '|', kGgoGray8Bitmap);
    ASSERT_NE(upright.result, kGdiError);
    ASSERT_NE(italic.result, kGdiError);
    // The rows compared below are the second and the second to last, so a tall bar is needed: at
    // 17 rows they are 14 apart.
    ASSERT_GT(upright.H(), 16);
    // The outermost rows are left out, as a bar's ends may be only partly covered.
    EXPECT_NEAR(RowCentre(upright, 1), RowCentre(upright, upright.H() - 2), 0.5);
    EXPECT_GT(RowCentre(italic, 1) - RowCentre(italic, italic.H() - 2), 2.5);
    EXPECT_GT(italic.W(), upright.W() + 2);
}

// --- the renderer ---

Surface White(int32_t w, int32_t h)
{
    Surface s;
    EXPECT_TRUE(s.Create(w, h, 24));
    s.FillRect(0, 0, w, h, 255, 255, 255);
    return s;
}

// Collects the pixels row by row without the padding between rows, so two surfaces compare equal
// when their pictures do.
std::vector<uint8_t> Pixels(const Surface& s)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < s.GetHeight(); ++y) {
        const uint8_t* row = s.Row(y);
        out.insert(out.end(), row, row + s.GetWidth() * 3);
    }
    return out;
}

// A glyph made by hand: w x h levels (gray) or bits (mono), rows given top first.
void HandGlyph(GlyphRenderer& r, int32_t format, uint32_t w, uint32_t h, int32_t ox, int32_t oy,
    const std::vector<uint8_t>& bytes, int32_t pitch)
{
    // Fills in what DrawChar would otherwise obtain from a font, so the drawing functions can be
    // called on their own.
    r.format = format;
    r.metrics = {w, h, {ox, oy}, 0, 0};
    r.pitch = pitch;
    r.glyph = bytes;
    // The size is that of the buffer, not of the box; the test with a short buffer makes the two
    // disagree.
    r.glyphSize = static_cast<int32_t>(bytes.size());
}

TEST(GlyphRendererTest, DefaultsAreTheGothicFaceAt24Gray)
{
    GlyphRenderer r;
    EXPECT_EQ(r.font.lfHeight, 24);
    EXPECT_EQ(r.font.lfWidth, 0);
    EXPECT_EQ(r.font.lfWeight, 0);
    // The OR of several fields is 0 only when each of them is 0.
    EXPECT_EQ(r.font.lfItalic | r.font.lfUnderline | r.font.lfStrikeOut, 0);
    EXPECT_EQ(r.font.lfCharSet, 128);
    EXPECT_EQ(r.font.lfQuality, 2);
    EXPECT_EQ(r.font.lfOutPrecision | r.font.lfClipPrecision | r.font.lfPitchAndFamily, 0);
    // The expected name is given as bytes, so the comparison does not depend on the encoding of
    // this source; the closing zero is compared too.
    const uint8_t face[] = {0x82, 0x6C, 0x82, 0x72, 0x20, 0x83, 0x53, 0x83, 0x56, 0x83, 0x62, 0x83, 0x4E, 0x00};
    EXPECT_EQ(std::memcmp(r.font.lfFaceName, face, sizeof face), 0);
    // 0x10000 is 1.0 in 16.16 fixed point, so together with the zeros below this is the identity
    // transform.
    EXPECT_EQ(r.transform.eM11, 0x10000);
    EXPECT_EQ(r.transform.eM22, 0x10000);
    EXPECT_EQ(r.transform.eM12 | r.transform.eM21, 0);
    EXPECT_EQ(r.format, 6);
    EXPECT_EQ(r.glyphSize, 0);
    EXPECT_TRUE(r.glyph.empty());
    EXPECT_EQ(r.bottomAlign, 0);
}

TEST(GlyphRendererTest, SetDefaultsKeepsColourAndCopySettingsLeavesTheGlyph)
{
    GlyphRenderer a;
    a.colourR = 10;
    a.colourG = 20;
    a.colourB = 30;
    a.format = 1;
    a.bottomAlign = 1;
    a.font.lfHeight = 32;
    a.font.lfWeight = 700;
    a.transform.eM12 = 5;
    GlyphRenderer b;
    // b holds a glyph before the copy, which lets the checks see that glyph data survives while
    // the settings change.
    HandGlyph(b, 6, 1, 1, 0, 1, {64, 0, 0, 0}, 4);
    b.CopySettings(a);
    EXPECT_EQ(std::memcmp(&b.font, &a.font, sizeof a.font), 0);
    EXPECT_EQ(b.transform.eM12, 5);
    EXPECT_EQ(b.colourR + b.colourG + b.colourB, 60);
    EXPECT_EQ(b.format, 1);
    EXPECT_EQ(b.bottomAlign, 1);
    EXPECT_EQ(b.glyphSize, 4) << "the glyph is not copied";
    EXPECT_EQ(b.glyph.size(), 4u);

    // SetDefaults puts font, format, alignment and transform back but leaves the colour, so a
    // colour chosen earlier outlasts a reset.
    a.SetDefaults();
    EXPECT_EQ(a.font.lfHeight, 24);
    EXPECT_EQ(a.format, 6);
    EXPECT_EQ(a.bottomAlign, 0);
    EXPECT_EQ(a.transform.eM12, 0);
    EXPECT_EQ(a.colourR, 10);
    EXPECT_EQ(a.colourG, 20);
    EXPECT_EQ(a.colourB, 30);
}

TEST(GlyphRendererTest, GrayLevelsBlendWithTruncation)
{
    struct Row {
        const char* name;
        uint8_t bg[3];     // r, g, b
        uint8_t colour[3]; // r, g, b
        uint8_t level;
        uint8_t expected[3]; // r, g, b
    };
    // A level v above 0 blends with alpha 2 * v + 127 out of 256, so level 1 already has 129: 255
    // - trunc(255 * 129 / 256) = 255 - 128 = 127. Level 64 has 255, never 256, so black on white
    // ends at 1 and not at 0.
    const Row rows[] = {
        {"level 1 black on white", {255, 255, 255}, {0, 0, 0}, 1, {127, 127, 127}},
        {"level 64 black on white", {255, 255, 255}, {0, 0, 0}, 64, {1, 1, 1}},
        {"level 64 white on black", {0, 0, 0}, {255, 255, 255}, 64, {254, 254, 254}},
        {"level 0 leaves the pixel", {12, 34, 56}, {255, 255, 255}, 0, {12, 34, 56}},
        // alpha 191: 100 - trunc(70 * 191 / 256), 200 - trunc(200 * 191 / 256), 10 + trunc(240 * 191 / 256)
        {"level 32 mixed, negative steps truncate toward zero", {100, 200, 10}, {30, 0, 250}, 32, {48, 51, 189}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Surface s;
        ASSERT_TRUE(s.Create(3, 3, 24));
        s.FillRect(0, 0, 3, 3, row.bg[0], row.bg[1], row.bg[2]);
        GlyphRenderer r;
        r.colourR = row.colour[0];
        r.colourG = row.colour[1];
        r.colourB = row.colour[2];
        HandGlyph(r, 6, 1, 1, 0, 1, {row.level, 0, 0, 0}, 4);
        r.DrawGray(&s, 1, 2); // the glyph's top row is 2 - 1
        const uint8_t* p = s.Pixel(1, 1);
        // Pixels are stored blue, green, red, while the table lists red first, so the indexes run
        // backwards.
        EXPECT_EQ(p[2], row.expected[0]);
        EXPECT_EQ(p[1], row.expected[1]);
        EXPECT_EQ(p[0], row.expected[2]);
        // Nothing else changed.
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                if (x == 1 && y == 1)
                    continue;
                const uint8_t* q = s.Pixel(x, y);
                EXPECT_TRUE(q[2] == row.bg[0] && q[1] == row.bg[1] && q[0] == row.bg[2]) << x << ", " << y;
            }
        }
    }
}

TEST(GlyphRendererTest, PlacementFollowsOriginOrBottom)
{
    // A 2 x 3 box whose top-left is 1 right of and 5 above the character origin.
    const struct {
        const char* name;
        int32_t format;
        uint8_t bottomAlign;
        std::vector<uint8_t> bytes;
        int32_t pitch;
        int32_t top;
    } rows[] = {
        {"gray on the baseline", 6, 0, {64, 64, 0, 0, 64, 64, 0, 0, 64, 64, 0, 0}, 4, 10 - 5},
        {"gray bottom-aligned", 6, 1, {64, 64, 0, 0, 64, 64, 0, 0, 64, 64, 0, 0}, 4, 10 - 3},
        {"mono on the baseline", 1, 0, {0xC0, 0, 0, 0, 0xC0, 0, 0, 0, 0xC0, 0, 0, 0}, 4, 10 - 5},
        {"mono bottom-aligned", 1, 1, {0xC0, 0, 0, 0, 0xC0, 0, 0, 0, 0xC0, 0, 0, 0}, 4, 10 - 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Surface s = White(12, 12);
        GlyphRenderer r;
        r.bottomAlign = row.bottomAlign;
        // Drawn at x 4, the box starts at column 4 + 1 = 5 in both alignments; only the top row
        // depends on bottomAlign.
        HandGlyph(r, row.format, 2, 3, 1, 5, row.bytes, row.pitch);
        if (row.format == 6)
            r.DrawGray(&s, 4, 10);
        else
            r.DrawMono(&s, 4, 10);
        for (int32_t y = 0; y < 12; ++y) {
            for (int32_t x = 0; x < 12; ++x) {
                const bool inBox = x >= 5 && x < 7 && y >= row.top && y < row.top + 3;
                // Gray at level 64 leaves 1 of the white beneath, while one-bit drawing stores the
                // colour itself, 0.
                EXPECT_EQ(s.Pixel(x, y)[0], inBox ? (row.format == 6 ? 1 : 0) : 255) << x << ", " << y;
            }
        }
    }
}

TEST(GlyphRendererTest, MonoBitsAreMostSignificantFirstAndSetTheColour)
{
    Surface s;
    ASSERT_TRUE(s.Create(12, 1, 24));
    s.FillRect(0, 0, 12, 1, 9, 9, 9);
    GlyphRenderer r;
    r.colourR = 200;
    r.colourG = 100;
    r.colourB = 50;
    // Ten pixels: 1010 0000 11 (the rest padding, set on purpose to prove it is not drawn).
    HandGlyph(r, 1, 10, 1, 0, 1, {0xA0, 0xFF, 0xFF, 0xFF}, 4);
    r.DrawMono(&s, 0, 1);
    // 0xA0 sets columns 0 and 2. Of the second byte only the two highest bits belong to the box,
    // giving columns 8 and 9; 10 and 11 must stay as they were.
    const bool set[12] = {true, false, true, false, false, false, false, false, true, true, false, false};
    for (int32_t x = 0; x < 12; ++x) {
        const uint8_t* p = s.Pixel(x, 0);
        if (set[x])
            EXPECT_TRUE(p[0] == 50 && p[1] == 100 && p[2] == 200) << x;
        else
            EXPECT_TRUE(p[0] == 9 && p[1] == 9 && p[2] == 9) << x;
    }
}

// The rows drawn are limited by the bytes present: 8 bytes at a pitch of 4 are 2 rows, although
// the metrics claim 5. Reading on would leave the buffer.
TEST(GlyphRendererTest, BufferShorterThanTheBoxDrawsOnlyItsRows)
{
    for (int32_t format : {6, 1}) {
        SCOPED_TRACE(format);
        Surface s = White(4, 6);
        GlyphRenderer r;
        // The box claims 5 rows; the buffer holds 2.
        HandGlyph(r, format, 1, 5, 0, 5, format == 6 ? std::vector<uint8_t>{64, 0, 0, 0, 64, 0, 0, 0}
                                                     : std::vector<uint8_t>{0x80, 0, 0, 0, 0x80, 0, 0, 0},
            4);
        if (format == 6)
            r.DrawGray(&s, 0, 5);
        else
            r.DrawMono(&s, 0, 5);
        for (int32_t y = 0; y < 6; ++y)
            EXPECT_EQ(s.Pixel(0, y)[0], y < 2 ? (format == 6 ? 1 : 0) : 255) << y;
    }
}

TEST(GlyphRendererTest, HandGlyphIsClippedAtEveryEdge)
{
    // A fully covered 4 x 4 box on a 6 x 5 surface, placed across each edge.
    const struct {
        const char* name;
        int32_t x, y; // top-left of the box
    } rows[] = {
        {"top-left corner", -2, -2},
        {"right edge", 4, 1},
        {"bottom-right corner", 4, 3},
        {"left edge", -3, 0},
        {"bottom edge", 1, 4},
        {"far outside", 100, -100},
        {"far left", -1000000, 2},
    };
    for (int32_t format : {6, 1}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (format == 1 ? " mono" : " gray"));
            Surface s = White(6, 5);
            GlyphRenderer r;
            // The origin y equals the height, 4, so passing row.y + 4 as the baseline puts the top
            // of the box at row.y.
            HandGlyph(r, format, 4, 4, 0, 4,
                format == 6 ? std::vector<uint8_t>(16, 64) : std::vector<uint8_t>{0xF0, 0, 0, 0, 0xF0, 0, 0, 0,
                                                                 0xF0, 0, 0, 0, 0xF0, 0, 0, 0},
                4);
            if (format == 6)
                r.DrawGray(&s, row.x, row.y + 4);
            else
                r.DrawMono(&s, row.x, row.y + 4);
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 6; ++x) {
                    // The expected area is the whole box; the loops visit just the surface, so
                    // this comparison does the clipping.
                    const bool in = x >= row.x && x < row.x + 4 && y >= row.y && y < row.y + 4;
                    EXPECT_EQ(s.Pixel(x, y)[1], in ? (format == 6 ? 1 : 0) : 255) << x << ", " << y;
                }
            }
        }
    }
}

// Recomputes each pixel from the glyph that DrawChar left in the renderer, which checks placement,
// pitch and blending together on a real character.
TEST(GlyphRendererTest, DrawCharGrayPutsTheGlyphOnTheBaseline)
{
    Surface s = White(64, 48);
    GlyphRenderer r;
    ASSERT_TRUE(r.DrawChar(&s, 10, 30, kHiraganaA));
    const int32_t w = static_cast<int32_t>(r.metrics.gmBlackBoxX);
    const int32_t h = static_cast<int32_t>(r.metrics.gmBlackBoxY);
    ASSERT_GT(w, 10);
    ASSERT_GT(h, 10);
    // Rounds the width up to a multiple of 4, for example 21 to 24.
    EXPECT_EQ(r.pitch, (w + 3) & ~3);
    EXPECT_EQ(r.glyphSize, r.pitch * h);
    const int32_t left = 10 + r.metrics.gmptGlyphOrigin.x;
    const int32_t top = 30 - r.metrics.gmptGlyphOrigin.y;
    int32_t darkest = 255;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t* p = s.Pixel(x, y);
            uint8_t expected = 255;
            if (x >= left && x < left + w && y >= top && y < top + h) {
                const int32_t v = r.glyph[(y - top) * r.pitch + (x - left)];
                // Level 0 has to be left out of the formula: with alpha 127 it would darken a
                // blank pixel to 255 - 126 = 129.
                if (v != 0)
                    expected = static_cast<uint8_t>(255 - 255 * (2 * v + 127) / 256);
            }
            ASSERT_TRUE(p[0] == expected && p[1] == expected && p[2] == expected) << x << ", " << y;
            darkest = std::min<int32_t>(darkest, p[0]);
        }
    }
    // Some pixel must be fully covered; without this a blank glyph would pass the loop.
    EXPECT_EQ(darkest, 1);
}

TEST(GlyphRendererTest, DrawCharMonoSetsHardPixelsInTheColour)
{
    Surface s = White(64, 48);
    GlyphRenderer r;
    r.format = 1;
    r.colourR = 0;
    r.colourG = 128;
    r.colourB = 0;
    ASSERT_TRUE(r.DrawChar(&s, 10, 30, kHiraganaA));
    // The same four-byte rounding counted in bits: a width of 21 gives 52 / 8 = 6, cut down to 4.
    EXPECT_EQ(r.pitch, ((static_cast<int32_t>(r.metrics.gmBlackBoxX) + 31) / 8) & ~3);
    int32_t set = 0;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t* p = s.Pixel(x, y);
            const bool colour = p[0] == 0 && p[1] == 128 && p[2] == 0;
            const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
            // One-bit drawing has no intermediate shades: a pixel is either the full colour or
            // untouched.
            ASSERT_TRUE(colour || white) << x << ", " << y;
            set += colour;
        }
    }
    EXPECT_GT(set, 30);
}

TEST(GlyphRendererTest, BottomAlignPutsTheBoxBottomOnTheLine)
{
    Surface s = White(64, 48);
    GlyphRenderer r;
    r.bottomAlign = 1;
    r.format = 1;
    ASSERT_TRUE(r.DrawChar(&s, 10, 40, 'g')); // a descender: the baseline placement would reach below 40
    // Confirms that the box reaches below the baseline; without that the two alignments could not
    // be told apart here.
    ASSERT_GT(static_cast<int32_t>(r.metrics.gmBlackBoxY), r.metrics.gmptGlyphOrigin.y);
    int32_t minY = 1000, maxY = -1;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            if (s.Pixel(x, y)[0] != 255) {
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // The line itself is not painted: a box ending at 40 has its last row at 39.
    EXPECT_EQ(maxY, 39);
    EXPECT_GE(minY, 40 - static_cast<int32_t>(r.metrics.gmBlackBoxY));
}

TEST(GlyphRendererTest, SpacesDrawNothingAndNeedNoFont)
{
    GlyphRenderer r;
    r.font.lfHeight = -100000; // no font can be made at this size
    Surface s = White(32, 32);
    const std::vector<uint8_t> before = Pixels(s);
    // With this height any attempt to make a font fails, as the hiragana call shows, so the two
    // spaces must succeed before a font is asked for.
    EXPECT_TRUE(r.DrawChar(&s, 4, 24, 0x20));
    EXPECT_TRUE(r.DrawChar(&s, 4, 24, 0x8140));
    EXPECT_FALSE(r.DrawChar(&s, 4, 24, kHiraganaA));
    EXPECT_EQ(Pixels(s), before);
    const GlyphMetrics zero{};
    EXPECT_EQ(std::memcmp(&r.metrics, &zero, sizeof zero), 0);
}

TEST(GlyphRendererTest, UnrenderableCodeFailsAndLeavesNothingStale)
{
    GlyphRenderer r;
    Surface s = White(32, 32);
    // Leaves a real glyph in the renderer, so the failing call that follows has something to
    // clear.
    ASSERT_TRUE(r.DrawChar(&s, 4, 24, kKan));
    Surface clean = White(32, 32);
    EXPECT_FALSE(r.DrawChar(&clean, 4, 24, 0x8540));
    EXPECT_EQ(Pixels(clean), Pixels(White(32, 32)));
    const GlyphMetrics zero{};
    EXPECT_EQ(std::memcmp(&r.metrics, &zero, sizeof zero), 0);
    EXPECT_EQ(r.glyphSize, 0);
    // Drawing the now empty glyph again touches nothing.
    r.DrawGray(&clean, 4, 24);
    EXPECT_EQ(Pixels(clean), Pixels(White(32, 32)));
}

TEST(GlyphRendererTest, UnknownFaceFallsBackToJapanese)
{
    GlyphRenderer r;
    std::memset(r.font.lfFaceName, 0, sizeof r.font.lfFaceName);
    std::strcpy(r.font.lfFaceName, "存在しない書体");
    Surface s = White(40, 40);
    ASSERT_TRUE(r.DrawChar(&s, 4, 30, kKan));
    // The shape depends on the installed fallback face, so the test just asks that something was
    // drawn.
    EXPECT_NE(Pixels(s), Pixels(White(40, 40)));
}

TEST(GlyphRendererTest, RealGlyphIsClippedAtSurfaceEdges)
{
    // The same character drawn into a small surface and, 40 pixels further in, into a large
    // one: the small surface must show exactly the large one's window over it.
    const struct {
        const char* name;
        int32_t x, y;
        bool visible;
    } rows[] = {
        {"left edge", -8, 20, true},
        {"right edge", 8, 20, true},
        {"top edge", 2, 8, true},
        {"bottom edge", 2, 26, true},
        {"top-left corner", -10, 6, true},
        {"bottom-right corner", 10, 30, true},
        {"far outside", -100, -100, false},
        {"far below", 2, 1000, false},
    };
    for (int32_t format : {6, 1}) {
        for (uint8_t bottom : {0, 1}) {
            for (const auto& row : rows) {
                SCOPED_TRACE(std::string(row.name) + (format == 1 ? " mono" : " gray") +
                    (bottom ? " bottom-aligned" : ""));
                GlyphRenderer r;
                r.format = format;
                r.bottomAlign = bottom;
                Surface small = White(16, 16);
                Surface large = White(100, 100);
                ASSERT_TRUE(r.DrawChar(&small, row.x, row.y, kKan));
                // Both coordinates move by 40, and (x + 40, y + 40) in the large surface matches
                // (x, y) in the small one. In the visible rows the glyph lies well inside the
                // large surface, so that copy is not clipped.
                ASSERT_TRUE(r.DrawChar(&large, row.x + 40, row.y + 40, kKan));
                bool drawn = false;
                for (int32_t y = 0; y < 16; ++y) {
                    for (int32_t x = 0; x < 16; ++x) {
                        const uint8_t* a = small.Pixel(x, y);
                        const uint8_t* b = large.Pixel(x + 40, y + 40);
                        ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << ", " << y;
                        // Two blank windows would also be equal; this records whether the row
                        // really put ink on the small surface.
                        drawn |= a[0] != 255;
                    }
                }
                EXPECT_EQ(drawn, row.visible);
            }
        }
    }
}

TEST(GlyphRendererTest, TargetsOtherThan24BitsAreLeftAlone)
{
    Surface s;
    // The bytes of a 16-bit surface are compared raw, padding included, since three-byte pixel
    // access does not apply to it.
    ASSERT_TRUE(s.Create(8, 8, 16));
    const std::vector<uint8_t> before(s.bits, s.bits + s.stride * 8);
    GlyphRenderer r;
    HandGlyph(r, 6, 4, 4, 0, 4, std::vector<uint8_t>(16, 64), 4);
    // At column 6 the 4-wide box also crosses the right edge, where three bytes per pixel would
    // run past the two-byte pixels.
    r.DrawGray(&s, 6, 4);
    r.format = 1;
    HandGlyph(r, 1, 4, 4, 0, 4, std::vector<uint8_t>(16, 0xF0), 4);
    r.DrawMono(&s, 6, 4);
    EXPECT_EQ(std::vector<uint8_t>(s.bits, s.bits + s.stride * 8), before);
    r.DrawGray(nullptr, 0, 0); // no target: nothing happens
}

} // namespace
