#include "screens/ScreenDrawing.h"

#include "core/EngineState.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"

// System buttons, clickable maps and the slot screen are not part of the engine yet: nothing
// to draw over the picture.
void DrawScreenWidgets(Surface*) {}

bool AnyMessageWindowShown()
{
    for (int32_t i = 0; i < gEngineState.messageFlowCount; ++i) {
        const MessageFlow* w = GetMessageFlow(i);
        if (w && !w->shown.IsEmpty())
            return true;
    }
    return false;
}

void DrawShownMessageWindows(Surface* target)
{
    for (int32_t i = 0; i < gEngineState.messageFlowCount; ++i) {
        MessageFlow* w = GetMessageFlow(i);
        if (!w || w->shown.IsEmpty())
            continue;
        // A window composites onto its own target; another one is lent for the call.
        Surface* own = w->target;
        if (target)
            w->target = target;
        DrawMessageWindow(i);
        w->target = own;
    }
}
