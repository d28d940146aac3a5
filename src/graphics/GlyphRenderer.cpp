/*
 * Rasterises a character through the platform's glyph outline call and puts it onto a 24-bit
 * surface. DrawChar makes a font from the settings, LoadGlyph fills the buffer, metrics and pitch,
 * and DrawGray or DrawMono writes the pixels after asking Place where the glyph falls and how many
 * rows may be read. Buffer, metrics, pitch and format belong together, so format must not change
 * between loading and drawing.
 */
#include "graphics/GlyphRenderer.h"

#include <algorithm>
#include <cstring>

#include "graphics/Surface.h"

namespace {

constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kFullWidthSpace = 0x8140;

} // namespace

GlyphRenderer::GlyphRenderer() { SetDefaults(); }

GlyphRenderer::~GlyphRenderer()
{
    glyph.clear();
    glyph.shrink_to_fit();
    SetDefaults();
}

void GlyphRenderer::SetDefaults()
{
    std::memset(&font, 0, sizeof font);
    font.lfHeight = 24;
    font.lfCharSet = 128;  // Shift-JIS
    font.lfQuality = 2;    // proof quality
    std::memcpy(font.lfFaceName, "ＭＳ ゴシック", sizeof "ＭＳ ゴシック");
    transform = platform::kIdentityMat2;
    format = static_cast<int32_t>(platform::kGgoGray8Bitmap);
    glyph.clear();
    glyphSize = 0;
    bottomAlign = 0;
}

// The loaded glyph, its metrics and pitch stay as they were, so LoadGlyph must run again before
// drawing with the copied format.
void GlyphRenderer::CopySettings(const GlyphRenderer& other)
{
    font = other.font;
    transform = other.transform;
    colourR = other.colourR;
    colourG = other.colourG;
    colourB = other.colourB;
    format = other.format;
    bottomAlign = other.bottomAlign;
}

bool GlyphRenderer::LoadGlyph(platform::GlyphFont& glyphFont, uint32_t code)
{
    const uint32_t fmt = static_cast<uint32_t>(format);
    // Without a buffer the call only reports the size needed; the second call fills the buffer. A
    // size of 0 counts as success, and Place later finds no rows to draw.
    uint32_t size = platform::GetGlyphOutline(glyphFont, code, fmt, metrics, 0, nullptr, transform);
    if (size != platform::kGdiError) {
        glyph.resize(size);
        glyphSize = static_cast<int32_t>(size);
        if (size != 0)
            size = platform::GetGlyphOutline(glyphFont, code, fmt, metrics, size, glyph.data(), transform);
    }
    if (size == platform::kGdiError) {
        // Nothing stale for the caller to composite.
        glyph.clear();
        glyphSize = 0;
        metrics = {};
        pitch = 0;
        return false;
    }
    const int32_t w = static_cast<int32_t>(metrics.gmBlackBoxX);
    // Rows are padded to 4 bytes: a width of 21 gives 24 at one byte a pixel, and (52 / 8) & ~3 =
    // 4 at one bit a pixel.
    pitch = fmt == platform::kGgoGray8Bitmap ? (w + 3) & ~3 : ((w + 31) / 8) & ~3;
    return true;
}

bool GlyphRenderer::DrawChar(Surface* target, int32_t x, int32_t y, uint32_t code)
{
    if (code == kFullWidthSpace || code == kSpace)
        return true;
    platform::GlyphFontPtr glyphFont = platform::CreateGlyphFont(font);
    if (glyphFont == nullptr) {
        glyph.clear();
        glyphSize = 0;
        metrics = {};
        pitch = 0;
        return false;
    }
    if (!LoadGlyph(*glyphFont, code))
        return false;
    if (format == static_cast<int32_t>(platform::kGgoGray8Bitmap))
        DrawGray(target, x, y);
    else
        DrawMono(target, x, y);
    return true;
}

// Works in 64 bits so that adding the glyph's offsets to extreme coordinates cannot overflow.
bool GlyphRenderer::Place(const Surface* target, int64_t x, int64_t y, int64_t& left, int64_t& top,
    int64_t& rows) const
{
    if (target == nullptr || !target->HasPixels() || target->GetBitCount() != 24 || pitch <= 0)
        return false;
    const int64_t h = metrics.gmBlackBoxY;
    left = x + metrics.gmptGlyphOrigin.x;
    // With y = 100, a box 20 rows high and an origin of 18, the top is 80 when bottom-aligned and
    // 82 otherwise.
    top = bottomAlign ? y - h : y - metrics.gmptGlyphOrigin.y;
    rows = std::min<int64_t>(h, std::min<int64_t>(glyphSize, static_cast<int64_t>(glyph.size())) / pitch);
    return rows > 0 && metrics.gmBlackBoxX > 0;
}

void GlyphRenderer::DrawGray(Surface* target, int32_t x, int32_t y)
{
    int64_t left, top, rows;
    if (!Place(target, x, y, left, top, rows))
        return;
    const int64_t width = target->GetWidth();
    const int64_t height = target->GetHeight();
    const int64_t w = std::min<int64_t>(metrics.gmBlackBoxX, pitch);
    // Keeps only what lies on the target: left = -5 starts at column 5, and left = 630 on a width
    // of 640 stops before column 10. A glyph wholly outside leaves the loops empty.
    const int64_t c0 = std::max<int64_t>(0, -left);
    const int64_t c1 = std::min<int64_t>(w, width - left);
    const int64_t r0 = std::max<int64_t>(0, -top);
    const int64_t r1 = std::min<int64_t>(rows, height - top);
    const int32_t colour[3] = {colourB, colourG, colourR};
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* src = glyph.data() + r * pitch;
        uint8_t* dst = target->Row(static_cast<int32_t>(top + r));
        for (int64_t c = c0; c < c1; ++c) {
            const int32_t v = src[c];
            if (v == 0)
                continue;
            // Levels 1 to 64 become weights 129 to 255 out of 256, so even the faintest pixel
            // takes about half the colour. Level 64 of colour 255 over 0 gives 255 * 255 / 256 =
            // 254.
            const int32_t alpha = 2 * v + 127;
            uint8_t* p = dst + (left + c) * 3;
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>(p[i] + (colour[i] - p[i]) * alpha / 256);
        }
    }
}

void GlyphRenderer::DrawMono(Surface* target, int32_t x, int32_t y)
{
    int64_t left, top, rows;
    if (!Place(target, x, y, left, top, rows))
        return;
    const int64_t width = target->GetWidth();
    const int64_t height = target->GetHeight();
    const int64_t w = std::min<int64_t>(metrics.gmBlackBoxX, static_cast<int64_t>(pitch) * 8);
    const int64_t c0 = std::max<int64_t>(0, -left);
    const int64_t c1 = std::min<int64_t>(w, width - left);
    const int64_t r0 = std::max<int64_t>(0, -top);
    const int64_t r1 = std::min<int64_t>(rows, height - top);
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* src = glyph.data() + r * pitch;
        uint8_t* dst = target->Row(static_cast<int32_t>(top + r));
        for (int64_t c = c0; c < c1; ++c) {
            // The leftmost pixel is the highest bit: column 10 is tested in byte 1 with 0x80 >> 2
            // = 0x20.
            if ((src[c >> 3] & (0x80 >> (c & 7))) == 0)
                continue;
            uint8_t* p = dst + (left + c) * 3;
            p[0] = colourB;
            p[1] = colourG;
            p[2] = colourR;
        }
    }
}
