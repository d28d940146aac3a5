#include "commands/ChoiceCommands.h"

#include <vector>

#include "commands/CommandArgs.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/RClickProcess.h"
#include "screens/ScreenDrawing.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

// The command's values in CommandContext::scratch; they survive frames, interruptions and saves.
enum Scratch : int32_t {
    kResult = 0,     // index in GameInts of the result variable
    kChosen = 1,     // the chosen item, from 0
    kWindow = 2,     // index of the window in gMessageFlows
    kAutoWasOn = 3,  // 1 when auto mode was on as the menu began
};

constexpr int32_t kTextSize = 1024;

const char kBadArgument[] = "引数が不正です in ChoiceMenuReady()";

int32_t* Scratch()
{
    return gEngineState.command.scratch;
}

void PresentWindowRect(const MessageFlow& w)
{
    if (gScreenSurface)
        BltToWindow(*gScreenSurface, w.windowRect.x, w.windowRect.y, w.windowRect.w, w.windowRect.h,
            w.windowRect.x, w.windowRect.y);
}

// The menu's window, found again by its index when the windows were made anew while the menu
// waited (an interrupting script may do so).
MessageFlow* MenuWindow()
{
    if (gChoiceMenu.count != 0 && !gChoiceMenu.WindowAlive())
        gChoiceMenu.window = GetMessageFlow(Scratch()[kWindow]);
    return gChoiceMenu.WindowAlive() ? gChoiceMenu.window : nullptr;
}

// The first item, in order, whose rectangle holds the point, edges included; -1 for none.
int32_t ItemAt(int32_t px, int32_t py)
{
    for (int32_t i = 0; i < gChoiceMenu.count; ++i) {
        const ChoiceItem* item = gChoiceMenu.GetItem(i);
        if (item && item->x <= px && int64_t{px} <= int64_t{item->x} + item->w && item->y <= py &&
            int64_t{py} <= int64_t{item->y} + item->h)
            return i;
    }
    return -1;
}

// A menu back from being put aside is typed into its window again. On the normal screen it is
// drawn, the item under the pointer tinted as it was; under the right-click screen only the
// window's page is made again, which the return to the normal screen draws.
void RetypeOuterMenu(bool onScreen)
{
    if (!gChoiceMenu.WindowAlive())
        return;
    MessageFlow& w = *gChoiceMenu.window;
    Surface* own = w.target;
    if (!onScreen)
        w.target = nullptr;
    (w.*w.newPageHandler)();
    gChoiceMenu.Draw();
    w.target = own;
    if (onScreen && gChoiceMenu.hover != -1)
        HighlightChoice(gChoiceMenu.hover, true);
}

const CommandHandler kChoiceMenuStates[] = {ChoiceMenuReady, ChoiceMenuSelect, ChoiceMenuEnd};

} // namespace

int ChoiceMenuCommand()
{
    return DispatchState(kChoiceMenuStates, "ChoiceMenuCommand");
}

