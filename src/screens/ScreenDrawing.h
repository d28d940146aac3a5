#pragma once

class Surface;

// The screens drawn over a composed picture, for the frame, the commands and the right-click
// screen that put them on top of what they composed.

// System buttons, the clickable map in use and the save/load slot screen, in that order.
void DrawScreenWidgets(Surface* target);
// Whether any message window shows text.
bool AnyMessageWindowShown();
// Draws every message window that shows text onto target.
void DrawShownMessageWindows(Surface* target);
