#pragma once
#include <cstdint>
#include <memory>

namespace platform {

// The settings of a font as the engine keeps them, field for field a Windows logical font.
//
// Height: a positive lfHeight is the cell height (ascent plus descent) in pixels, a negative
// one the character (em) height, 0 a cell of 16 pixels. The gothic and mincho faces the games
// name have a cell as high as their em, so for them both signs give an em of |lfHeight| pixels
// in the stand-in face, whatever the stand-in's own ascent and descent; any other face takes
// the cell from the served face's Windows ascent and descent. An em above 2048 pixels makes
// no font.
struct LogFont {
    int32_t lfHeight;
    int32_t lfWidth;       // not used: glyphs keep the face's own proportions
    int32_t lfEscapement;  // not used
    int32_t lfOrientation; // not used
    int32_t lfWeight;      // 0 means 400; 600 and above is bold, made from the regular face if need be
    uint8_t lfItalic;      // non-zero: italic, slanted from the upright face if need be
    uint8_t lfUnderline;   // kept with the font; glyph outlines carry no underline
    uint8_t lfStrikeOut;   // kept with the font; glyph outlines carry no strike-out line
    uint8_t lfCharSet;     // codes are always read as Shift-JIS (code page 932)
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[32]; // Shift-JIS; ends at its first 0 byte or after 32 bytes
};
static_assert(sizeof(LogFont) == 60, "a logical font is 60 bytes");

// A 2 x 2 transformation of the glyph outline in 16.16 fixed point, y upward:
// x' = eM11 x + eM21 y, y' = eM12 x + eM22 y.
struct Mat2 {
    int32_t eM11;
    int32_t eM12;
    int32_t eM21;
    int32_t eM22;
};
constexpr Mat2 kIdentityMat2 = {0x10000, 0, 0, 0x10000};

struct GlyphPoint {
    int32_t x;
    int32_t y;
};

// What a glyph request reports besides the bitmap.
struct GlyphMetrics {
    uint32_t gmBlackBoxX;       // width of the bitmap (the black box) in pixels
    uint32_t gmBlackBoxY;       // its height; a glyph without pixels has a 0 x 0 box
    GlyphPoint gmptGlyphOrigin; // top-left corner of the box from the character origin, y upward
    int16_t gmCellIncX;         // advance of the pen, in whole pixels
    int16_t gmCellIncY;
};

// Glyph bitmap formats. Gray: one byte per pixel holding 0 (blank) to 64 (covered), rows top
// first, each padded with zero bytes to a multiple of 4 bytes. Bitmap: one bit per pixel, the
// most significant bit of each byte first, set where the pixel is covered, rows top first,
// each padded with zero bits to a multiple of 32 bits.
constexpr uint32_t kGgoBitmap = 1;
constexpr uint32_t kGgoGray8Bitmap = 6;
// The failure result of GetGlyphOutline.
constexpr uint32_t kGdiError = 0xFFFFFFFF;

// A font made from a LogFont; opaque to the engine. Making one is cheap: the face files are
// found and opened once per face name, file and size, and kept for later fonts.
class GlyphFont;
struct GlyphFontDeleter {
    void operator()(GlyphFont* font) const;
};
using GlyphFontPtr = std::unique_ptr<GlyphFont, GlyphFontDeleter>;

// Makes a font from the settings. The face name picks the face: "ＭＳ ゴシック" and
// "ＭＳ Ｐゴシック" are served by IPA Gothic and IPA P Gothic, "ＭＳ 明朝" and "ＭＳ Ｐ明朝" by
// IPA Mincho and IPA P Mincho, and without those by the closest face that fontconfig says
// covers Japanese (any face when there is none); any other name goes to fontconfig, which
// falls back to a Japanese face when it has no face of that name. Null when no face can be
// found or the size is out of range.
GlyphFontPtr CreateGlyphFont(const LogFont& font);

// Whether some face can show Japanese text: without one, every Japanese glyph is blank.
bool JapaneseFaceAvailable();

// The glyph of one Shift-JIS character in the font. code holds a double-byte character as
// lead x 256 + trail when bits 8-15 are a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC); any
// other code stands for the single byte in its low 8 bits (so a byte that was sign-extended
// still means itself). A character the font's face lacks is taken from another Japanese face
// that has it.
//
// Fills metrics and returns the size of the bitmap in bytes (0 for a glyph without pixels).
// With a buffer of at least that size the bitmap is also written to it; a smaller non-zero
// bufferSize with a buffer fails. kGdiError when the format is neither of the two above, the
// code is not a character of code page 932, no face has its glyph, or the transformed glyph
// is larger than 4096 pixels either way; metrics are then all zero. Asking for the same glyph
// twice in a row (size, then bitmap) renders it once.
//
// Main thread only, as are CreateGlyphFont and the deletion of a font.
uint32_t GetGlyphOutline(GlyphFont& font, uint32_t code, uint32_t format, GlyphMetrics& metrics,
    uint32_t bufferSize, uint8_t* buffer, const Mat2& transform);

} // namespace platform
