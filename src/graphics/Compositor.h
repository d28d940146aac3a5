#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/IntervalTimer.h"
#include "core/String.h"
#include "graphics/Surface.h"

// One layer or mask slot: a picture and where and how it is drawn.
struct LayerSlot {
    LayerSlot();
    // Releases and deletes the surface when the slot has one.
    ~LayerSlot();
    LayerSlot(const LayerSlot&) = delete;
    LayerSlot& operator=(const LayerSlot&) = delete;

    // A current slot owns its picture; a previous slot holds null (it shares the current
    // slot's picture) except while a view lends it a temporary one.
    Surface* surface;
    int32_t mask; // mask slot the layer is drawn through; -1 (any negative value) none
    int32_t dstX;
    int32_t dstY;
    int32_t srcX; // also the position in the mask's picture
    int32_t srcY;
    int32_t width;
    int32_t height;
    String name; // upper-case name of the loaded picture
    int32_t mode;  // -1 plain, 0 brightness, 1 masked opacity
    int32_t level; // brightness offset in mode 0, opacity 0 to 255 in mode 1
    uint8_t visible;
    uint8_t hideInView;
};

// Builds the scene from numbered layers into the back surface, keeps the slot state of its last
// composition (the committed picture) and runs the screen transitions.
//
// Every rectangle is narrowed to the surfaces it touches before anything is drawn, so slot
// values, the clip rectangle and the transition state, whatever the scripts put in them, never
// reach outside a surface or an array. A masked layer whose mask slot does not exist draws
// nothing; a slot or surface without pixels draws nothing.
class Compositor {
public:
    using StepFunction = bool (Compositor::*)();

    // Most slots a pair of arrays may hold; larger counts are refused.
    static constexpr int32_t kMaxSlots = 4096;
    static constexpr int32_t kStripCount = 40;
    static constexpr int32_t kFrameTableSize = 11;

    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Deletes the four arrays and returns every field with a default to it, the attached
    // surfaces and the transition kind included (a kept frame animation ends with it). The clip
    // rectangle, pos, end, step, ruleMask, strips and stepFn keep their values, and the timer
    // its interval.
    void Release();
    // When the chosen pair (masks false: layers) does not exist yet: count current and count
    // previous slots at their creation defaults, every current slot with a new empty Surface.
    // Does nothing when the pair exists, or when count is not in 1 .. kMaxSlots.
    void AllocSlots(int32_t count, bool masks);
    // Deletes the chosen pair (each slot's picture with it) and sets its count to 0.
    void DeleteSlots(bool masks);

    // Slot lookups: null for an index below 0 or at or above the count.
    LayerSlot* GetLayer(int32_t i);
    LayerSlot* GetMask(int32_t i);
    LayerSlot* GetPrevLayer(int32_t i);
    LayerSlot* GetPrevMask(int32_t i);

