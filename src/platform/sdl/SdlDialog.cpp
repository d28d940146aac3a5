/*
 * Runs a dialog template as a modal form painted over the window's picture. SdlDialog::Run checks
 * that a window can be shown, Form::Open measures and places the controls, and Form::Run lets the
 * procedure initialise, sets the focus and handles events until End is called or a quit arrives.
 * Handlers change text, focus or composition and mark the form dirty, and the loop then repaints
 * it whole. Field text is Shift-JIS and caret positions are byte offsets that must stay on
 * character boundaries. The procedure calls back through the DialogWindow methods, even in the
 * middle of a command.
 */
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Text.h"
#include "platform/sdl/SdlBox.h"
#include "platform/sdl/SdlDrawing.h"
#include "platform/sdl/SdlServices.h"
#include "platform/sdl/SdlWindowHandle.h"

// A modal dialog drawn inside the game window over its picture. It takes text through SDL's
// text input, so an input method can compose Japanese into the fields.

namespace sdl {

namespace {

// Milliseconds for each phase of the blink, and also the longest single wait for an event in Run.
constexpr int32_t kCaretBlinkMs = 530;
// A single-line edit field holds at most this much, as the desktop's fields do by default.
constexpr size_t kFieldLimit = 30000;

// A template item with its live text and place. In a field, equal caret and anchor mean no
// selection; either may be the larger, so code that needs the range takes their minimum and
// maximum.
struct Control {
    platform::DialogItem item;
    std::string text;
    Rect rect; // in window coordinates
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

// Keeps references to the template and the window, so both must outlive it. focus and pressed are
// indexes into controls, which is filled in Open and not resized afterwards, so pointers to its
// elements hold while the dialog runs.
class Form : public platform::DialogWindow {
public:
    Form(const platform::DialogTemplate& dialog, SdlWindow& window) : dialog(dialog), window(window) {}

    bool Open();
    int32_t Run(platform::DialogProcedure& procedure);

    void SetItemText(int32_t id, const char* text) override;
    // Only fields give their text; a button, a label or an unknown id gives an empty string.
    std::string GetItemText(int32_t id, size_t maxBytes) override
    {
        const Control* c = Find(id);
        return c && c->IsEdit() ? platform::CutShiftJis(c->text, maxBytes) : std::string();
    }
    // Only leaves a mark, because the procedure calls it from inside a handler. That handler
    // finishes normally and the loop in Run stops afterwards.
    void End(int32_t value) override
    {
        ended = true;
        result = value;
    }
    platform::MsgResult ShowMessageBox(const char* text, const char* caption, platform::MsgButtons buttons) override;

private:
    // Labels are passed over, so one that shares its id with a field does not hide it. Null when
    // nothing matches.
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
    int32_t UnitsX(int32_t du) const { return fonts.UnitsX(du); }
    int32_t UnitsY(int32_t du) const { return fonts.UnitsY(du); }
    // Centres the em height in the rectangle and goes down by the ascent: y 10, height 20, em 12
    // and ascent 10 give 10 + 4 + 10 = 24.
    int32_t TextBaseline(const Rect& r) const { return r.y + (r.h - font.em) / 2 + font.ascent; }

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
    // Shows the caret for a full phase from now, so it does not vanish while the player types or
    // moves it.
    void RestartCaret()
    {
        caretOn = true;
        caretToggle = SDL_GetTicks() + kCaretBlinkMs;
    }

    const platform::DialogTemplate& dialog;
    SdlWindow& window;
    DialogFonts fonts;
    Font& font = fonts.text;
    Canvas canvas{0, 0};
    Rect frame{};  // the whole dialog
    Rect client{}; // inside the frame, below the caption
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
    FocusChanges focusChanges;
    bool caretOn = true;
    uint32_t caretToggle = 0;
    // Set by whatever changes the look and cleared by Draw, so several events handled in one turn
    // cost one repaint.
    bool dirty = true;
    // Set by a quit event in Run, or by a message box opened over the dialog.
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
    // Copied because every redraw starts from this picture and Run shows it again at the end.
    saved.assign(image.Pixels(), image.Pixels() + static_cast<size_t>(width) * height * 3);
    canvas = Canvas(width, height);

