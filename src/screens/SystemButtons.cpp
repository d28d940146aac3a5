#include "screens/SystemButtons.h"

#include <cstdint>

#include "graphics/CommittedPictures.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "save/SaveData.h"
#include "screens/RClickProcess.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "sound/SoundManager.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

SystemButtons* gSystemButtons = nullptr;

namespace {

const char kCallFailed[] = "QRBCallに失敗 in ProcessSystemButton()";

Rect HitRect(const SystemButton& b)
{
    return {b.hitX, b.hitY, b.hitW, b.hitH};
}

// The button's hit rectangle of the screen back to the picture without widgets, the button
// drawn there in a state (none for -1) and the rectangle shown in the window.
void RedrawButton(SystemButtons& buttons, int32_t index, int32_t state)
{
    const SystemButton* b = buttons.Get(index);
    if (!b || !gScreenSurface)
        return;
    const Rect hit = HitRect(*b);
    if (gCleanSurface)
        gScreenSurface->BltRect(gCleanSurface, hit);
    if (state >= 0)
        buttons.DrawOne(gScreenSurface, index, state);
    BltToWindow(*gScreenSurface, hit.x, hit.y, hit.w, hit.h, hit.x, hit.y);
}

// The state a button left by the pointer is drawn in, as a full drawing would show it: a
// button hidden or disabled while it was hovered must not come back as a normal one.
int32_t LeftState(const SystemButton& b)
{
    if (!b.visible)
        return -1;
    return b.enabled ? SystemButtons::kNormal : SystemButtons::kDisabled;
}

// No channel plays while there is no sound manager (a movie is playing).
void PlayChannel(int32_t channel)
{
    if (channel < 1 || !gSoundManager)
        return;
    if (SoundBuffer* buffer = GetChannelBuffer(channel))
        buffer->Play(false);
}

} // namespace

SystemButton::SystemButton()
    : x(0), y(0), srcX(0), srcY(0), w(0), h(0), hitX(0), hitY(0), hitW(0), hitH(0), enabled(0), visible(0),
      hoverChannel(-1), clickChannel(-1)
{
}

bool SystemButton::Contains(int32_t px, int32_t py) const
{
    // Wide sums: the rectangle is the script's and may sit at the ends of i32.
    return hitX <= px && px <= int64_t{hitX} + hitW && hitY <= py && py <= int64_t{hitY} + hitH;
}

SystemButtons::SystemButtons()
    : count(0), layer(-1), hover(-1), image(nullptr), mask(nullptr), buttons(nullptr), spaceKeyButton(-1),
      wheelButton(-1), sheetSource(nullptr), sheetMask(-1)
{
}

SystemButtons::~SystemButtons()
{
    delete[] buttons;
}

bool SystemButtons::Resize(int32_t n)
{
    if (n < 0 || n > kMaxButtons)
        return false;
    delete[] buttons;
    buttons = new SystemButton[n];
    count = n;
    return true;
}

void SystemButtons::Clear()
{
    delete[] buttons;
    buttons = nullptr;
}

SystemButton* SystemButtons::Get(int32_t i)
{
    return buttons && i >= 0 && i < count ? &buttons[i] : nullptr;
}

bool SystemButtons::Usable(int32_t i) const
{
    return buttons && i >= 0 && i < count && buttons[i].enabled && buttons[i].visible;
}

int32_t SystemButtons::HitTest(int32_t px, int32_t py) const
{
    if (!buttons)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (buttons[i].visible && buttons[i].enabled && buttons[i].Contains(px, py))
            return i;
    return -1;
}

void SystemButtons::LinkSheet(Compositor* compositor, int32_t layerIndex)
{
    sheetSource = compositor;
    LinkLayerPictures(compositor, layerIndex, image, mask, sheetMask);
}

bool SystemButtons::SheetLinked() const
{
    return LayerPicturesLinked(sheetSource, layer, image, mask, sheetMask);
}

void SystemButtons::DrawOne(Surface* dst, int32_t index, int32_t state)
{
    const SystemButton* b = Get(index);
    if (!dst || !b || !SheetLinked())
        return;
    const int64_t sx = int64_t{b->srcX} + int64_t{state} * b->w;
    if (sx < INT32_MIN || sx > INT32_MAX)
        return;
    if (mask)
        dst->BlendMasked(image, b->x, b->y, b->w, b->h, static_cast<int32_t>(sx), b->srcY, mask);
    else
        dst->Blt(image, b->x, b->y, b->w, b->h, static_cast<int32_t>(sx), b->srcY);
}

void SystemButtons::Draw(Surface* dst)
{
    if (!buttons)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const SystemButton& b = buttons[i];
        if (!b.visible)
            continue;
        DrawOne(dst, i, !b.enabled ? kDisabled : i == hover ? kHover : kNormal);
    }
}

bool ProcessSystemButton()
{
    if (!gSystemButtons || !gMainWindow)
        return false;
    SystemButtons& sb = *gSystemButtons;

    const int32_t hit = sb.HitTest(gMainWindow->mouseX, gMainWindow->mouseY);
    if (hit != sb.hover) {
        // A hover left from before the buttons were made again names nothing to restore.
        if (const SystemButton* old = sb.Get(sb.hover))
            RedrawButton(sb, sb.hover, LeftState(*old));
        if (hit >= 0) {
            RedrawButton(sb, hit, SystemButtons::kHover);
            PlayChannel(sb.Get(hit)->hoverChannel);
        }
        sb.hover = hit;
    }

    // Keys win over the pointer, the wheel over Space.
    int32_t candidate = hit;
    bool byKey = false;
    if (sb.Usable(sb.spaceKeyButton) && IsKeyReleased(DIK_SPACE)) {
        candidate = sb.spaceKeyButton;
        byKey = true;
    }
    if (sb.Usable(sb.wheelButton) && WheelMovement() > 0) {
        candidate = sb.wheelButton;
        byKey = true;
    }
    if (candidate < 0)
        return false;
    // Only the release counts: a press elsewhere let go over a button fires it.
    if (!byKey && !IsMouseButtonReleased(0))
        return false;
    // Eight interrupted commands at most; a ninth activation does nothing.
    if (!CanInterrupt())
        return false;

    SystemButton& b = *sb.Get(candidate);
    PlayChannel(b.clickChannel);
    RedrawButton(sb, candidate, SystemButtons::kNormal);
    PrepareSaveData();
    sb.hover = -1;
    const String script = b.script;
    return InterruptWaitingCommand(script.c_str(), kCallFailed);
}
