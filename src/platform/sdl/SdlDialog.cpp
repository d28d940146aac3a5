#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "platform/Glyphs.h"
#include "platform/Text.h"
#include "platform/sdl/SdlServices.h"
#include "platform/sdl/SdlWindowHandle.h"

// A modal dialog drawn inside the game window over its picture, in the look of a classic
// desktop dialog: caption bar, grey face, sunken edit fields, raised buttons. It takes text
// through SDL's text input, so an input method can compose Japanese into the fields.

namespace sdl {

namespace {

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
constexpr int32_t kCaretBlinkMs = 530;
// A single-line edit field holds at most this much, as the desktop's fields do by default.
constexpr size_t kFieldLimit = 30000;

bool HaveDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrail(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Bytes of the Shift-JIS character at text[i] (1 or 2) and its glyph code.
size_t CharAt(const std::string& text, size_t i, uint32_t& code)
{
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (i + 1 < text.size() && IsLead(c) && IsTrail(static_cast<uint8_t>(text[i + 1]))) {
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

// The picture being drawn: top-down rows of blue, green, red.
class Canvas {
public:
    Canvas(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {}

    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb)
    {
        const int32_t x0 = std::max(x, clipX0), y0 = std::max(y, clipY0);
        const int32_t x1 = std::min(x + w, clipX1), y1 = std::min(y + h, clipY1);
        for (int32_t yy = y0; yy < y1; ++yy)
            for (int32_t xx = x0; xx < x1; ++xx)
                Put(xx, yy, rgb);
    }
    // A point of a glyph, covered by level of 64.
    void Blend(int32_t x, int32_t y, uint32_t rgb, uint32_t level)
    {
        if (x < clipX0 || y < clipY0 || x >= clipX1 || y >= clipY1 || level == 0)
            return;
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        const uint32_t fg[3] = {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF};
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<uint8_t>((p[k] * (64 - level) + fg[k] * level) / 64);
    }
    // A raised (or sunken) edge: top and left in the first colour, bottom and right in the second.
    void Edge(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t topLeft, uint32_t bottomRight)
    {
        Fill(x, y, w, 1, topLeft);
        Fill(x, y, 1, h, topLeft);
        Fill(x, y + h - 1, w, 1, bottomRight);
        Fill(x + w - 1, y, 1, h, bottomRight);
    }
    void Dotted(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb)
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
    void Clip(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        clipX0 = std::max(0, x);
        clipY0 = std::max(0, y);
        clipX1 = std::min(width, x + w);
        clipY1 = std::min(height, y + h);
    }
    void NoClip() { Clip(0, 0, width, height); }

    int32_t width, height;
    std::vector<uint8_t> pixels;

private:
    void Put(int32_t x, int32_t y, uint32_t rgb)
    {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = rgb & 0xFF;
        p[1] = (rgb >> 8) & 0xFF;
        p[2] = (rgb >> 16) & 0xFF;
    }

    int32_t clipX0 = 0, clipY0 = 0, clipX1 = width, clipY1 = height;
};

// The glyphs of one font, kept for the dialog's life.
class Font {
public:
    bool Make(const char* face, int32_t em, int32_t weight)
    {
        platform::LogFont f{};
        f.lfHeight = -em;
        f.lfWeight = weight;
        f.lfCharSet = 128;
        f.lfQuality = 2;
        std::strncpy(f.lfFaceName, face ? face : "", sizeof f.lfFaceName);
        font = platform::CreateGlyphFont(f);
        this->em = em;
        // The gothic faces stand about seven eighths of their em above the baseline.
        ascent = (em * 88 + 50) / 100;
        return font != nullptr;
    }

    struct Glyph {
        platform::GlyphMetrics metrics{};
        std::vector<uint8_t> bits;
        int32_t advance = 0;
    };

    const Glyph& Get(uint32_t code)
    {
        auto it = glyphs.find(code);
        if (it != glyphs.end())
            return it->second;
        Glyph g;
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

    int32_t Width(const std::string& text)
    {
        int32_t w = 0;
        for (size_t i = 0; i < text.size();) {
            uint32_t code;
            i += CharAt(text, i, code);
            w += Get(code).advance;
        }
        return w;
    }

    // Draws one character with its pen at x on the baseline y; returns its advance.
    int32_t Draw(Canvas& canvas, uint32_t code, int32_t x, int32_t y, uint32_t rgb)
    {
        const Glyph& g = Get(code);
        const int32_t w = static_cast<int32_t>(g.metrics.gmBlackBoxX);
        const int32_t h = static_cast<int32_t>(g.metrics.gmBlackBoxY);
        const int32_t pitch = (w + 3) & ~3;
        if (!g.bits.empty() && static_cast<size_t>(pitch) * h <= g.bits.size()) {
            const int32_t left = x + g.metrics.gmptGlyphOrigin.x;
            const int32_t top = y - g.metrics.gmptGlyphOrigin.y;
            for (int32_t row = 0; row < h; ++row)
                for (int32_t col = 0; col < w; ++col)
                    canvas.Blend(left + col, top + row, rgb, std::min<uint32_t>(64, g.bits[row * pitch + col]));
        }
        return g.advance;
    }

    int32_t DrawText(Canvas& canvas, const std::string& text, int32_t x, int32_t y, uint32_t rgb)
    {
        for (size_t i = 0; i < text.size();) {
            uint32_t code;
            i += CharAt(text, i, code);
            x += Draw(canvas, code, x, y, rgb);
        }
        return x;
    }

    int32_t em = 12;
    int32_t ascent = 11;

private:
    platform::GlyphFontPtr font;
    std::map<uint32_t, Glyph> glyphs;
};

struct Control {
    platform::DialogItem item;
    std::string text;
    SDL_Rect rect; // in window coordinates
    // Edit fields: the caret and the other end of the selection as byte offsets, and how far
    // the text is scrolled left.
    size_t caret = 0;
    size_t anchor = 0;
    int32_t scroll = 0;

    bool IsEdit() const { return item.kind == platform::DialogItemKind::Edit; }
    bool IsButton() const
    {
        return item.kind == platform::DialogItemKind::Button || item.kind == platform::DialogItemKind::DefaultButton;
    }
};

// The frame of a dialog or box: raised edge, grey face and the caption bar with its title.
void DrawFrame(Canvas& canvas, Font& titleFont, const SDL_Rect& frame, const std::string& title)
{
    canvas.NoClip();
    canvas.Fill(frame.x, frame.y, frame.w, frame.h, kFaceColour);
    canvas.Edge(frame.x, frame.y, frame.w, frame.h, kFaceColour, kDarkColour);
    canvas.Edge(frame.x + 1, frame.y + 1, frame.w - 2, frame.h - 2, kLightColour, kShadowColour);
    const int32_t x = frame.x + kBorder, y = frame.y + kBorder;
    const int32_t w = frame.w - 2 * kBorder, h = kCaptionHeight - 1;
    for (int32_t i = 0; i < w; ++i) {
        uint32_t rgb = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int32_t a = (kCaptionLeft >> shift) & 0xFF, b = (kCaptionRight >> shift) & 0xFF;
            rgb |= static_cast<uint32_t>(a + (b - a) * i / std::max(1, w - 1)) << shift;
        }
        canvas.Fill(x + i, y, 1, h, rgb);
    }
    canvas.Clip(x, y, w - 2, h);
    titleFont.DrawText(canvas, title, x + 3, y + (h - titleFont.em) / 2 + titleFont.ascent, kWhite);
    canvas.NoClip();
}

// A push button. The default one has a black frame; a pressed one is sunken; the focused one
// has a dotted rectangle inside.
void DrawButton(Canvas& canvas, Font& font, SDL_Rect r, const std::string& text, bool isDefault, bool down,
                bool focused)
{
    canvas.NoClip();
    canvas.Fill(r.x, r.y, r.w, r.h, kFaceColour);
    if (isDefault) {
        canvas.Edge(r.x, r.y, r.w, r.h, kBlack, kBlack);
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
    font.DrawText(canvas, text, r.x + (r.w - textW) / 2 + shift, r.y + (r.h - font.em) / 2 + font.ascent + shift,
                  kBlack);
    canvas.NoClip();
    if (focused)
        canvas.Dotted(r.x + 3, r.y + 3, r.w - 6, r.h - 6, kBlack);
}

bool Inside(const SDL_Rect& r, int32_t x, int32_t y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

class Form : public platform::DialogWindow {
public:
    Form(const platform::DialogTemplate& dialog, SdlWindow& window) : dialog(dialog), window(window) {}

    bool Open();
    int32_t Run(platform::DialogProcedure& procedure);

    void SetItemText(int32_t id, const char* text) override;
    std::string GetItemText(int32_t id, size_t maxBytes) override
    {
        const Control* c = Find(id);
        return c && c->IsEdit() ? platform::CutShiftJis(c->text, maxBytes) : std::string();
    }
    void End(int32_t value) override
    {
        ended = true;
        result = value;
    }
    platform::MsgResult ShowMessageBox(const char* text, const char* caption, platform::MsgButtons buttons) override;

private:
    Control* Find(int32_t id)
    {
        for (Control& c : controls)
            if (c.item.id == id && c.item.kind != platform::DialogItemKind::Label)
                return &c;
        return nullptr;
    }
    Control* Focused() { return focus >= 0 ? &controls[static_cast<size_t>(focus)] : nullptr; }
    Control* FocusedEdit()
    {
        Control* c = Focused();
        return c && c->IsEdit() ? c : nullptr;
    }
    int32_t UnitsX(int32_t du) const { return (du * baseX + 2) / 4; }
    int32_t UnitsY(int32_t du) const { return (du * baseY + 4) / 8; }
    int32_t TextBaseline(const SDL_Rect& r) const { return r.y + (r.h - font.em) / 2 + font.ascent; }
    SDL_Rect Centred(int32_t clientW, int32_t clientH) const
    {
        const int32_t w = clientW + 2 * kBorder, h = clientH + 2 * kBorder + kCaptionHeight;
        return {(width - w) / 2, (height - h) / 2, w, h};
    }

    void Draw();
    void DrawEdit(Control& c, bool focused);
    void Present(const std::vector<uint8_t>& pixels);

    void HandleEvent(const SDL_Event& e, platform::DialogProcedure& procedure);
    void HandleKey(const SDL_KeyboardEvent& key);
    void HandleKeyUp(const SDL_KeyboardEvent& key, platform::DialogProcedure& procedure);
    void HandleEditKey(Control& c, SDL_Keycode key, bool shift);
    void Press(size_t index, platform::DialogProcedure& procedure);
    void SetFocus(int32_t index, bool selectAll);
    void MoveFocus(bool backward);
    void Insert(const std::string& sjis);
    void DeleteSelection(Control& c);
    int32_t CaretX(Control& c);
    void ScrollToCaret(Control& c);
    size_t OffsetAt(Control& c, int32_t x);
    void PlaceInputMethod();
    void SetComposition(const char* utf8, int32_t start);
    void RestartCaret()
    {
        caretOn = true;
        caretToggle = SDL_GetTicks() + kCaretBlinkMs;
    }

    const platform::DialogTemplate& dialog;
    SdlWindow& window;
    Font font;
    Font titleFont;
    Canvas canvas{0, 0};
    int32_t baseX = 6;
    int32_t baseY = 12;
    SDL_Rect frame{};  // the whole dialog
    SDL_Rect client{}; // inside the frame, below the caption
    std::vector<Control> controls;
    std::vector<uint8_t> saved; // the window's picture before the dialog
    int32_t width = 0, height = 0;
    int32_t focus = -1;
    int32_t pressed = -1; // the button the mouse holds down
    bool pressedInside = false;
    bool selecting = false;      // the mouse drags a selection in the focused field
    std::string composition;     // what the input method is composing, in Shift-JIS
    size_t compositionCaret = 0; // bytes of it before its own cursor
    SDL_Keycode armedKey = SDLK_UNKNOWN; // went down in the dialog; acts when it goes up
    bool caretOn = true;
    uint32_t caretToggle = 0;
    bool dirty = true;
    bool quitRequested = false;
    bool ended = false;
    int32_t result = 0;
};

bool Form::Open()
{
    const platform::WindowImage& image = window.Image();
    width = image.Width();
    height = image.Height();
    if (width <= 0 || height <= 0)
        return false;
    saved.assign(image.Pixels(), image.Pixels() + static_cast<size_t>(width) * height * 3);
    canvas = Canvas(width, height);

    // The dialog's font at 96 dots per inch; dialog units from the average width of the
    // Latin letters and the font's height.
    const int32_t em = std::clamp((dialog.fontPoints * 96 + 36) / 72, 8, 72);
    if (!font.Make(dialog.fontFace, em, 400) || !titleFont.Make(dialog.fontFace, em, 700))
        return false;
    int32_t letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += font.Width(std::string(1, c)) + font.Width(std::string(1, static_cast<char>(c - 'A' + 'a')));
    baseX = std::max(1, (letters + 26) / 52);
    baseY = em;

    frame = Centred(UnitsX(dialog.width), UnitsY(dialog.height));
    client = {frame.x + kBorder, frame.y + kBorder + kCaptionHeight, UnitsX(dialog.width), UnitsY(dialog.height)};
    for (const platform::DialogItem& item : dialog.items) {
        Control c;
        c.item = item;
        c.text = item.text ? item.text : "";
        c.rect = {client.x + UnitsX(item.x), client.y + UnitsY(item.y), UnitsX(item.w), UnitsY(item.h)};
        controls.push_back(std::move(c));
    }
    return true;
}

int32_t Form::Run(platform::DialogProcedure& procedure)
{
    procedure.Init(*this);
    // The focus starts on the first control that takes it.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].item.tabStop && controls[i].item.kind != platform::DialogItemKind::Label) {
            SetFocus(static_cast<int32_t>(i), true);
            break;
        }
    }
    if (!FocusedEdit())
        SDL_StopTextInput();
    RestartCaret();
    while (!ended && !quitRequested) {
        if (dirty)
            Draw();
        const int32_t untilBlink = static_cast<int32_t>(caretToggle - SDL_GetTicks());
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, std::clamp(untilBlink, 1, kCaretBlinkMs))) {
            do {
                if (e.type == SDL_QUIT)
                    quitRequested = true;
                else
                    HandleEvent(e, procedure);
            } while (!ended && !quitRequested && SDL_PollEvent(&e));
        }
        if (static_cast<int32_t>(SDL_GetTicks() - caretToggle) >= 0) {
            const bool wasOn = caretOn;
            RestartCaret();
            caretOn = !wasOn;
            if (FocusedEdit())
                dirty = true;
        }
    }
    SDL_StopTextInput();
    Present(saved);
    if (quitRequested && !ended) {
        // The program is ending: the main loop takes the quit once the dialog is gone.
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        return platform::kDialogAbandoned;
    }
    return result;
}

void Form::SetItemText(int32_t id, const char* text)
{
    Control* c = Find(id);
    if (!c || !c->IsEdit())
        return;
    c->text = platform::CutShiftJis(text ? text : "", kFieldLimit);
    c->caret = c->anchor = c->text.size();
    if (Focused() == c)
        composition.clear();
    c->scroll = 0;
    ScrollToCaret(*c);
    dirty = true;
}

void Form::Present(const std::vector<uint8_t>& pixels)
{
    platform::PixelSource source;
    source.bits = pixels.data();
    source.width = width;
    source.height = height;
    source.stride = width * 3;
    source.bottomUp = false;
    window.Present(source, 0, 0, width, height, 0, 0);
    window.EndPass();
}

void Form::Draw()
{
    canvas.pixels = saved;
    DrawFrame(canvas, titleFont, frame, dialog.title ? dialog.title : "");
    const Control* f = Focused();
    const bool buttonFocused = f && f->IsButton();
    for (size_t i = 0; i < controls.size(); ++i) {
        Control& c = controls[i];
        const bool focused = static_cast<int32_t>(i) == focus;
        if (c.IsEdit()) {
            DrawEdit(c, focused);
        } else if (c.IsButton()) {
            // Return presses the focused button, or the default one when no button has the focus.
            const bool isDefault = buttonFocused ? focused : c.item.kind == platform::DialogItemKind::DefaultButton;
            DrawButton(canvas, font, c.rect, c.text, isDefault, pressed == static_cast<int32_t>(i) && pressedInside,
                       focused);
        } else {
            canvas.Clip(c.rect.x, c.rect.y, c.rect.w, std::max(c.rect.h, font.em + 2));
            font.DrawText(canvas, c.text, c.rect.x, c.rect.y + font.ascent, kBlack);
            canvas.NoClip();
        }
    }
    Present(canvas.pixels);
    dirty = false;
}

void Form::DrawEdit(Control& c, bool focused)
{
    const SDL_Rect& r = c.rect;
    canvas.Fill(r.x, r.y, r.w, r.h, kWhite);
    canvas.Edge(r.x, r.y, r.w, r.h, kShadowColour, kLightColour);
    canvas.Edge(r.x + 1, r.y + 1, r.w - 2, r.h - 2, kDarkColour, kFaceColour);
    canvas.Clip(r.x + 3, r.y + 2, r.w - 6, r.h - 4);

    const int32_t baseline = TextBaseline(r);
    const size_t selStart = focused ? std::min(c.caret, c.anchor) : 0;
    const size_t selEnd = focused ? std::max(c.caret, c.anchor) : 0;
    const bool composing = focused && !composition.empty();
    int32_t x = r.x + 3 - c.scroll;
    auto drawPiece = [&](const std::string& text, size_t offset, bool underline) {
        for (size_t i = 0; i < text.size();) {
            uint32_t code;
            const size_t n = CharAt(text, i, code);
            const bool selected = !composing && offset + i >= selStart && offset + i < selEnd;
            const int32_t advance = font.Get(code).advance;
            if (selected)
                canvas.Fill(x, r.y + 2, advance, r.h - 4, kSelectionColour);
            font.Draw(canvas, code, x, baseline, selected ? kWhite : kBlack);
            if (underline)
                canvas.Fill(x, baseline + 2, advance, 1, kBlack);
            x += advance;
            i += n;
        }
    };
    if (composing) {
        drawPiece(c.text.substr(0, c.caret), 0, false);
        drawPiece(composition, 0, true);
        drawPiece(c.text.substr(c.caret), c.caret, false);
    } else {
        drawPiece(c.text, 0, false);
    }
    if (focused && caretOn && selStart == selEnd) {
        const int32_t caretX = r.x + 3 - c.scroll + CaretX(c);
        canvas.Fill(caretX, baseline - font.ascent, 1, font.em + 1, kBlack);
    }
    canvas.NoClip();
}

void Form::HandleEvent(const SDL_Event& e, platform::DialogProcedure& procedure)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        // The main window cannot be closed while its dialog is up; it only needs its picture.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            dirty = true;
        break;
    case SDL_KEYDOWN:
        HandleKey(e.key);
        break;
    case SDL_KEYUP:
        HandleKeyUp(e.key, procedure);
        break;
    case SDL_TEXTINPUT:
        composition.clear();
        Insert(platform::TypedTextToShiftJis(e.text.text));
        break;
    case SDL_TEXTEDITING:
        SetComposition(e.edit.text, e.edit.start);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT)
            break;
        for (size_t i = 0; i < controls.size(); ++i) {
            Control& c = controls[i];
            if (!Inside(c.rect, e.button.x, e.button.y) || c.item.kind == platform::DialogItemKind::Label)
                continue;
            SetFocus(static_cast<int32_t>(i), false);
            if (c.IsButton()) {
                pressed = static_cast<int32_t>(i);
                pressedInside = true;
            } else if (composition.empty()) {
                c.caret = c.anchor = OffsetAt(c, e.button.x);
                selecting = true;
                ScrollToCaret(c);
            }
            break;
        }
        break;
    case SDL_MOUSEMOTION:
        if (pressed >= 0) {
            const bool inside = Inside(controls[static_cast<size_t>(pressed)].rect, e.motion.x, e.motion.y);
            dirty |= inside != pressedInside;
            pressedInside = inside;
        } else if (Control* c = FocusedEdit(); c && selecting) {
            c->caret = OffsetAt(*c, e.motion.x);
            ScrollToCaret(*c);
            dirty = true;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT)
            break;
        selecting = false;
        if (pressed >= 0) {
            const size_t index = static_cast<size_t>(pressed);
            const bool inside = pressedInside;
            pressed = -1;
            dirty = true;
            if (inside)
                Press(index, procedure);
        }
        break;
    default:
        break;
    }
}

