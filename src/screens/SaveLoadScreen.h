#pragma once
#include <cstdint>

#include "core/String.h"

class Compositor;
class MessageFlow;
class Surface;

// One place on the slot screen: a save slot (saveNumber 0 or more), which shows its save's
// number, title, date and thumbnail over the picture under it, or a plain button (saveNumber
// negative), drawn from cells of the screen's picture strip.
struct SaveSlot {
    SaveSlot();
    ~SaveSlot();
    SaveSlot(const SaveSlot&) = delete;
    SaveSlot& operator=(const SaveSlot&) = delete;

    int32_t x; // top-left on the screen
    int32_t y;
    int32_t srcX; // a plain button's state-0 cell in the strip; states 1 and 2 follow right
    int32_t srcY;
    int32_t w; // the hit test holds both edges
    int32_t h;
    Surface* thumbnail; // owned; null without a readable save
    String title;
    String date;
    int32_t saveNumber; // negative: a plain button
    uint8_t enabled;    // can be hovered and chosen
};

// The save/load slot screen: slots and buttons laid over the game picture, the slot texts
// typed through a borrowed message window. The window and the strip are looked up again
// whenever they are used, so windows or layers made anew meanwhile are never drawn through
// stale pointers; a screen whose window or strip is gone draws without them.
class SaveLoadClickableMap {
public:
    // More slots than the value stack can carry; a larger count is refused.
    static constexpr int32_t kMaxSlots = 4096;
    static constexpr int32_t kDisabled = 0;
    static constexpr int32_t kNormal = 1;
    static constexpr int32_t kHover = 2;

    SaveLoadClickableMap();
    ~SaveLoadClickableMap();
    SaveLoadClickableMap(const SaveLoadClickableMap&) = delete;
    SaveLoadClickableMap& operator=(const SaveLoadClickableMap&) = delete;

    // No slots, no window; modes 0; layer, channels and hover -1; empty slots not choosable;
    // the sound names emptied. The folder, the thumbnail position and the strip stay.
    void Clear();
    // Clear, and the folder, the thumbnail position and the strip forgotten too: a new screen.
    void Reset();
    // n new slots with the defaults in place of the old ones; false, nothing changed, for n
    // outside 0 .. kMaxSlots.
    bool Resize(int32_t n);
    // -1: every slot's save information in index order; else that slot's alone. A file that
    // does not read leaves its slot shown as without a save, after its message; the others
    // are still read. False when any failed.
    bool SetSaveInfo(int32_t index);
    // Reads one save slot's thumbnail, title and date from its file. True for an index
    // outside the slots, a plain button or a missing file (shown as an empty slot).
    bool SetSaveInfoOne(int32_t index);

    // Every slot, unhighlighted: buttons in cell 1 (cell 0 when disabled), save slots with
    // their text, and with their thumbnails in thumbnail mode 1.
    void Draw(Surface* dst);
    void DrawOne(Surface* dst, int32_t index, int32_t state, bool withThumbnail);
    void DrawButton(Surface* dst, int32_t index, int32_t state);
    // State 2 tints the rectangle blue; the thumbnail and the text follow.
    void DrawSlot(Surface* dst, int32_t index, int32_t state, bool withThumbnail);
    // The slot's text through the window onto the window's target.
    void DrawSlotText(int32_t index);

    // Slot i, or null outside the slots.
    SaveSlot* Get(int32_t i);
    const SaveSlot* Get(int32_t i) const;
    // The first enabled slot whose rectangle holds the point, edges included; -1 none.
    int32_t HitTest(int32_t px, int32_t py) const;
    // The text typed for slot i: "No:" + the number (two digits at least), title and date on
    // one line (text mode 1: the date, then the title on the next line).
    String SlotText(int32_t i) const;
    // The save file of slot i: directory + "SAVE" + number + ".ZQV".
    String SlotPath(int32_t i) const;
    // layer := layerIndex; image and mask from that layer of the compositor and the mask slot
    // it names; none when there is no such layer.
    void LinkLayer(Compositor* compositor, int32_t layerIndex);
    // The window the texts are typed through: element windowIndex of the message windows,
    // looked up now; null when there is none.
    MessageFlow* Window() const;

    MessageFlow* window; // the window as last looked up; not owned
    int32_t windowIndex;
    int32_t count;
    SaveSlot* slots; // owned
    String directory;
    int32_t thumbMode;
    int32_t textMode;
    int32_t thumbX;
    int32_t thumbY;
    int32_t layer;
    int32_t hoverChannel; // negative: no hover sound
    int32_t clickChannel; // negative: no click sound
    String hoverFile;
    String clickFile;
    uint8_t emptySlotsEnabled;
    Surface* image; // not owned: the strip
    Surface* mask;  // not owned; null copies the strip plainly
    int32_t hover;  // the highlighted slot; -1 none

private:
    // The strip's pictures still belong to the slots of the compositor they were taken from.
    bool StripLinked() const;
    // The slot shown as having no save: no thumbnail, the empty date, choosable as set.
    void ShowAsEmpty(SaveSlot& slot);

    Compositor* stripSource;
    int32_t stripMask;
};

extern SaveLoadClickableMap gSaveLoadClickableMap;

// A select frame's redraw when the pointer's slot differs from the hovered one: the old slot
// back from the picture without widgets (and the preview area from the last full redraw),
// the new one tinted with its thumbnail, each time the whole screen shown. hover := hit.
void ChangeSaveLoadHover(SaveLoadClickableMap& screen, int32_t hit);
