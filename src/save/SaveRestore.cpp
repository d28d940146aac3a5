#include "save/SaveRestore.h"

#include <cstdint>
#include <iterator>

#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/ImageFinder.h"
#include "graphics/Surface.h"
#include "platform/MessageBox.h"
#include "screens/ChoiceMenu.h"
#include "screens/ClickableMap.h"
#include "screens/MessageFlow.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "window/MainWindow.h"

namespace {

const char* const kFramePictures[] = {"m_MsgWindow20", "m_MsgWindow40", "m_MsgWindow60", "m_MsgWindow80"};

// Places of buttons 0 to 4 by layout: a column at the left edge, rows at the top left and top
// right, and the same rows at y 252.
struct ButtonPlace {
    int32_t x[5];
    int32_t y[5];
};
const ButtonPlace kButtonLayouts[] = {
    {{3, 3, 3, 3, 3}, {291, 327, 363, 399, 435}},
    {{8, 38, 68, 98, 128}, {10, 10, 10, 10, 10}},
    {{474, 504, 534, 564, 594}, {10, 10, 10, 10, 10}},
    {{8, 38, 68, 98, 128}, {252, 252, 252, 252, 252}},
    {{474, 504, 534, 564, 594}, {252, 252, 252, 252, 252}},
};

// A text of at most 1023 bytes needs far fewer steps; a window in which a character fits on
// no page must not be typed forever.
constexpr int32_t kStepLimit = 4 * 1024;

void ShowError(const char* text)
{
    platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, "error");
}

void ShowAccessViolation()
{
    platform::ShowMessageBox(platform::MsgOwner::None, "アクセスバイオレーションしてます＞＜", "err");
}

// The common int numbered index; false after the access message when there is none.
bool ReadCommonInt(int32_t index, int32_t& value)
{
    const QRBMachine* m = gQRBMachine;
    if (!m || !m->CommonInts || index < 0 || index >= m->counts.commonIntCount) {
        ShowAccessViolation();
        return false;
    }
    value = m->CommonInts[index];
    return true;
}

void LoadSlotPicture(LayerSlot* slot, const char* failText)
{
    if (!slot || slot->name.IsEmpty())
        return;
    if (!slot->surface)
        slot->surface = new Surface();
    if (!FindAndLoadImage(slot->name.c_str(), slot->surface))
        ShowError(failText);
}

// A previous slot that held no picture at the last composition gets an empty one while its
// current slot has a picture: the drawing of the previous state would take the current
// slot's picture in its place, which was not on the screen.
void LoadPreviousSlotPicture(LayerSlot* prev, const LayerSlot* current, const char* failText)
{
    if (prev && prev->name.IsEmpty() && !prev->surface && current && !current->name.IsEmpty()) {
        prev->surface = new Surface();
        return;
    }
    LoadSlotPicture(prev, failText);
}

void FreeSlotPicture(LayerSlot* slot)
{
    if (!slot || !slot->surface)
        return;
    slot->surface->Release();
    delete slot->surface;
    slot->surface = nullptr;
}

void LoadFramePicture(LayerSlot* slot, int32_t frame, const char* failText)
{
    if (!slot || !slot->surface)
        return;
    if (!FindAndLoadImage(kFramePictures[frame], slot->surface))
        ShowError(failText);
}

// Mask slot 1 holds the message-window frame: it follows the player's current setting,
// whatever the save named.
void LoadFramePictures(Compositor& c)
{
    LayerSlot* mask = c.GetMask(1);
    LayerSlot* prevMask = c.GetPrevMask(1);
    const bool wanted = (mask && mask->surface) || (prevMask && prevMask->surface);
    int32_t frame = 0;
    if (!wanted || !ReadCommonInt(gEngineState.windowFrameVar, frame))
        return;
    // The table has four frames; another setting leaves the pictures as they are.
    if (frame < 0 || frame >= static_cast<int32_t>(std::size(kFramePictures)))
        return;
    LoadFramePicture(mask, frame, "画像読み込みに失敗 in TORVE2a");
    LoadFramePicture(prevMask, frame, "画像読み込みに失敗 in TORVE2b");
}