void Form::HandleKey(const SDL_KeyboardEvent& key)
{
    // While the input method composes, the keys are its own.
    if (!composition.empty())
        return;
    const SDL_Keycode k = key.keysym.sym;
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    if (k == SDLK_TAB) {
        MoveFocus(shift);
        return;
    }
    const Control* f = Focused();
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE || (k == SDLK_SPACE && f && f->IsButton())) {
        if (key.repeat == 0)
            armedKey = k;
        return;
    }
    if (Control* c = FocusedEdit())
        HandleEditKey(*c, k, shift);
}

void Form::HandleKeyUp(const SDL_KeyboardEvent& key, platform::DialogProcedure& procedure)
{
    // Keys act when they go up, so the key that ends the dialog is no longer held when the
    // game reads the keyboard again: it makes no release there.
    const SDL_Keycode k = key.keysym.sym;
    if (k != armedKey || armedKey == SDLK_UNKNOWN)
        return;
    armedKey = SDLK_UNKNOWN;
    const Control* f = Focused();
    if (k == SDLK_ESCAPE) {
        procedure.Command(*this, platform::kDialogIdCancel);
        dirty = true;
        return;
    }
    if (f && f->IsButton()) {
        Press(static_cast<size_t>(focus), procedure);
        return;
    }
    if (k == SDLK_SPACE)
        return;
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].item.kind == platform::DialogItemKind::DefaultButton) {
            Press(i, procedure);
            return;
        }
    }
}

