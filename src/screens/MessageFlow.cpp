/*
 * Types Shift-JIS text into message windows, one character per call, and repaints finished pages.
 * Step reads at pos and asks CheckFit about the pen position; it then either draws through
 * DrawGlyph and moves on, or returns a result for which the caller runs the matching handler
 * before stepping again. DrawGlyph puts the glyph into the mask and Composite paints the colour
 * surfaces through it, which lets BlitArea and BlitRect repaint without laying out text. Until
 * CreateSurfaces has run, Composite has no surfaces and draws nothing. The functions at the end
 * own the array of windows.
 */
#include "screens/MessageFlow.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <new>

#include "core/EngineState.h"
#include "core/Int32Range.h"
#include "graphics/Compositor.h"
#include "screens/Kinsoku.h"
#include "window/MainWindow.h"

MessageFlow* gMessageFlows = nullptr;

namespace {

constexpr int32_t kSpace = 0x20;
constexpr int32_t kFullWidthSpace = 0x8140;

// Number of windows the array really holds, whatever the engine state says.
int32_t gAllocatedFlows = 0;

// A masked composite of src onto dst. Every surface clips the rectangle itself; a position
// beyond 32 bits lies outside every surface, so nothing is drawn then.
void Composite(Surface* dst, const Surface* src, int64_t dx, int64_t dy, int64_t w, int64_t h, int64_t sx,
    int64_t sy, const Surface* mask)
{
    if (dst == nullptr || src == nullptr || mask == nullptr || w <= 0 || h <= 0)
        return;
    if (!FitsInt32(dx) || !FitsInt32(dy) || !FitsInt32(sx) || !FitsInt32(sy))
        return;
    // Sizes may be saturated, since a huge rectangle is clipped anyway; a clamped position would
    // shift the picture, so those are refused above.
    dst->BlendMasked(src, static_cast<int32_t>(dx), static_cast<int32_t>(dy), Saturate(w), Saturate(h),
        static_cast<int32_t>(sx), static_cast<int32_t>(sy), mask);
}

} // namespace

// halfWidth is set here because Reset leaves it alone.
MessageFlow::MessageFlow() : IntervalTimer(16), halfWidth(0)
{
    Reset();
}

MessageFlow::~MessageFlow()
{
    // The order matters: Reset merely nulls the surface pointers, so they must be freed first, and
    // it puts the default end handler back, so the window's own must run before it. That handler
    // finds the three surfaces already gone.
    DeleteSurfaces();
    (this->*endHandler)();
    Reset();
}

void MessageFlow::Reset()
{
    textColour = nullptr;
    shadowColour = nullptr;
    mask = nullptr;
    target = nullptr;
    window = nullptr;
    windowRect = Rect{0, 0, 0, 0};
    textArea = Rect{0, 0, 0, 0};
    penX = 0;
    penY = 0;
    // Step reports End for a negative pos, so a window without text types nothing.
    pos = -1;
    size = 0;
    lineSpacing = 0;
    charSpacing = 0;
    std::memset(text, 0, sizeof text);
    voiceChannel = -1;
    shadowDx = 1;
    shadowDy = 1;
    shadowOn = 1;
    bracketIndent = 1;
    bracketDepth = 0;
    charCount = 0;
    kinsoku = 1;
    toBacklog = 1;
    instant = 0;
    textRGB[0] = textRGB[1] = textRGB[2] = 255;
    shadowRGB[0] = shadowRGB[1] = shadowRGB[2] = 0;
    handlerMode = 0;
    beginHandler = &MessageFlow::OnBegin;
    stepHandler = &MessageFlow::Step;
    newLineHandler = &MessageFlow::NewLine;
    newPageHandler = &MessageFlow::NewPage;
    endHandler = &MessageFlow::OnRelease;
    keptPage.Clear();
}

void MessageFlow::DeleteSurfaces()
{
    for (Surface** s : {&textColour, &mask, &shadowColour}) {
        if (*s != nullptr) {
            (*s)->Release();
            delete *s;
            *s = nullptr;
        }
    }
}

