/*
 * Keeps the entries of a save/load menu, fills them from save files and draws them. A slot's
 * saveNumber picks its path through the code: plain buttons are cut from a linked picture strip,
 * while save slots get a tint, a thumbnail and a text typed through a message window. Resize makes
 * the slots, SetSaveInfo then reads files named from directory and saveNumber, and Draw or DrawOne
 * paints the result. The message window is borrowed, so its target and rectangles are changed and
 * put back around the drawing. ChangeSaveLoadHover moves the highlight by restoring one slot and
 * tinting another.
 */
#include "screens/SaveLoadScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/AppInfo.h"
#include "core/Int32Range.h"
#include "graphics/CommittedPictures.h"
#include "graphics/Compositor.h"
#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "save/SaveBlock.h"
#include "screens/MessageFlow.h"
#include "window/MainWindow.h"

SaveLoadClickableMap gSaveLoadClickableMap;

namespace {

const char kNoDate[] = "--月--日 --時--分";
// Places in the header once ScrambleSaveBlock has run over it. The title takes bytes 4 to 36 and
// the date follows directly at 37 (4 + 33), ending with byte 54.
constexpr size_t kTitleOffset = 4;
constexpr size_t kTitleBytes = 33;
constexpr size_t kDateOffset = 37;
constexpr size_t kDateBytes = 18;
// More steps than a slot text of 1023 bytes can take; a window whose handlers never reach
// the end of the text is left there.
constexpr int32_t kMaxTextSteps = 4096;

// Leaves the pointer null, so it can run twice on one slot, as when ShowAsEmpty is later followed
// by the destructor.
void DeleteThumbnail(SaveSlot& slot)
{
    if (!slot.thumbnail)
        return;
    slot.thumbnail->Release();
    delete slot.thumbnail;
    slot.thumbnail = nullptr;
}

// A header text up to its first 0 byte and no further than its field.
String FieldText(const uint8_t* field, size_t n)
{
    // The zeroed buffer supplies the terminator when a field is full: 33 title bytes without a 0
    // leave buf[33] at 0. At most 63 bytes are copied, so the last one stays 0.
    char buf[64] = {};
    std::memcpy(buf, field, n < sizeof buf - 1 ? n : sizeof buf - 1);
    return String(buf);
}

bool IsSaveSlot(const SaveSlot& slot)
{
    return slot.saveNumber >= 0;
}

// Pads but does not cut: 7 gives "07", 12 gives "12" and 123 gives "123".
String TwoDigits(int32_t n)
{
    return String(n < 10 ? "0" : "") + String(n);
}

// Lends dst to the window as its target for as long as this lives.
class TargetLoan {
public:
    // own takes the window's target before the body replaces it. A null window makes the loan do
    // nothing, and a null dst leaves the target as it is.
    TargetLoan(MessageFlow* w, Surface* dst) : window(w), own(w ? w->target : nullptr)
    {
        if (window && dst)
            window->target = dst;
    }
    ~TargetLoan()
    {
        if (window)
            window->target = own;
    }
    // A copy would put the target back a second time, possibly after someone else had set it.
    TargetLoan(const TargetLoan&) = delete;
    TargetLoan& operator=(const TargetLoan&) = delete;

private:
    MessageFlow* window;
    Surface* own;
};

} // namespace

// saveNumber 0 makes a fresh slot a save slot, not a button; enabled 0 keeps it out of HitTest
// until it is set up.
SaveSlot::SaveSlot() : x(0), y(0), srcX(0), srcY(0), w(0), h(0), thumbnail(nullptr), saveNumber(0), enabled(0) {}

// delete[] runs this for each element, which is how Resize and Clear free the thumbnails.
SaveSlot::~SaveSlot()
{
    DeleteThumbnail(*this);
}

SaveLoadClickableMap::SaveLoadClickableMap()
    : window(nullptr), windowIndex(-1), count(0), slots(nullptr), thumbMode(0), textMode(0), thumbX(0), thumbY(0),
      layer(-1), hoverChannel(-1), clickChannel(-1), emptySlotsEnabled(0), image(nullptr), mask(nullptr), hover(-1),
      stripSource(nullptr), stripMask(-1)
{
}

SaveLoadClickableMap::~SaveLoadClickableMap()
{
    Reset();
}

void SaveLoadClickableMap::Clear()
{
    delete[] slots;
    slots = nullptr;
    count = 0;
    window = nullptr;
    windowIndex = -1;
    thumbMode = 0;
    textMode = 0;
    layer = -1;
    hoverChannel = -1;
    clickChannel = -1;
    hover = -1;
    emptySlotsEnabled = 0;
    hoverFile.Clear();
    clickFile.Clear();
}