void Form::HandleEditKey(Control& c, SDL_Keycode key, bool shift)
{
    const size_t selStart = std::min(c.caret, c.anchor), selEnd = std::max(c.caret, c.anchor);
    switch (key) {
    case SDLK_LEFT:
        c.caret = (!shift && selStart != selEnd) ? selStart : PreviousBoundary(c.text, c.caret);
        break;
    case SDLK_RIGHT:
        c.caret = (!shift && selStart != selEnd) ? selEnd : NextBoundary(c.text, c.caret);
        break;
    case SDLK_HOME:
        c.caret = 0;
        break;
    case SDLK_END:
        c.caret = c.text.size();
        break;
    case SDLK_BACKSPACE:
        if (selStart == selEnd)
            c.anchor = PreviousBoundary(c.text, c.caret);
        DeleteSelection(c);
        shift = false;
        break;
    case SDLK_DELETE:
        if (selStart == selEnd)
            c.anchor = NextBoundary(c.text, c.caret);
        DeleteSelection(c);
        shift = false;
        break;
    default:
        return;
    }
    if (!shift)
        c.anchor = c.caret;
    RestartCaret();
    ScrollToCaret(c);
    dirty = true;
}

void Form::Press(size_t index, platform::DialogProcedure& procedure)
{
    procedure.Command(*this, controls[index].item.id);
    dirty = true;
}

