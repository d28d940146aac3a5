#pragma once

class Surface;

// The screens drawn over a composed picture. Each joins here as it is built; until then a call
// draws nothing.

// System buttons, the clickable map in use and the save/load slot screen, in that order.
void DrawScreenWidgets(Surface* target);
// Whether any message window shows text.
bool AnyMessageWindowShown();
// Draws every message window that shows text onto target.
void DrawShownMessageWindows(Surface* target);
