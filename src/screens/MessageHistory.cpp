#include "screens/MessageHistory.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/Int32Range.h"
#include "core/String.h"
#include "graphics/Compositor.h"
#include "graphics/ImageFinder.h"
#include "graphics/Surface.h"
#include "screens/MessageFlow.h"
#include "screens/SystemButtons.h"
#include "sound/SoundChannels.h"
#include "window/MainWindow.h"

MsgBacklog* gBacklog = nullptr;
int32_t gBacklogScroll = 0;
int32_t gBacklogLastShown = 0;

namespace {

// A page of at most 1023 bytes needs far fewer steps; a view window in which nothing fits
// must not hold the frame.
constexpr int32_t kStepLimit = 4 * BacklogEntry::kTextSize;

// Copies at most size - 1 bytes of text (reading no further than limit bytes) into field and
// ends it there, cutting before a double-byte character that would not fit whole.
void CopyText(char* field, size_t size, const char* text, size_t limit)
{
    size_t n = 0;
    if (text) {
        const size_t room = size - 1 < limit ? size - 1 : limit;
        while (n < room && text[n] != '\0') {
            const bool pair = n + 1 < limit && IsSjisDoubleByte(text + n);
            const size_t step = pair ? 2 : 1;
            if (n + step > room)
                break;
            n += step;
        }
        std::memcpy(field, text, n);
    }
    field[n] = '\0';
}

// A picture of the last composition that its slot no longer holds, kept for the view.
struct LentPicture {
    bool mask;
    int32_t index;
    String name;
    std::unique_ptr<Surface> picture;
};

class ViewPictures {
public:
    // Lends every previous slot whose name differs from its current slot's the picture of
    // that name, loading it when the view has none yet; Return takes them all back.
    void Lend(Compositor& c)
    {
        LendPair(c.prevLayers, c.layers, c.layerCount, false);
        LendPair(c.prevMasks, c.masks, c.maskCount, true);
    }
    void Return()
    {
        for (LayerSlot* slot : borrowers)
            slot->surface = nullptr;
        borrowers.clear();
    }
    void Release()
    {
        Return();
        pictures.clear();
    }

    bool viewing = false;
    std::unique_ptr<Surface> savedClean;

private:
    void LendPair(LayerSlot* prev, const LayerSlot* current, int32_t count, bool masks)
    {
        if (!prev || !current)
            return;
        for (int32_t i = 0; i < count; ++i) {
            // A slot lent by someone else keeps its picture; it is not ours to replace.
            if (prev[i].name == current[i].name || prev[i].surface)
                continue;
            prev[i].surface = Find(masks, i, prev[i].name);
            borrowers.push_back(&prev[i]);
        }
    }
    Surface* Find(bool masks, int32_t index, const String& name)
    {
        for (LentPicture& p : pictures)
            if (p.mask == masks && p.index == index && p.name == name)
                return p.picture.get();
        LentPicture p{masks, index, String(), std::make_unique<Surface>()};
        if (!name.IsEmpty()) {
            p.name = name;
            // A slot empty at the last composition gets an empty picture: looking for a
            // picture without a name would only report it missing.
            FindAndLoadImage(name.c_str(), p.picture.get());
        }
        pictures.push_back(std::move(p));
        return pictures.back().picture.get();
    }

    std::vector<LentPicture> pictures;
    std::vector<LayerSlot*> borrowers;
};

ViewPictures gView;

MessageFlow* ViewWindow()
{
    return gBacklog ? GetMessageFlow(gBacklog->viewWindow) : nullptr;
}

// Draws the w x h rectangle at (sx, sy) of slot's picture to (x, y) of dst, through the mask
// slot the layer names (the same position of the mask's picture), or as a plain copy when it
// names none. A mask slot that does not exist draws nothing. Clipped by the surface itself.
void DrawSlotPart(Surface* dst, const LayerSlot* slot, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx,
    int64_t sy)
{
    if (!dst || !slot || !slot->surface || !gCurrentCompositor)
        return;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX || sx < INT32_MIN || sx > INT32_MAX ||
        sy < INT32_MIN || sy > INT32_MAX)
        return;
    const int32_t cw = Saturate(w);
    const int32_t ch = Saturate(h);
    if (slot->mask < 0) {
        dst->Blt(slot->surface, static_cast<int32_t>(x), static_cast<int32_t>(y), cw, ch, static_cast<int32_t>(sx),
            static_cast<int32_t>(sy));
        return;
    }
    const LayerSlot* mask = gCurrentCompositor->GetMask(slot->mask);
    if (!mask || !mask->surface)
        return;
    dst->BlendMasked(slot->surface, static_cast<int32_t>(x), static_cast<int32_t>(y), cw, ch,
        static_cast<int32_t>(sx), static_cast<int32_t>(sy), mask->surface);
}

