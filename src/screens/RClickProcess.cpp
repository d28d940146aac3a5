/*
 * Runs a script in the middle of a waiting command and swaps the compositor and clickable map for
 * the right-click screen and back. ReadyToJumpRClickProcess goes through InterruptWaitingCommand,
 * which pushes a call frame and then the command's context, and switches the current set only once
 * the script is loaded. RestoreNormalScreen undoes the switch and redraws, but pops neither stack.
 */
#include "screens/RClickProcess.h"

#include "core/EngineState.h"
#include "core/String.h"
#include "graphics/CommittedPictures.h"
#include "graphics/Compositor.h"
#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "pack/ScriptFinder.h"
#include "platform/MessageBox.h"
#include "save/SaveData.h"
#include "screens/ClickableMap.h"
#include "screens/ScreenDrawing.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "window/MainWindow.h"

namespace {

const char kRClickScript[] = "RCLICK";
const char kRClickCallFailed[] = "QRBCallに失敗 in ReadyToJumpRClickProcess()";

} // namespace

bool CanInterrupt()
{
    const int32_t depth = gEngineState.contextDepth;
    // Without a machine, fp takes a value that fails the test below, so InterruptWaitingCommand
    // can dereference gQRBMachine after this check alone.
    const int32_t fp = gQRBMachine ? gQRBMachine->fp : QRBMachine::kFrameCount;
    // Both indexes are -1 when empty and are raised before storing: depth -1 fills slot 0, and
    // kContextStackSize - 2 fills the last.
    return depth >= -1 && depth < kContextStackSize - 1 && fp >= -1 && fp < QRBMachine::kFrameCount - 1;
}

bool InterruptWaitingCommand(const char* script, const char* failText)
{
    if (!CanInterrupt())
        return false;
    QRBMachine& m = *gQRBMachine;
    const String callerName = m.scriptName;
    const String callerDir = m.scriptDir;
    // The program counter still stands on the waiting command's own instruction.
    m.PushFrame(true);
    if (!FindAndLoadQRB(script)) {
        platform::ShowMessageBox(platform::MsgOwner::MainWindow, failText, "error");
        // The caller's script is still loaded as it was: the call is taken back and the command
        // waits on, instead of running its instruction again with its arguments gone.
        m.fp -= 1;
        m.scriptName.Clear();
        m.scriptName = callerName;
        m.scriptDir.Clear();
        m.scriptDir = callerDir;
        return false;
    }
    // Pushed only after the load succeeded, so the failure path has just the frame and the script
    // names to undo.
    gEngineState.contextDepth += 1;
    gEngineState.contextStack[gEngineState.contextDepth] = gEngineState.command;
    return true;
}

bool ReadyToJumpRClickProcess()
{
    if (!CanInterrupt())
        return false;
    // Comes before the interruption, while neither the frame nor the context has been pushed.
    PrepareSaveData();
    if (!InterruptWaitingCommand(kRClickScript, kRClickCallFailed))
        return false;
    SwitchObjectsRC(1);
    return true;
}

void SwitchObjectsRC(int32_t which)
{
    if (which == 0) {
        gCurrentCompositor = gMainCompositor;
        SelectClickableMap(0);
    } else if (which == 1) {
        gCurrentCompositor = gRClickCompositor;
        SelectClickableMap(1);
        if (gRClickCompositor)
            gRClickCompositor->AttachSurfaces(gScreenSurface, gBackSurface, gWorkSurface);
    } else {
        platform::ShowMessageBox(platform::MsgOwner::MainWindow, "illigal Switch in SwitchObjectsRC()", "error");
    }
}

void RestoreNormalScreen()
{
    gCurrentCompositor = gMainCompositor;
    SelectClickableMap(0);
    if (gRClickCompositor)
        gRClickCompositor->Release();
    // The normal set is already current here; a missing surface skips only the redraw.
    if (!gMainCompositor || !gBackSurface || !gScreenSurface || !gCleanSurface)
        return;
    {
        const CommittedPictures lent(*gMainCompositor);
        gMainCompositor->DrawPrevToBack();
    }
    // Copied before the buttons and map are drawn, so the clean picture holds no widgets.
    gCleanSurface->CopyFrom(*gBackSurface);
    if (gSystemButtons)
        gSystemButtons->Draw(gBackSurface);
    gMainClickableMap.Draw(gBackSurface);
    gScreenSurface->CopyFrom(*gBackSurface);
    DrawShownMessageWindows(gScreenSurface);
    PresentScreen();
}