bool MessageFlow::SetText(const char* newText)
{
    if (newText == nullptr)
        return false;
    // 1023 bytes and their zero fill the buffer exactly. A longer text gives n = 1024 and is
    // refused before any field changes.
    const size_t n = strnlen(newText, sizeof text);
    if (n + 1 > sizeof text)
        return false;
    std::memcpy(text, newText, n + 1);
    pos = 0;
    size = static_cast<int32_t>(n);
    charCount = 0;
    return true;
}

int32_t MessageFlow::CheckFit()
{
    // halfWidth must already describe the character. With an area from 0 to 100, height 20,
    // shadowDx 1, no spacing and the pen at 80, a full-width character ends at 101 and does not
    // fit, while a half-width one ends at 91 and does.
    const int64_t h = glyph.font.lfHeight;
    const int64_t s = shadowOn ? shadowDx : 0;
    const int64_t right = int64_t{penX} + charSpacing + s + (halfWidth ? h / 2 : h);
    if (right <= int64_t{textArea.x} + textArea.w)
        return 0;
    // This is the bottom of the next line, by the same sum as in NewLine. Height 20, spacing 4,
    // shadowDy 1 and the pen at 50 give 96; NewLine moves the pen to 75 and adds 21. If the two
    // differed, a result of 1 could still end in a cleared page.
    const int64_t bottom = int64_t{penY} + lineSpacing + 2 * h + (shadowOn ? 2 * int64_t{shadowDy} : 0);
    return bottom <= int64_t{textArea.y} + textArea.h ? 1 : 3;
}

void MessageFlow::DrawGlyph(int32_t code)
{
    const int64_t h = glyph.font.lfHeight;
    const int64_t s = shadowOn ? shadowDx : 0;
    // The pen marks the top of the line, but a glyph is placed from its baseline, and its origin
    // counts upwards from there. With penY 50, height 20 and an origin of 17, the black box starts
    // at 53.
    const int64_t baseline = int64_t{penY} + h;
    const int64_t maskX = int64_t{penX} - windowRect.x;
    const int64_t maskY = baseline - windowRect.y;

    // Black marks where colour passes through the mask; the visible colour comes from the
    // textColour and shadowColour surfaces.
    glyph.colourR = glyph.colourG = glyph.colourB = 0;
    // Beyond 32 bits the glyph lies outside the mask, and its metrics would be the last
    // glyph's: nothing to draw or composite then.
    bool loaded = false;
    if (FitsInt32(maskX) && FitsInt32(maskY))
        loaded = glyph.DrawChar(mask, static_cast<int32_t>(maskX), static_cast<int32_t>(maskY), static_cast<uint32_t>(code));

    if (loaded && code != kFullWidthSpace && code != kSpace) {
        const int64_t gx = int64_t{penX} + glyph.metrics.gmptGlyphOrigin.x;
        const int64_t gy = baseline - glyph.metrics.gmptGlyphOrigin.y;
        const int64_t bw = glyph.metrics.gmBlackBoxX;
        const int64_t bh = glyph.metrics.gmBlackBoxY;
        // The mask is read at the glyph's own place for both, so the shadow has its shape.
        if (shadowOn)
            Composite(target, shadowColour, gx + shadowDx, gy + shadowDy, bw, bh, gx - windowRect.x,
                gy - windowRect.y, mask);
        // Painted after the shadow, so the text covers it where they overlap.
        Composite(target, textColour, gx, gy, bw, bh, gx - windowRect.x, gy - windowRect.y, mask);
    }

    // The pen moves even for a space or a glyph that did not load, which leaves a gap and lets the
    // typing go on. Height 20, charSpacing 2 and a shadow of 1 advance it by 23, or by 13 at half
    // width.
    penX = Saturate(int64_t{penX} + (halfWidth ? h / 2 : h) + charSpacing + s);
}

bool MessageFlow::CannotWrap() const
{
    // A new line would start the character at the same place (or further right), so it
    // cannot fit any better there: it is drawn here instead of wrapping forever.
    const int64_t h = glyph.font.lfHeight;
    const int64_t s = shadowOn ? shadowDx : 0;
    // The same line start as NewLine computes. The two must agree, or a character too wide for the
    // area could be wrapped again and again. It is saturated below because penX is too.
    const int64_t lineStart = int64_t{textArea.x} + (bracketIndent && bracketDepth > 0 ? h + charSpacing + s : 0);
    return penX <= Saturate(lineStart);
}

