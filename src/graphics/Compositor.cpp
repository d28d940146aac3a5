/*
 * Draws numbered picture slots into a surface, from one of two arrays: the current slots, which
 * callers edit, and the previous ones, which Compose overwrites with the current fields after
 * drawing. Both take the same path: DrawLayers chooses the slots, ClipSlot leaves the part inside
 * the clip rectangle in the draw fields, and FitArea narrows a copy of that to the surfaces before
 * the Surface call. The draw fields are shared by all slots, so ClipSlot must run for a slot just
 * before that slot is drawn. AllocSlots and AttachSurfaces come first; without slots or a target
 * nothing is drawn.
 */
#include "graphics/Compositor.h"

#include <algorithm>
#include <new>

#include "core/Int32Range.h"

Compositor* gMainCompositor = nullptr;
Compositor* gRClickCompositor = nullptr;
Compositor* gCurrentCompositor = nullptr;

Surface* gScreenSurface = nullptr;
Surface* gBackSurface = nullptr;
Surface* gWorkSurface = nullptr;
Surface* gCleanSurface = nullptr;
Surface* gThumbnailSurface = nullptr;

LayerSlot::LayerSlot()
    : surface(nullptr), mask(-1), dstX(0), dstY(0), srcX(0), srcY(0), width(0), height(0), mode(-1),
      level(0), visible(0), hideInView(0)
{
}

LayerSlot::~LayerSlot()
{
    // A surface lent to a previous slot must be set back to null before its array goes, or it
    // would be deleted both here and by its lender.
    if (surface) {
        surface->Release();
        delete surface;
    }
}

Compositor::Compositor()
    : layers(nullptr), prevLayers(nullptr), layerCount(0), masks(nullptr), prevMasks(nullptr),
      maskCount(0), clipX(0), clipY(0), clipW(0), clipH(0), screen(nullptr), back(nullptr),
      work(nullptr), drawSrcX(0), drawSrcY(0), drawX(0), drawY(0), drawW(0), drawH(0), effect(-1),
      pos(0), end(0), ruleMask(0), step(0), strips{}, brightMode(-1), brightLevel(-1),
      prevBrightMode(-1), prevBrightLevel(-1), frameTarget(0), stepFn(nullptr),
      keepsFrameAnimation(false)
{
    std::fill(std::begin(frameTable), std::end(frameTable), -1);
}

Compositor::~Compositor()
{
    Release();
}

void Compositor::Release()
{
    // Deleting nulls the array pointers, so the destructor may follow an explicit Release and
    // finds nothing left to delete.
    DeleteSlots(false);
    DeleteSlots(true);
    screen = nullptr;
    back = nullptr;
    work = nullptr;
    effect = -1;
    keepsFrameAnimation = false;
    brightMode = -1;
    brightLevel = -1;
    prevBrightMode = -1;
    prevBrightLevel = -1;
    std::fill(std::begin(frameTable), std::end(frameTable), -1);
    frameTarget = 0;
}

// Returns a reference to the member pointer itself, so AllocSlots and DeleteSlots can assign
// through it and serve layers and masks with one body.
LayerSlot*& Compositor::Current(bool forMasks)
{
    return forMasks ? masks : layers;
}

LayerSlot*& Compositor::Previous(bool forMasks)
{
    return forMasks ? prevMasks : prevLayers;
}

int32_t& Compositor::Count(bool forMasks)
{
    return forMasks ? maskCount : layerCount;
}

