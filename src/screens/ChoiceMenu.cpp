#include "screens/ChoiceMenu.h"

#include <climits>
#include <new>
#include <utility>

#include "core/EngineState.h"
#include "core/Int32Range.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "window/MainWindow.h"

ChoiceMenu gChoiceMenu;

namespace {

// A text of at most 1023 bytes needs far fewer steps; a geometry in which nothing fits must not
// step forever inside one frame.
constexpr int32_t kStepLimit = 4 * 1024;

// A rectangle of the screen surface, narrowed to it; empty (w or h 0) when nothing is left.
Rect OnScreen(int64_t x, int64_t y, int64_t w, int64_t h)
{
    if (!gScreenSurface || w <= 0 || h <= 0)
        return Rect{0, 0, 0, 0};
    const int64_t right = x + w < gScreenSurface->GetWidth() ? x + w : gScreenSurface->GetWidth();
    const int64_t bottom = y + h < gScreenSurface->GetHeight() ? y + h : gScreenSurface->GetHeight();
    const int64_t left = x > 0 ? x : 0;
    const int64_t top = y > 0 ? y : 0;
    if (right <= left || bottom <= top)
        return Rect{0, 0, 0, 0};
    return Rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
        static_cast<int32_t>(bottom - top)};
}

bool IsEmpty(const Rect& r)
{
    return r.w <= 0 || r.h <= 0;
}

void Present(const Rect& r)
{
    if (gScreenSurface && !IsEmpty(r))
        BltToWindow(*gScreenSurface, r.x, r.y, r.w, r.h, r.x, r.y);
}

// The composed picture without text back over r.
void Restore(const Rect& r)
{
    if (gScreenSurface && gBackSurface && !IsEmpty(r))
        gScreenSurface->BltRect(gBackSurface, r);
}

// Blue of every pixel raised by 0x80, at most to 0xFF.
void TintBlue(const Rect& r)
{
    if (!gScreenSurface || IsEmpty(r) || gScreenSurface->bytesPerPixel < 3)
        return;
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        uint8_t* p = gScreenSurface->Pixel(r.x, y);
        if (!p)
            continue;
        for (int32_t x = 0; x < r.w; ++x, p += gScreenSurface->bytesPerPixel)
            p[0] = p[0] >= 0x80 ? 0xFF : static_cast<uint8_t>(p[0] + 0x80);
    }
}

int64_t FontHeight(const MessageFlow& w)
{
    return w.glyph.font.lfHeight;
}

// Steps the window's text to its end. With an indent, every new line starts there. A step that
// reports no room without moving on (the text area is full, or a character does not fit even at
// the start of a line) ends the text: stepping again would give the same answer forever.
void TypeToEnd(MessageFlow& w, const int32_t* indent)
{
    int32_t wrappedAt = -1;
    for (int32_t steps = 0; steps < kStepLimit; ++steps) {
        const int32_t before = w.pos;
        const int32_t r = (w.*w.stepHandler)();
        if (r == StepResult::End)
            return;
        if (r == StepResult::NewLine) {
            if (w.pos == before) {
                if (indent && wrappedAt == w.pos)
                    return;
                wrappedAt = w.pos;
            }
            (w.*w.newLineHandler)();
            if (indent)
                w.penX = *indent;
        } else if (r == StepResult::NewPage && w.pos == before) {
            return;
        }
    }
}

// Where the cursor stands for item k: left of the item, centred on its first line.
Rect CursorRect(const ChoiceItem& item, const WaitIcon& icon, int64_t fh)
{
    return OnScreen(int64_t{item.x} - icon.w, int64_t{item.y} + (fh - icon.h) / 2 + 3, icon.w, icon.h);
}

// The icon's current frame into r, through the mask layer its layer names. The frame is placed
// at the cursor's own place, so a part cut off at the screen's edge is cut off the frame too.
void DrawCursorFrame(const WaitIcon& icon, const Rect& r, int64_t unclippedX, int64_t unclippedY)
{
    if (!gScreenSurface || !gMainCompositor || IsEmpty(r))
        return;
    LayerSlot* layer = gMainCompositor->GetLayer(icon.layer);
    LayerSlot* mask = layer ? gMainCompositor->GetMask(layer->mask) : nullptr;
    if (!layer || !layer->surface || !mask || !mask->surface)
        return;
    const int64_t sx = int64_t{icon.srcX} + int64_t{icon.frame} * icon.w + (r.x - unclippedX);
    const int64_t sy = int64_t{icon.srcY} + (r.y - unclippedY);
    if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX)
        return;
    gScreenSurface->BlendMasked(layer->surface, r.x, r.y, r.w, r.h, static_cast<int32_t>(sx),
        static_cast<int32_t>(sy), mask->surface);
}

} // namespace