void Form::SetFocus(int32_t index, bool selectAll)
{
    if (index != focus)
        composition.clear();
    focus = index;
    if (Control* c = FocusedEdit()) {
        if (selectAll) {
            c->anchor = 0;
            c->caret = c->text.size();
        }
        ScrollToCaret(*c);
        SDL_StartTextInput();
        PlaceInputMethod();
    } else {
        SDL_StopTextInput();
    }
    RestartCaret();
    dirty = true;
}

void Form::MoveFocus(bool backward)
{
    std::vector<int32_t> stops;
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].item.tabStop && controls[i].item.kind != platform::DialogItemKind::Label)
            stops.push_back(static_cast<int32_t>(i));
    if (stops.empty())
        return;
    const auto at = std::find(stops.begin(), stops.end(), focus);
    size_t next;
    if (at == stops.end())
        next = backward ? stops.size() - 1 : 0;
    else
        next = (static_cast<size_t>(at - stops.begin()) + (backward ? stops.size() - 1 : 1)) % stops.size();
    SetFocus(stops[next], true);
}

void Form::DeleteSelection(Control& c)
{
    const size_t a = std::min(c.caret, c.anchor), b = std::max(c.caret, c.anchor);
    c.text.erase(a, b - a);
    c.caret = c.anchor = a;
}

