/*
 * Keeps the choices laid over a game picture, finds the one under a point and redraws it when the
 * pointer moves. LinkLayer borrows the pictures of one compositor layer; DrawOne and DrawOverlay
 * both draw through DrawRect, which asks StripLinked before touching them. ChangeClickableMapHover
 * composes on the screen surface, taking the background from the clean surface, and then copies
 * the result to the window. Resize has to make the items before anything can be hit or drawn.
 */
#include "screens/ClickableMap.h"

#include <cstdint>
#include <cstring>

#include "core/String.h"
#include "graphics/CommittedPictures.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "window/MainWindow.h"

ClickableMap gMainClickableMap;
ClickableMap gRClickClickableMap;
ClickableMap* gCurrentClickableMap = &gMainClickableMap;

ClickableMap::ClickableMap()
    : count(0), items(nullptr), layer(-1), hoverChannel(0), clickChannel(0), image(nullptr), mask(nullptr),
      hover(-1), stripSource(nullptr), stripMask(-1)
{
}

ClickableMap::~ClickableMap()
{
    delete[] items;
}

void ClickableMap::Clear()
{
    delete[] items;
    items = nullptr;
    count = 0;
    image = nullptr;
    mask = nullptr;
    stripSource = nullptr;
    stripMask = -1;
    layer = -1;
    hover = -1;
}

void ClickableMap::Reset()
{
    Clear();
    hoverChannel = 0;
    clickChannel = 0;
    hoverFile.Clear();
    clickFile.Clear();
}

bool ClickableMap::Resize(int32_t n)
{
    if (n < 0 || n > kMaxItems)
        return false;
    // The range is checked before the old items go, so a refused count costs nothing. hover is
    // left alone and may lie past the new count; Get answers null for it then.
    delete[] items;
    items = new ClickableMapItem[n]();
    count = n;
    return true;
}

ClickableMapItem* ClickableMap::Get(int32_t i)
{
    return items && i >= 0 && i < count ? &items[i] : nullptr;
}

const ClickableMapItem* ClickableMap::Get(int32_t i) const
{
    return items && i >= 0 && i < count ? &items[i] : nullptr;
}

int32_t ClickableMap::HitTest(int32_t px, int32_t py) const
{
    if (!items)
        return -1;
    // Both edges count: x 10 with w 5 is hit from 10 to 15. Where two items meet or overlap, the
    // lower index wins.
    for (int32_t i = 0; i < count; ++i) {
        const ClickableMapItem& it = items[i];
        // Wide sums: the rectangle is the script's and may sit at the ends of i32.
        if (it.enabled && it.x <= px && px <= int64_t{it.x} + it.w && it.y <= py && py <= int64_t{it.y} + it.h)
            return i;
    }
    return -1;
}

void ClickableMap::LinkLayer(Compositor* compositor, int32_t layerIndex)
{
    layer = layerIndex;
    stripSource = compositor;
    LinkLayerPictures(compositor, layerIndex, image, mask, stripMask);
}

bool ClickableMap::StripLinked() const
{
    return LayerPicturesLinked(stripSource, layer, image, mask, stripMask);
}

void ClickableMap::DrawRect(Surface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int64_t sx, int32_t sy)
{
    // sx is tested while still 64 bits wide; cast first, a far offset could wrap round to some
    // other cell.
    if (!dst || sx < INT32_MIN || sx > INT32_MAX || !StripLinked())
        return;
    if (mask)
        dst->BlendMasked(image, x, y, w, h, static_cast<int32_t>(sx), sy, mask);
    else
        dst->Blt(image, x, y, w, h, static_cast<int32_t>(sx), sy);
}

void ClickableMap::DrawOne(Surface* dst, int32_t index, int32_t state)
{
    const ClickableMapItem* it = Get(index);
    if (!it)
        return;
    // With srcX 100 and drawW 40, state 2 reads its cell at 180.
    DrawRect(dst, it->x, it->y, it->drawW, it->drawH, int64_t{it->srcX} + int64_t{state} * it->drawW, it->srcY);
}

void ClickableMap::DrawOverlay(Surface* dst, int32_t index)
{
    const ClickableMapItem* it = Get(index);
    if (!it || (it->ovlDrawW == -1 && it->ovlDrawH == -1))
        return;
    DrawRect(dst, it->ovlX, it->ovlY, it->ovlDrawW, it->ovlDrawH, it->ovlSrcX, it->ovlSrcY);
}

void ClickableMap::Draw(Surface* dst)
{
    if (!items)
        return;
    for (int32_t i = 0; i < count; ++i)
        DrawOne(dst, i, items[i].enabled ? kNormal : kDisabled);
}

void ResetClickableMaps()
{
    gMainClickableMap.Reset();
    gRClickClickableMap.Reset();
    gCurrentClickableMap = &gMainClickableMap;
}

namespace {

Rect ItemRect(const ClickableMapItem& it)
{
    return {it.x, it.y, it.w, it.h};
}

void Restore(const Rect& r)
{
    // Without a clean surface the new cell is simply drawn over what is there.
    if (gCleanSurface)
        gScreenSurface->BltRect(gCleanSurface, r);
}

void Present(const Rect& r)
{
    BltToWindow(*gScreenSurface, r.x, r.y, r.w, r.h, r.x, r.y);
}

} // namespace

void ChangeClickableMapHover(ClickableMap& map, int32_t hit, bool chip)
{
    // With no screen to draw on, the hover is still recorded.
    if (!gScreenSurface) {
        map.hover = hit;
        return;
    }
    // A hover left from before the items were made again names nothing to restore.
    if (const ClickableMapItem* old = map.Get(map.hover)) {
        const Rect r = ItemRect(*old);
        // The overlay's rectangle goes back before the item is drawn, or it would wipe the item's
        // cell where the two overlap.
        if (chip)
            Restore({old->ovlX, old->ovlY, old->ovlW, old->ovlH});
        Restore(r);
        // An item disabled while it was hovered goes back as a full drawing shows it.
        map.DrawOne(gScreenSurface, map.hover, old->enabled ? ClickableMap::kNormal : ClickableMap::kDisabled);
        if (chip)
            PresentScreen();
        else
            Present(r);
    }
    if (const ClickableMapItem* now = map.Get(hit)) {
        const Rect r = ItemRect(*now);
        if (chip)
            map.DrawOverlay(gScreenSurface, hit);
        // This also removes the part of the overlay inside the item's rectangle, so the item ends
        // up on top.
        Restore(r);
        map.DrawOne(gScreenSurface, hit, ClickableMap::kHover);
        if (chip)
            PresentScreen();
        else
            Present(r);
    }
    // Stored last, because the old index is needed above. A hit of -1 finds no new item, so just
    // the old one is put back.
    map.hover = hit;
}

void SelectClickableMap(int32_t which)
{
    // Any value other than 1 selects the normal map.
    gCurrentClickableMap = which == 1 ? &gRClickClickableMap : &gMainClickableMap;
}