void MessageFlow::AppendShown(const char* bytes, int32_t n)
{
    // Room for one character of at most two bytes and the closing zero, so n must be 1 or 2.
    char buffer[3] = {0, 0, 0};
    std::memcpy(buffer, bytes, static_cast<size_t>(n));
    shown = shown + buffer;
}

void MessageFlow::CountBracket(int32_t code, const int32_t* opening, size_t openingCount, const int32_t* closing,
    size_t closingCount)
{
    for (size_t i = 0; i < openingCount; ++i) {
        if (opening[i] == code) {
            if (bracketDepth < INT32_MAX)
                bracketDepth += 1;
            break;
        }
    }
    for (size_t i = 0; i < closingCount; ++i) {
        if (closing[i] == code) {
            // A closing bracket with none open leaves the depth at 0, so the next opening one
            // still counts as 1.
            bracketDepth -= 1;
            if (bracketDepth < 0)
                bracketDepth = 0;
            break;
        }
    }
}

int32_t MessageFlow::Step()
{
    if (pos < 0 || pos >= static_cast<int32_t>(sizeof text) || text[pos] == 0)
        return StepResult::End;

    const char* p = text + pos;
    // A lead byte that ends the text has no partner, so it falls through and is handled as a
    // single byte.
    if (int64_t{pos} < int64_t{size} - 1 && pos + 1 < static_cast<int32_t>(sizeof text) && IsSjisDoubleByte(p)) {
        halfWidth = 0;
        // The bytes 0x81 and 0x42 give 0x8142, the form used in the tables. The casts keep bytes
        // from 0x80 up from turning negative.
        const int32_t code = static_cast<uint8_t>(p[0]) * 256 + static_cast<uint8_t>(p[1]);
        const int32_t r = CheckFit();
        if (r != 0) {
            // A hanging character is drawn past the line end. Otherwise r is returned with pos
            // unchanged, so the next step reads the same character again after the handler has
            // moved the pen.
            const bool hangs = kinsoku && KinsokuTableHas(LineStartForbiddenFull, code);
            if (!hangs && !CannotWrap())
                return r;
        }
        // Counted once the character is sure to be drawn; earlier, a wrapped bracket would be
        // counted twice.
        CountBracket(code, OpeningBracketsFull, std::size(OpeningBracketsFull), ClosingBracketsFull,
            std::size(ClosingBracketsFull));
        DrawGlyph(code);
        AppendShown(p, 2);
        pos += 2;
        charCount += 1;
        return StepResult::Drawn;
    }

    const uint8_t b = static_cast<uint8_t>(p[0]);
    halfWidth = 1;
    // Control bytes take no room and skip the fit test. They do move pos, unlike a character that
    // did not fit, so the caller can treat both kinds of result alike: run the handler, then step.
    // They are kept in shown so that a copy of the page breaks its lines in the same places.
    if (b >= 1 && b <= 31) {
        if (b == 3)
            charCount = 0;
        AppendShown(p, 1);
        pos += 1;
        return b;
    }
    const int32_t r = CheckFit();
    if (r != 0) {
        // Single bytes are looked up in the high byte: a comma, 0x2C, is found as 0x2C00.
        const bool hangs = kinsoku && KinsokuTableHas(LineStartForbiddenHalf, b * 256);
        if (!hangs && !CannotWrap())
            return r;
    }
    CountBracket(b * 256, OpeningBracketsHalf, std::size(OpeningBracketsHalf), ClosingBracketsHalf,
        std::size(ClosingBracketsHalf));
    // Sign-extended, as the glyph source expects of single bytes from 0x80 up.
    DrawGlyph(static_cast<int8_t>(b));
    AppendShown(p, 1);
    pos += 1;
    charCount += 1;
    return StepResult::Drawn;
}

void MessageFlow::WhitenMask()
{
    if (mask != nullptr)
        mask->FillRect(0, 0, mask->GetWidth(), mask->GetHeight(), 255, 255, 255);
}

