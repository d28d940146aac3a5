#pragma once
#include <cstdint>

#include "core/String.h"

class Compositor;
class Surface;

// One choice of a clickable map: where it is picked and drawn, its cells in the picture strip
// and its overlay ("chip"), drawn while the item is hovered in a chip selection.
struct ClickableMapItem {
    int32_t x; // top-left on the screen: the hit rectangle and the drawing position
    int32_t y;
    int32_t w; // hit size; the hit test holds both edges
    int32_t h;
    int32_t srcX; // the state-0 cell in the strip; states 1 and 2 follow to the right
    int32_t srcY;
    int32_t drawW; // size of a drawn cell
    int32_t drawH;
    int32_t ovlX; // the overlay's rectangle on the screen
    int32_t ovlY;
    int32_t ovlW;
    int32_t ovlH;
    int32_t ovlSrcX; // the overlay picture in the strip
    int32_t ovlSrcY;
    int32_t ovlDrawW; // both -1: no overlay
    int32_t ovlDrawH;
    uint8_t enabled; // can be hovered and chosen
};

// A set of items laid over the game picture, drawn from the picture and mask of one layer.
class ClickableMap {
public:
    // More items than the value stack can carry; a larger count is refused rather than
    // allocated.
    static constexpr int32_t kMaxItems = 4096;
    static constexpr int32_t kDisabled = 0;
    static constexpr int32_t kNormal = 1;
    static constexpr int32_t kHover = 2;

    ClickableMap();
    ~ClickableMap();
    ClickableMap(const ClickableMap&) = delete;
    ClickableMap& operator=(const ClickableMap&) = delete;

    // No items, no strip, layer -1, hover -1; the channels and the sound names stay.
    void Clear();
    // n new items with every field 0 in place of the old ones. False, and nothing changes,
    // for n outside 0 .. kMaxItems.
    bool Resize(int32_t n);
    // Every item in index order: cell 1 when enabled, cell 0 when not.
    void Draw(Surface* dst);
    // One item's cell of state 0, 1 or 2 at its place, through the mask when there is one.
    // Clipped to dst, the strip and the mask; nothing is drawn while the strip is gone (its
    // layer or mask arrays made again, or the compositor released, since it was linked).
    void DrawOne(Surface* dst, int32_t index, int32_t state);
    // The item's overlay, unless ovlDrawW and ovlDrawH are both -1; clipped as DrawOne.
    void DrawOverlay(Surface* dst, int32_t index);

    // Item i, or null for an index outside the items.
    ClickableMapItem* Get(int32_t i);
    const ClickableMapItem* Get(int32_t i) const;
    // The first enabled item whose rectangle holds the point; -1 none.
    int32_t HitTest(int32_t px, int32_t py) const;
    // layer := layerIndex; image := the picture of that layer of the compositor, mask := the
    // picture of the mask slot the layer names (none when it names none); both none when
    // there is no such layer.
    void LinkLayer(Compositor* compositor, int32_t layerIndex);
    // Back to the state of a new map: no items and the sounds forgotten too.
    void Reset();

    int32_t count;
    ClickableMapItem* items;
    int32_t layer;
    int32_t hoverChannel; // negative: no hover sound
    String hoverFile;
    int32_t clickChannel; // negative: no click sound
    String clickFile;
    Surface* image; // not owned: the strip
    Surface* mask;  // not owned; null draws the strip as a plain copy
    int32_t hover;  // the highlighted item; -1 none

private:
    // The strip's pictures still belong to the slots they were taken from.
    bool StripLinked() const;
    void DrawRect(Surface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int64_t sx, int32_t sy);

    Compositor* stripSource;
    int32_t stripMask;
};

// The normal screen's map and the right-click process's map, alive for the whole process.
extern ClickableMap gMainClickableMap;
extern ClickableMap gRClickClickableMap;
// The map every command works on: the normal one unless the right-click process runs.
extern ClickableMap* gCurrentClickableMap;

// Start-up and shutdown: both maps new and the normal one in use.
void ResetClickableMaps();
// Makes the normal (0) or the right-click (1) clickable map the one in use.
void SelectClickableMap(int32_t which);

// A select frame's redraw when the pointer's item differs from map.hover: the old item back
// to its cell from the picture without widgets, the new one in its hover cell, each shown in
// the window; the chip form also restores and draws overlays and shows the whole screen.
// hover := hit.
void ChangeClickableMapHover(ClickableMap& map, int32_t hit, bool chip);
