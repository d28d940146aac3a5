/*
 * Draws dialog frames, buttons and Shift-JIS text into a picture in memory. All painting ends in
 * Canvas::Fill or Canvas::Blend, which drop what lies outside the clip rectangle; DrawFrame and
 * DrawButton narrow that rectangle for their text and then open it to the full picture again. Text
 * is split by CharAt, and Font::Get renders each glyph on first use and caches it. A Font needs a
 * successful Make before it measures or draws, because Get dereferences the font handle.
 */
#include "platform/sdl/SdlDrawing.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

namespace sdl {

size_t CharAt(const std::string& text, size_t i, uint32_t& code)
{
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // A lead byte at the end of the text, or without a valid trail byte, counts as one single-byte
    // character, so a scan moves on and stays inside the text. The pair 0x82 0xA0 gives code
    // 0x82A0.
    if (i + 1 < text.size() && platform::IsSjisLead(c) && platform::IsSjisTrail(static_cast<uint8_t>(text[i + 1]))) {
        code = c * 256u + static_cast<uint8_t>(text[i + 1]);
        return 2;
    }
    code = c;
    return 1;
}

size_t NextBoundary(const std::string& text, size_t i)
{
    if (i >= text.size())
        return text.size();
    uint32_t code;
    return i + CharAt(text, i, code);
}

// A trail byte can look like a lead or a plain letter, so stepping back byte by byte would
// misjudge; this walks from the start instead. With two double-byte characters, i = 4 and i = 3
// both give 2, and i = 0 gives 0.
size_t PreviousBoundary(const std::string& text, size_t i)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t next = NextBoundary(text, at);
        if (next >= i)
            break;
        at = next;
    }
    return std::min(at, i);
}

void Canvas::Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb)
{
    // Clip keeps these limits within the picture, which keeps the pixel index in range. A zero or
    // negative size leaves the loops empty.
    const int32_t x0 = std::max(x, clipX0), y0 = std::max(y, clipY0);
    const int32_t x1 = std::min(x + w, clipX1), y1 = std::min(y + h, clipY1);
    for (int32_t yy = y0; yy < y1; ++yy) {
        for (int32_t xx = x0; xx < x1; ++xx) {
            uint8_t* p = &pixels[(static_cast<size_t>(yy) * width + xx) * 3];
            p[0] = rgb & 0xFF;
            p[1] = (rgb >> 8) & 0xFF;
            p[2] = (rgb >> 16) & 0xFF;
        }
    }
}

void Canvas::Blend(int32_t x, int32_t y, uint32_t rgb, uint32_t level)
{
    if (x < clipX0 || y < clipY0 || x >= clipX1 || y >= clipY1 || level == 0)
        return;
    uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    const uint32_t fg[3] = {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF};
    // Level must not exceed 64, or the unsigned 64 - level wraps. A byte of 200 under a black
    // glyph at level 16 becomes 200 * 48 / 64 = 150.
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<uint8_t>((p[k] * (64 - level) + fg[k] * level) / 64);
}

// The order decides the corners: the later fills give the top right and bottom left to the second
// colour.
void Canvas::Edge(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t topLeft, uint32_t bottomRight)
{
    Fill(x, y, w, 1, topLeft);
    Fill(x, y, 1, h, topLeft);
    Fill(x, y + h - 1, w, 1, bottomRight);
    Fill(x + w - 1, y, 1, h, bottomRight);
}

void Canvas::Dotted(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb)
{
    for (int32_t i = 0; i < w; i += 2) {
        Fill(x + i, y, 1, 1, rgb);
        Fill(x + i, y + h - 1, 1, 1, rgb);
    }
    for (int32_t i = 0; i < h; i += 2) {
        Fill(x, y + i, 1, 1, rgb);
        Fill(x + w - 1, y + i, 1, 1, rgb);
    }
}

// Replaces the earlier clip rather than narrowing it, and cuts the new one to the picture.
void Canvas::Clip(int32_t x, int32_t y, int32_t w, int32_t h)
{
    clipX0 = std::max(0, x);
    clipY0 = std::max(0, y);
    clipX1 = std::min(width, x + w);
    clipY1 = std::min(height, y + h);
}

