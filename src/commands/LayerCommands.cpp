#include "commands/LayerCommands.h"

#include "commands/CommandArgs.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "core/String.h"
#include "graphics/CommittedPictures.h"
#include "graphics/Compositor.h"
#include "graphics/ImageFinder.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "screens/ScreenDrawing.h"
#include "script/QRBMachine.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

constexpr int32_t kFileArgSize = 64;
// Effect, up to 11 parameters, async and the count itself.
constexpr int32_t kMaxEffectCount = 13;
constexpr int32_t kMaxEffectParams = kMaxEffectCount - 2;

constexpr int32_t kCrossFade = 0;
constexpr int32_t kRuleWipe = 1;
constexpr int32_t kFrameAnimation = 6;

constexpr uint8_t kViewEndKeys[] = {DIK_RETURN, DIK_NUMPADENTER, DIK_SPACE, DIK_LSHIFT, DIK_RSHIFT, DIK_ESCAPE};

const char kEffectArgError[] = "Effect指定引数が不正です in StartupGraphicEffect()";
const char kParamError[] = "引数が不正です in StartupGraphicEffect()";
const char kLoadError[] = "画像読み込みに失敗 in LoadLayer()";

// A bool argument: a Bool literal, or a game flag that is true only when it holds 1 (the
// shared ReadBool passes the flag's value on, so any value but 0 would count).
bool ReadLayerBool(const StackValue& v, bool& out)
{
    if (v.Is(ValueType::Bool)) {
        out = v.value != 0;
        return true;
    }
    if (v.Is(ValueType::GameFlagRef)) {
        const int32_t i = v.value;
        if (i < 0 || i >= gQRBMachine->counts.gameFlagCount || !gQRBMachine->GameFlags) {
            ShowAccessViolation();
            out = false;
        } else {
            out = gQRBMachine->GameFlags[i] == 1;
        }
        return true;
    }
    return false;
}

// A file-name argument; a value that is no text gives the empty text.
String PopFileName()
{
    char text[kFileArgSize];
    PopText(text, sizeof text);
    return String(text);
}

LayerSlot* Layer(int32_t i)
{
    return gCurrentCompositor ? gCurrentCompositor->GetLayer(i) : nullptr;
}

LayerSlot* Mask(int32_t i)
{
    return gCurrentCompositor ? gCurrentCompositor->GetMask(i) : nullptr;
}

int32_t PictureWidth(const LayerSlot& slot)
{
    return slot.surface && slot.surface->HasPixels() ? slot.surface->GetWidth() : 0;
}

int32_t PictureHeight(const LayerSlot& slot)
{
    return slot.surface && slot.surface->HasPixels() ? slot.surface->GetHeight() : 0;
}

int CreateSlots(bool masks)
{
    const int32_t count = PopNumber();
    if (gCurrentCompositor) {
        gCurrentCompositor->DeleteSlots(masks);
        // A negative count makes no slots, as 0 does.
        if (count != 0)
            gCurrentCompositor->AllocSlots(count, masks);
    }
    return Complete();
}

// Loads the picture into the slot unless the slot already holds that name (in any letter
// case); the name is recorded even when the picture does not load, so it is not tried again.
void LoadSlot(LayerSlot* slot, const String& file)
{
    if (!slot)
        return;
    const String upper = file.ToUpper();
    if (upper == slot->name)
        return;
    if (!slot->surface || !FindAndLoadImage(file.c_str(), slot->surface))
        ShowError(kLoadError);
    slot->name = upper;
}

// The new picture as the script sees it: the composition, kept without widgets in the clean
// surface, with the widgets drawn over it in back.
void ComposeWithWidgets()
{
    gCurrentCompositor->Compose();
    gCleanSurface->CopyFrom(*gBackSurface);
    DrawScreenWidgets(gBackSurface);
}

// Back onto the screen, the message windows over it when they are shown in effects, and the
// whole screen into the window.
void ShowBackAtOnce()
{
    gScreenSurface->CopyFrom(*gBackSurface);
    if (gEngineState.command.messageWindowsShown)
        DrawShownMessageWindows(gScreenSurface);
    PresentScreen();
}

