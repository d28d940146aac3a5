#pragma once
#include <cstdint>

#include "core/IntervalTimer.h"

// One animated wait icon: frames of one row of a layer's picture, drawn through the mask layer
// that the layer names.
struct WaitIcon {
    int32_t layer; // image layer of the main compositor holding the frames
    int32_t x;     // place on the screen
    int32_t y;
    int32_t srcX; // frame 0 in the layer's picture; frame n lies w * n to the right
    int32_t srcY;
    int32_t w;
    int32_t h;
    int32_t frameCount;
    int32_t frame; // drawn next
    IntervalTimer timer;
    uint8_t enabled;
};

// Icon 0 waits for a click at a page end, icon 1 is the choice cursor, icon 2 waits in auto
// mode. The table travels with the save data.
class WaitIconTable {
public:
    static constexpr int32_t kIconCount = 3;
    static constexpr int32_t kClickIcon = 0;
    static constexpr int32_t kChoiceIcon = 1;
    static constexpr int32_t kAutoIcon = 2;

    WaitIconTable();
    ~WaitIconTable();

    // Every icon back to its defaults: no layer, nothing placed, disabled.
    void Reset();
    // The next frame, back to 0 past the last one. An index outside the table does nothing.
    void AdvanceFrame(int32_t i);
    // Icon i, or null outside the table.
    WaitIcon* Get(int32_t i);

    WaitIcon icons[kIconCount];
};

extern WaitIconTable gWaitIcons;

// The icon's rectangle of the screen surface from the back surface, shown in the window.
void RestoreWaitIcon(int32_t i);
// The icon's current frame onto the screen surface (after restoring the rectangle beneath),
// the next frame chosen and the rectangle shown. An icon whose layer or mask layer does not
// exist draws nothing; the frame still advances.
void DrawWaitIcon(int32_t i);

// The window's current page composited again onto its target from the mask, as after a
// picture was drawn beneath it. An index outside the windows does nothing.
void DrawMessageWindow(int32_t index);

// Whether a choice menu is shown: skip and auto mode cannot start then.
bool ChoiceMenuShown();