void Compositor::AllocSlots(int32_t count, bool forMasks)
{
    // An existing pair keeps its size whatever count is asked for; changing the count takes
    // DeleteSlots first.
    if (Current(forMasks)) {
        return;
    }
    // A script's count is outside input: a negative one, or one that would take all memory
    // in pictures, makes no slots rather than stopping the program.
    if (count < 1 || count > kMaxSlots) {
        return;
    }
    LayerSlot* current = new (std::nothrow) LayerSlot[count];
    LayerSlot* previous = new (std::nothrow) LayerSlot[count];
    // Nothing is stored until both arrays exist, so a failed allocation leaves no half-made pair;
    // delete[] accepts the null one.
    if (!current || !previous) {
        delete[] current;
        delete[] previous;
        return;
    }
    // Only current slots get a picture; a null in a previous slot is what makes SlotPicture fall
    // back on the current one. A Surface that could not be allocated stays null here, and FitArea
    // later refuses it.
    for (int32_t i = 0; i < count; ++i) {
        current[i].surface = new (std::nothrow) Surface();
    }
    delete[] Previous(forMasks);
    Current(forMasks) = current;
    Previous(forMasks) = previous;
    Count(forMasks) = count;
}

void Compositor::DeleteSlots(bool forMasks)
{
    delete[] Current(forMasks);
    delete[] Previous(forMasks);
    Current(forMasks) = nullptr;
    Previous(forMasks) = nullptr;
    Count(forMasks) = 0;
}

// The result points into the array, so it must not be kept across DeleteSlots or Release.
LayerSlot* Compositor::GetLayer(int32_t i)
{
    return layers && i >= 0 && i < layerCount ? &layers[i] : nullptr;
}

LayerSlot* Compositor::GetMask(int32_t i)
{
    return masks && i >= 0 && i < maskCount ? &masks[i] : nullptr;
}

LayerSlot* Compositor::GetPrevLayer(int32_t i)
{
    return prevLayers && i >= 0 && i < layerCount ? &prevLayers[i] : nullptr;
}

LayerSlot* Compositor::GetPrevMask(int32_t i)
{
    return prevMasks && i >= 0 && i < maskCount ? &prevMasks[i] : nullptr;
}

void Compositor::AttachSurfaces(Surface* screenSurface, Surface* backSurface, Surface* workSurface)
{
    screen = screenSurface;
    back = backSurface;
    work = workSurface;
    clipX = 0;
    clipY = 0;
    // The size is read once, at this call. Without a back surface the clip rectangle is empty and
    // ClipSlot rejects every slot.
    clipW = back ? back->GetWidth() : 0;
    clipH = back ? back->GetHeight() : 0;
}

void Compositor::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    clipX = x;
    clipY = y;
    clipW = w;
    clipH = h;
}

bool Compositor::FitArea(const Surface* dst, std::initializer_list<const Surface*> inputs, int64_t x,
    int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy, Area& out)
{
    if (!dst || !dst->HasPixels()) {
        return false;
    }
    // Each input narrows what the ones before it left, so the final rectangle fits them all. A
    // mask 50 pixels wide under a picture 100 wide, both read from 0, leaves at most 50 columns.
    for (const Surface* in : inputs) {
        if (!in || !in->HasPixels()) {
            return false;
        }
        if (!ClipSpan(x, sx, w, dst->GetWidth(), in->GetWidth())
            || !ClipSpan(y, sy, h, dst->GetHeight(), in->GetHeight())) {
            return false;
        }
    }
    // After narrowing, the values lie inside the surfaces, so the casts lose nothing.
    out = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
        static_cast<int32_t>(h), static_cast<int32_t>(sx), static_cast<int32_t>(sy)};
    return true;
}

void Compositor::CopyArea(Surface* dst, const Surface* src, int64_t x, int64_t y, int64_t w, int64_t h)
{
    Area a;
    if (FitArea(dst, {src}, x, y, w, h, x, y, a)) {
        dst->Blt(src, a.x, a.y, a.w, a.h, a.sx, a.sy);
    }
}