ChoiceMenu::ChoiceMenu() : window(nullptr), count(0), hover(-1), depth(-1) {}

ChoiceMenu::~ChoiceMenu()
{
    Clear();
}

void ChoiceMenu::ClearShown()
{
    window = nullptr;
    items.reset();
    count = 0;
    hover = -1;
    question.Clear();
    depth = -1;
}

void ChoiceMenu::Clear()
{
    ClearShown();
    aside.clear();
}

void ChoiceMenu::Begin(int32_t level)
{
    // Only one command runs at each level: menus of this level or deeper have no command left
    // that waits for them.
    while (!aside.empty() && aside.back().depth >= level)
        aside.pop_back();
    if (count != 0 && depth < level)
        aside.push_back({window, std::move(items), count, hover, question, depth});
    ClearShown();
    depth = level;
}

void ChoiceMenu::End()
{
    ClearShown();
}

bool ChoiceMenu::Resume(int32_t level)
{
    while (!aside.empty() && aside.back().depth > level)
        aside.pop_back();
    if (aside.empty() || aside.back().depth != level)
        return false;
    AsideMenu& outer = aside.back();
    ClearShown();
    window = outer.window;
    items = std::move(outer.items);
    count = outer.count;
    hover = outer.hover;
    question = outer.question;
    depth = outer.depth;
    aside.pop_back();
    return true;
}

void ChoiceMenu::PutAside(int32_t level)
{
    if (count != 0)
        aside.push_back({window, std::move(items), count, hover, question, level});
    ClearShown();
}

ChoiceMenu::PutAsideView ChoiceMenu::PutAsideAt(int32_t level) const
{
    for (const AsideMenu& m : aside)
        if (m.depth == level)
            return {m.count, m.items.get(), &m.question};
    return {0, nullptr, nullptr};
}

void ChoiceMenu::Resize(int32_t n)
{
    if (items)
        ClearShown();
    ChoiceItem* fresh = n > 0 ? new (std::nothrow) ChoiceItem[static_cast<size_t>(n)]() : nullptr;
    items.reset(fresh);
    count = fresh ? n : 0;
}

ChoiceItem* ChoiceMenu::GetItem(int32_t i)
{
    return items && i >= 0 && i < count ? &items[i] : nullptr;
}

String ChoiceMenu::HistoryText() const
{
    String text;
    if (!question.IsEmpty())
        text = question;
    for (int32_t i = 0; items && i < count; ++i)
        text = text + items[i].text + "\x01";
    return text;
}

bool ChoiceMenu::WindowAlive() const
{
    if (!window)
        return false;
    for (int32_t i = 0; i < gEngineState.messageFlowCount; ++i)
        if (GetMessageFlow(i) == window)
            return true;
    return false;
}

bool ChoiceMenu::SetItem(int32_t i, const String& text)
{
    ChoiceItem* item = GetItem(i);
    if (!item)
        return true;
    item->text = text;
    if (!WindowAlive()) {
        item->x = item->y = item->w = item->h = 0;
        return true;
    }
    const MessageFlow& w = *window;
    const int64_t fh = FontHeight(w);
    const int64_t cell = fh + w.charSpacing + w.shadowDx; // the shadow counts whether it is on or not
    const int64_t half = fh / 2 + w.charSpacing + w.shadowDx;

    const int64_t x = int64_t{w.textArea.x} + cell;
    int64_t y = w.penY;
    if (i > 0)
        y = int64_t{items[i - 1].y} + items[i - 1].h + w.lineSpacing;
    const int64_t width = int64_t{w.textArea.w} - cell;

    // The width the text would take on one line.
    int64_t needed = 0;
    const char* p = item->text.c_str();
    for (int32_t k = 0; p[k] != 0;) {
        if (IsSjisDoubleByte(p + k)) {
            needed += cell;
            k += 2;
        } else {
            if (static_cast<uint8_t>(p[k]) >= 0x20)
                needed += half;
            k += 1;
        }
    }
    // An item narrower than nothing has no lines to wrap into: one line tall.
    const int64_t lines = width > 0 ? needed / width : 0;
    item->x = Saturate(x);
    item->y = Saturate(y);
    item->w = Saturate(width);
    item->h = Saturate((fh + w.shadowDy) * (lines + 1) + lines * w.lineSpacing);
    return true;
}