int ViewPictureReady()
{
    if (gCurrentCompositor) {
        const CommittedPictures lent(*gCurrentCompositor);
        gCurrentCompositor->DrawPrevToScreen();
        PresentScreen();
    }
    gEngineState.command.state = 1;
    return 0;
}

int ViewPictureWait()
{
    PollInput();
    bool released = IsMouseButtonReleased(0) || IsMouseButtonReleased(1);
    for (uint8_t key : kViewEndKeys)
        released = released || IsKeyReleased(key);
    if (released)
        gEngineState.command.state = 2;
    return 0;
}

int ViewPictureEnd()
{
    if (gCurrentCompositor) {
        gCurrentCompositor->Compose();
        // The composition has changed, so hover highlights must restore from it.
        gCleanSurface->CopyFrom(*gBackSurface);
        DrawScreenWidgets(gBackSurface);
        gScreenSurface->CopyFrom(*gBackSurface);
        DrawShownMessageWindows(gScreenSurface);
        PresentScreen();
    }
    return Complete();
}

} // namespace

int CreateLayers()
{
    return CreateSlots(false);
}

int CreateMaskLayers()
{
    return CreateSlots(true);
}

int LoadLayer()
{
    const String file = PopFileName();
    const int32_t index = PopNumber();
    LoadSlot(Layer(index), file);
    // Loading a layer ends any running transition; the screen keeps its last step.
    gEngineState.transitionPending = 0;
    return Complete();
}

int LoadMaskLayer()
{
    const String file = PopFileName();
    const int32_t index = PopNumber();
    LoadSlot(Mask(index), file);
    return Complete();
}

int ShowLayer()
{
    const int32_t on = PopNumber();
    if (LayerSlot* slot = Layer(PopNumber()))
        slot->visible = on != 0;
    return Complete();
}

int SetLayerPos()
{
    const int32_t y = PopNumber();
    const int32_t x = PopNumber();
    if (LayerSlot* slot = Layer(PopNumber())) {
        slot->dstX = x;
        slot->dstY = y;
    }
    return Complete();
}

int SetLayerSrcRect()
{
    const int32_t h = PopNumber();
    const int32_t w = PopNumber();
    const int32_t srcY = PopNumber();
    const int32_t srcX = PopNumber();
    if (LayerSlot* slot = Layer(PopNumber())) {
        slot->srcX = srcX;
        slot->srcY = srcY;
        slot->width = w < 0 ? PictureWidth(*slot) : w;
        slot->height = h < 0 ? PictureHeight(*slot) : h;
    }
    return Complete();
}

int SetLayerMask()
{
    const int32_t mask = PopNumber();
    if (LayerSlot* slot = Layer(PopNumber()))
        slot->mask = mask;
    return Complete();
}

int SetLayerBlend()
{
    const int32_t level = PopNumber();
    const int32_t mode = PopNumber();
    if (LayerSlot* slot = Layer(PopNumber())) {
        slot->mode = mode;
        slot->level = level;
    }
    return Complete();
}

int SetDrawRect()
{
    const int32_t h = PopNumber();
    const int32_t w = PopNumber();
    const int32_t y = PopNumber();
    const int32_t x = PopNumber();
    if (gCurrentCompositor)
        gCurrentCompositor->SetClipRect(x, y, w, h);
    return Complete();
}