bool Font::Make(const char* face, int32_t size, int32_t weight)
{
    platform::LogFont f{};
    // By the LOGFONT convention a negative height means the em height, not the cell height.
    f.lfHeight = -size;
    f.lfWeight = weight;
    f.lfCharSet = 128;
    f.lfQuality = 2;
    std::strncpy(f.lfFaceName, face ? face : "", sizeof f.lfFaceName);
    font = platform::CreateGlyphFont(f);
    // Cached glyphs belong to the previous font and must not outlive it.
    glyphs.clear();
    em = size;
    // The gothic faces stand about seven eighths of their em above the baseline.
    ascent = (size * 88 + 50) / 100;
    return font != nullptr;
}

// The reference holds until the next Make, since adding to a map does not move its entries.
const Font::Glyph& Font::Get(uint32_t code)
{
    auto it = glyphs.find(code);
    if (it != glyphs.end())
        return it->second;
    Glyph g;
    // The first call, without a buffer, only asks for the size and fills the metrics; the second
    // fetches the bits. Size 0 is a glyph without ink, which still has its advance.
    uint32_t size = platform::GetGlyphOutline(*font, code, platform::kGgoGray8Bitmap, g.metrics, 0, nullptr,
                                              platform::kIdentityMat2);
    if (size != platform::kGdiError && size != 0) {
        g.bits.resize(size);
        size = platform::GetGlyphOutline(*font, code, platform::kGgoGray8Bitmap, g.metrics, size, g.bits.data(),
                                         platform::kIdentityMat2);
    }
    if (size == platform::kGdiError) {
        // Nothing to show, but the text keeps its shape.
        g = Glyph();
        g.advance = code > 0xFF ? em : em / 2;
    } else {
        g.advance = g.metrics.gmCellIncX;
    }
    return glyphs.emplace(code, std::move(g)).first->second;
}

int32_t Font::Width(const std::string& text)
{
    int32_t w = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t code;
        i += CharAt(text, i, code);
        w += Get(code).advance;
    }
    return w;
}

int32_t Font::Draw(Canvas& canvas, uint32_t code, int32_t x, int32_t y, uint32_t rgb)
{
    const Glyph& g = Get(code);
    const int32_t w = static_cast<int32_t>(g.metrics.gmBlackBoxX);
    const int32_t h = static_cast<int32_t>(g.metrics.gmBlackBoxY);
    // Glyph rows are padded to four bytes: a width of 9 has a pitch of 12.
    const int32_t pitch = (w + 3) & ~3;
    if (!g.bits.empty() && static_cast<size_t>(pitch) * h <= g.bits.size()) {
        const int32_t left = x + g.metrics.gmptGlyphOrigin.x;
        // The glyph's origin is measured upwards from the baseline while y grows downwards, hence
        // the minus.
        const int32_t top = y - g.metrics.gmptGlyphOrigin.y;
        for (int32_t row = 0; row < h; ++row)
            for (int32_t col = 0; col < w; ++col)
                canvas.Blend(left + col, top + row, rgb, std::min<uint32_t>(64, g.bits[row * pitch + col]));
    }
    return g.advance;
}

// Returns the pen position after the last character, so a caller can carry on from there.
int32_t Font::DrawText(Canvas& canvas, const std::string& text, int32_t x, int32_t y, uint32_t rgb)
{
    for (size_t i = 0; i < text.size();) {
        uint32_t code;
        i += CharAt(text, i, code);
        x += Draw(canvas, code, x, y, rgb);
    }
    return x;
}

bool DialogFonts::Make(const char* face, int32_t points)
{
    // Points become pixels, rounded and held to 8 to 72: 9 points give (864 + 36) / 72 = 12.
    const int32_t em = std::clamp((points * 96 + 36) / 72, 8, 72);
    if (!text.Make(face, em, 400) || !title.Make(face, em, 700))
        return false;
    int32_t letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += text.Width(std::string(1, c)) + text.Width(std::string(1, static_cast<char>(c - 'A' + 'a')));
    // The average over 52 letters, rounded by adding half of 52; at least 1, so that UnitsX does
    // not collapse to zero.
    baseX = std::max(1, (letters + 26) / 52);
    baseY = em;
    return true;
}

