#include "screens/ScreenDrawing.h"

// System buttons, clickable maps, the slot screen and message windows are not part of the
// engine yet: nothing to draw over the picture.
void DrawScreenWidgets(Surface*) {}
bool AnyMessageWindowShown() { return false; }
void DrawShownMessageWindows(Surface*) {}
