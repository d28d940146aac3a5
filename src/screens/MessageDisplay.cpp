/*
 * Animates the wait icons on the screen surface and repaints message windows on request.
 * DrawWaitIcon takes the background from the back surface, blends one frame over it, moves the
 * icon on and copies the rectangle to the window; RestoreWaitIcon does the same without the frame.
 * Neither looks at the icon's timer or enabled field, so the caller decides when to call them.
 */
#include "screens/MessageDisplay.h"

#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageFlow.h"
#include "window/MainWindow.h"

WaitIconTable gWaitIcons;

WaitIconTable::WaitIconTable()
{
    Reset();
}

WaitIconTable::~WaitIconTable()
{
    Reset();
}

void WaitIconTable::Reset()
{
    for (WaitIcon& icon : icons) {
        icon.layer = -1;
        icon.x = 0;
        icon.y = 0;
        icon.srcX = 0;
        icon.srcY = 0;
        icon.w = 0;
        icon.h = 0;
        icon.frameCount = 0;
        icon.frame = 0;
        icon.timer.Reset();
        icon.enabled = 0;
    }
}

void WaitIconTable::AdvanceFrame(int32_t i)
{
    WaitIcon* icon = Get(i);
    if (!icon)
        return;
    // With frameCount 4 the frames run 0, 1, 2, 3, 0; with a count of 0 or 1 the frame stays 0.
    icon->frame += 1;
    // At or past the count: a count made smaller while the icon ran must not leave the frame
    // walking off the sheet.
    if (icon->frame >= icon->frameCount)
        icon->frame = 0;
}

WaitIcon* WaitIconTable::Get(int32_t i)
{
    return i >= 0 && i < kIconCount ? &icons[i] : nullptr;
}

namespace {

void ShowScreenRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (gScreenSurface)
        BltToWindow(*gScreenSurface, x, y, w, h, x, y);
}

void RestoreIconRect(const WaitIcon& icon)
{
    if (gScreenSurface && gBackSurface)
        gScreenSurface->BltRect(gBackSurface, Rect{icon.x, icon.y, icon.w, icon.h});
}

} // namespace

void RestoreWaitIcon(int32_t i)
{
    const WaitIcon* icon = gWaitIcons.Get(i);
    if (!icon)
        return;
    RestoreIconRect(*icon);
    ShowScreenRect(icon->x, icon->y, icon->w, icon->h);
}

void DrawWaitIcon(int32_t i)
{
    WaitIcon* icon = gWaitIcons.Get(i);
    if (!icon)
        return;
    RestoreIconRect(*icon);
    // Each lookup depends on the one before: the layer's mask field names the mask slot. If a link
    // is missing, just the blend is skipped.
    LayerSlot* layer = gMainCompositor ? gMainCompositor->GetLayer(icon->layer) : nullptr;
    LayerSlot* mask = layer ? gMainCompositor->GetMask(layer->mask) : nullptr;
    if (gScreenSurface && layer && layer->surface && mask && mask->surface) {
        // 64-bit arithmetic: a frame number and width from the script may overflow 32 bits;
        // the blend clips whatever lies outside the sheet.
        const int64_t sx = static_cast<int64_t>(icon->srcX) + static_cast<int64_t>(icon->frame) * icon->w;
        // With srcX 10, w 24 and frame 3 the cell starts at 82. An offset that does not fit 32
        // bits is not drawn, as the cast would change it.
        if (sx >= INT32_MIN && sx <= INT32_MAX)
            gScreenSurface->BlendMasked(layer->surface, icon->x, icon->y, icon->w, icon->h,
                static_cast<int32_t>(sx), icon->srcY, mask->surface);
    }
    // Advanced after the blend, so the first drawing after a Reset uses frame 0.
    gWaitIcons.AdvanceFrame(i);
    ShowScreenRect(icon->x, icon->y, icon->w, icon->h);
}

void DrawMessageWindow(int32_t index)
{
    // The count and the array pointer are separate globals, so both are tested before indexing.
    if (index < 0 || index >= gEngineState.messageFlowCount || !gMessageFlows)
        return;
    gMessageFlows[index].BlitArea(gEngineState.screenWidth, gEngineState.screenHeight);
}

bool ChoiceMenuShown()
{
    return gChoiceMenu.count != 0;
}
