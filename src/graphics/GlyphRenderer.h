#pragma once
#include <cstdint>
#include <vector>

#include "platform/Glyphs.h"

class Surface;

// Draws one Shift-JIS character at a time in one colour straight into the pixels of a 24-bit
// surface, anti-aliased from 65 gray levels or as a one-bit shape. A message window holds one;
// its commands write the font, the format and the placement fields directly.
class GlyphRenderer {
public:
    GlyphRenderer();
    ~GlyphRenderer();

    // Font, transform, format, glyph and placement to their defaults; the colour stays.
    void SetDefaults();
    // Font, transform, colour, format and placement of other; not its glyph.
    void CopySettings(const GlyphRenderer& other);
    // Fetches the glyph of code in the font into glyph, glyphSize, metrics and pitch. On
    // failure the glyph is empty and the metrics are zero.
    bool LoadGlyph(platform::GlyphFont& glyphFont, uint32_t code);
    // Draws one character with its origin at (x, y) of target: x is the pen position, y the
    // line the glyph stands on. A space or a full-width space draws nothing and returns true;
    // false when the font cannot be made or has no glyph for the code (nothing drawn).
    // The font is made from the settings for every character, so changes show at once.
    bool DrawChar(Surface* target, int32_t x, int32_t y, uint32_t code);
    // Draw the loaded glyph; every write is clipped to the target, and only the rows that
    // glyphSize holds are read. Targets other than 24 bits are left alone.
    void DrawGray(Surface* target, int32_t x, int32_t y);
    void DrawMono(Surface* target, int32_t x, int32_t y);

    platform::LogFont font;
    platform::Mat2 transform;
    uint8_t colourR = 0;
    uint8_t colourG = 0;
    uint8_t colourB = 0;
    int32_t format;
    std::vector<uint8_t> glyph;
    int32_t glyphSize;
    platform::GlyphMetrics metrics{};
    int32_t pitch = 0;
    uint8_t bottomAlign;

private:
    // The glyph's box on the target and the rows the buffer holds; false when nothing shows.
    bool Place(const Surface* target, int64_t x, int64_t y, int64_t& left, int64_t& top, int64_t& rows) const;
};