void SaveLoadClickableMap::Reset()
{
    Clear();
    directory.Clear();
    thumbX = 0;
    thumbY = 0;
    image = nullptr;
    mask = nullptr;
    stripSource = nullptr;
    stripMask = -1;
}

// Tests n before deleting anything, so a refused count keeps the old slots. Pointers from Get die
// here. For n = 0 slots is null, which Get, HitTest and Draw take as no slots.
bool SaveLoadClickableMap::Resize(int32_t n)
{
    if (n < 0 || n > kMaxSlots)
        return false;
    delete[] slots;
    slots = n > 0 ? new SaveSlot[n] : nullptr;
    count = n;
    return true;
}

// Callers lean on the null result: a hover or hit of -1 can be passed in without a test of its
// own.
SaveSlot* SaveLoadClickableMap::Get(int32_t i)
{
    return slots && i >= 0 && i < count ? &slots[i] : nullptr;
}

const SaveSlot* SaveLoadClickableMap::Get(int32_t i) const
{
    return slots && i >= 0 && i < count ? &slots[i] : nullptr;
}

// Both edges count: x = 10 with w = 20 holds px 10 to 30. A neighbour starting at 30 shares that
// column, and the lower index wins there.
int32_t SaveLoadClickableMap::HitTest(int32_t px, int32_t py) const
{
    for (int32_t i = 0; i < count && slots; ++i) {
        const SaveSlot& s = slots[i];
        // Wide sums: the rectangle is the script's and may sit at the ends of i32.
        if (s.enabled && s.x <= px && px <= int64_t{s.x} + s.w && s.y <= py && py <= int64_t{s.y} + s.h)
            return i;
    }
    return -1;
}

MessageFlow* SaveLoadClickableMap::Window() const
{
    return GetMessageFlow(windowIndex);
}

// Save number 7 gives directory + "SAVE07.ZQV". Nothing is put between the two, so directory has
// to bring its own separator.
String SaveLoadClickableMap::SlotPath(int32_t i) const
{
    const SaveSlot* s = Get(i);
    return directory + "SAVE" + TwoDigits(s ? s->saveNumber : 0) + ".ZQV";
}

// Number 7 with title T and date D gives "No:07 T D"; in text mode 1 it gives "No:07 D", the line
// end byte and then T.
String SaveLoadClickableMap::SlotText(int32_t i) const
{
    const SaveSlot* s = Get(i);
    if (!s)
        return String();
    const String number = String("No:") + TwoDigits(s->saveNumber) + " ";
    if (textMode == 1) {
        // The explicit 0 makes this a C string, so that it can be joined to the others.
        const char lineEnd[] = {0x01, 0};
        return number + s->date + lineEnd + s->title;
    }
    return number + s->title + " " + s->date;
}

// The source and the mask slot are kept beside the pictures because StripLinked later compares all
// of them before a button is drawn.
void SaveLoadClickableMap::LinkLayer(Compositor* compositor, int32_t layerIndex)
{
    layer = layerIndex;
    stripSource = compositor;
    LinkLayerPictures(compositor, layerIndex, image, mask, stripMask);
}

// stripSource is compared with the two current compositors before it is handed on, so a pointer to
// some other compositor stops here without being followed.
bool SaveLoadClickableMap::StripLinked() const
{
    // A load or title back releases and makes the compositor's slots again.
    if (stripSource != gMainCompositor && stripSource != gRClickCompositor)
        return false;
    return LayerPicturesLinked(stripSource, layer, image, mask, stripMask);
}

// Leaves the title alone; the failure path in SetSaveInfoOne clears it after this call.
void SaveLoadClickableMap::ShowAsEmpty(SaveSlot& slot)
{
    DeleteThumbnail(slot);
    slot.date = kNoDate;
    slot.enabled = emptySlotsEnabled;
}

