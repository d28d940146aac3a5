#include "commands/SystemCommands.h"

#include <cstring>

#include "commands/CommandArgs.h"
#include "core/EngineState.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "window/DisplayMode.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

constexpr size_t kTargetSize = 64;
constexpr size_t kTextRoom = 1024;

int StoreSettingVar(int32_t EngineState::*field)
{
    gEngineState.*field = PopNumber();
    return Complete();
}

} // namespace

int SetFullScreenVar() { return StoreSettingVar(&EngineState::fullScreenVar); }
int SetEffectEnableVar() { return StoreSettingVar(&EngineState::effectsVar); }
int SetInstantTextVar() { return StoreSettingVar(&EngineState::instantTextVar); }
int SetSkipUnreadVar() { return StoreSettingVar(&EngineState::skipUnreadVar); }

int SetMsgWindowStyleVars()
{
    gEngineState.buttonLayoutVar = PopNumber();
    gEngineState.windowFrameVar = PopNumber();
    return Complete();
}

int ApplyFullScreen()
{
    const int32_t v = gEngineState.fullScreenVar;
    if (v < 0 || v >= gQRBMachine->counts.commonIntCount || !gQRBMachine->CommonInts) {
        ShowAccessViolation();
        return Complete();
    }
    const bool full = gQRBMachine->CommonInts[v] != 0;
    // The switch leaves the window shown, so no separate show follows it.
    if (gDisplayMode && full != gDisplayMode->changed)
        SetFullScreen(full);
    return Complete();
}

int ShowMessageBox()
{
    gEngineState.skipMode = 0;
    gEngineState.autoMode = 0;
    const int32_t result = PopNumber();
    const int32_t yesNo = PopNumber();
    char caption[128], text[128];
    PopText(caption, sizeof caption);
    PopText(text, sizeof text);
    int32_t value = 1;
    if (yesNo == 1) {
        value = platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, caption, platform::MsgButtons::YesNo) ==
                        platform::MsgResult::Yes
                    ? 1
                    : 0;
    } else {
        platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, caption, platform::MsgButtons::Ok);
    }
    if (result < 0 || result >= gQRBMachine->counts.gameIntCount || !gQRBMachine->GameInts)
        ShowAccessViolation();
    else
        gQRBMachine->GameInts[result] = value;
    return Complete();
}

int ShellExecuteOpen()
{
    const int32_t asIs = PopNumber();
    StackValue v;
    gQRBMachine->Pop(v);
    // The target may have 63 bytes. Longer, it is refused rather than cut, since the cut
    // text would name some other file; a value that is no text names nothing. Expanded with
    // room to spare, so a 63-byte text with its counted zero still fits.
    char target[kTextRoom] = {};
    if (ExpandStringArg(v, target, sizeof target) && std::strlen(target) < kTargetSize)
        platform::OpenWithDesktop(target, asIs != 0 ? platform::OpenAs::Given : platform::OpenAs::FileInGameFolder);
    // A failed open is not reported.
    return Complete();
}

int CreateInputManager()
{
    if (gInputManager)
        return Complete();
    gInputManager = new InputManager();
    if (gInputManager->Create() == 0) {
        if (gMainWindow)
            gMainWindow->input = gInputManager;
        return Complete();
    }
    // Reported once: the command runs again next frame, finds the manager and completes, and
    // the game goes on with what could be made.
    platform::ShowMessageBox(platform::MsgOwner::None, "DirectInputマネージャ生成に失敗", "error");
    return 0;
}