LayerSlot* BackgroundLayer()
{
    return gCurrentCompositor && gBacklog ? gCurrentCompositor->GetLayer(gBacklog->backgroundLayer) : nullptr;
}

LayerSlot* IconLayer()
{
    return gCurrentCompositor && gBacklog ? gCurrentCompositor->GetLayer(gBacklog->iconLayer) : nullptr;
}

// The background layer drawn where it covers the rectangle (x, y, w, h) of the screen.
void DrawBackgroundIn(int64_t x, int64_t y, int64_t w, int64_t h)
{
    const LayerSlot* bg = BackgroundLayer();
    if (!bg)
        return;
    const int64_t left = x > bg->dstX ? x : bg->dstX;
    const int64_t top = y > bg->dstY ? y : bg->dstY;
    const int64_t right = x + w < int64_t{bg->dstX} + bg->width ? x + w : int64_t{bg->dstX} + bg->width;
    const int64_t bottom = y + h < int64_t{bg->dstY} + bg->height ? y + h : int64_t{bg->dstY} + bg->height;
    if (right <= left || bottom <= top)
        return;
    DrawSlotPart(gScreenSurface, bg, left, top, right - left, bottom - top, left + bg->srcX - bg->dstX,
        top + bg->srcY - bg->dstY);
}

// The icon's normal (hover false) or hover cell at the hotspot.
void DrawIcon(const HotspotNode& node, bool hover)
{
    const MsgBacklog& b = *gBacklog;
    const int64_t sx = int64_t{b.iconSrcX} + (hover ? b.iconW : 0);
    DrawSlotPart(gScreenSurface, IconLayer(), node.x, node.y, node.w, node.h, sx, b.iconSrcY);
}

// An icon taken back to the picture beneath and drawn in one of its cells, then shown.
void RedrawIcon(const HotspotNode& node, bool hover)
{
    const Rect r{node.x, node.y, node.w, node.h};
    if (gCleanSurface)
        gScreenSurface->BltRect(gCleanSurface, r);
    DrawBackgroundIn(node.x, node.y, node.w, node.h);
    DrawIcon(node, hover);
    BltToWindow(*gScreenSurface, r.x, r.y, r.w, r.h, r.x, r.y);
}

// Types the whole text into the window at once. A text that needs more room than the window
// has stops where the room ends: the step handler would report the full page forever.
void TypeAtOnce(MessageFlow& w, const char* text)
{
    w.SetText(text);
    for (int32_t steps = 0; steps < kStepLimit; ++steps) {
        const int32_t before = w.pos;
        const int32_t r = (w.*w.stepHandler)();
        if (r == StepResult::End)
            return;
        if (r == StepResult::NewLine)
            (w.*w.newLineHandler)();
        else if (r == StepResult::NewPage && w.pos == before)
            return;
    }
}

// The enabled, visible system buttons in their normal state over the page.
void DrawSystemButtons()
{
    if (!gSystemButtons)
        return;
    SystemButtons& sb = *gSystemButtons;
    for (int32_t i = 0; i < sb.count; ++i) {
        const SystemButton* button = sb.Get(i);
        if (!button || !sb.Usable(i))
            continue;
        if (gCleanSurface)
            gScreenSurface->BltRect(gCleanSurface, Rect{button->hitX, button->hitY, button->hitW, button->hitH});
        sb.DrawOne(gScreenSurface, i, SystemButtons::kNormal);
    }
}

} // namespace

// ---- voices and hotspots ------------------------------------------------------------------

void BacklogVoices::Reset()
{
    count = 0;
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        positions[i][0] = -1;
        positions[i][1] = -1;
        names[i][0] = '\0';
    }
}

void BacklogVoices::AssignChecked(const BacklogVoices& other)
{
    count = other.count < 0 ? 0 : other.count > kMaxVoices ? kMaxVoices : other.count;
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        positions[i][0] = other.positions[i][0];
        positions[i][1] = other.positions[i][1];
        CopyText(names[i], kNameSize, other.names[i], kNameSize);
    }
}

