#include "screens/ClickableMap.h"

#include <cstdint>
#include <cstring>

#include "core/String.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "screens/RClickProcess.h"
#include "save/SaveData.h"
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
    image = nullptr;
    mask = nullptr;
    stripSource = compositor;
    stripMask = -1;
    LayerSlot* slot = compositor ? compositor->GetLayer(layerIndex) : nullptr;
    if (!slot)
        return;
    image = slot->surface;
    if (slot->mask >= 0)
        if (LayerSlot* m = compositor->GetMask(slot->mask)) {
            mask = m->surface;
            stripMask = slot->mask;
        }
}

bool ClickableMap::StripLinked() const
{
    if (!image || !stripSource)
        return false;
    const LayerSlot* slot = stripSource->GetLayer(layer);
    if (!slot || slot->surface != image)
        return false;
    if (!mask)
        return true;
    const LayerSlot* m = stripSource->GetMask(stripMask);
    return m && m->surface == mask;
}

void ClickableMap::DrawRect(Surface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int64_t sx, int32_t sy)
{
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
    if (gCleanSurface)
        gScreenSurface->BltRect(gCleanSurface, r);
}

void Present(const Rect& r)
{
    BltToWindow(*gScreenSurface, r.x, r.y, r.w, r.h, r.x, r.y);
}

void PresentWhole()
{
    BltToWindow(*gScreenSurface, 0, 0, gScreenSurface->GetWidth(), gScreenSurface->GetHeight(), 0, 0);
}

} // namespace

void ChangeClickableMapHover(ClickableMap& map, int32_t hit, bool chip)
{
    if (!gScreenSurface) {
        map.hover = hit;
        return;
    }
    // A hover left from before the items were made again names nothing to restore.
    if (const ClickableMapItem* old = map.Get(map.hover)) {
        const Rect r = ItemRect(*old);
        if (chip)
            Restore({old->ovlX, old->ovlY, old->ovlW, old->ovlH});
        Restore(r);
        // An item disabled while it was hovered goes back as a full drawing shows it.
        map.DrawOne(gScreenSurface, map.hover, old->enabled ? ClickableMap::kNormal : ClickableMap::kDisabled);
        if (chip)
            PresentWhole();
        else
            Present(r);
    }
    if (const ClickableMapItem* now = map.Get(hit)) {
        const Rect r = ItemRect(*now);
        if (chip)
            map.DrawOverlay(gScreenSurface, hit);
        Restore(r);
        map.DrawOne(gScreenSurface, hit, ClickableMap::kHover);
        if (chip)
            PresentWhole();
        else
            Present(r);
    }
    map.hover = hit;
}

// The right-click process's hooks.

void SelectClickableMapHook(int32_t which)
{
    gCurrentClickableMap = which == 1 ? &gRClickClickableMap : &gMainClickableMap;
}

void DrawMainClickableMapHook(Surface* target)
{
    gMainClickableMap.Draw(target);
}

// ---- save blocks ----------------------------------------------------------------------------

namespace {

void CopyName(char (&field)[64], const String& name)
{
    std::memset(field, 0, sizeof field);
    const char* s = name.c_str();
    const size_t length = s ? std::strlen(s) : 0;
    // Cut to the field, never inside a double-byte character.
    size_t cut = 0;
    while (cut < length) {
        const size_t step = cut + 1 < length && IsSjisDoubleByte(s + cut) ? 2 : 1;
        if (cut + step > sizeof field - 1)
            break;
        cut += step;
    }
    if (cut > 0)
        std::memcpy(field, s, cut);
}

String NameOf(const char (&field)[64])
{
    char buf[65] = {};
    std::memcpy(buf, field, sizeof field);
    return String(buf);
}

} // namespace

void SaveMainClickableMap(SaveBody& body, SaveExtras& extras)
{
    const ClickableMap& map = gMainClickableMap;
    body.mapCount = map.count;
    body.mapLayer = 0;
    body.mapHoverChannel = 0;
    body.mapClickChannel = 0;
    std::memset(body.mapHoverFile, 0, sizeof body.mapHoverFile);
    std::memset(body.mapClickFile, 0, sizeof body.mapClickFile);
    extras.mapItems.clear();
    if (map.count <= 0 || !map.items)
        return;
    body.mapLayer = map.layer;
    body.mapHoverChannel = map.hoverChannel;
    body.mapClickChannel = map.clickChannel;
    CopyName(body.mapHoverFile, map.hoverFile);
    CopyName(body.mapClickFile, map.clickFile);
    for (int32_t i = 0; i < map.count; ++i) {
        const ClickableMapItem& it = map.items[i];
        extras.mapItems.push_back({it.x, it.y, it.w, it.h, it.srcX, it.srcY, it.drawW, it.drawH, it.ovlX, it.ovlY,
            it.ovlW, it.ovlH, it.ovlSrcX, it.ovlSrcY, it.ovlDrawW, it.ovlDrawH, it.enabled});
    }
}

void ApplyMainClickableMap(const SaveBody& body, const SaveExtras& extras)
{
    ClickableMap& map = gMainClickableMap;
    map.Clear();
    const int32_t n = body.mapCount;
    if (n <= 0 || n > ClickableMap::kMaxItems || extras.mapItems.size() != static_cast<size_t>(n))
        return;
    map.Resize(n);
    for (int32_t i = 0; i < n; ++i) {
        const SavedMapItem& s = extras.mapItems[static_cast<size_t>(i)];
        map.items[i] = {s.x, s.y, s.w, s.h, s.srcX, s.srcY, s.drawW, s.drawH, s.ovlX, s.ovlY, s.ovlW, s.ovlH,
            s.ovlSrcX, s.ovlSrcY, s.ovlDrawW, s.ovlDrawH, static_cast<uint8_t>(s.enabled != 0 ? 1 : 0)};
    }
    map.hoverChannel = body.mapHoverChannel;
    map.clickChannel = body.mapClickChannel;
    // An empty saved name empties the map's, unlike an empty script argument.
    map.hoverFile.Clear();
    map.hoverFile = NameOf(body.mapHoverFile);
    map.clickFile.Clear();
    map.clickFile = NameOf(body.mapClickFile);
    map.LinkLayer(gMainCompositor, body.mapLayer);
}