void ChoiceMenu::DrawItem(int32_t i)
{
    const ChoiceItem* item = GetItem(i);
    if (!item || !WindowAlive())
        return;
    MessageFlow& w = *window;
    if (!w.SetText(item->text.c_str()))
        return;
    w.penX = item->x;
    w.penY = item->y;
    TypeToEnd(w, &item->x);
}

void ChoiceMenu::Draw()
{
    if (!WindowAlive())
        return;
    MessageFlow& w = *window;
    if (!question.IsEmpty()) {
        // A page spans messages and can outgrow the window's text buffer: its first 1023 bytes
        // are typed, never half a character.
        const char* page = question.c_str();
        const int32_t length = question.GetLength();
        int32_t n = 0;
        while (n < length) {
            const int32_t step = n + 1 < length && IsSjisDoubleByte(page + n) ? 2 : 1;
            if (n + step > static_cast<int32_t>(sizeof w.text) - 1)
                break;
            n += step;
        }
        const String cut = question.Mid(1, n);
        if (w.SetText(cut.c_str())) {
            (w.*w.newPageHandler)();
            TypeToEnd(w, nullptr);
        }
    }
    for (int32_t i = 0; i < count; ++i)
        DrawItem(i);
}

void HighlightChoice(int32_t i, bool on)
{
    const ChoiceItem* item = gChoiceMenu.GetItem(i);
    if (!item)
        return;
    const Rect tint = OnScreen(item->x, int64_t{item->y} + 3, item->w, item->h);
    Restore(tint);
    if (on)
        TintBlue(tint);
    // The characters stand on the tint again.
    if (gChoiceMenu.WindowAlive())
        gChoiceMenu.window->BlitRect(Saturate(int64_t{item->x} - 1), Saturate(int64_t{item->y} + 2), item->w, item->h);
}

void DrawChoiceCursor(int32_t n, int32_t o)
{
    WaitIcon* icon = gWaitIcons.Get(WaitIconTable::kChoiceIcon);
    if (!icon || !gChoiceMenu.WindowAlive())
        return;
    const ChoiceItem* next = gChoiceMenu.GetItem(n);
    const ChoiceItem* old = gChoiceMenu.GetItem(o);
    const int64_t fh = FontHeight(*gChoiceMenu.window);
    // The unclipped corner of the cursor at an item, to keep the frame in place when cut.
    const auto cornerX = [&](const ChoiceItem& item) { return int64_t{item.x} - icon->w; };
    const auto cornerY = [&](const ChoiceItem& item) { return int64_t{item.y} + (fh - icon->h) / 2 + 3; };

    if (!next && !old)
        return;
    if (next && !old) {
        // The pointer comes onto an item.
        icon->frame = 0;
        const Rect r = CursorRect(*next, *icon, fh);
        DrawCursorFrame(*icon, r, cornerX(*next), cornerY(*next));
        Present(r);
        return;
    }
    if (!next) {
        // The pointer leaves the items.
        const Rect r = CursorRect(*old, *icon, fh);
        Restore(r);
        Present(r);
        return;
    }
    if (next == old) {
        if (!icon->timer.Check())
            return;
        const Rect r = CursorRect(*next, *icon, fh);
        Restore(r);
        DrawCursorFrame(*icon, r, cornerX(*next), cornerY(*next));
        gWaitIcons.AdvanceFrame(WaitIconTable::kChoiceIcon);
        Present(r);
        return;
    }
    icon->frame = 0;
    const Rect from = CursorRect(*old, *icon, fh);
    Restore(from);
    Present(from);
    const Rect to = CursorRect(*next, *icon, fh);
    DrawCursorFrame(*icon, to, cornerX(*next), cornerY(*next));
    Present(to);
}