int ChoiceMenuReady()
{
    int32_t* s = Scratch();
    s[kAutoWasOn] = gEngineState.autoMode ? 1 : 0;
    gEngineState.skipMode = 0;
    gEngineState.autoMode = 0;

    StackValue countArg;
    gQRBMachine->Pop(countArg);
    const int64_t n = int64_t{countArg.value} - 2;
    // The texts, the result and the window must all be on the stack: a count that claims more
    // (or fewer than no texts) names no menu.
    if (n < 0 || n + 2 > int64_t{gQRBMachine->sp} + 1)
        return FailCommand(kBadArgument);
    std::vector<StackValue> texts(static_cast<size_t>(n));
    for (int64_t i = n - 1; i >= 0; --i)
        gQRBMachine->Pop(texts[static_cast<size_t>(i)]);

    StackValue result;
    gQRBMachine->Pop(result);
    if (!result.Is(ValueType::GameIntRef))
        return FailCommand(kBadArgument);
    s[kResult] = result.value;

    int32_t index;
    if (!ReadInt(PopValue(), index))
        return FailCommand(kBadArgument);
    MessageFlow* w = GetMessageFlow(index);
    if (!w)
        return FailCommand(kBadArgument);
    s[kWindow] = index;

    // Taken before the items are made anew, which would empty it.
    const String question = w->shown;
    // A menu of a script that interrupted another menu's wait puts that one aside.
    gChoiceMenu.Begin(gEngineState.contextDepth);
    gChoiceMenu.Resize(static_cast<int32_t>(n));
    gChoiceMenu.question.Clear();
    gChoiceMenu.question = question;
    gChoiceMenu.window = w;

    for (int32_t i = 0; i < gChoiceMenu.count; ++i) {
        char text[kTextSize] = {};
        ExpandStringArg(texts[static_cast<size_t>(i)], text, kTextSize);
        gChoiceMenu.SetItem(i, String(text));
    }
    // A page that a line end cleared is still on the screen; the items go onto an empty window.
    if (!w->keptPage.IsEmpty()) {
        if (gScreenSurface && gBackSurface)
            gScreenSurface->BltRect(gBackSurface, w->windowRect);
        w->DropKeptPage();
    }
    for (int32_t i = 0; i < gChoiceMenu.count; ++i)
        gChoiceMenu.DrawItem(i);
    PresentWindowRect(*w);
    gEngineState.command.state = 1;
    return 0;
}

int ChoiceMenuSelect()
{
    PollInput();
    if (ProcessSystemButton())
        return 1;
    if (gEngineState.rclickEnabled && (IsMouseButtonReleased(1) || IsKeyReleased(DIK_ESCAPE)) && ReadyToJumpRClickProcess())
        return 1;

    MessageFlow* w = MenuWindow();
    const int32_t n = gMainWindow ? ItemAt(gMainWindow->mouseX, gMainWindow->mouseY) : -1;
    if (gWaitIcons.icons[WaitIconTable::kChoiceIcon].enabled)
        DrawChoiceCursor(n, gChoiceMenu.hover);
    if (n != gChoiceMenu.hover) {
        if (gChoiceMenu.hover != -1)
            HighlightChoice(gChoiceMenu.hover, false);
        if (n != -1)
            HighlightChoice(n, true);
        gChoiceMenu.hover = n;
        if (w)
            PresentWindowRect(*w);
    }
    if (n != -1 && IsMouseButtonReleased(0)) {
        Scratch()[kChosen] = n;
        gEngineState.command.state = 2;
    }
    return 0;
}

int ChoiceMenuEnd()
{
    const int32_t* s = Scratch();
    StoreGameInt(s[kResult], s[kChosen]);
    gQRBMachine->pc += 1;
    gQRBMachine->Push(ValueType::Int, 0);

    MessageFlow* w = MenuWindow();
    if (w) {
        if (w->toBacklog && gBacklog)
            gBacklog->AddEntry(s[kWindow], gChoiceMenu.HistoryText().c_str());
        (w->*w->newPageHandler)();
    }

    if (gCurrentCompositor && gBackSurface && gScreenSurface) {
        gCurrentCompositor->Compose();
        DrawScreenWidgets(gBackSurface);
        gScreenSurface->CopyFrom(*gBackSurface);
        PresentScreen();
    }
    if (s[kAutoWasOn] == 1)
        gEngineState.autoMode = 1;
    // A menu this one put aside comes back only when the interrupting script returns.
    gChoiceMenu.End();
    return 1;
}

void ResumePutAsideMenu()
{
    if (!gChoiceMenu.Resume(gEngineState.contextDepth))
        return;
    const MessageFlow* window = MenuWindow();
    if (!window)
        return;
    // The window's place may show what the interrupting script typed there since.
    const MessageFlow& w = *window;
    const bool onScreen = gCurrentCompositor == gMainCompositor && gScreenSurface && gBackSurface;
    if (onScreen)
        gScreenSurface->BltRect(gBackSurface, w.windowRect);
    RetypeOuterMenu(onScreen);
    if (onScreen)
        PresentWindowRect(w);
}