void Form::Insert(const std::string& sjis)
{
    Control* c = FocusedEdit();
    if (!c || sjis.empty())
        return;
    DeleteSelection(*c);
    const std::string piece = platform::CutShiftJis(sjis, kFieldLimit - std::min(kFieldLimit, c->text.size()));
    c->text.insert(c->caret, piece);
    c->caret = c->anchor = c->caret + piece.size();
    RestartCaret();
    ScrollToCaret(*c);
    dirty = true;
}

int32_t Form::CaretX(Control& c)
{
    int32_t x = font.Width(c.text.substr(0, c.caret));
    if (FocusedEdit() == &c && !composition.empty())
        x += font.Width(composition.substr(0, compositionCaret));
    return x;
}

void Form::ScrollToCaret(Control& c)
{
    const int32_t inner = std::max(1, c.rect.w - 6);
    const int32_t x = CaretX(c);
    if (x - c.scroll > inner - 1)
        c.scroll = x - inner + 1;
    if (x < c.scroll)
        c.scroll = x;
    // No room is left empty at the end while there is text to show there.
    int32_t total = font.Width(c.text);
    if (FocusedEdit() == &c)
        total += font.Width(composition);
    c.scroll = std::clamp(c.scroll, 0, std::max({0, total - inner + 1, x - inner + 1}));
}