// The file holds the thumbnail PNG first and the header behind it, so both are read from one open
// file in that order.
bool SaveLoadClickableMap::SetSaveInfoOne(int32_t index)
{
    SaveSlot* slot = Get(index);
    // Nothing to read is no failure, so buttons do not spoil the combined result of SetSaveInfo.
    if (!slot || !IsSaveSlot(*slot))
        return true;
    const String path = SlotPath(index);
    if (!FileExists(path.c_str())) {
        ShowAsEmpty(*slot);
        return true;
    }

    // A file that does not read is shown as a slot without a save (still to be saved into
    // when empty slots are), not left showing what it held before.
    auto broken = [&](const char* text) {
        platform::ShowMessageBox(platform::MsgOwner::None, text, "error");
        ShowAsEmpty(*slot);
        slot->title.Clear();
        return false;
    };
    platform::File file;
    if (!file.OpenRead(path.c_str(), platform::File::Share::None))
        return broken("SaveFileOpenに失敗 in SetSaveInfoOne()");
    // An existing Surface is used again after its old picture is freed. If a later read fails,
    // ShowAsEmpty deletes it, so no thumbnail stays behind without its title and date.
    if (slot->thumbnail)
        slot->thumbnail->Free();
    else
        slot->thumbnail = new Surface();
    if (!slot->thumbnail->LoadPNG(file, false)) {
        file.Close();
        return broken("ThumbnailLoadに失敗 in SetSaveInfoOne()");
    }
    uint8_t header[kSaveHeaderBytes];
    if (!file.ReadAll(header, sizeof header)) {
        file.Close();
        return broken("SaveHeader情報Loadに失敗 in SetSaveInfoOne()");
    }
    file.Close();
    // Works in place over the whole header; the title and date bytes can be read only after it.
    ScrambleSaveBlock(header, sizeof header);
    slot->title = FieldText(header + kTitleOffset, kTitleBytes);
    slot->date = FieldText(header + kDateOffset, kDateBytes);
    // An empty field empties the text; assigning an empty String would keep the old one.
    if (header[kTitleOffset] == 0)
        slot->title.Clear();
    if (header[kDateOffset] == 0)
        slot->date.Clear();
    // A readable save can be chosen whatever emptySlotsEnabled says.
    slot->enabled = 1;
    return true;
}

bool SaveLoadClickableMap::SetSaveInfo(int32_t index)
{
    if (index != -1)
        return SetSaveInfoOne(index);
    bool all = true;
    // The call stands to the left of &&, so a failed slot does not keep the later ones from being
    // read.
    for (int32_t i = 0; i < count; ++i)
        all = SetSaveInfoOne(i) && all;
    return all;
}

void SaveLoadClickableMap::Draw(Surface* dst)
{
    if (!slots || !dst)
        return;
    // The loan spans the whole loop. DrawSlotText looks up the same windowIndex for each slot and
    // so types onto dst.
    window = Window();
    const TargetLoan loan(window, dst);
    for (int32_t i = 0; i < count; ++i) {
        const SaveSlot& s = slots[i];
        if (IsSaveSlot(s))
            DrawSlot(dst, i, kNormal, thumbMode != 0);
        else
            DrawButton(dst, i, s.enabled ? kNormal : kDisabled);
    }
}

void SaveLoadClickableMap::DrawOne(Surface* dst, int32_t index, int32_t state, bool withThumbnail)
{
    const SaveSlot* s = Get(index);
    if (!s || !dst)
        return;
    // Buttons need no message window, so they are drawn before one is looked up and lent.
    if (!IsSaveSlot(*s)) {
        DrawButton(dst, index, state);
        return;
    }
    window = Window();
    const TargetLoan loan(window, dst);
    DrawSlot(dst, index, state, withThumbnail);
}

void SaveLoadClickableMap::DrawButton(Surface* dst, int32_t index, int32_t state)
{
    const SaveSlot* s = Get(index);
    if (!s || !dst || !StripLinked())
        return;
    // Cells lie side by side: srcX 100, w 80 and state 2 give 260. The sum is 64 bits wide and is
    // refused if it does not fit the int32_t the blit takes.
    const int64_t sx = int64_t{s->srcX} + int64_t{state} * s->w;
    if (sx < INT32_MIN || sx > INT32_MAX)
        return;
    if (mask)
        dst->BlendMasked(image, s->x, s->y, s->w, s->h, static_cast<int32_t>(sx), s->srcY, mask);
    else
        dst->Blt(image, s->x, s->y, s->w, s->h, static_cast<int32_t>(sx), s->srcY);
}

void SaveLoadClickableMap::DrawSlot(Surface* dst, int32_t index, int32_t state, bool withThumbnail)
{
    const SaveSlot* s = Get(index);
    if (!s || !dst)
        return;
    // The tint goes first so that the thumbnail and text stay untinted on top. Surfaces that do
    // not have 3 bytes per pixel get no tint.
    if (state == kHover && dst->HasPixels() && dst->bytesPerPixel == 3) {
        // Only the part of the rectangle on dst is tinted.
        const int64_t x0 = s->x < 0 ? 0 : s->x;
        const int64_t y0 = s->y < 0 ? 0 : s->y;
        // The far edges are exclusive here, unlike in HitTest: x = -10 with w = 50 tints columns 0
        // to 39.
        const int64_t x1 = std::min<int64_t>(int64_t{s->x} + s->w, dst->GetWidth());
        const int64_t y1 = std::min<int64_t>(int64_t{s->y} + s->h, dst->GetHeight());
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* p = dst->Pixel(static_cast<int32_t>(x0), static_cast<int32_t>(y));
            for (int64_t x = x0; x < x1 && p; ++x, p += 3) {
                // Bytes 100, 200, 50 become 228, 136, 0. A second pass would change them again, so
                // the plain picture has to be put back before a slot is tinted anew.
                p[0] = p[0] >= 0x80 ? 0xFF : static_cast<uint8_t>(p[0] + 0x80);
                p[1] = p[1] >= 0x80 ? static_cast<uint8_t>(p[1] - 0x40) : 0;
                p[2] = p[2] >= 0x80 ? static_cast<uint8_t>(p[2] - 0x40) : 0;
            }
        }
    }
    if (s->thumbnail && withThumbnail) {
        const Surface* t = s->thumbnail;
        // In mode 0 thumbX and thumbY are one place on the screen shared by all slots; in other
        // modes they are an offset from the slot's corner.
        const int64_t tx = thumbMode == 0 ? thumbX : int64_t{s->x} + thumbX;
        const int64_t ty = thumbMode == 0 ? thumbY : int64_t{s->y} + thumbY;
        if (tx >= INT32_MIN && tx <= INT32_MAX && ty >= INT32_MIN && ty <= INT32_MAX)
            dst->Blt(t, static_cast<int32_t>(tx), static_cast<int32_t>(ty), t->GetWidth(), t->GetHeight(), 0, 0);
    }
    DrawSlotText(index);
}

