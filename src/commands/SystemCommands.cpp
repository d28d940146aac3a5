#include "commands/SystemCommands.h"

#include "platform/MessageBox.h"
#include "script/QRBMachine.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

int Complete()
{
    gQRBMachine->pc += 1;
    gQRBMachine->Push(ValueType::Int, 0);
    return 1;
}

} // namespace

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