void MessageFlow::ClearPage()
{
    // text and pos are not touched, so typing goes on from the same byte on the empty page. Nor is
    // the target: what the screen shows has to be replaced by someone else.
    penX = textArea.x;
    penY = textArea.y;
    bracketDepth = 0;
    WhitenMask();
    shown.Clear();
    keptPage.Clear();
}

int32_t MessageFlow::NewLine()
{
    const int64_t h = glyph.font.lfHeight;
    const int64_t s = shadowOn ? shadowDx : 0;
    const int64_t sy = shadowOn ? shadowDy : 0;
    // The indent is one full-width cell, however deep the brackets are nested. With the area at
    // 10, height 20, charSpacing 2 and a shadow of 1, the line starts at 33.
    penX = Saturate(int64_t{textArea.x} + (bracketIndent && bracketDepth > 0 ? h + charSpacing + s : 0));
    penY = Saturate(int64_t{penY} + h + lineSpacing + sy);
    // ClearPage overwrites the pen just computed and closes the brackets, so a new page starts
    // without an indent.
    if (int64_t{penY} + h + sy > int64_t{textArea.y} + textArea.h) {
        ClearPage();
        return 1;
    }
    return 0;
}

int32_t MessageFlow::NewPage()
{
    ClearPage();
    return 0;
}

int32_t MessageFlow::NewLineKeepingPage()
{
    // Copied before the handler runs, because clearing the page empties both strings.
    const String page = keptPage.IsEmpty() ? shown : keptPage;
    // Without its mask the handler clears everything of the page but its glyphs.
    Surface* pageMask = mask;
    // WhitenMask does nothing while mask is null, so the glyphs survive the handler. The pointer
    // has to be put back straight after, or the surface would be lost.
    mask = nullptr;
    const int32_t r = (this->*newLineHandler)();
    mask = pageMask;
    // There was no page to keep, so the whitening that was held back is done now.
    if (r == 1 && page.IsEmpty())
        WhitenMask();
    else if (r == 1)
        keptPage = page;
    return r;
}

void MessageFlow::DropKeptPage()
{
    if (keptPage.IsEmpty())
        return;
    // Makes up for the whitening that NewLineKeepingPage held back. It has to happen before the
    // next glyph is drawn, or old and new pages would mix in the mask. With no page kept, the
    // early return protects the glyphs of the current one.
    keptPage.Clear();
    WhitenMask();
}

int32_t MessageFlow::OnBegin()
{
    return 0;
}

int32_t MessageFlow::OnRelease()
{
    return 0;
}

void MessageFlow::SetDefaultHandlers()
{
    // A nonzero handlerMode leaves the handlers as they are.
    if (handlerMode != 0)
        return;
    beginHandler = &MessageFlow::OnBegin;
    stepHandler = &MessageFlow::Step;
    newLineHandler = &MessageFlow::NewLine;
    newPageHandler = &MessageFlow::NewPage;
    endHandler = &MessageFlow::OnRelease;
}

void MessageFlow::CreateSurfaces()
{
    // windowRect and both colours must be set before this call, as sizes and fills are taken from
    // them here. The new mask is blank, so glyphs drawn earlier are gone.
    for (Surface** s : {&textColour, &shadowColour, &mask}) {
        if (*s == nullptr)
            *s = new Surface();
        (*s)->Create(windowRect.w, windowRect.h, 24);
    }
    textColour->FillRect(0, 0, textColour->GetWidth(), textColour->GetHeight(), textRGB[0], textRGB[1], textRGB[2]);
    shadowColour->FillRect(0, 0, shadowColour->GetWidth(), shadowColour->GetHeight(), shadowRGB[0], shadowRGB[1],
        shadowRGB[2]);
    mask->FillRect(0, 0, mask->GetWidth(), mask->GetHeight(), 255, 255, 255);
}

void MessageFlow::BlitArea(int32_t clipW, int32_t clipH)
{
    const int64_t x = windowRect.x;
    const int64_t y = windowRect.y;
    if (shadowOn) {
        int64_t w = windowRect.w;
        int64_t h = windowRect.h;
        // The shadow is cut at the clip edge: clipW 640, x 600, w 50 and shadowDx 2 leave 38
        // columns. If nothing is left, Composite skips the zero or negative size.
        if (x + shadowDx + w > clipW)
            w = int64_t{clipW} - shadowDx - x;
        if (y + shadowDy + h > clipH)
            h = int64_t{clipH} - shadowDy - y;
        Composite(target, shadowColour, x + shadowDx, y + shadowDy, w, h, 0, 0, mask);
    }
    Composite(target, textColour, x, y, windowRect.w, windowRect.h, 0, 0, mask);
}

