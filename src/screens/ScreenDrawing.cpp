/*
 * Draws the interface layers over a composed picture: first the button screens, and separately the
 * message windows that show text. Both take the surface to draw on from the caller.
 */
#include "screens/ScreenDrawing.h"

#include "core/EngineState.h"
#include "screens/ClickableMap.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/SaveLoadScreen.h"
#include "screens/SystemButtons.h"

void DrawScreenWidgets(Surface* target)
{
    if (gSystemButtons)
        gSystemButtons->Draw(target);
    if (gCurrentClickableMap)
        gCurrentClickableMap->Draw(target);
    // Called without a test because the object is a global; with no slots it draws nothing.
    gSaveLoadClickableMap.Draw(target);
}

bool AnyMessageWindowShown()
{
    for (int32_t i = 0; i < gEngineState.messageFlowCount; ++i) {
        const MessageFlow* w = GetMessageFlow(i);
        if (w && w->ShowsPage())
            return true;
    }
    return false;
}

void DrawShownMessageWindows(Surface* target)
{
    for (int32_t i = 0; i < gEngineState.messageFlowCount; ++i) {
        MessageFlow* w = GetMessageFlow(i);
        if (!w || !w->ShowsPage())
            continue;
        // A window composites onto its own target; another one is lent for the call.
        Surface* own = w->target;
        if (target)
            w->target = target;
        // Takes an index, not a surface, so the target has to travel in the window itself.
        DrawMessageWindow(i);
        w->target = own;
    }
}