size_t Form::OffsetAt(Control& c, int32_t x)
{
    int32_t pen = c.rect.x + 3 - c.scroll;
    for (size_t i = 0; i < c.text.size();) {
        uint32_t code;
        const size_t n = CharAt(c.text, i, code);
        const int32_t advance = font.Get(code).advance;
        if (x < pen + advance / 2)
            return i;
        pen += advance;
        i += n;
    }
    return c.text.size();
}

void Form::PlaceInputMethod()
{
    Control* c = FocusedEdit();
    SDL_Renderer* renderer = MainSdlWindow() ? SDL_GetRenderer(MainSdlWindow()) : nullptr;
    if (!c || !renderer)
        return;
    // The candidate window goes by the caret; the rectangle is in window coordinates.
    SDL_Rect viewport;
    float sx = 1, sy = 1;
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderGetScale(renderer, &sx, &sy);
    SDL_Rect rect;
    rect.x = static_cast<int>((viewport.x + c->rect.x + 3 + CaretX(*c) - c->scroll) * sx);
    rect.y = static_cast<int>((viewport.y + c->rect.y) * sy);
    rect.w = static_cast<int>(c->rect.w * sx);
    rect.h = static_cast<int>(c->rect.h * sy);
    SDL_SetTextInputRect(&rect);
}

