#include "core/FrameTick.h"

#include <cstdint>

#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "core/String.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_LCONTROL = 0x1D;
constexpr uint8_t DIK_LSHIFT = 0x2A;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_NUMPADENTER = 0x9C;
constexpr uint8_t DIK_RCONTROL = 0x9D;

bool AnyDown(bool withCtrl)
{
    if (IsMouseButtonDown(0) || IsMouseButtonDown(1))
        return true;
    for (uint8_t key : {DIK_RETURN, DIK_NUMPADENTER, DIK_LSHIFT, DIK_RSHIFT, DIK_ESCAPE})
        if (IsKeyDown(key))
            return true;
    return withCtrl && (IsKeyDown(DIK_LCONTROL) || IsKeyDown(DIK_RCONTROL));
}

} // namespace

void FrameTick()
{
    if (!gMainWindow || !gMainWindow->active)
        return;

    if (gEngineState.skipMode) {
        PollInput();
        if (AnyDown(false))
            gEngineState.skipMode = 0;
    }
    if (gEngineState.autoMode) {
        PollInput();
        // Ctrl ends auto mode but not skip mode.
        if (AnyDown(true))
            gEngineState.autoMode = 0;
    }

    // Sound fades advance here once there is a sound manager.

    if (gEngineState.transitionPending) {
        PollInput();
        // The transition's shortcut and its timed steps run here with the compositor.
        if (!gEngineState.runDuringTransition)
            return;
    }

    CommandContext& context = gEngineState.command;
    if (context.command < 0 || context.command >= kCommandCount) {
        const String text = String("コマンド番号が範囲外です: ") + String(context.command);
        FailCommand(text.c_str());
        return;
    }
    if (gCommandTable[context.command]() == 1) {
        context.command = 0;
        context.state = 0;
        for (int32_t& value : context.scratch)
            value = 0;
    }
}