bool Compositor::ClipSlot(int32_t i, bool prev)
{
    const LayerSlot* slot = prev ? GetPrevLayer(i) : GetLayer(i);
    if (!slot) {
        return false;
    }
    // Wide arithmetic: positions and sizes are the scripts' and may sit at the ends of i32.
    int64_t sx = slot->srcX;
    int64_t sy = slot->srcY;
    int64_t x = slot->dstX;
    int64_t y = slot->dstY;
    int64_t w = slot->width;
    int64_t h = slot->height;
    const int64_t cx = clipX;
    const int64_t cy = clipY;
    // What is cut off on the left also moves the source. With the clip starting at 0, dstX -30,
    // srcX 10 and width 100 become x 0, source 40 and width 70.
    if (x < cx) {
        w -= cx - x;
        sx += cx - x;
        x = cx;
    }
    // A slot wholly to the right gets a negative width: x 900 against a clip ending at 800 gives
    // -100, which the final test turns into false.
    if (x + w > cx + clipW) {
        w = cx + clipW - x;
    }
    if (y < cy) {
        h -= cy - y;
        sy += cy - y;
        y = cy;
    }
    if (y + h > cy + clipH) {
        h = cy + clipH - y;
    }
    // The fields are written even when the answer is false, so the answer must be checked before
    // drawing from them.
    drawSrcX = Saturate(sx);
    drawSrcY = Saturate(sy);
    drawX = Saturate(x);
    drawY = Saturate(y);
    drawW = Saturate(w);
    drawH = Saturate(h);
    return w > 0 && h > 0;
}

// Does not check i: the caller must have made sure that the slot and the current array exist. The
// result may be null.
const Surface* Compositor::SlotPicture(int32_t i, bool prev) const
{
    if (prev && prevLayers[i].surface) {
        return prevLayers[i].surface;
    }
    return layers[i].surface;
}

bool Compositor::MaskPicture(int32_t m, bool prev, const Surface*& picture) const
{
    if (!masks || m < 0 || m >= maskCount) {
        return false;
    }
    // True only says that the slot exists; the picture may still be null, which FitArea refuses.
    picture = prev && prevMasks[m].surface ? prevMasks[m].surface : masks[m].surface;
    return true;
}

// Uses the draw fields as they stand, so ClipSlot must have succeeded for the same i and prev.
// Plain slots are drawn by DrawLayers itself.
void Compositor::BlendSlot(int32_t i, bool prev, Surface* dst)
{
    const LayerSlot* slot = prev ? GetPrevLayer(i) : GetLayer(i);
    if (!slot || !dst || (slot->mode != 0 && slot->mode != 1)) {
        return;
    }
    const Surface* picture = SlotPicture(i, prev);
    const Surface* maskPicture = nullptr;
    const bool masked = slot->mask >= 0;
    if (masked && !MaskPicture(slot->mask, prev, maskPicture)) {
        return;
    }
    Area a;
    if (slot->mode == 0 && masked) {
        if (FitArea(dst, {picture, maskPicture}, drawX, drawY, drawW, drawH, drawSrcX, drawSrcY, a)) {
            dst->BlendMaskedBrightness(picture, a.x, a.y, a.w, a.h, a.sx, a.sy, maskPicture, slot->level);
        }
    } else if (slot->mode == 0) {
        if (FitArea(dst, {picture}, drawX, drawY, drawW, drawH, drawSrcX, drawSrcY, a)) {
            dst->AddBrightness(picture, a.x, a.y, a.w, a.h, a.sx, a.sy, slot->level);
        }
    } else if (masked) {
        if (FitArea(dst, {picture, maskPicture}, drawX, drawY, drawW, drawH, drawSrcX, drawSrcY, a)) {
            dst->BlendMaskedLevel(picture, a.x, a.y, a.w, a.h, a.sx, a.sy, maskPicture, slot->level);
        }
    }
    // Mode 1 without a mask draws nothing.
}