void PlaceButtons()
{
    int32_t layout = 0;
    if (!gSystemButtons || !ReadCommonInt(gEngineState.buttonLayoutVar, layout))
        return;
    // The table has five layouts; a larger setting leaves the buttons as they are.
    if (layout >= static_cast<int32_t>(std::size(kButtonLayouts)))
        return;
    for (int32_t k = 0; k < 5; ++k) {
        SystemButton* b = gSystemButtons->Get(k);
        if (!b)
            continue;
        if (layout < 0) {
            b->visible = 0;
            continue;
        }
        b->x = b->hitX = kButtonLayouts[layout].x[k];
        b->y = b->hitY = kButtonLayouts[layout].y[k];
        b->visible = 1;
    }
}

// Types window i's page again through a copy, onto the window's target; the window's mask
// then holds the page as typed, for its later redraws. A page whose last byte is a line end
// that runs off the bottom was saved while the window kept it on the screen after that line
// end had cleared it: the window keeps it again, and its own page starts empty.
void RetypeWindow(MessageFlow& window)
{
    MessageFlow copy;
    copy.CopyFrom(window);
    for (int32_t steps = 0; steps < kStepLimit; ++steps) {
        const int32_t r = (copy.*copy.stepHandler)();
        if (r == StepResult::End)
            break;
        if (r == StepResult::NewLine) {
            // Anywhere else the window has changed since the page was laid out; the page is
            // cleared as it runs off.
            if (copy.NewLineKeepingPage() == 1 && copy.pos < copy.size)
                copy.DropKeptPage();
        } else if (r == StepResult::NewPage) {
            (copy.*copy.newPageHandler)();
            if (gScreenSurface && gBackSurface)
                gScreenSurface->BltRect(gBackSurface, copy.windowRect);
        }
    }
    if (window.mask && copy.mask)
        window.mask->CopyFrom(*copy.mask);
    if (!copy.keptPage.IsEmpty()) {
        window.keptPage = window.shown;
        window.shown.Clear();
    }
}

} // namespace

void ReloadSlotPictures(const char* failText)
{
    Compositor* c = gCurrentCompositor;
    if (!c)
        return;
    for (int32_t i = 0; i < c->layerCount; ++i)
        LoadSlotPicture(c->GetLayer(i), failText);
    for (int32_t i = 0; i < c->layerCount; ++i)
        LoadPreviousSlotPicture(c->GetPrevLayer(i), c->GetLayer(i), failText);
    for (int32_t i = 0; i < c->maskCount; ++i)
        LoadSlotPicture(c->GetMask(i), failText);
    for (int32_t i = 0; i < c->maskCount; ++i)
        LoadPreviousSlotPicture(c->GetPrevMask(i), c->GetMask(i), failText);
}

void RelinkSystemButtons()
{
    if (gSystemButtons)
        gSystemButtons->LinkSheet(gCurrentCompositor, gSystemButtons->layer);
}

void RestoreScreenAfterLoad()
{
    Compositor* c = gCurrentCompositor;
    if (!c || !gScreenSurface || !gBackSurface || !gCleanSurface)
        return;
    LoadFramePictures(*c);
    PlaceButtons();

    c->DrawPrevToBack();
    gCleanSurface->CopyFrom(*gBackSurface);
    if (gSystemButtons)
        gSystemButtons->Draw(gBackSurface);
    gMainClickableMap.Draw(gBackSurface);
    gScreenSurface->CopyFrom(*gBackSurface);

    if (gChoiceMenu.count != 0) {
        gChoiceMenu.Draw();
    } else {
        for (int32_t i = 0; i < gEngineState.messageFlowCount; ++i) {
            MessageFlow* w = GetMessageFlow(i);
            if (w && !w->shown.IsEmpty())
                RetypeWindow(*w);
        }
    }
    PresentScreen();

    for (int32_t i = 0; i < c->layerCount; ++i)
        FreeSlotPicture(c->GetPrevLayer(i));
    for (int32_t i = 0; i < c->maskCount; ++i)
        FreeSlotPicture(c->GetPrevMask(i));
}

void RelinkClickableMap()
{
    if (gMainClickableMap.count > 0)
        gMainClickableMap.LinkLayer(gCurrentCompositor, gMainClickableMap.layer);
}