void Form::SetComposition(const char* utf8, int32_t start)
{
    if (!FocusedEdit())
        return;
    // Shown character by character; one without a Shift-JIS form shows as '?'.
    composition.clear();
    compositionCaret = 0;
    const std::string text = utf8 ? utf8 : "";
    int32_t count = 0;
    bool placed = false;
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        n = std::min(n, text.size() - i);
        if (count++ == start) {
            compositionCaret = composition.size();
            placed = true;
        }
        const std::string sjis = platform::TypedTextToShiftJis(text.substr(i, n));
        composition += sjis.empty() ? std::string("?") : sjis;
        i += n;
    }
    if (!placed)
        compositionCaret = composition.size();
    ScrollToCaret(*FocusedEdit());
    PlaceInputMethod();
    RestartCaret();
    dirty = true;
}

platform::MsgResult Form::ShowMessageBox(const char* text, const char* caption, platform::MsgButtons buttons)
{
    const std::string message = text ? text : "";
    const std::string title = caption ? caption : "";
    // As every box of the program, also on standard error.
    std::fprintf(stderr, "[%s] %s\n", platform::Cp932ToUtf8Lossy(title).c_str(),
                 platform::Cp932ToUtf8Lossy(message).c_str());
    std::fflush(stderr);
    const bool yesNo = buttons == platform::MsgButtons::YesNo;
    const platform::MsgResult kept = yesNo ? platform::MsgResult::No : platform::MsgResult::Ok;
    if (quitRequested)
        return kept;

    // The box stands over the dialog as it is now.
    if (dirty)
        Draw();
    const std::vector<uint8_t> under = canvas.pixels;
    SDL_StopTextInput();

    std::vector<std::string> lines(1);
    for (const char ch : message) {
        if (ch == '\n')
            lines.emplace_back();
        else if (static_cast<uint8_t>(ch) >= 0x20)
            lines.back() += ch;
    }
    const int32_t lineHeight = font.em + 3;
    int32_t textW = 0;
    for (const std::string& line : lines)
        textW = std::max(textW, font.Width(line));
    const char* labels[2] = {yesNo ? "はい(Y)" : "OK", "いいえ(N)"};
    const platform::MsgResult answers[2] = {yesNo ? platform::MsgResult::Yes : platform::MsgResult::Ok,
                                            platform::MsgResult::No};
    const int32_t count = yesNo ? 2 : 1;
    const int32_t buttonW = UnitsX(50), buttonH = UnitsY(14), gap = UnitsX(4), margin = UnitsX(7);
    const int32_t rowW = count * buttonW + (count - 1) * gap;
    const int32_t clientW = std::min(width - 2 * kBorder, std::max(textW, rowW) + 2 * margin);
    const int32_t textH = static_cast<int32_t>(lines.size()) * lineHeight;
    const int32_t clientH = std::min(height - 2 * kBorder - kCaptionHeight, 3 * margin + textH + buttonH);
    const SDL_Rect box = Centred(clientW, clientH);
    const int32_t cx = box.x + kBorder, cy = box.y + kBorder + kCaptionHeight;
    SDL_Rect buttonRects[2];
    for (int32_t i = 0; i < count; ++i)
        buttonRects[i] = {cx + (clientW - rowW) / 2 + i * (buttonW + gap), cy + clientH - margin - buttonH, buttonW,
                          buttonH};

    int32_t focused = 0, held = -1;
    bool heldInside = false, redraw = true;
    SDL_Keycode armed = SDLK_UNKNOWN;
    int32_t chosen = -1;
    while (chosen < 0 && !quitRequested) {
        if (redraw) {
            canvas.pixels = under;
            DrawFrame(canvas, titleFont, box, title);
            canvas.Clip(cx, cy, clientW, clientH);
            for (size_t i = 0; i < lines.size(); ++i)
                font.DrawText(canvas, lines[i], cx + margin,
                              cy + margin + static_cast<int32_t>(i) * lineHeight + font.ascent, kBlack);
            for (int32_t i = 0; i < count; ++i)
                DrawButton(canvas, font, buttonRects[i], labels[i], i == focused, i == held && heldInside,
                           i == focused);
            Present(canvas.pixels);
            redraw = false;
        }
        SDL_Event e;
        if (!SDL_WaitEvent(&e))
            break;
        switch (e.type) {
        case SDL_QUIT:
            quitRequested = true;
            break;
        case SDL_WINDOWEVENT:
            redraw |= e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode k = e.key.keysym.sym;
            if (k == SDLK_TAB || k == SDLK_LEFT || k == SDLK_RIGHT || k == SDLK_UP || k == SDLK_DOWN) {
                focused = (focused + 1) % count;
                redraw = true;
            } else if (e.key.repeat == 0) {
                armed = k;
            }
            break;
        }
        case SDL_KEYUP: {
            // As in the dialog, a key answers when it goes up.
            const SDL_Keycode k = e.key.keysym.sym;
            if (k != armed)
                break;
            armed = SDLK_UNKNOWN;
            if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE)
                chosen = focused;
            else if (k == SDLK_ESCAPE && !yesNo)
                chosen = 0;
            else if (yesNo && k == SDLK_y)
                chosen = 0;
            else if (yesNo && k == SDLK_n)
                chosen = 1;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT)
                break;
            for (int32_t i = 0; i < count; ++i) {
                if (Inside(buttonRects[i], e.button.x, e.button.y)) {
                    held = focused = i;
                    heldInside = redraw = true;
                }
            }
            break;
        case SDL_MOUSEMOTION:
            if (held >= 0) {
                const bool inside = Inside(buttonRects[held], e.motion.x, e.motion.y);
                redraw |= inside != heldInside;
                heldInside = inside;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && held >= 0) {
                if (heldInside)
                    chosen = held;
                held = -1;
                redraw = true;
            }
            break;
        default:
            break;
        }
    }

    // The dialog comes back as it was.
    pressed = -1;
    armedKey = SDLK_UNKNOWN;
    if (FocusedEdit()) {
        SDL_StartTextInput();
        PlaceInputMethod();
    }
    dirty = true;
    return chosen < 0 ? kept : answers[chosen];
}

} // namespace

int32_t SdlDialog::Run(const platform::DialogTemplate& dialog, platform::DialogProcedure& procedure)
{
    if (!window || !MainSdlWindow() || !HaveDisplay())
        return platform::kDialogFailed;
    Form form(dialog, *window);
    if (!form.Open())
        return platform::kDialogFailed;
    return form.Run(procedure);
}

} // namespace sdl