// Types onto whatever target the window has at the moment, so a caller has to lend the surface
// first, as Draw and DrawOne do.
void SaveLoadClickableMap::DrawSlotText(int32_t index)
{
    const SaveSlot* s = Get(index);
    MessageFlow* w = Window();
    if (!s || !w || !w->stepHandler || !w->newLineHandler || !w->newPageHandler)
        return;
    const Rect windowRect = w->windowRect;
    const Rect textArea = w->textArea;
    // The window's own position becomes the inset from the slot's top left, while the right and
    // bottom edges stay the slot's. A window at (20, 10) and a slot at (100, 50) of 300 by 80 give
    // (120, 60) of 280 by 70, still ending at 400 and 130.
    const int64_t ax = int64_t{windowRect.x} + s->x;
    const int64_t ay = int64_t{windowRect.y} + s->y;
    const int64_t aw = int64_t{s->w} - windowRect.x;
    const int64_t ah = int64_t{s->h} - windowRect.y;
    // Leaves before the window has been touched, so there is nothing to restore.
    if (!FitsInt32(ax) || !FitsInt32(ay) || !FitsInt32(aw) || !FitsInt32(ah))
        return;
    const Rect area{static_cast<int32_t>(ax), static_cast<int32_t>(ay), static_cast<int32_t>(aw),
        static_cast<int32_t>(ah)};
    w->windowRect = area;
    w->textArea = area;
    (w->*(w->newPageHandler))();

    if (w->SetText(SlotText(index).c_str())) {
        // A text with no room left in the slot (a long title, a small slot) ends where it
        // stopped: a new page would only clear it and fit no better.
        for (int32_t step = 0; step < kMaxTextSteps; ++step) {
            const int32_t r = (w->*(w->stepHandler))();
            if (r == StepResult::End || r == StepResult::NewPage)
                break;
            if (r == StepResult::NewLine)
                (w->*(w->newLineHandler))();
        }
    }

    // Reached when SetText fails too: the window goes back without the slot's text and with its
    // own rectangles.
    w->text[0] = 0;
    w->shown.Clear();
    w->windowRect = windowRect;
    w->textArea = textArea;
}

void ChangeSaveLoadHover(SaveLoadClickableMap& screen, int32_t hit)
{
    if (!gScreenSurface) {
        screen.hover = hit;
        return;
    }
    // The old slot is restored before the new one is drawn. In thumbnail mode 0 both previews use
    // the same place, and the other order would wipe the new one.
    if (const SaveSlot* old = screen.Get(screen.hover)) {
        if (gCleanSurface)
            gScreenSurface->BltRect(gCleanSurface, {old->x, old->y, old->w, old->h});
        // In mode 0 the preview can lie outside the slot's rectangle, so it is restored
        // separately, over the size of the old thumbnail.
        if (old->saveNumber >= 0 && old->thumbnail && screen.thumbMode == 0 && gBackSurface)
            gScreenSurface->Blt(gBackSurface, screen.thumbX, screen.thumbY, old->thumbnail->GetWidth(),
                old->thumbnail->GetHeight(), screen.thumbX, screen.thumbY);
        screen.DrawOne(gScreenSurface, screen.hover, SaveLoadClickableMap::kNormal, false);
        PresentScreen();
    }
    // A hit of -1 gives null: a pointer that has left the slots only takes the old highlight away.
    if (const SaveSlot* now = screen.Get(hit)) {
        if (gCleanSurface)
            gScreenSurface->BltRect(gCleanSurface, {now->x, now->y, now->w, now->h});
        screen.DrawOne(gScreenSurface, hit, SaveLoadClickableMap::kHover, true);
        PresentScreen();
    }
    screen.hover = hit;
}