    // Must come before any placing, since the fonts convert dialog units to pixels.
    if (!fonts.Make(dialog.fontFace, dialog.fontPoints))
        return false;
    frame = CentredFrame(width, height, UnitsX(dialog.width), UnitsY(dialog.height));
    client = {frame.x + kBorder, frame.y + kBorder + kCaptionHeight, UnitsX(dialog.width), UnitsY(dialog.height)};
    for (const platform::DialogItem& item : dialog.items) {
        Control c;
        c.item = item;
        c.text = item.text ? item.text : "";
        // Items are placed in dialog units from the client corner. They become window pixels once,
        // here, so drawing and mouse tests can use the rectangle directly.
        c.rect = {client.x + UnitsX(item.x), client.y + UnitsY(item.y), UnitsX(item.w), UnitsY(item.h)};
        controls.push_back(std::move(c));
    }
    return true;
}

int32_t Form::Run(platform::DialogProcedure& procedure)
{
    // Comes before the first focus, so that the selection made there spans the text the procedure
    // puts in. If the procedure already calls End here, the loop below does not run.
    procedure.Init(*this);
    // The focus starts on the first control that takes it.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].item.tabStop && controls[i].item.kind != platform::DialogItemKind::Label) {
            SetFocus(static_cast<int32_t>(i), true);
            break;
        }
    }
    // Covers a dialog in which no control takes the focus: SetFocus was not called, and text input
    // may still be on from before.
    if (!FocusedEdit())
        SDL_StopTextInput();
    RestartCaret();
    while (!ended && !quitRequested) {
        if (dirty)
            Draw();
        // The unsigned difference is read as signed, so it stays right when the tick count wraps:
        // from 0xFFFFFFF6 to a toggle at 10 is 20 ms.
        const int32_t untilBlink = static_cast<int32_t>(caretToggle - SDL_GetTicks());
        SDL_Event e;
        // An overdue blink gives zero or less, and SDL takes a timeout of -1 as an endless wait,
        // hence the lower bound of 1.
        if (SDL_WaitEventTimeout(&e, std::clamp(untilBlink, 1, kCaretBlinkMs))) {
            // Empties the queue before the next redraw, but stops as soon as the dialog ends,
            // leaving later events to the main loop.
            do {
                if (e.type == SDL_QUIT)
                    quitRequested = true;
                else
                    HandleEvent(e, procedure);
            } while (!ended && !quitRequested && SDL_PollEvent(&e));
        }
        if (static_cast<int32_t>(SDL_GetTicks() - caretToggle) >= 0) {
            // RestartCaret sets the next toggle time but also turns the caret on, so the old phase
            // is kept first and flipped after.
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
    // The old offsets could lie beyond the new text, so the caret goes to its end with nothing
    // selected.
    c->caret = c->anchor = c->text.size();
    // A composition belongs to the focused field, so new text in another field leaves it alone.
    if (Focused() == c)
        composition.clear();
    c->scroll = 0;
    ScrollToCaret(*c);
    dirty = true;
}

void Form::Present(const std::vector<uint8_t>& pixels)
{
    window.ShowPicture(pixels.data());
}

void Form::Draw()
{
    // Starting from the saved picture wipes the previous drawing.
    canvas.pixels = saved;
    DrawFrame(canvas, fonts.title, frame, dialog.title ? dialog.title : "");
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
            // A label's rectangle may be lower than the font, so the clip is at least em + 2 high
            // to keep the letters whole.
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
    const Rect& r = c.rect;
    canvas.Fill(r.x, r.y, r.w, r.h, kWhite);
    canvas.Edge(r.x, r.y, r.w, r.h, kShadowColour, kLightColour);
    canvas.Edge(r.x + 1, r.y + 1, r.w - 2, r.h - 2, kDarkColour, kFaceColour);
    // Text begins 3 pixels inside the field and has 6 less than its width. ScrollToCaret, OffsetAt
    // and PlaceInputMethod count on the same numbers, so they must change together.
    canvas.Clip(r.x + 3, r.y + 2, r.w - 6, r.h - 4);

    const int32_t baseline = TextBaseline(r);
    // A field without the focus keeps its selection but does not show it: both ends are taken as
    // 0.
    const size_t selStart = focused ? std::min(c.caret, c.anchor) : 0;
    const size_t selEnd = focused ? std::max(c.caret, c.anchor) : 0;
    const bool composing = focused && !composition.empty();
    int32_t x = r.x + 3 - c.scroll;
    // Draws one run of characters and leaves x at its end, where the next run goes on. offset is
    // the run's place in the field's text, needed to tell which characters are selected.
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
    // The composition is shown at the caret between the two halves of the text. It is not part of
    // c.text; only committed text is inserted there.
    if (composing) {
        drawPiece(c.text.substr(0, c.caret), 0, false);
        drawPiece(composition, 0, true);
        drawPiece(c.text.substr(c.caret), c.caret, false);
    } else {
        drawPiece(c.text, 0, false);
    }
    // The caret is hidden while a selection is shown.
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
        focusChanges.See(e);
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
        // Cleared before inserting, because a composition left standing would count in the caret's
        // position and keep HandleKey from taking keys.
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
            // A click passes false, as it places the caret itself instead of selecting the whole
            // text.
            SetFocus(static_cast<int32_t>(i), false);
            if (c.IsButton()) {
                pressed = static_cast<int32_t>(i);
                pressedInside = true;
            } else if (composition.empty()) {
                // Skipped during a composition, which hangs on the caret's position. One left in
                // another field is already gone, since SetFocus clears it when the focus changes.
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
            // Only the caret follows the mouse. The anchor stays where the button went down, and
            // the selection is what lies between.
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
            // Index and state are copied and pressed is cleared before Press, because the command
            // may open a message box and the button must not count as held meanwhile.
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
    // Space counts only on a button; in a field it arrives as text input.
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE || (k == SDLK_SPACE && f && f->IsButton())) {
        // Only armed here, for HandleKeyUp to act on. Repeats are ignored, so a key held since
        // before the dialog opened cannot press anything.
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
    // A key SDL does not know also has the code SDLK_UNKNOWN and would match the idle value, so
    // that case is ruled out separately.
    if (k != armedKey || armedKey == SDLK_UNKNOWN)
        return;
    armedKey = SDLK_UNKNOWN;
    const Control* f = Focused();
    if (k == SDLK_ESCAPE) {
        // Sent even if no button has this id. Whether the dialog closes is up to the procedure.
        procedure.Command(*this, platform::kDialogIdCancel);
        dirty = true;
        return;
    }
    if (f && f->IsButton()) {
        Press(static_cast<size_t>(focus), procedure);
        return;
    }
    // The focus may have left the button since Space went down. Only Return goes on to the default
    // button.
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
        // Without Shift, a selection collapses to its edge instead of moving on by a character:
        // with caret 5 and anchor 2, Left goes to 2 and Right to 5.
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
        // With nothing selected, the character before the caret is selected first, so one erase
        // serves both cases. Delete does the same with the character after it.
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
        // Other keys change nothing here; letters reach the field through SDL_TEXTINPUT.
        return;
    }
    // With Shift held the anchor stays behind, and so the move extends the selection.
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
    // Uncommitted composition is dropped when the focus really moves, while a click in the same
    // field keeps it.
    if (index != focus)
        composition.clear();
    focus = index;
    if (Control* c = FocusedEdit()) {
        if (selectAll) {
            c->anchor = 0;
            c->caret = c->text.size();
        }
        // Scrolling comes first, since PlaceInputMethod works from the scroll position.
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
    // The focus can be outside the tab stops, at -1 or on a control reached only by a click; then
    // Tab goes to the first stop and Shift+Tab to the last. Otherwise it wraps: back from the
    // first of three is (0 + 2) % 3 = 2.
    if (at == stops.end())
        next = backward ? stops.size() - 1 : 0;
    else
        next = (static_cast<size_t>(at - stops.begin()) + (backward ? stops.size() - 1 : 1)) % stops.size();
    // The whole text is selected on arrival, so typing replaces it.
    SetFocus(stops[next], true);
}

void Form::DeleteSelection(Control& c)
{
    // Equal offsets erase nothing, so callers need not ask whether there is a selection.
    const size_t a = std::min(c.caret, c.anchor), b = std::max(c.caret, c.anchor);
    c.text.erase(a, b - a);
    c.caret = c.anchor = a;
}

void Form::Insert(const std::string& sjis)
{
    Control* c = FocusedEdit();
    if (!c || sjis.empty())
        return;
    // Done before the room is measured, so the replaced text counts as free space.
    DeleteSelection(*c);
    // The inner minimum keeps the unsigned subtraction from wrapping below zero. With 29998 bytes
    // in the field, 2 more fit: one full-width character.
    const std::string piece = platform::CutShiftJis(sjis, kFieldLimit - std::min(kFieldLimit, c->text.size()));
    c->text.insert(c->caret, piece);
    c->caret = c->anchor = c->caret + piece.size();
    RestartCaret();
    ScrollToCaret(*c);
    dirty = true;
}

int32_t Form::CaretX(Control& c)
{
    // Measured from the start of the text, before scrolling. During a composition the caret stands
    // inside it, so the part before the input method's cursor is added.
    int32_t x = font.Width(c.text.substr(0, c.caret));
    if (FocusedEdit() == &c && !composition.empty())
        x += font.Width(composition.substr(0, compositionCaret));
    return x;
}

void Form::ScrollToCaret(Control& c)
{
    const int32_t inner = std::max(1, c.rect.w - 6);
    const int32_t x = CaretX(c);
    // One column is kept for the caret itself: with inner 100 and the caret at 130, scroll becomes
    // 31 and the caret stands at 99, the last column.
    if (x - c.scroll > inner - 1)
        c.scroll = x - inner + 1;
    if (x < c.scroll)
        c.scroll = x;
    // No room is left empty at the end while there is text to show there.
    int32_t total = font.Width(c.text);
    if (FocusedEdit() == &c)
        total += font.Width(composition);
    // The limit takes in x as well as the text's full width, so pulling the text back cannot push
    // the caret out on the right.
    c.scroll = std::clamp(c.scroll, 0, std::max({0, total - inner + 1, x - inner + 1}));
}

size_t Form::OffsetAt(Control& c, int32_t x)
{
    int32_t pen = c.rect.x + 3 - c.scroll;
    for (size_t i = 0; i < c.text.size();) {
        uint32_t code;
        const size_t n = CharAt(c.text, i, code);
        const int32_t advance = font.Get(code).advance;
        // The middle of a character decides. With pen 20 and advance 10, x 24 gives the offset
        // before it, while 25 passes on to the next.
        if (x < pen + advance / 2)
            return i;
        pen += advance;
        i += n;
    }
    // Reached for a point beyond the last character and for an empty field.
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
    // The viewport offset is added before scaling: offset 10, caret at 100 and scale 2 give 220.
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
    // Null or empty text leaves the composition empty, which gives the keys back to HandleKey.
    const std::string text = utf8 ? utf8 : "";
    int32_t count = 0;
    bool placed = false;
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        // The UTF-8 lead byte tells the length. A stray byte counts as one character, and the
        // minimum below keeps a cut-off sequence within the text.
        size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        n = std::min(n, text.size() - i);
        // start counts characters, but compositionCaret counts Shift-JIS bytes: behind two
        // full-width characters, start 2 becomes 4.
        if (count++ == start) {
            compositionCaret = composition.size();
            placed = true;
        }
        const std::string sjis = platform::TypedTextToShiftJis(text.substr(i, n));
        composition += sjis.empty() ? std::string("?") : sjis;
        i += n;
    }
    // A start at or beyond the end, or a negative one, matched no character, so the cursor goes
    // behind the last.
    if (!placed)
        compositionCaret = composition.size();
    ScrollToCaret(*FocusedEdit());
    PlaceInputMethod();
    RestartCaret();
    dirty = true;
}

platform::MsgResult Form::ShowMessageBox(const char* text, const char* caption, platform::MsgButtons buttons)
{
    ReportBox(text ? text : "", caption ? caption : "");
    // The box stands over the dialog as it is now.
    if (dirty)
        Draw();
    const std::vector<uint8_t> under = canvas.pixels;
    // quitRequested is the form's own flag, so a quit that arrives in the box also ends the loop
    // in Run.
    const platform::MsgResult answer = RunWindowBox(window, fonts, under, text ? text : "", caption ? caption : "",
                                                    buttons, quitRequested);
    // The dialog comes back as it was.
    pressed = -1;
    // The box took the events meanwhile, so a key or button held before it may have gone up
    // unseen. Neither may act afterwards.
    armedKey = SDLK_UNKNOWN;
    if (FocusedEdit())
        PlaceInputMethod();
    dirty = true;
    return answer;
}

} // namespace

int32_t SdlDialog::Run(const platform::DialogTemplate& dialog, platform::DialogProcedure& procedure)
{
    // On a driver that shows nothing, nobody could end the modal loop, so the dialog is refused
    // before anything is built.
    if (!window || !MainSdlWindow() || !HaveDisplay())
        return platform::kDialogFailed;
    Form form(dialog, *window);
    if (!form.Open())
        return platform::kDialogFailed;
    return form.Run(procedure);
}

} // namespace sdl