    // Stores the three surfaces (not owned); clip rectangle := the whole of back.
    void AttachSurfaces(Surface* screenSurface, Surface* backSurface, Surface* workSurface);
    // Stored as given; every use narrows it to the surfaces.
    void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h);

    // Draws the visible layers into back, the last one first so that layer 0 ends on top, then
    // the whole-picture brightness recorded at the composition before, then commits the slots.
    void Compose();
    // Draw the committed layers (with the current slot's picture where the previous slot has
    // none) and the current brightness; they commit nothing. The screen version leaves out
    // the layers hidden in view.
    void DrawPrevToScreen();
    void DrawPrevToBack();

    // Fills drawSrcX .. drawH from slot i and narrows them to the clip rectangle; true when
    // something is left. False for an index outside the slots.
    bool ClipSlot(int32_t i, bool prev);
    // Draws slot i in mode 0 or 1 into dst through the working rectangle.
    void BlendSlot(int32_t i, bool prev, Surface* dst);

    // Transitions. SetEffect records the kind, sets pos and the strips to 0 and, for kinds 0
    // to 6, the kind's step function (others keep the old one); end and step are the caller's.
    // Another kind after the frame animation keeps it going: a script that redraws at once
    // while a picture blinks expects the blinking to go on.
    void SetEffect(int32_t kind);
    // One frame each; kinds 0 to 5 return true once, in the call made at pos == end.
    bool StepCrossFade();
    bool StepRuleWipe();
    bool StepBlindsColumns();
    bool StepBlindsRows();
    bool StepStaggerColumns();
    bool StepStaggerRows();
    // Never returns true.
    bool StepFrameAnimation();

    // A step function is set up for a kind 0 to 6, or a frame animation goes on.
    bool HasTransition() const;
    // The steps are those of the frame animation: kind 6, or the animation kept by another kind.
    bool AnimatesFrames() const;
    // Calls stepFn when HasTransition; otherwise there is nothing to run and the answer is
    // true (done). A kept step of kinds 0 to 5 is not run: it would start over from the old
    // picture and bring it back over the new one.
    bool StepTransition();
    // Step sizes for a frame count: 256 / frames (kind 0) and 256 / (frames / 2) (kind 1), 256
    // when the divisor is 0 or less, and at least 1, so a long transition still moves.
    static int32_t CrossFadeStep(int32_t frames);
    static int32_t RuleWipeStep(int32_t frames);

    LayerSlot* layers;
    LayerSlot* prevLayers;
    int32_t layerCount;
    LayerSlot* masks;
    LayerSlot* prevMasks;
    int32_t maskCount;
    IntervalTimer timer; // paces the transition steps
    int32_t clipX;
    int32_t clipY;
    int32_t clipW;
    int32_t clipH;
    Surface* screen;
    Surface* back;
    Surface* work;
    // The working rectangle of the slot being drawn.
    int32_t drawSrcX;
    int32_t drawSrcY;
    int32_t drawX;
    int32_t drawY;
    int32_t drawW;
    int32_t drawH;
    int32_t effect; // transition kind 0 to 6; -1 none
    int32_t pos;
    int32_t end;
    int32_t ruleMask; // mask slot of the rule picture (kind 1)
    int32_t step;     // a value below 1 advances by 1
    int32_t strips[kStripCount];
    int32_t brightMode; // 0 brightness, anything else off
    int32_t brightLevel;
    int32_t prevBrightMode;
    int32_t prevBrightLevel;
    int32_t frameTable[kFrameTableSize]; // layer indices of the frame animation
    int32_t frameTarget;
    StepFunction stepFn;
    bool keepsFrameAnimation; // a kind outside 0 to 6 was set while stepFn was the animation's

private:
    // A rectangle of a destination and the position of the same-sized rectangle in its inputs.
    struct Area {
        int32_t x;
        int32_t y;
        int32_t w;
        int32_t h;
        int32_t sx;
        int32_t sy;
    };
    // Narrows the rectangle (x, y, w, h) of dst, read from (sx, sy) of every input, to what
    // lies inside dst and all inputs, moving both positions together. False when nothing is
    // left or a surface is missing or has no pixels.
    static bool FitArea(const Surface* dst, std::initializer_list<const Surface*> inputs, int64_t x,
        int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy, Area& out);
    // Copies the rectangle (x, y, w, h) of src to the same place of dst, as far as both reach.
    static void CopyArea(Surface* dst, const Surface* src, int64_t x, int64_t y, int64_t w, int64_t h);

    // The pair chosen by masks.
    LayerSlot*& Current(bool masks);
    LayerSlot*& Previous(bool masks);
    int32_t& Count(bool masks);
    // Slot i's picture; for a previous slot without one, the current slot's.
    const Surface* SlotPicture(int32_t i, bool prev) const;
    // The picture of mask slot m as seen by a current or previous layer; false when the slot
    // does not exist.
    bool MaskPicture(int32_t m, bool prev, const Surface*& picture) const;
    // Draws layers into dst, as Compose and the previous-state drawings do.
    void DrawLayers(bool prev, bool skipHidden, Surface* dst);
    // AddBrightness of dst in place over the clip rectangle.
    void ApplyBrightness(Surface* dst, int32_t level);
    // The advance of kinds 0 to 5; true when pos had reached end.
    bool AdvanceEffect();
};

// The two compositors and the one the commands, transitions and frame steps work on.
extern Compositor* gMainCompositor;
extern Compositor* gRClickCompositor;
extern Compositor* gCurrentCompositor;

// The global pictures, made at start-up: the window's picture, the composition target (the new
// picture of a transition), the old picture during a transition, the composed picture without
// widgets, and the save thumbnail.
extern Surface* gScreenSurface;
extern Surface* gBackSurface;
extern Surface* gWorkSurface;
extern Surface* gCleanSurface;
extern Surface* gThumbnailSurface;
