#pragma once

// Bringing the screen back after a block was applied (a load or the return to the title):
// the pictures loaded again by name, the widgets linked to them, the picture that was on
// screen drawn with its widgets and texts, and shown.

// Every named slot of the compositor in use: the current layer and mask slots load into
// their own pictures, the previous ones into pictures made for the rebuild (which frees them
// again). A picture that does not load shows failText (owner the main window, caption
// "error") and the next slot follows.
void ReloadSlotPictures(const char* failText);
// The system buttons' sheet from their layer of the compositor in use.
void RelinkSystemButtons();
// The frame picture and button layout of the player's settings, the previous picture with
// buttons and map, the message windows' pages (or the choice menu) typed again, the whole
// screen shown, and the rebuild's pictures freed.
void RestoreScreenAfterLoad();

// The normal clickable map's picture and mask from its layer of the compositor in use, when
// it has items.
void RelinkClickableMap();