// A 200 x 100 client makes a 206 x 124 frame, placed at 217, 178 on a 640 x 480 picture. A frame
// larger than the picture gets a negative corner, and drawing clips it.
Rect CentredFrame(int32_t width, int32_t height, int32_t clientW, int32_t clientH)
{
    const int32_t w = clientW + 2 * kBorder, h = clientH + 2 * kBorder + kCaptionHeight;
    return {(width - w) / 2, (height - h) / 2, w, h};
}

void DrawFrame(Canvas& canvas, Font& titleFont, const Rect& frame, const std::string& title)
{
    canvas.NoClip();
    canvas.Fill(frame.x, frame.y, frame.w, frame.h, kFaceColour);
    canvas.Edge(frame.x, frame.y, frame.w, frame.h, kFaceColour, kDarkColour);
    canvas.Edge(frame.x + 1, frame.y + 1, frame.w - 2, frame.h - 2, kLightColour, kShadowColour);
    const int32_t x = frame.x + kBorder, y = frame.y + kBorder;
    const int32_t w = frame.w - 2 * kBorder, h = kCaptionHeight - 1;
    for (int32_t i = 0; i < w; ++i) {
        uint32_t rgb = 0;
        // Each colour channel is blended on its own, in signed arithmetic so it may fall as well
        // as rise. The last column reaches the right colour exactly; the max avoids dividing by
        // zero when w is 1.
        for (int shift = 0; shift <= 16; shift += 8) {
            const int32_t a = (kCaptionLeft >> shift) & 0xFF, b = (kCaptionRight >> shift) & 0xFF;
            rgb |= static_cast<uint32_t>(a + (b - a) * i / std::max(1, w - 1)) << shift;
        }
        canvas.Fill(x + i, y, 1, h, rgb);
    }
    canvas.Clip(x, y, w - 2, h);
    // Centres the em box in the bar, then goes down by the ascent to the baseline: with h 17, em
    // 12 and ascent 11 that is 2 + 11 = 13 below y.
    titleFont.DrawText(canvas, title, x + 3, y + (h - titleFont.em) / 2 + titleFont.ascent, kWhite);
    canvas.NoClip();
}

void DrawButton(Canvas& canvas, Font& font, Rect r, const std::string& text, bool isDefault, bool down, bool focused)
{
    canvas.NoClip();
    canvas.Fill(r.x, r.y, r.w, r.h, kFaceColour);
    if (isDefault) {
        canvas.Edge(r.x, r.y, r.w, r.h, kBlack, kBlack);
        // From here on r is the button inside its black frame, so edges, text and focus dots all
        // move in by one pixel.
        r = {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    }
    if (down) {
        canvas.Edge(r.x, r.y, r.w, r.h, kShadowColour, kShadowColour);
    } else {
        canvas.Edge(r.x, r.y, r.w, r.h, kLightColour, kDarkColour);
        canvas.Edge(r.x + 1, r.y + 1, r.w - 2, r.h - 2, kFaceColour, kShadowColour);
    }
    const int32_t shift = down ? 1 : 0;
    canvas.Clip(r.x + 2, r.y + 2, r.w - 4, r.h - 4);
    const int32_t textW = font.Width(text);
    // Text wider than the button starts left of it and is cut evenly on both sides by the clip. A
    // pressed button's text moves one pixel right and down.
    font.DrawText(canvas, text, r.x + (r.w - textW) / 2 + shift, r.y + (r.h - font.em) / 2 + font.ascent + shift,
                  kBlack);
    canvas.NoClip();
    if (focused)
        canvas.Dotted(r.x + 3, r.y + 3, r.w - 6, r.h - 6, kBlack);
}

} // namespace sdl
