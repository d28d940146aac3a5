/*
 * Drives the compositor's transitions on the headless platform and compares the resulting pixels
 * with two computed pictures. A test sets a kind, an end and a step, then makes one step per
 * firing of the timer on the virtual clock. The fixture shares three surfaces with the compositor:
 * screen takes the result, back holds the new picture and work the old one. Kinds 0 to 5 run from
 * position 0 to their end, while kind 6 cycles through layer pictures without ending. Further
 * tests use steps, slot numbers and clip rectangles outside the normal ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/Compositor.h"
#include "platform/headless/Headless.h"

namespace {

// 640 columns make 40 strips of 16 and 480 rows make 30, which the strip tests and their ends rely
// on.
constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// The old and the new picture differ in every byte, so each copied pixel shows.
uint8_t OldByte(int32_t x, int32_t y, int32_t c)
{
    // The cast keeps the sum modulo 256: x 639, y 479, c 2 gives 1697, stored as 161. The 50 per
    // channel keeps the three bytes of a pixel distinct, so swapped channels show up.
    return static_cast<uint8_t>(x + 2 * y + 50 * c);
}

uint8_t NewByte(int32_t x, int32_t y, int32_t c)
{
    // Flipping the top bit moves a byte by exactly 128, up or down depending on its value, so
    // blends are tested with both positive and negative differences.
    return static_cast<uint8_t>(OldByte(x, y, c) ^ 0x80);
}

void Paint(Surface& s, uint8_t (*byte)(int32_t, int32_t, int32_t))
{
    for (int32_t y = 0; y < s.GetHeight(); ++y) {
        for (int32_t x = 0; x < s.GetWidth(); ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                s.Pixel(x, y)[c] = byte(x, y, c);
            }
        }
    }
}

void FillGray(Surface& s, uint8_t v)
{
    for (int32_t y = 0; y < s.GetHeight(); ++y) {
        // Fills row by row and only the pixel bytes, so nothing is assumed about how one row
        // follows another in memory.
        std::memset(s.Row(y), v, static_cast<size_t>(s.GetWidth()) * 3);
    }
}

bool PixelIs(const Surface& s, int32_t x, int32_t y, uint8_t (*byte)(int32_t, int32_t, int32_t))
{
    const uint8_t* p = s.Pixel(x, y);
    return p[0] == byte(x, y, 0) && p[1] == byte(x, y, 1) && p[2] == byte(x, y, 2);
}

// Takes the size from a alone, so b must be at least as large.
bool SamePicture(const Surface& a, const Surface& b)
{
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.GetWidth()) * 3) != 0) {
            return false;
        }
    }
    return true;
}

// The blend old + floor((new - old) * weight / 256) of one byte.
uint8_t Blend(uint8_t oldByte, uint8_t newByte, int weight)
{
    // The shift of a negative product rounds down, where a division would round toward zero. From
    // 200 to 72 at weight 85 the product is -10880, which shifts to -43 and gives 157; a division
    // would give 158. Weight 256 lands exactly on the new byte, but 255 takes 0 toward 128 only as
    // far as 127.
    return static_cast<uint8_t>(oldByte + (((newByte - oldByte) * weight) >> 8));
}

// Base fixture: a compositor with its surfaces and slots, plus helpers that start a transition,
// step it by the clock and check the positions it went through.
class TransitionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The platform comes first, because Run and StepOnce advance its clock to make the
        // compositor's timer fire. The interval of 16 ms is the one Run checks between firings.
        hp = &headless::Install();
        c.timer.SetInterval(16);
        ASSERT_TRUE(screen.Create(kW, kH, 24));
        ASSERT_TRUE(back.Create(kW, kH, 24));
        ASSERT_TRUE(work.Create(kW, kH, 24));
        c.AttachSurfaces(&screen, &back, &work);
        // Four layer slots and two mask slots, still without pictures. Tests choose slot numbers
        // against these counts, such as mask 9 as one that does not exist.
        c.AllocSlots(4, false);
        c.AllocSlots(2, true);
        Reset();
    }

    // The state the transition command leaves: the old picture on screen and in work, the new
    // one in back.
    void Reset()
    {
        // Repaints the surfaces only. Position and strip counters belong to the compositor and are
        // cleared by SetEffect, so a table row needs both Reset and Start.
        Paint(screen, OldByte);
        Paint(work, OldByte);
        Paint(back, NewByte);
    }

    void Start(int32_t kind, int32_t end, int32_t step)
    {
        // SetEffect sets the position back to 0 and clears the strip counters, so each Start
        // begins a fresh run even after an unfinished one.
        c.SetEffect(kind);
        c.end = end;
        c.step = step;
    }

    // Runs the transition as the frame function does, one step each time the compositor's timer
    // fires on the virtual clock, until a step reports the end or limit steps were made.
    // Returns the position at each call.
    std::vector<int32_t> Run(size_t limit)
    {
        std::vector<int32_t> positions;
        uint32_t lastFire = 0;
        // Each tick is 1 ms, so 20 ticks per step leave room for firings 16 ms apart: a limit of
        // 100 gives 2000 ms where 1600 are needed. The bound also stops the loop if the timer
        // stays silent.
        for (size_t tick = 0; tick < limit * 20; ++tick) {
            hp->Advance(1);
            if (!c.timer.Check()) {
                continue;
            }
            if (!positions.empty()) {
                EXPECT_GE(hp->nowMs - lastFire, 16u);
            }
            lastFire = hp->nowMs;
            // Recorded before the step, because StepTransition moves the position on. The last
            // entry is therefore the position at which the ending call was made.
            positions.push_back(c.pos);
            if (c.StepTransition()) {
                return positions;
            }
            // Reaching the limit without an end leaves the loop and falls into the failure below.
            if (positions.size() == limit) {
                break;
            }
        }
        ADD_FAILURE() << "the transition did not end within " << limit << " steps";
        return positions;
    }

    // The one step the next firing makes; returns its result.
    bool StepOnce()
    {
        // 100 ms is well above the 16 ms interval, so running out means that the timer does not
        // fire at all.
        for (int i = 0; i < 100; ++i) {
            hp->Advance(1);
            if (c.timer.Check()) {
                return c.StepTransition();
            }
        }
        ADD_FAILURE() << "the timer did not fire";
        return false;
    }

    // Expects positions that start at 0, grow by step and are cut to end: step 85 and end 256 give
    // 0, 85, 170, 255, 256. The sum is plain int32_t, so step and end must stay well below
    // INT32_MAX here. A failed ASSERT leaves only this helper, not the calling test.
    void CheckPositions(const std::vector<int32_t>& positions, int32_t end, int32_t step)
    {
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.front(), 0);
        EXPECT_EQ(positions.back(), end);
        for (size_t i = 1; i < positions.size(); ++i) {
            ASSERT_EQ(positions[i], std::min(positions[i - 1] + step, end)) << "call " << i;
        }
    }

    headless::HeadlessPlatform* hp = nullptr;
    Surface screen;
    Surface back;
    Surface work;
    // Declared after the surfaces whose addresses it is given, so it is destroyed before them.
    Compositor c;
};

TEST_F(TransitionsTest, CrossFadeEndsOnTheNewPictureAfterOneCallPerStep)
{
    struct Row {
        int32_t frames, step;
        size_t calls;
    };
    // The step is 256 / frames, at least 1, and 256 for frames below 1. Calls count both ends:
    // step 256 visits 0 and 256, step 1 visits 257 positions.
    const Row rows[] = {
        {3, 85, 5},
        {0, 256, 2},
        {-4, 256, 2},
        {1, 256, 2},
        {256, 1, 257},
        {300, 1, 257}, // 256 / 300 would be a step of 0
        {INT32_MAX, 1, 257},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "frames " << r.frames);
        Reset();
        ASSERT_EQ(Compositor::CrossFadeStep(r.frames), r.step);
        Start(0, 256, Compositor::CrossFadeStep(r.frames));
        const std::vector<int32_t> positions = Run(1000);
        EXPECT_EQ(positions.size(), r.calls);
        CheckPositions(positions, 256, r.step);
        EXPECT_TRUE(SamePicture(screen, back));
        // The fade writes to screen and leaves the old picture in work, which every later level
        // still needs as its source.
        EXPECT_TRUE(PixelIs(work, 5, 5, OldByte));
    }
}

TEST_F(TransitionsTest, CrossFadeStepsDrawTheLevelOfTheirPosition)
{
    Start(0, 256, Compositor::CrossFadeStep(3));
    // The position is the weight of the new picture, and each level must be blended from the old
    // picture rather than from the last result. For 0 toward 128, level 170 gives 85; starting
    // from the 42 that level 85 left on screen would give 99.
    for (int32_t level : {0, 85, 170}) {
        SCOPED_TRACE(level);
        EXPECT_FALSE(StepOnce());
        for (int32_t x : {0, 77, 639}) {
            for (int32_t y : {0, 200, 479}) {
                for (int32_t ch = 0; ch < 3; ++ch) {
                    ASSERT_EQ(screen.Pixel(x, y)[ch], Blend(OldByte(x, y, ch), NewByte(x, y, ch), level))
                        << x << "," << y;
                }
            }
        }
    }
}

// Adds a rule picture in mask slot 1, a gray ramp from black at the left edge to white at the
// right. Slot 0 stays without a picture for the test of missing rules.
class RuleWipeTest : public TransitionsTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first, since it allocates the mask slots used here.
        TransitionsTest::SetUp();
        LayerSlot& rule = c.masks[1];
        ASSERT_TRUE(rule.surface->Create(kW, kH, 24));
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                std::memset(rule.surface->Pixel(x, y), RuleByte(x), 3);
            }
        }
    }

    // Scales the column to 0..255, rounding down: x 0 and 1 give 0, 100 gives 39, 320 gives 127
    // and 639 gives 255.
    static uint8_t RuleByte(int32_t x) { return static_cast<uint8_t>(x * 255 / (kW - 1)); }

    // After the last step every byte shows the new picture at weight 255/256.
    bool EndsAtTheLastBlend()
    {
        // The rule no longer matters at the end, so each pixel is checked with the same weight.
        // Comparing with back would fail, as weight 255 can stop one short of the new byte. The
        // first mismatch returns, to keep one fault from reporting every pixel.
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                for (int32_t ch = 0; ch < 3; ++ch) {
                    if (screen.Pixel(x, y)[ch] != Blend(OldByte(x, y, ch), NewByte(x, y, ch), 255)) {
                        ADD_FAILURE() << "at " << x << "," << y;
                        return false;
                    }
                }
            }
        }
        return true;
    }
};

TEST_F(RuleWipeTest, RuleWipeRunsToTheLastBlend)
{
    struct Row {
        int32_t frames, step;
        size_t calls;
    };
    // The steps agree with 256 / (frames / 2), both the divisor and the result held to at least 1:
    // 5 frames give 256 / 2 = 128, and 1 frame gives 256. Step 16 visits 0 to 496 in 32 calls and
    // then 511, which makes 33.
    const Row rows[] = {
        {32, 16, 33},
        {5, 128, 5},
        {1, 256, 3},
        {0, 256, 3},
        {-9, 256, 3},
        {1000, 1, 512}, // 256 / 500 would be a step of 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "frames " << r.frames);
        Reset();
        ASSERT_EQ(Compositor::RuleWipeStep(r.frames), r.step);
        Start(1, 511, Compositor::RuleWipeStep(r.frames));
        c.ruleMask = 1;
        const std::vector<int32_t> positions = Run(1000);
        EXPECT_EQ(positions.size(), r.calls);
        CheckPositions(positions, 511, r.step);
        EXPECT_TRUE(EndsAtTheLastBlend());
    }
}

// The three checks fit a weight of rule + position - 256, held to 0..255. Rule byte 39 at x 100
// gives 0 at position 0, 39 at position 256 and 255 at position 511.
TEST_F(RuleWipeTest, BrightRuleBytesChangeFirst)
{
    Start(1, 511, Compositor::RuleWipeStep(1)); // positions 0, 256, 511
    c.ruleMask = 1;
    EXPECT_FALSE(StepOnce());
    EXPECT_TRUE(SamePicture(screen, work)); // position 0: alpha 0 everywhere
    EXPECT_FALSE(StepOnce());
    // Position 256: the rule byte itself is the weight of the new picture.
    for (int32_t x : {0, 1, 100, 320, 638, 639}) {
        for (int32_t ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(screen.Pixel(x, 33)[ch], Blend(OldByte(x, 33, ch), NewByte(x, 33, ch), RuleByte(x)))
                << "x " << x;
        }
    }
    EXPECT_TRUE(StepOnce());
    EXPECT_TRUE(EndsAtTheLastBlend());
}

TEST_F(RuleWipeTest, MissingRulePictureWipesAsABlackRule)
{
    struct Row {
        int32_t ruleMask;
        const char* what;
    };
    // Each of these must be treated as a rule of zeros, even though slot 1 holds a usable ramp
    // that must not be picked instead.
    const Row rows[] = {{9, "beyond the mask slots"}, {-1, "negative"}, {0, "a slot without a picture"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Reset();
        Start(1, 511, Compositor::RuleWipeStep(1));
        c.ruleMask = r.ruleMask;
        EXPECT_FALSE(StepOnce());
        EXPECT_FALSE(StepOnce());
        EXPECT_TRUE(SamePicture(screen, work)); // at 256 a black rule has not begun
        EXPECT_TRUE(StepOnce());
        EXPECT_TRUE(EndsAtTheLastBlend());
    }
}

TEST_F(RuleWipeTest, PartOfTheClipWithoutRuleBytesWipesAsBlack)
{
    LayerSlot& rule = c.masks[1];
    // Creating the surface again replaces the full-size ramp with a 100 by 80 picture, so most of
    // the screen has no rule byte under it.
    ASSERT_TRUE(rule.surface->Create(100, 80, 24));
    FillGray(*rule.surface, 255);
    Start(1, 511, Compositor::RuleWipeStep(1));
    c.ruleMask = 1;
    EXPECT_FALSE(StepOnce());
    // This is the step at position 256, where a white rule byte has reached weight 255 and a black
    // one is still at 0. Covered and uncovered pixels differ most here.
    EXPECT_FALSE(StepOnce());
    EXPECT_EQ(screen.Pixel(99, 79)[0], Blend(OldByte(99, 79, 0), NewByte(99, 79, 0), 255));
    EXPECT_EQ(screen.Pixel(0, 0)[2], Blend(OldByte(0, 0, 2), NewByte(0, 0, 2), 255));
    // The points just past the right and bottom edges catch an off-by-one. 300,40 lies in a
    // covered row and 50,300 in a covered column, so both limits must be tested for each pixel.
    for (auto [x, y] : {std::pair{100, 0}, {0, 80}, {100, 80}, {639, 479}, {300, 40}, {50, 300}}) {
        EXPECT_TRUE(PixelIs(screen, x, y, OldByte)) << x << "," << y;
    }
    EXPECT_TRUE(StepOnce());
    EXPECT_TRUE(EndsAtTheLastBlend());
}

TEST_F(TransitionsTest, StripTransitionsTakeTheirCallsAndEndOnTheNewPicture)
{
    struct Row {
        int32_t kind, end;
        size_t calls;
        bool workGetsNewPicture;
    };
    // Kinds 2 and 3 need positions 0 to 15 to copy all lines and end on the call at 16. In kind 4
    // strip 39, the last one across 640 columns, starts at position 39 and takes its last column
    // at 54, within the end of 56.
    const Row rows[] = {
        {2, 16, 17, false},
        {3, 16, 17, false},
        {4, 56, 57, true},
        {5, 56, 57, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind);
        Reset();
        Start(r.kind, r.end, 1);
        const std::vector<int32_t> positions = Run(100);
        EXPECT_EQ(positions.size(), r.calls);
        CheckPositions(positions, r.end, 1);
        EXPECT_TRUE(SamePicture(screen, back));
        // Kind 4 also copies into work; the other kinds must leave the old picture there.
        EXPECT_EQ(SamePicture(work, back), r.workGetsNewPicture);
        if (!r.workGetsNewPicture) {
            EXPECT_TRUE(PixelIs(work, 100, 100, OldByte));
        }
    }
}

TEST_F(TransitionsTest, BlindsCopyEverySixteenthLineFromThePosition)
{
    Start(2, 16, 1);
    EXPECT_FALSE(StepOnce()); // position 0
    EXPECT_FALSE(StepOnce()); // position 1
    for (int32_t x = 0; x < kW; ++x) {
        // Two steps have copied columns 0, 1, 16, 17, 32, 33 and so on. Checking the top and
        // bottom rows shows that a column is copied over the full height.
        const bool copied = x % 16 == 0 || x % 16 == 1;
        ASSERT_TRUE(PixelIs(screen, x, 0, copied ? NewByte : OldByte)) << "column " << x;
        ASSERT_TRUE(PixelIs(screen, x, kH - 1, copied ? NewByte : OldByte)) << "column " << x;
    }

    // Kind 3 does the same with rows. The surfaces must be repainted first, as the columns copied
    // above are still on screen.
    Reset();
    Start(3, 16, 1);
    EXPECT_FALSE(StepOnce());
    for (int32_t y = 0; y < kH; ++y) {
        ASSERT_TRUE(PixelIs(screen, 300, y, y % 16 == 0 ? NewByte : OldByte)) << "row " << y;
    }
}

TEST_F(TransitionsTest, StaggeredStripsStartOneAfterAnother)
{
    Start(4, 56, 1);
    EXPECT_FALSE(StepOnce()); // position 0: strip 0 takes column 0
    EXPECT_FALSE(StepOnce()); // position 1: strip 0 column 1, strip 1 column 16
    // 48 columns span the first three strips. Strip 2 would start at position 2, so its columns 32
    // to 47 must still be old.
    for (int32_t x = 0; x < 48; ++x) {
        const bool copied = x == 0 || x == 1 || x == 16;
        ASSERT_TRUE(PixelIs(screen, x, 7, copied ? NewByte : OldByte)) << "column " << x;
        ASSERT_TRUE(PixelIs(work, x, 7, copied ? NewByte : OldByte)) << "column " << x;
    }
    // Each counter holds how many lines its strip has taken so far, which is also the next line it
    // copies.
    EXPECT_EQ(c.strips[0], 2);
    EXPECT_EQ(c.strips[1], 1);
    EXPECT_EQ(c.strips[2], 0);

    Reset();
    Start(5, 56, 1);
    EXPECT_FALSE(StepOnce());
    EXPECT_FALSE(StepOnce());
    for (int32_t y = 0; y < 48; ++y) {
        const bool copied = y == 0 || y == 1 || y == 16;
        ASSERT_TRUE(PixelIs(screen, 3, y, copied ? NewByte : OldByte)) << "row " << y;
        // Unlike kind 4 above, kind 5 writes to screen alone.
        ASSERT_TRUE(PixelIs(work, 3, y, OldByte)) << "row " << y;
    }
}

TEST_F(TransitionsTest, StaggeredColumnsLeftOfTheClipCountWithoutCopying)
{
    // Columns 0 to 99 are outside the clip: strips 0 to 5 entirely, strip 6 for its columns 96 to
    // 99. Their counters must advance all the same, so the number of calls and the final count of
    // 16 per strip do not depend on the clip.
    c.SetClipRect(100, 0, 540, 480);
    Start(4, 56, 1);
    EXPECT_EQ(Run(100).size(), 57u);
    for (int32_t x = 0; x < kW; ++x) {
        ASSERT_TRUE(PixelIs(screen, x, 240, x < 100 ? OldByte : NewByte)) << "column " << x;
    }
    for (int32_t k = 0; k < Compositor::kStripCount; ++k) {
        EXPECT_EQ(c.strips[k], 16) << "strip " << k;
    }
}

TEST_F(TransitionsTest, FrameAnimationCyclesAndNeverEnds)
{
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(c.layers[i].surface->Create(kW, kH, 24));
        FillGray(*c.layers[i].surface, static_cast<uint8_t>(11 * i));
        // The slot keeps its own width and height beside the surface, so the test sets both.
        c.layers[i].width = kW;
        c.layers[i].height = kH;
    }
    c.layers[0].visible = 1;
    c.layers[0].name = "TARGET";
    // For kind 6 the end is the number of frames in the table. The position advances by one and
    // wraps, although the step given is 0.
    Start(6, 3, 0);
    c.frameTarget = 0;
    c.frameTable[0] = 1;
    c.frameTable[1] = 2;
    c.frameTable[2] = 3;
    const int32_t positions[] = {0, 1, 2, 0, 1, 2, 0};
    for (int32_t expectedPos : positions) {
        SCOPED_TRACE(expectedPos);
        ASSERT_EQ(c.pos, expectedPos);
        EXPECT_FALSE(StepOnce());
        // Position 2 selects layer 3, whose gray is 33. That value must reach the target layer,
        // then back and screen within the same step.
        const uint8_t shown = static_cast<uint8_t>(11 * (expectedPos + 1));
        EXPECT_EQ(c.layers[0].surface->Pixel(9, 9)[0], shown);
        EXPECT_EQ(back.Pixel(639, 479)[1], shown);
        EXPECT_EQ(screen.Pixel(0, 0)[2], shown);
    }
    // A frame replaces the target's picture but leaves its name alone.
    EXPECT_TRUE(c.layers[0].name == "TARGET");
}

TEST_F(TransitionsTest, FrameAnimationWithIndicesOutsideTheSlotsStaysInside)
{
    struct Row {
        int32_t end, target;
        int32_t table[3];
    };
    // Covers an end beyond the table, ends of zero and below, and target and table numbers outside
    // the four layers.
    const Row rows[] = {
        {50, 0, {99, -5, 2}},
        {3, 77, {1, 2, 3}},
        {3, -1, {1, 2, 3}},
        {0, 0, {1, 2, 3}},
        {-8, 0, {INT32_MIN, INT32_MAX, 0}},
        {INT32_MAX, 1, {0, 0, 0}},
    };
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(c.layers[i].surface->Create(8, 8, 24));
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "end " << r.end << " target " << r.target);
        Start(6, r.end, 0);
        c.frameTarget = r.target;
        std::copy(std::begin(r.table), std::end(r.table), c.frameTable);
        // The frame count is the end held to 1..kFrameTableSize, so an end of 0 or -8 cycles on a
        // single frame and the position stays 0.
        const int32_t frames = std::clamp(r.end, 1, Compositor::kFrameTableSize);
        for (int i = 0; i < 30; ++i) {
            EXPECT_FALSE(StepOnce());
            ASSERT_GE(c.pos, 0);
            ASSERT_LT(c.pos, frames);
        }
    }
}

TEST_F(TransitionsTest, UnknownKindKeepsTheStepFunctionButRunsNothing)
{
    c.SetEffect(1);
    c.pos = 40;
    c.strips[3] = 9;
    c.SetEffect(7);
    EXPECT_EQ(c.effect, 7);
    EXPECT_EQ(c.pos, 0);
    EXPECT_EQ(c.strips[3], 0);
    // SetEffect knows no step for kind 7 and leaves the rule wipe's in place, so the pointer alone
    // does not tell whether a transition runs.
    EXPECT_TRUE(c.stepFn == &Compositor::StepRuleWipe);
    EXPECT_FALSE(c.HasTransition());
    EXPECT_FALSE(c.AnimatesFrames());
    // A kept step of kinds 0 to 5 would start again from the old picture: it does not run.
    EXPECT_TRUE(c.StepTransition());
    EXPECT_TRUE(PixelIs(screen, 0, 0, OldByte));

    c.SetEffect(-1);
    EXPECT_FALSE(c.HasTransition());
    Compositor fresh;
    // Sets the field directly, which leaves the step function unset although the kind is a known
    // one.
    fresh.effect = 0;
    EXPECT_FALSE(fresh.HasTransition()); // no step function yet
    EXPECT_TRUE(fresh.StepTransition());
    fresh.SetEffect(-1);
    EXPECT_FALSE(fresh.AnimatesFrames());
}

TEST_F(TransitionsTest, AnotherKindAfterTheFrameAnimationKeepsItCyclingUntilARelease)
{
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.layers[i].surface->Create(kW, kH, 24));
        FillGray(*c.layers[i].surface, static_cast<uint8_t>(11 * i));
        c.layers[i].width = kW;
        c.layers[i].height = kH;
    }
    c.layers[0].visible = 1;
    Start(6, 2, 0);
    c.frameTarget = 0;
    c.frameTable[0] = 1;
    c.frameTable[1] = 2;
    EXPECT_FALSE(StepOnce());
    // The position is now 1, so the restart at the first frame below can only come from SetEffect.
    ASSERT_EQ(c.pos, 1);

    for (const int32_t kind : {-1, -5, 7}) {
        SCOPED_TRACE(kind);
        c.SetEffect(kind);
        EXPECT_EQ(c.effect, kind);
        EXPECT_TRUE(c.AnimatesFrames());
        EXPECT_TRUE(c.HasTransition());
        // The cycle starts again from its first frame and never ends.
        for (const int32_t frame : {1, 2, 1}) {
            EXPECT_FALSE(StepOnce());
            EXPECT_EQ(screen.Pixel(5, 5)[0], 11 * frame);
        }
    }

    // A kind of its own replaces the animation.
    c.SetEffect(2);
    EXPECT_FALSE(c.AnimatesFrames());
    c.SetEffect(-1);
    EXPECT_FALSE(c.AnimatesFrames());
    EXPECT_FALSE(c.HasTransition());

    // So does a release, though the step function stays.
    c.SetEffect(6);
    c.SetEffect(-1);
    ASSERT_TRUE(c.AnimatesFrames());
    c.Release();
    // The pointer still names the frame animation, yet the transition counts as ended and a step
    // reports that at once.
    EXPECT_TRUE(c.stepFn == &Compositor::StepFrameAnimation);
    EXPECT_FALSE(c.AnimatesFrames());
    EXPECT_FALSE(c.HasTransition());
    EXPECT_TRUE(c.StepTransition());
}

TEST_F(TransitionsTest, StepBelowOneAdvancesByOne)
{
    struct Row {
        int32_t kind, end, step;
        size_t calls;
    };
    // Steps below 1 count as 1. A step of INT32_MAX jumps from 0 straight to the end, and the call
    // made there finishes without adding the step again, which would overflow.
    const Row rows[] = {
        {0, 256, 0, 257},
        {0, 256, -5, 257},
        {0, 256, INT32_MIN, 257},
        {1, 511, 0, 512},
        {2, 16, 0, 17},
        {5, 56, -1, 57},
        {0, 256, INT32_MAX, 2},
        {2, INT32_MAX, INT32_MAX, 2},
        {3, -5, 1, 1}, // an end below the start ends at once
    };
    // Slot 1 has no picture in this fixture, so kind 1 runs with a black rule; only its number of
    // calls matters here.
    c.ruleMask = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " end " << r.end << " step " << r.step);
        Reset();
        Start(r.kind, r.end, r.step);
        EXPECT_EQ(Run(1000).size(), r.calls);
    }
}

TEST_F(TransitionsTest, ClipRectanglesOutsideTheSurfacesStayInside)
{
    struct Row {
        Rect clip;
        bool coversAll;
    };
    // The second row ends at INT32_MIN + INT32_MAX = -1, left of the surface, so it covers
    // nothing. In the third, x + w exceeds int32_t and must not wrap.
    const Row rows[] = {
        {{-100, -50, 2000, 2000}, true},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false},
        {{600, 400, INT32_MAX, INT32_MAX}, false},
        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, false},
        {{0, 0, 0, 0}, false},
        {{0, 0, -5, -5}, false},
    };
    struct Kind {
        int32_t kind, end, step;
        size_t calls;
    };
    const Kind kinds[] = {{0, 256, 64, 5}, {1, 511, 128, 5}, {2, 16, 1, 17}, {3, 16, 1, 17}, {4, 56, 1, 57},
        {5, 56, 1, 57}};
    ASSERT_TRUE(c.masks[1].surface->Create(kW, kH, 24));
    c.ruleMask = 1;
    for (const Row& r : rows) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(testing::Message() << "clip " << r.clip.x << "," << r.clip.y << " " << r.clip.w << "x"
                                            << r.clip.h << " kind " << k.kind);
            Reset();
            c.SetClipRect(r.clip.x, r.clip.y, r.clip.w, r.clip.h);
            Start(k.kind, k.end, k.step);
            EXPECT_EQ(Run(100).size(), k.calls);
            // Kind 1 is left out because its last step blends at 255/256 and does not reach the
            // new picture exactly.
            if (r.coversAll && k.kind != 1) {
                EXPECT_TRUE(SamePicture(screen, back));
            }
        }
        c.SetClipRect(r.clip.x, r.clip.y, r.clip.w, r.clip.h);
        Start(6, 2, 0);
        c.frameTable[0] = 0;
        c.frameTable[1] = 1;
        EXPECT_FALSE(StepOnce());
        EXPECT_FALSE(StepOnce());
    }
}

TEST_F(TransitionsTest, StepsWithoutSurfacesStillEnd)
{
    const int32_t kinds[][4] = {
        {0, 256, 256, 2}, {1, 511, 256, 3}, {2, 16, 1, 17}, {3, 16, 1, 17}, {4, 56, 1, 57}, {5, 56, 1, 57}};
    // Release detaches the surfaces but does not destroy them, as the fixture still reads its
    // screen at the end. The call counts match those with surfaces, so a caller waiting for the
    // end is not stuck.
    c.Release();
    for (const auto& k : kinds) {
        SCOPED_TRACE(k[0]);
        Start(k[0], k[1], k[2]);
        EXPECT_EQ(Run(100).size(), static_cast<size_t>(k[3]));
    }
    Start(6, 3, 0);
    EXPECT_FALSE(StepOnce());
    EXPECT_TRUE(PixelIs(screen, 0, 0, OldByte));
}

} // namespace