HotspotList::HotspotList() : head(nullptr), tail(nullptr), count(0), hover(-1) {}

HotspotList::~HotspotList()
{
    Clear();
}

void HotspotList::Clear()
{
    while (head) {
        HotspotNode* next = head->next;
        delete head;
        head = next;
    }
    tail = nullptr;
    count = 0;
    hover = -1;
}

void HotspotList::Append(const int32_t rect[4], const char* name)
{
    HotspotNode* node = new HotspotNode{rect[0], rect[1], rect[2], rect[3], {}, nullptr};
    CopyText(node->name, sizeof node->name, name, sizeof node->name);
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
}

HotspotNode* HotspotList::At(int32_t index)
{
    if (index < 0 || index >= count)
        return nullptr;
    HotspotNode* node = head;
    for (int32_t i = 0; node && i < index; ++i)
        node = node->next;
    return node;
}

int32_t HotspotList::HitTest(int32_t px, int32_t py) const
{
    int32_t i = 0;
    for (const HotspotNode* n = head; n; n = n->next, ++i)
        if (n->x <= px && px <= int64_t{n->x} + n->w && n->y <= py && py <= int64_t{n->y} + n->h)
            return i;
    return -1;
}

// ---- the store ----------------------------------------------------------------------------

MsgBacklog::MsgBacklog()
    : count(0), cursorPos(0), oldest(nullptr), cursor(nullptr), newest(nullptr), viewWindow(-1),
      backgroundLayer(-1), pending{}, iconLayer(-1), iconSrcX(0), iconSrcY(0), iconW(0), iconH(0)
{
    pending.Reset();
}

MsgBacklog::~MsgBacklog()
{
    Clear();
    hotspots.Clear();
}

void MsgBacklog::AddEntry(int32_t window, const char* text)
{
    if (text && text[0] == '\x03' && text[1] == '\0')
        return;
    if (count >= kMaxEntries && oldest) {
        BacklogEntry* gone = oldest;
        oldest = gone->newer;
        if (oldest)
            oldest->older = nullptr;
        else
            newest = nullptr;
        if (cursor == gone)
            cursor = nullptr;
        delete gone;
        --count;
    }
    BacklogEntry* e = new BacklogEntry;
    e->window = window;
    CopyText(e->text, sizeof e->text, text, sizeof e->text);
    e->voices = pending;
    e->newer = nullptr;
    e->older = newest;
    if (newest)
        newest->newer = e;
    else
        oldest = e;
    newest = e;
    ++count;
    pending.Reset();
}

bool MsgBacklog::AddVoice(const int32_t pos[2], const char* name)
{
    if (pending.count >= BacklogVoices::kMaxVoices)
        return false;
    const int32_t i = pending.count < 0 ? 0 : pending.count;
    pending.positions[i][0] = pos[0];
    pending.positions[i][1] = pos[1];
    CopyText(pending.names[i], BacklogVoices::kNameSize, name, BacklogVoices::kNameSize);
    pending.count = i + 1;
    return true;
}

BacklogEntry* MsgBacklog::SeekBack(int32_t n)
{
    cursor = nullptr;
    cursorPos = 0;
    if (n < 0 || n >= count)
        return nullptr;
    cursor = newest;
    cursorPos = 1;
    for (int32_t i = 0; i < n && cursor; ++i) {
        cursor = cursor->older;
        ++cursorPos;
    }
    return cursor;
}

void MsgBacklog::Clear()
{
    // From the newest end, one at a time: a long chain must not recurse.
    while (newest) {
        BacklogEntry* older = newest->older;
        delete newest;
        newest = older;
    }
    oldest = nullptr;
    cursor = nullptr;
    count = 0;
    cursorPos = 0;
    pending.Reset();
}

void MsgBacklog::RestoreEntry(int32_t window, const char* text, size_t textSize, const BacklogVoices& voices)
{
    pending.AssignChecked(voices);
    char bounded[BacklogEntry::kTextSize];
    CopyText(bounded, sizeof bounded, text, textSize);
    AddEntry(window, bounded);
}

void CreateBacklog()
{
    DeleteBacklog();
    gBacklog = new MsgBacklog();
    gBacklogScroll = 0;
    gBacklogLastShown = 0;
}

void DeleteBacklog()
{
    gView.Release();
    gView.savedClean.reset();
    gView.viewing = false;
    delete gBacklog;
    gBacklog = nullptr;
}

// ---- the view -----------------------------------------------------------------------------