void MessageFlow::BlitRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Turns target coordinates into mask coordinates. The shadow offset is added to the
    // destination alone, so the shadow keeps the shape of the text.
    const int64_t sx = int64_t{x} - windowRect.x;
    const int64_t sy = int64_t{y} - windowRect.y;
    if (shadowOn)
        Composite(target, shadowColour, int64_t{x} + shadowDx, int64_t{y} + shadowDy, w, h, sx, sy, mask);
    Composite(target, textColour, x, y, w, h, sx, sy, mask);
}

void MessageFlow::CopyFrom(const MessageFlow& other)
{
    // The surfaces are kept for CreateSurfaces to make again: a copy used over and over
    // would lose them otherwise.
    Surface* keptText = textColour;
    Surface* keptShadow = shadowColour;
    Surface* keptMask = mask;
    Reset();
    textColour = keptText;
    shadowColour = keptShadow;
    mask = keptMask;

    target = other.target;
    window = other.window;
    glyph.CopySettings(other.glyph);
    windowRect = other.windowRect;
    textArea = other.textArea;
    // Every page starts at the text area's top-left corner with no bracket open, so the copy
    // is typed again from that state.
    penX = textArea.x;
    penY = textArea.y;
    pos = 0;

    // The page can outgrow the text buffer (it spans messages, and control bytes take no
    // room): its first 1023 bytes are taken, never half a character.
    const char* page = other.shown.c_str();
    const int32_t length = other.shown.GetLength();
    int32_t n = 0;
    while (n < length) {
        // After 1022 bytes a single byte still fits, but a pair would need 1024 and ends the copy.
        const int32_t step = (n + 1 < length && IsSjisDoubleByte(page + n)) ? 2 : 1;
        if (n + step > static_cast<int32_t>(sizeof text) - 1)
            break;
        n += step;
    }
    std::memcpy(text, page, static_cast<size_t>(n));
    text[n] = 0;
    size = n;

    lineSpacing = other.lineSpacing;
    charSpacing = other.charSpacing;
    shadowDx = other.shadowDx;
    shadowDy = other.shadowDy;
    shadowOn = other.shadowOn;
    bracketIndent = other.bracketIndent;
    bracketDepth = 0;
    kinsoku = other.kinsoku;
    std::memcpy(textRGB, other.textRGB, sizeof textRGB);
    std::memcpy(shadowRGB, other.shadowRGB, sizeof shadowRGB);
    handlerMode = other.handlerMode;

    // Needs the rectangle and colours copied above.
    CreateSurfaces();
    SetDefaultHandlers();
}

void FreeMessageFlows()
{
    delete[] gMessageFlows;
    gMessageFlows = nullptr;
    gAllocatedFlows = 0;
    gEngineState.messageFlowCount = 0;
}

void CreateMessageFlows(int32_t count)
{
    // Sets the count to 0 as well, so a count of 0 or less, or a failed allocation, leaves a
    // consistent state with no windows.
    FreeMessageFlows();
    if (count <= 0)
        return;
    gMessageFlows = new (std::nothrow) MessageFlow[static_cast<size_t>(count)];
    if (gMessageFlows == nullptr)
        return;
    gAllocatedFlows = count;
    for (int32_t i = 0; i < count; ++i) {
        // The surface pointer is copied, so windows made before the screen surface exists have no
        // target and draw nothing until one is set.
        gMessageFlows[i].target = gScreenSurface;
        gMessageFlows[i].window = gMainWindow;
    }
    gEngineState.messageFlowCount = count;
}

MessageFlow* GetMessageFlow(int32_t index)
{
    // Both counts are tested: a smaller messageFlowCount hides windows, while a larger one cannot
    // lead past the end of the array.
    if (gMessageFlows == nullptr || index < 0 || index >= gAllocatedFlows || index >= gEngineState.messageFlowCount)
        return nullptr;
    return &gMessageFlows[index];
}
