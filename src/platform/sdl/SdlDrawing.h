#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Glyphs.h"

// The pieces that dialogs and message boxes drawn inside the game window are made of, in the
// look of a classic desktop dialog: caption bar, grey face, raised buttons, the engine's own
// glyphs.

namespace sdl {

constexpr uint32_t kFaceColour = 0xD4D0C8;
constexpr uint32_t kLightColour = 0xFFFFFF;
constexpr uint32_t kShadowColour = 0x808080;
constexpr uint32_t kDarkColour = 0x404040;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kCaptionLeft = 0x0A246A;
constexpr uint32_t kCaptionRight = 0xA6CAF0;
constexpr uint32_t kSelectionColour = 0x0A246A;

constexpr int32_t kBorder = 3;
constexpr int32_t kCaptionHeight = 18;

// Bytes of the Shift-JIS character at text[i] (1 or 2) and its glyph code.
size_t CharAt(const std::string& text, size_t i, uint32_t& code);
size_t NextBoundary(const std::string& text, size_t i);
size_t PreviousBoundary(const std::string& text, size_t i);

struct Rect {
    int32_t x, y, w, h;
};

inline bool Inside(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// The picture being drawn: top-down rows of blue, green, red, as the window image keeps them.
class Canvas {
public:
    Canvas(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {}

    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
    // A point of a glyph, covered by level of 64.
    void Blend(int32_t x, int32_t y, uint32_t rgb, uint32_t level);
    // A raised (or sunken) edge: top and left in the first colour, bottom and right in the second.
    void Edge(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t topLeft, uint32_t bottomRight);
    void Dotted(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
    void Clip(int32_t x, int32_t y, int32_t w, int32_t h);
    void NoClip() { Clip(0, 0, width, height); }

    int32_t width, height;
    std::vector<uint8_t> pixels;

private:
    int32_t clipX0 = 0, clipY0 = 0, clipX1 = width, clipY1 = height;
};

// The glyphs of one font, kept while the font lives.
class Font {
public:
    bool Make(const char* face, int32_t em, int32_t weight);

    struct Glyph {
        platform::GlyphMetrics metrics{};
        std::vector<uint8_t> bits;
        int32_t advance = 0;
    };

    const Glyph& Get(uint32_t code);
    int32_t Width(const std::string& text);
    // Draws one character with its pen at x on the baseline y; returns its advance.
    int32_t Draw(Canvas& canvas, uint32_t code, int32_t x, int32_t y, uint32_t rgb);
    int32_t DrawText(Canvas& canvas, const std::string& text, int32_t x, int32_t y, uint32_t rgb);

    int32_t em = 12;
    int32_t ascent = 11;

private:
    platform::GlyphFontPtr font;
    std::map<uint32_t, Glyph> glyphs;
};

// The fonts of a dialog or box, and the dialog units its layout is measured in: a quarter of
// the average width of the Latin letters across, an eighth of the font's height down.
struct DialogFonts {
    // The face at the given points on a screen of 96 dots per inch; false when there is no font.
    bool Make(const char* face, int32_t points);
    int32_t UnitsX(int32_t du) const { return (du * baseX + 2) / 4; }
    int32_t UnitsY(int32_t du) const { return (du * baseY + 4) / 8; }

    Font text;
    Font title;
    int32_t baseX = 6;
    int32_t baseY = 12;
};

// The outer rectangle of a frame whose client area is clientW x clientH, centred on a picture
// of width x height.
Rect CentredFrame(int32_t width, int32_t height, int32_t clientW, int32_t clientH);

// The frame of a dialog or box: raised edge, grey face and the caption bar with its title.
void DrawFrame(Canvas& canvas, Font& titleFont, const Rect& frame, const std::string& title);

// A push button. The default one has a black frame; a pressed one is sunken; the focused one
// has a dotted rectangle inside.
void DrawButton(Canvas& canvas, Font& font, Rect r, const std::string& text, bool isDefault, bool down, bool focused);

} // namespace sdl