void Compositor::DrawLayers(bool prev, bool skipHidden, Surface* dst)
{
    LayerSlot* slots = prev ? prevLayers : layers;
    // The current array is needed even when drawing previous slots, because SlotPicture falls back
    // on it.
    if (!dst || !slots || !layers) {
        return;
    }
    // From the last layer up, so that layer 0 is drawn last, on top.
    for (int32_t i = layerCount - 1; i >= 0; --i) {
        const LayerSlot& slot = slots[i];
        // ClipSlot comes last in the test, and the drawing below relies on the rectangle it has
        // just stored.
        if (!slot.visible || (skipHidden && slot.hideInView) || !ClipSlot(i, prev)) {
            continue;
        }
        if (slot.mode >= 0) {
            BlendSlot(i, prev, dst);
            continue;
        }
        const Surface* picture = SlotPicture(i, prev);
        Area a;
        if (slot.mask < 0) {
            if (FitArea(dst, {picture}, drawX, drawY, drawW, drawH, drawSrcX, drawSrcY, a)) {
                dst->Blt(picture, a.x, a.y, a.w, a.h, a.sx, a.sy);
            }
            continue;
        }
        const Surface* maskPicture = nullptr;
        if (MaskPicture(slot.mask, prev, maskPicture)
            && FitArea(dst, {picture, maskPicture}, drawX, drawY, drawW, drawH, drawSrcX, drawSrcY, a)) {
            dst->BlendMasked(picture, a.x, a.y, a.w, a.h, a.sx, a.sy, maskPicture);
        }
    }
}

void Compositor::ApplyBrightness(Surface* dst, int32_t level)
{
    Area a;
    // Source and destination are the same surface at the same position, so each pixel is
    // brightened from its own value.
    if (FitArea(dst, {dst}, clipX, clipY, clipW, clipH, clipX, clipY, a)) {
        dst->AddBrightness(dst, a.x, a.y, a.w, a.h, a.sx, a.sy, level);
    }
}

void Compositor::Compose()
{
    DrawLayers(false, false, back);
    // The level recorded at the composition before: a new filter shows one composition late.
    if (brightMode >= 0 && prevBrightMode == 0) {
        // If brightness 40 is switched on before composition 1, the recorded mode is still -1
        // there and nothing is applied; composition 2 applies 40. Switching it off takes effect at
        // once, since the current mode is tested too.
        ApplyBrightness(back, prevBrightLevel);
    }
    // Commit the slots' fields; the pictures stay shared with the current slots.
    auto commit = [](const LayerSlot* from, LayerSlot* to, int32_t count) {
        if (!from || !to) {
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            // The surface is left out on purpose: with the pointer copied, both slots would delete
            // the same picture.
            to[i].mask = from[i].mask;
            to[i].dstX = from[i].dstX;
            to[i].dstY = from[i].dstY;
            to[i].srcX = from[i].srcX;
            to[i].srcY = from[i].srcY;
            to[i].width = from[i].width;
            to[i].height = from[i].height;
            // An exact copy: String assignment would keep an old name where the slot's is empty.
            if (from[i].name.IsEmpty()) {
                to[i].name.Clear();
            } else {
                to[i].name = from[i].name;
            }
            to[i].mode = from[i].mode;
            to[i].level = from[i].level;
            to[i].visible = from[i].visible;
            to[i].hideInView = from[i].hideInView;
        }
    };
    commit(layers, prevLayers, layerCount);
    commit(masks, prevMasks, maskCount);
    // Recorded only after the filter above has used the old values; done earlier, the delay of one
    // composition would vanish.
    prevBrightMode = brightMode;
    prevBrightLevel = brightLevel;
}

void Compositor::DrawPrevToScreen()
{
    // Positions, modes and visibility are the committed ones, so edits since the last Compose do
    // not show. A picture loaded since then does, unless the previous slot has been lent its old
    // one.
    DrawLayers(true, true, screen);
    if (brightMode == 0) {
        ApplyBrightness(screen, brightLevel);
    }
}

void Compositor::DrawPrevToBack()
{
    DrawLayers(true, false, back);
    // Takes the current level, not the recorded one, so a brightness change shows here without the
    // delay it has in Compose.
    if (brightMode == 0) {
        ApplyBrightness(back, brightLevel);
    }
}
