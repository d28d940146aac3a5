#pragma once
#include <cstdint>

#include "core/String.h"

class Compositor;
class Surface;

// One picture button over the game picture, with the script it calls when activated.
struct SystemButton {
    // Every number 0, both flags 0, the texts empty and both channels -1.
    SystemButton();

    // Inside the hit rectangle, both edges included.
    bool Contains(int32_t px, int32_t py) const;

    int32_t x; // destination top-left on the screen
    int32_t y;
    int32_t srcX; // the state-0 cell in the image sheet; states 1 and 2 follow to the right
    int32_t srcY;
    int32_t w; // size of the button and of each cell
    int32_t h;
    int32_t hitX;
    int32_t hitY;
    int32_t hitW;
    int32_t hitH;
    uint8_t enabled; // can be activated
    uint8_t visible; // drawn and can be hovered
    String script;   // called on activation (no extension)
    int32_t hoverChannel; // played on entering when 1 or more
    int32_t clickChannel; // played on activation when 1 or more
    String hoverFile;
    String clickFile;
};

// The system buttons and their image sheet, a layer of a compositor whose pictures they share.
class SystemButtons {
public:
    // No script needs more buttons; a larger count is refused rather than allocated.
    static constexpr int32_t kMaxButtons = 4096;
    static constexpr int32_t kDisabled = 0;
    static constexpr int32_t kNormal = 1;
    static constexpr int32_t kHover = 2;

    SystemButtons();
    ~SystemButtons();
    SystemButtons(const SystemButtons&) = delete;
    SystemButtons& operator=(const SystemButtons&) = delete;

    // n fresh buttons in place of the old ones; hover, the sheet and the Space and wheel
    // buttons stay. False, and nothing changes, for n outside 0 .. kMaxButtons.
    bool Resize(int32_t n);
    // Deletes the buttons; the count stays until the next Resize.
    void Clear();
    // Every visible button in index order: disabled ones in state 0, the hover button in
    // state 2, the others in state 1.
    void Draw(Surface* dst);
    // One button in the given state whatever its flags: its cell of the sheet at (x, y), through
    // the mask sheet when there is one. Clipped to dst, the sheet and the mask; nothing is
    // drawn while the sheet is gone (its layer or mask arrays made again, or the compositor
    // released since it was linked).
    void DrawOne(Surface* dst, int32_t index, int32_t state);

    // Button i, or null for an index outside the buttons.
    SystemButton* Get(int32_t i);
    // Button i exists, is enabled and is visible.
    bool Usable(int32_t i) const;
    // The first visible, enabled button whose hit rectangle holds the point; -1 none.
    int32_t HitTest(int32_t px, int32_t py) const;

    // image := the picture of layer `layer` of the compositor, mask := the picture of the mask
    // slot that the layer names (none when it names none); both none when there is no such
    // layer. The layer's flags are not touched.
    void LinkSheet(Compositor* compositor, int32_t layerIndex);

    int32_t count;
    int32_t layer; // the sheet's layer
    int32_t hover; // drawn in state 2; -1 none
    Surface* image; // not owned
    Surface* mask;  // not owned; null draws the sheet as a plain copy
    SystemButton* buttons;
    int32_t spaceKeyButton; // negative: none
    int32_t wheelButton;    // negative: none

private:
    // The sheet's pictures still belong to the slots they were taken from.
    bool SheetLinked() const;

    Compositor* sheetSource;
    int32_t sheetMask;
};

// Made at start-up.
extern SystemButtons* gSystemButtons;

// Once a frame from a waiting command, after its own poll: hover highlights, then the pointer,
// Space and wheel bindings. True when a button's script has been called in place of the
// waiting command: the caller returns 1 at once, without advancing or pushing a result, and is
// resumed in the same state when the script returns.
bool ProcessSystemButton();