bool CanScrollBacklogBack()
{
    return gBacklog && gBacklogLastShown < gBacklog->count && int64_t{gBacklogScroll} + 1 < gBacklog->count;
}

void DrawBacklog()
{
    if (!gBacklog)
        return;
    MsgBacklog& b = *gBacklog;
    b.hotspots.Clear();
    MessageFlow* w = ViewWindow();
    if (!w || !gScreenSurface || !gCurrentCompositor)
        return;

    gView.Lend(*gCurrentCompositor);
    gCurrentCompositor->DrawPrevToScreen();
    gView.Return();
    if (!gView.viewing)
        gView.Release();
    if (gCleanSurface)
        gCleanSurface->CopyFrom(*gScreenSurface);
    if (const LayerSlot* bg = BackgroundLayer())
        DrawSlotPart(gScreenSurface, bg, bg->dstX, bg->dstY, bg->width, bg->height, bg->srcX, bg->srcY);

    (w->*w->newPageHandler)();

    // A scroll from before a load or from outside the view may lie past the oldest entry.
    if (gBacklogScroll >= b.count)
        gBacklogScroll = b.count - 1;
    if (gBacklogScroll < 0)
        gBacklogScroll = 0;
    gBacklogLastShown = b.count;

    const int32_t tx = w->textArea.x;
    const int32_t ty = w->textArea.y;
    int64_t bottom = int64_t{ty} + w->textArea.h;
    for (int32_t index = gBacklogScroll; index < b.count; ++index) {
        const BacklogEntry* e = b.SeekBack(index);
        if (!e)
            break;
        // An entry of a window that is gone takes the view window's height.
        const MessageFlow* own = GetMessageFlow(e->window);
        const int64_t top = bottom - (own ? own->textArea.h : w->textArea.h);
        if (top < ty) {
            gBacklogLastShown = index - 1;
            break;
        }
        w->penX = tx;
        w->penY = Saturate(top);
        TypeAtOnce(*w, e->text);

        const int32_t voices = e->voices.count < 0 ? 0 : e->voices.count > BacklogVoices::kMaxVoices
                ? BacklogVoices::kMaxVoices : e->voices.count;
        for (int32_t j = 0; j < voices; ++j) {
            const int64_t y = top + e->voices.positions[j][1] + (int64_t{w->glyph.font.lfHeight} - b.iconH) / 2;
            const int32_t rect[4] = {Saturate(int64_t{tx} - b.iconW), Saturate(y), b.iconW, b.iconH};
            b.hotspots.Append(rect, e->voices.names[j]);
            DrawIcon(*b.hotspots.tail, false);
        }
        bottom = top;
    }

    DrawSystemButtons();
    PresentScreen();
}

void BeginBacklogView()
{
    // A view opened from a script that another view called keeps the outer view's picture.
    if (!gView.savedClean && gCleanSurface) {
        gView.savedClean = std::make_unique<Surface>();
        gView.savedClean->Create(gCleanSurface->GetWidth(), gCleanSurface->GetHeight(), gCleanSurface->GetBitCount());
        gView.savedClean->CopyFrom(*gCleanSurface);
    }
    gView.viewing = true;
}

void EndBacklogView()
{
    gView.Release();
    gView.viewing = false;
    // Hover highlights after the view must restore the game's picture, not the history's.
    if (gView.savedClean && gCleanSurface)
        gCleanSurface->CopyFrom(*gView.savedClean);
    gView.savedClean.reset();
}

int32_t UpdateBacklogHover()
{
    if (!gBacklog || !gMainWindow || !gScreenSurface)
        return -1;
    HotspotList& spots = gBacklog->hotspots;
    const int32_t hit = spots.HitTest(gMainWindow->mouseX, gMainWindow->mouseY);
    if (hit != spots.hover) {
        if (const HotspotNode* old = spots.At(spots.hover))
            RedrawIcon(*old, false);
        if (const HotspotNode* now = spots.At(hit))
            RedrawIcon(*now, true);
        spots.hover = hit;
    }
    return hit;
}

void ReplayBacklogVoice(int32_t index)
{
    const MessageFlow* w = ViewWindow();
    const HotspotNode* node = gBacklog ? gBacklog->hotspots.At(index) : nullptr;
    if (!w || !node || w->voiceChannel < 1)
        return;
    if (LoadVoice(node->name, w->voiceChannel))
        PlayVoice(w->voiceChannel);
}