int StartupGraphicEffect()
{
    CommandContext& context = gEngineState.command;
    Compositor* c = gCurrentCompositor;
    // Message windows are drawn on the screen, never into back: with windows shown over the
    // effect, the old picture without them is the last composition.
    const Surface* oldPicture =
        context.messageWindowsShown && AnyMessageWindowShown() ? gBackSurface : gScreenSurface;
    // Ctrl below is tested against the keys as they are now.
    PollInput();

    const int32_t count = PopNumber();
    if (count == 1) {
        int32_t effect = 0;
        if (!ReadInt(PopValue(), effect) || effect >= 0)
            return FailCommand(kEffectArgError);
        c->SetEffect(effect);
        ComposeWithWidgets();
        ShowBackAtOnce();
        return Complete();
    }
    // At most 11 parameters fit the frame table and the effects; fewer than none is no call.
    if (count < 2 || count > kMaxEffectCount)
        return FailCommand(kParamError);

    bool async = false;
    if (!ReadLayerBool(PopValue(), async))
        return FailCommand(kEffectArgError);
    const int32_t k = count - 2;
    int32_t p[kMaxEffectParams + 1] = {}; // p[1] .. p[k] in push order
    for (int32_t i = k; i >= 1; --i)
        if (!ReadInt(PopValue(), p[i]))
            return FailCommand(kParamError);
    int32_t effect = 0;
    if (!ReadInt(PopValue(), effect))
        return FailCommand(kEffectArgError);

    c->SetEffect(effect);
    if (effect < 0 || effect > kFrameAnimation)
        return FailCommand(kEffectArgError);
    // The parameters each kind reads: the cross-fade its frame count, the rule wipe its frame
    // count and rule mask, the frame animation its target and at least one frame.
    const int32_t needed = effect == kCrossFade ? 1 : effect == kRuleWipe ? 2 : effect == kFrameAnimation ? 2 : 0;
    if (k < needed)
        return FailCommand(kParamError);

    switch (effect) {
    case kCrossFade:
        c->end = 256;
        c->step = Compositor::CrossFadeStep(p[k]);
        break;
    case kRuleWipe:
        c->end = 511;
        c->step = Compositor::RuleWipeStep(p[k - 1]);
        c->ruleMask = p[k];
        break;
    case 2:
    case 3:
        c->end = 16;
        c->step = 1;
        break;
    case 4:
    case 5:
        c->end = 56;
        c->step = 1;
        break;
    case kFrameAnimation:
        c->end = k - 1;
        c->frameTarget = p[1];
        for (int32_t i = 0; i <= k - 2; ++i)
            c->frameTable[i] = p[i + 2];
        break;
    }
    if (effect != kFrameAnimation)
        gWorkSurface->CopyFrom(*oldPicture);

    ComposeWithWidgets();

    if (effect != kFrameAnimation) {
        const bool atOnce = IsCtrlHeld() || gEngineState.skipMode
            || gQRBMachine->GetCommonInt(gEngineState.effectsVar) == 0;
        if (atOnce) {
            ShowBackAtOnce();
            return Complete();
        }
    }
    gEngineState.transitionPending = 1;
    gEngineState.runDuringTransition = async ? 1 : 0;
    return Complete();
}

int SetEffectInterval()
{
    const int32_t ms = PopNumber();
    if (gCurrentCompositor)
        gCurrentCompositor->timer.SetInterval(ms);
    return Complete();
}

int SetScreenFilter()
{
    const int32_t level = PopNumber();
    const int32_t mode = PopNumber();
    if (gCurrentCompositor) {
        gCurrentCompositor->brightMode = mode;
        gCurrentCompositor->brightLevel = level;
    }
    return Complete();
}

int ViewPicture()
{
    static const CommandHandler kStates[] = {ViewPictureReady, ViewPictureWait, ViewPictureEnd};
    return DispatchState(kStates, "ViewPicture");
}

int SetLayerHideInView()
{
    const int32_t on = PopNumber();
    if (LayerSlot* slot = Layer(PopNumber()))
        slot->hideInView = on != 0;
    return Complete();
}

int FreeLayer()
{
    if (LayerSlot* slot = Layer(PopNumber())) {
        if (slot->surface)
            slot->surface->Free();
        slot->name.Clear();
        slot->visible = 0;
        slot->hideInView = 0;
    }
    return Complete();
}

int FreeMaskLayer()
{
    if (LayerSlot* slot = Mask(PopNumber())) {
        if (slot->surface)
            slot->surface->Free();
        slot->name.Clear();
    }
    return Complete();
}

int GetLayerSize()
{
    const int32_t heightVar = PopNumber();
    const int32_t widthVar = PopNumber();
    if (const LayerSlot* slot = Layer(PopNumber())) {
        StoreGameInt(widthVar, PictureWidth(*slot));
        StoreGameInt(heightVar, PictureHeight(*slot));
    }
    return Complete();
}
