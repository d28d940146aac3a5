#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "commands/LayerTestSupport.h"
#include "commands/MessageCommands.h"
#include "commands/MessageWindowCommands.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "save/SaveData.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"
#include "window/MainWindow.h"

namespace {

const char kNecemem[] = R"(
gameInts 16
gameStrings 4
commonInts 4
commonFlags 8
)";

// Waits that nothing ends: the script parks here once it is done.
const char kPark[] = R"(
park:
    cmd 13
    cmd 14 1000000
    Jump park
)";

// A save in slot 5 and, the first time only, its load (common int 3 is not part of a save).
const char kSaveAndLoadOnce[] = R"(
    cmd 117 5
    PushValue cm 3
    PushLiteral int 0
    Compare eq
    JumpIfFalse loaded
    set cm:3 1
    cmd 96 5
loaded:
)";

// A full-width block, which covers the middle of its cell.
#define BLOCK "\\x81\\xA1"

// The back surface and screen: blue 0x40 left of x 320 and 0x90 from there on, so the tint
// shows both of its cases.
constexpr int32_t kSplitX = 320;
constexpr uint8_t kLowBlue = 0x40, kHighBlue = 0x90, kGreen = 0x10, kRed = 0x20;

// Glyphs 24 high, no spacing, shadow 1/1: a full-width cell is 25 wide and a line 25 high. An
// item starts one cell in, at x 45, and is 575 wide.
constexpr Rect kWindowRect{0, 300, 640, 180};
constexpr Rect kTextArea{20, 310, 600, 150};
constexpr int32_t kItemX = 45;
constexpr int32_t kItemW = 575;
// The question "Q" and a line end leave the pen on the second line.
constexpr int32_t kFirstItemY = 335;

// Icon 1, the cursor: two 16 x 16 frames, red then green, on layer 0 through mask 0.
const char kCursorIcon[] = R"(
    cmd 90 1 0 0 0 0 0 16 16 2 100
    cmd 89 1 1
)";

class ChoiceMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
    }
    void TearDown() override
    {
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
    }

    // INIT makes the input manager, runs body, then parks. The window is made before the first
    // frame, as the window commands would, and shows whole pages so a question is quick.
    void StartGame(const std::string& body, Rect textArea = kTextArea, Rect windowRect = kWindowRect)
    {
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        H().Build().Script("INIT.QRB", "    cmd 126\n" + body + kPark);
        ASSERT_EQ(H().Start(), 0);
        CreateMessageFlows(1);
        MessageFlow* w = GetMessageFlow(0);
        ASSERT_NE(w, nullptr);
        w->windowRect = windowRect;
        w->textArea = textArea;
        w->penX = textArea.x;
        w->penY = textArea.y;
        w->instant = 1;
        w->CreateSurfaces();
        for (Surface* s : {gBackSurface, gScreenSurface}) {
            s->FillRect(0, 0, kSplitX, 480, kRed, kGreen, kLowBlue);
            s->FillRect(kSplitX, 0, 640 - kSplitX, 480, kRed, kGreen, kHighBlue);
        }
    }

    // A menu of three blocks below the question "Q", its result in gi:1; gi:0 becomes 1 after.
    void StartThreeChoices(const std::string& before = "")
    {
        StartGame(before + R"(
    cmd 44 0 "Q\{br}" 2 0
    cmd 79 0 &gi:1 ")" BLOCK R"(" ")" BLOCK R"(" ")" BLOCK R"(" 5
    set gi:0 1
)");
    }

    MessageFlow& Window() { return *GetMessageFlow(0); }
    const CommandContext& Context() { return gEngineState.command; }
    bool Selecting() { return Context().command == 79 && Context().state == 1; }
    int32_t GameInt(int32_t i) { return gQRBMachine->GameInts[i]; }
    bool StepToMenu() { return H().StepUntil([&] { return Selecting(); }); }

    // A system button at 100,390 that runs the script SURE.
    static constexpr const char* kSureButton =
        "    cmd 54 1\n    cmd 58 0 100 390 0 0 20 20 \"SURE\"\n    cmd 56 0 1\n    cmd 57 0 1\n";
    // Clicks the button over the waiting menu and steps until the menu of its script waits.
    bool AskFromTheButton()
    {
        H().MoveTo(105, 395);
        H().Click(0);
        return H().StepUntil([&] { return Selecting() && gEngineState.contextDepth == 0; });
    }
    // The menu of three waits under an interrupting script: neither shown nor drawn.
    void ExpectTheThreeChoicesPutAside(const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(gChoiceMenu.count, 0);
        EXPECT_FALSE(ChoiceMenuShown()) << "skip and auto mode may start";
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_FALSE(IsText(BlockX(), ItemY(i) + 12)) << "item " << i << " of the first menu";
    }
    // Steps to the return to the command of the menu of three: on the menu's first frame after
    // it, the menu is back and drawn, and item is chosen.
    void ExpectTheThreeChoicesBackAndChoosable(int32_t item)
    {
        ASSERT_TRUE(H().StepUntil([&] { return Selecting() && gEngineState.contextDepth == -1; }, 16));
        H().Frame(16);
        ASSERT_EQ(gChoiceMenu.count, 3) << "back with the return";
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(IsText(BlockX(), ItemY(i) + 12)) << "item " << i;
        H().MoveTo(kItemX + 300, ItemY(item) + 10);
        H().Click(0);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; })) << "choosable";
        EXPECT_EQ(GameInt(1), item);
    }

    // Blue, green, red of a screen pixel, packed.
    uint32_t ScreenPixel(int32_t x, int32_t y)
    {
        const uint8_t* p = gScreenSurface->Pixel(x, y);
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    static uint32_t Bgr(uint8_t b, uint8_t g, uint8_t r)
    {
        return static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 | r;
    }
    static uint32_t Back(int32_t x) { return Bgr(x < kSplitX ? kLowBlue : kHighBlue, kGreen, kRed); }
    // The item's text is composited again over its rectangle: the black shadow pass through the
    // white mask rounds every byte of the rectangle moved 3 down one lower (the white pass keeps
    // them), tinted or not.
    static uint32_t Redrawn(int32_t x) { return Bgr((x < kSplitX ? kLowBlue : kHighBlue) - 1, kGreen - 1, kRed - 1); }
    static uint32_t Tinted(int32_t x) { return Bgr(x < kSplitX ? 0xC0 - 1 : 0xFF - 1, kGreen - 1, kRed - 1); }
    bool IsText(int32_t x, int32_t y)
    {
        const uint8_t* p = gScreenSurface->Pixel(x, y);
        return p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
    }
    // The middle of the block of an item's first cell.
    static int32_t BlockX() { return kItemX + 12; }
    static int32_t ItemY(int32_t item) { return kFirstItemY + 25 * item; }

    void Fresh()
    {
        harness.reset();
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
        harness = std::make_unique<EngineHarness>();
    }
    EngineHarness& H() { return *harness; }

    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
};

// Layer 0 holds a sheet of two frames, frameW x 16 each, the first red and the second green;
// mask 0 lets all of it show.
void MakeIconSheet(int32_t frameW = 16)
{
    gMainCompositor->AllocSlots(2, false);
    gMainCompositor->AllocSlots(1, true);
    LayerSlot* layer = gMainCompositor->GetLayer(0);
    LayerSlot* mask = gMainCompositor->GetMask(0);
    ASSERT_TRUE(layer && mask);
    layer->surface->Create(2 * frameW, 16, 24);
    layer->surface->FillRect(0, 0, frameW, 16, 255, 0, 0);
    layer->surface->FillRect(frameW, 0, frameW, 16, 0, 255, 0);
    layer->mask = 0;
    mask->surface->Create(2 * frameW, 16, 24);
}

// ---- layout ----------------------------------------------------------------------------------

TEST_F(ChoiceMenuTest, ThreeChoicesStartOnThePenLineOneCellInAndFollowEachOther)
{
    StartThreeChoices();
    ASSERT_TRUE(StepToMenu());
    ASSERT_EQ(gChoiceMenu.count, 3);
    EXPECT_TRUE(ChoiceMenuShown());
    EXPECT_EQ(gChoiceMenu.window, &Window());
    EXPECT_EQ(std::string(gChoiceMenu.question.c_str()), "Q\x01");
    EXPECT_EQ(gChoiceMenu.hover, -1);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ChoiceItem* item = gChoiceMenu.GetItem(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->x, kItemX);
        EXPECT_EQ(item->y, ItemY(i));
        EXPECT_EQ(item->w, kItemW);
        EXPECT_EQ(item->h, 25);
        EXPECT_EQ(std::string(item->text.c_str()), "\x81\xA1");
        EXPECT_TRUE(IsText(BlockX(), ItemY(i) + 12)) << "typed at its place";
        EXPECT_FALSE(IsText(kTextArea.x + 12, ItemY(i) + 12)) << "not at the text area's edge";
    }
    EXPECT_EQ(gChoiceMenu.GetItem(3), nullptr);
    EXPECT_EQ(gChoiceMenu.GetItem(-1), nullptr);
}

TEST_F(ChoiceMenuTest, ItemRectanglesFollowTheWindowsMetrics)
{
    struct Row {
        const char* name;
        int32_t fh, cs, ls, sdx, sdy;
        uint8_t shadowOn;
        const char* first;  // item 0's text
        int32_t x, w, h0;   // item 0: x, width, height
    } rows[] = {
        // Cell 25, item width 575.
        {"one block", 24, 0, 0, 1, 1, 1, "\x81\xA1", 45, 575, 25},
        {"exactly one line is laid out two lines tall", 24, 0, 0, 1, 1, 1,
            "\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1"
            "\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1",
            45, 575, 50},
        {"a line short of that stays one line", 24, 0, 0, 1, 1, 1,
            "\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1"
            "\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1",
            45, 575, 25},
        // 44 half-width cells of 13 are 572 wide; 45 are 585, more than one line.
        {"half-width cells", 24, 0, 0, 1, 1, 1, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD", 45, 575, 25},
        {"one half-width cell more", 24, 0, 0, 1, 1, 1, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDE", 45, 575, 50},
        {"control bytes take no room", 24, 0, 0, 1, 1, 1,
            "ABCDEFGHIJ\x01\x02\x1F" "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD", 45, 575, 25},
        {"a lead byte at the end counts as one byte", 24, 0, 0, 1, 1, 1,
            "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD\x81", 45, 575, 50},
        // The shadow offset counts even with the shadow off; spacing joins every cell and line.
        {"shadow off", 24, 0, 0, 3, 2, 0, "\x81\xA1", 47, 573, 26},
        {"character and line spacing", 20, 2, 4, 1, 1, 1, "\x81\xA1", 43, 577, 21},
        {"two lines with line spacing", 20, 2, 4, 1, 1, 1,
            "\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1"
            "\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1\x81\xA1"
            "\x81\xA1\x81\xA1\x81\xA1",
            43, 577, 21 * 2 + 4},
    };
    StartGame("");
    MessageFlow& w = Window();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        w.glyph.font.lfHeight = row.fh;
        w.charSpacing = row.cs;
        w.lineSpacing = row.ls;
        w.shadowDx = row.sdx;
        w.shadowDy = row.sdy;
        w.shadowOn = row.shadowOn;
        w.penY = kTextArea.y;
        gChoiceMenu.Resize(2);
        gChoiceMenu.window = &w;
        gChoiceMenu.SetItem(0, String(row.first));
        gChoiceMenu.SetItem(1, String("A"));
        const ChoiceItem& item = *gChoiceMenu.GetItem(0);
        EXPECT_EQ(item.x, row.x);
        EXPECT_EQ(item.y, kTextArea.y);
        EXPECT_EQ(item.w, row.w);
        EXPECT_EQ(item.h, row.h0);
        EXPECT_EQ(gChoiceMenu.GetItem(1)->y, kTextArea.y + row.h0 + row.ls) << "below item 0 and the line spacing";
        EXPECT_EQ(gChoiceMenu.GetItem(1)->x, row.x);
    }
}

TEST_F(ChoiceMenuTest, ALongChoiceWrapsWithEveryLineAtTheIndent)
{
    // 30 blocks: 23 fit on a line of 575 from x 45, the other 7 go on the next line.
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += BLOCK;
    StartGame("    cmd 44 0 \"Q\\{br}\" 2 0\n    cmd 79 0 &gi:1 \"" + thirty + "\" \"" BLOCK "\" 4\n");
    ASSERT_TRUE(StepToMenu());
    const ChoiceItem& item = *gChoiceMenu.GetItem(0);
    EXPECT_EQ(item.h, 50) << "750 wide over 575: one line more";
    EXPECT_EQ(gChoiceMenu.GetItem(1)->y, kFirstItemY + 50);
    const int32_t lastOnLine = kItemX + 22 * 25 + 12;
    EXPECT_TRUE(IsText(lastOnLine, kFirstItemY + 12));
    EXPECT_TRUE(IsText(BlockX(), kFirstItemY + 25 + 12)) << "the continuation starts at the indent";
    EXPECT_FALSE(IsText(kTextArea.x + 12, kFirstItemY + 25 + 12));
    EXPECT_TRUE(IsText(kItemX + 6 * 25 + 12, kFirstItemY + 25 + 12));
    EXPECT_FALSE(IsText(kItemX + 7 * 25 + 12, kFirstItemY + 25 + 12)) << "seven on the second line";
    EXPECT_TRUE(IsText(BlockX(), kFirstItemY + 50 + 12)) << "the next item below it";
}

// ---- pointing ------------------------------------------------------------------------------

TEST_F(ChoiceMenuTest, TheHitTestIncludesEdgesAndTheFirstItemWins)
{
    StartThreeChoices();
    ASSERT_TRUE(StepToMenu());
    struct Row {
        const char* name;
        int32_t x, y;
        int32_t hover;
    } rows[] = {
        {"left of item 0", kItemX - 1, kFirstItemY, -1},
        {"top-left corner", kItemX, kFirstItemY, 0},
        {"bottom-right corner, also item 1's top edge", kItemX + kItemW, kFirstItemY + 25, 0},
        {"right of it", kItemX + kItemW + 1, kFirstItemY + 10, -1},
        {"inside item 1", kItemX + 100, kFirstItemY + 26, 1},
        {"item 2's bottom edge", kItemX, kFirstItemY + 75, 2},
        {"below the items", kItemX, kFirstItemY + 76, -1},
        {"above them, on the question", kItemX, kFirstItemY - 1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        H().MoveTo(row.x, row.y);
        EXPECT_EQ(gChoiceMenu.hover, row.hover);
    }
    EXPECT_TRUE(Selecting()) << "pointing chooses nothing";
}

TEST_F(ChoiceMenuTest, HoverTintsTheItemBlueAndMovesTheTintAndCursor)
{
    StartThreeChoices(kCursorIcon);
    MakeIconSheet();
    ASSERT_TRUE(StepToMenu());
    const uint32_t red = Bgr(0, 0, 255);
    // The cursor of item k: 16 left of the item, (24 - 16) / 2 + 3 below its top.
    const int32_t cursorX = kItemX - 16 + 5;
    auto cursorY = [](int32_t item) { return ItemY(item) + 7 + 5; };
    EXPECT_EQ(ScreenPixel(cursorX, cursorY(0)), Back(cursorX)) << "no cursor before the pointer comes";

    H().MoveTo(kItemX + 300, ItemY(0) + 10);
    ASSERT_EQ(gChoiceMenu.hover, 0);
    // The tint covers the item moved 3 pixels down; both blue cases, green and red untouched.
    for (int32_t x : {kItemX + 30, kItemX + 100, kSplitX, kItemX + kItemW - 1}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(ScreenPixel(x, ItemY(0) + 3), Tinted(x));
        EXPECT_EQ(ScreenPixel(x, ItemY(0) + 27), Tinted(x));
        EXPECT_EQ(ScreenPixel(x, ItemY(0) + 2), Back(x));
    }
    EXPECT_EQ(ScreenPixel(kItemX - 1, ItemY(0) + 3), Back(kItemX - 1));
    EXPECT_EQ(ScreenPixel(kItemX + kItemW, ItemY(0) + 3), Back(kItemX + kItemW));
    EXPECT_TRUE(IsText(BlockX(), ItemY(0) + 12)) << "the text stands on the tint";
    EXPECT_EQ(ScreenPixel(cursorX, cursorY(0)), red) << "frame 0 beside item 0";
    EXPECT_EQ(ScreenPixel(kItemX + 200, ItemY(1) + 10), Back(kItemX + 200)) << "item 1 untouched";

    H().MoveTo(kItemX + 300, ItemY(1) + 10);
    ASSERT_EQ(gChoiceMenu.hover, 1);
    EXPECT_EQ(ScreenPixel(kItemX + 200, ItemY(0) + 10), Redrawn(kItemX + 200)) << "item 0's tint is gone";
    EXPECT_TRUE(IsText(BlockX(), ItemY(0) + 12)) << "and its text is still there";
    EXPECT_EQ(ScreenPixel(kItemX + 200, ItemY(1) + 10), Tinted(kItemX + 200));
    EXPECT_TRUE(IsText(BlockX(), ItemY(1) + 12));
    EXPECT_EQ(ScreenPixel(cursorX, cursorY(0)), Back(cursorX)) << "the cursor left item 0";
    EXPECT_EQ(ScreenPixel(cursorX, cursorY(1)), red) << "and came to item 1 at frame 0";
    EXPECT_EQ(gWaitIcons.icons[1].frame, 0);

    // Off the items: no tint, no cursor.
    H().MoveTo(5, 5);
    EXPECT_EQ(gChoiceMenu.hover, -1);
    EXPECT_EQ(ScreenPixel(kItemX + 200, ItemY(1) + 10), Redrawn(kItemX + 200));
    EXPECT_EQ(ScreenPixel(cursorX, cursorY(1)), Back(cursorX));
    EXPECT_TRUE(IsText(BlockX(), ItemY(1) + 12));
}

TEST_F(ChoiceMenuTest, TheCursorAnimatesOnItsTimerWhileThePointerStays)
{
    StartThreeChoices(kCursorIcon);
    MakeIconSheet();
    ASSERT_TRUE(StepToMenu());
    const uint32_t red = Bgr(0, 0, 255), green = Bgr(0, 255, 0);
    const int32_t x = kItemX - 16 + 5, y = ItemY(2) + 12;
    H().MoveTo(kItemX, ItemY(2) + 10);
    ASSERT_EQ(ScreenPixel(x, y), red);
    // Each fire draws the current frame and moves on to the next.
    ASSERT_TRUE(H().StepUntil([&] { return gWaitIcons.icons[1].frame == 1; }, 10, 30));
    EXPECT_EQ(ScreenPixel(x, y), red);
    ASSERT_TRUE(H().StepUntil([&] { return ScreenPixel(x, y) == green; }, 10, 30));
    EXPECT_EQ(gWaitIcons.icons[1].frame, 0) << "back to the first frame after the last";

    // Within an interval nothing is drawn: the presented rectangles stay the same.
    const size_t presents = H().Platform().presents.size();
    H().Frame(0);
    EXPECT_EQ(H().Platform().presents.size(), presents);
}

TEST_F(ChoiceMenuTest, ADisabledCursorIsNeverDrawn)
{
    StartThreeChoices("    cmd 90 1 0 0 0 0 0 16 16 2 100\n");
    MakeIconSheet();
    ASSERT_TRUE(StepToMenu());
    H().MoveTo(kItemX, ItemY(0) + 10);
    for (int i = 0; i < 20; ++i)
        H().Frame(20);
    EXPECT_EQ(ScreenPixel(kItemX - 11, ItemY(0) + 12), Back(0));
    EXPECT_EQ(gChoiceMenu.hover, 0);
}

TEST_F(ChoiceMenuTest, ACursorPastTheScreensEdgeShowsTheFramesVisiblePart)
{
    // Items at x 25 with a 40-wide cursor: it starts 15 left of the screen. Frame 0's left half
    // (20 columns) is red, its right half blue.
    StartGame(std::string("    cmd 90 1 0 0 0 0 0 40 16 2 100\n    cmd 89 1 1\n") +
                  "    cmd 79 0 &gi:1 \"" BLOCK "\" 3\n",
        Rect{0, 310, 600, 150});
    MakeIconSheet(40);
    gMainCompositor->GetLayer(0)->surface->FillRect(20, 0, 20, 16, 0, 0, 255);
    ASSERT_TRUE(StepToMenu());
    ASSERT_EQ(gChoiceMenu.GetItem(0)->x, 25);
    H().MoveTo(30, 320);
    ASSERT_EQ(gChoiceMenu.hover, 0);
    EXPECT_EQ(ScreenPixel(2, 320), Bgr(0, 0, 255)) << "column 17 of the frame, red";
    EXPECT_EQ(ScreenPixel(10, 320), Bgr(255, 0, 0)) << "column 25, blue";
    H().MoveTo(630, 10);
    EXPECT_EQ(ScreenPixel(2, 320), Back(2));
}

// ---- choosing ------------------------------------------------------------------------------

TEST_F(ChoiceMenuTest, OnlyALeftReleaseOnAnItemChoosesAndTheScriptBranchesOnIt)
{
    StartGame(R"(
    cmd 44 0 "Q\{br}" 2 0
    cmd 79 0 &gi:1 ")" BLOCK R"(" ")" BLOCK R"(" ")" BLOCK R"(" 5
    PushValue gi 1
    PushLiteral int 2
    Compare eq
    JumpIfTrue third
    set gi:2 100
    Jump done
third:
    set gi:2 200
done:
    set gi:0 1
)");
    gQRBMachine->GameInts[1] = 9;
    ASSERT_TRUE(StepToMenu());
    const int32_t sp = gQRBMachine->sp;

    H().MoveTo(5, 5);
    H().Click(0);
    EXPECT_TRUE(Selecting()) << "a release outside every item does nothing";
    H().MoveTo(kItemX + 10, ItemY(2) + 5);
    H().Click(1);
    H().Click(2);
    H().TapKey(DIK_RETURN);
    H().TapKey(DIK_LSHIFT);
    H().TapKey(DIK_ESCAPE);
    EXPECT_TRUE(Selecting()) << "the keys and the other buttons choose nothing";
    EXPECT_EQ(GameInt(1), 9);

    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    EXPECT_EQ(GameInt(1), 2);
    EXPECT_EQ(GameInt(2), 200) << "the script took the branch of the third choice";
    EXPECT_EQ(gQRBMachine->sp, sp) << "the one result pushed and popped";
    EXPECT_FALSE(ChoiceMenuShown());
    EXPECT_EQ(gChoiceMenu.GetItem(0), nullptr);
    EXPECT_TRUE(gChoiceMenu.question.IsEmpty());
}

TEST_F(ChoiceMenuTest, TheEndEmptiesThePageAndShowsThePictureAgain)
{
    StartThreeChoices(kCursorIcon);
    MakeIconSheet();
    ASSERT_TRUE(StepToMenu());
    H().MoveTo(kItemX + 300, ItemY(0) + 10);
    H().Platform().presents.clear();
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    EXPECT_EQ(GameInt(1), 0);
    EXPECT_TRUE(Window().shown.IsEmpty());
    EXPECT_EQ(Window().penY, kTextArea.y) << "a new page";
    for (int32_t y : {ItemY(0) + 5, ItemY(0) + 12, ItemY(1) + 12})
        for (int32_t x : {kItemX - 10, BlockX(), kItemX + 400})
            EXPECT_EQ(ScreenPixel(x, y), Back(x)) << x << ", " << y;
    bool whole = false;
    for (const auto& p : H().Platform().presents)
        whole = whole || (p.x == 0 && p.y == 0 && p.w == 640 && p.h == 480);
    EXPECT_TRUE(whole) << "the whole screen is shown";
}

TEST_F(ChoiceMenuTest, APageALineEndClearedLeavesTheScreenWhenTheItemsCome)
{
    // Two lines fit; the line end on the second clears the page, which stays on the screen
    // until the items are laid out on the new one.
    const Rect twoLines{kTextArea.x, kTextArea.y, kTextArea.w, 50};
    StartGame(R"(
    cmd 44 0 ")" BLOCK R"(\{br})" BLOCK R"(\{br}" 2 0
    cmd 79 0 &gi:1 ")" BLOCK R"(" ")" BLOCK R"(" 4
    set gi:0 1
)", twoLines);
    ASSERT_TRUE(StepToMenu());
    for (int32_t line : {0, 1})
        EXPECT_EQ(ScreenPixel(kTextArea.x + 12, kTextArea.y + 25 * line + 12), Back(0)) << "line " << line;
    EXPECT_EQ(gChoiceMenu.GetItem(0)->y, kTextArea.y);
    EXPECT_TRUE(IsText(BlockX(), kTextArea.y + 12)) << "the first item";
    EXPECT_TRUE(IsText(BlockX(), kTextArea.y + 37)) << "the second item";
}

TEST_F(ChoiceMenuTest, AutoModeIsOffDuringTheMenuAndBackAfterItSkipModeStaysOff)
{
    struct Row {
        const char* name;
        const char* before;
        uint8_t autoAfter;
    } rows[] = {
        {"neither", "", 0},
        {"auto mode", "    cmd 121\n", 1},
        {"skip mode", "    cmd 76\n", 0},
        {"both", "    cmd 76\n    cmd 121\n", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame(std::string(row.before) + "    cmd 79 0 &gi:1 \"" BLOCK "\" \"" BLOCK "\" 4\n    set gi:0 1\n");
        ASSERT_TRUE(StepToMenu());
        EXPECT_EQ(gEngineState.autoMode, 0);
        EXPECT_EQ(gEngineState.skipMode, 0);
        EXPECT_TRUE(ChoiceMenuShown());

        // The mode commands are refused while the menu is shown; each still completes.
        const int32_t pc = gQRBMachine->pc;
        const int32_t sp = gQRBMachine->sp;
        StartSkip();
        StartAutoMode();
        EXPECT_EQ(gEngineState.skipMode, 0);
        EXPECT_EQ(gEngineState.autoMode, 0);
        gQRBMachine->pc = pc;
        gQRBMachine->sp = sp;

        H().MoveTo(kItemX, kTextArea.y + 30);
        H().Click(0);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
        EXPECT_EQ(GameInt(1), 1);
        EXPECT_EQ(gEngineState.autoMode, row.autoAfter);
        EXPECT_EQ(gEngineState.skipMode, 0);
    }
}

TEST_F(ChoiceMenuTest, TheHistoryTextIsTheQuestionAndEachChoiceWithALineEnd)
{
    struct Row {
        const char* name;
        const char* message; // typed before the menu, or null for an empty page
        std::string expected;
    } rows[] = {
        {"a question", "Which\\{br}", "Which\x01" "A\x01" "BC\x01"},
        {"an empty page", nullptr, "A\x01" "BC\x01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        std::string body;
        if (row.message)
            body = std::string("    cmd 44 0 \"") + row.message + "\" 2 0\n";
        StartGame(body + "    cmd 79 0 &gi:1 \"A\" \"BC\" 4\n");
        ASSERT_TRUE(StepToMenu());
        EXPECT_EQ(std::string(gChoiceMenu.HistoryText().c_str()), row.expected);
        EXPECT_EQ(gChoiceMenu.question.IsEmpty(), row.message == nullptr);
    }
}

TEST_F(ChoiceMenuTest, TheChoiceTextsAreExpanded)
{
    StartGame(R"(
    set gi:5 42
    cmd 79 0 &gi:1 "n=\{gi 5}" "\{gs 0}" 4
)");
    gQRBMachine->SetGameString(0, 4, "abc");
    ASSERT_TRUE(StepToMenu());
    EXPECT_EQ(std::string(gChoiceMenu.GetItem(0)->text.c_str()), "n=42");
    EXPECT_EQ(std::string(gChoiceMenu.GetItem(1)->text.c_str()), "abc");
}

TEST_F(ChoiceMenuTest, DrawPutsTheQuestionAndTheItemsBackOnTheScreen)
{
    StartThreeChoices();
    ASSERT_TRUE(StepToMenu());
    const std::string shown = Window().shown.c_str();
    gScreenSurface->FillRect(0, 0, 640, 480, 0, 200, 0);
    gChoiceMenu.Draw();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(IsText(BlockX(), ItemY(i) + 12)) << i;
    EXPECT_FALSE(IsText(kTextArea.x + 12, ItemY(1) + 12));
    EXPECT_EQ(std::string(Window().shown.c_str()), shown) << "the page laid out anew the same way";
    EXPECT_EQ(Window().penY, ItemY(2));
}

TEST_F(ChoiceMenuTest, RedrawTextDrawsTheMenuWhateverWindowItNames)
{
    StartThreeChoices();
    ASSERT_TRUE(StepToMenu());
    gScreenSurface->FillRect(0, 0, 640, 480, 0, 200, 0);
    // The command as a script would give it: window 7 and an ignored value.
    gQRBMachine->Push(ValueType::Int, 7);
    gQRBMachine->Push(ValueType::Int, 0);
    const int32_t pc = gQRBMachine->pc;
    RedrawText();
    gQRBMachine->pc = pc;
    StackValue result;
    gQRBMachine->Pop(result);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(IsText(BlockX(), ItemY(i) + 12)) << i;
}

// ---- arguments and odd menus ---------------------------------------------------------------

TEST_F(ChoiceMenuTest, BadArgumentsEndTheGameAndLeaveTheMenuAsItWas)
{
    struct Row {
        const char* name;
        const char* command;
        bool ok;
    } rows[] = {
        {"window by number", "cmd 79 0 &gi:1 \"A\" 3", true},
        {"window from a game int", "cmd 79 &gi:3 &gi:1 \"A\" 3", true},
        {"window from a common int", "cmd 79 &cm:1 &gi:1 \"A\" 3", true},
        {"a result that is a number", "cmd 79 0 1 \"A\" 3", false},
        {"a result that is a common int", "cmd 79 0 &cm:1 \"A\" 3", false},
        {"a window that is a text", "cmd 79 \"0\" &gi:1 \"A\" 3", false},
        {"a window that does not exist", "cmd 79 1 &gi:1 \"A\" 3", false},
        {"a negative window", "cmd 79 -1 &gi:1 \"A\" 3", false},
        {"a count of 1", "cmd 79 0 &gi:1 1", false},
        {"a negative count", "cmd 79 0 &gi:1 -100", false},
        {"a count beyond the stack", "cmd 79 0 &gi:1 \"A\" 100000", false},
        {"the largest count", "cmd 79 0 &gi:1 \"A\" 0x7FFFFFFF", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame(std::string("    ") + row.command + "\n");
        if (row.ok) {
            ASSERT_TRUE(StepToMenu());
            EXPECT_TRUE(H().Boxes().empty());
            EXPECT_EQ(gChoiceMenu.count, 1);
        } else {
            EXPECT_GE(H().RunToEnd(20, 0), 1) << "the game ends";
            ASSERT_EQ(H().Boxes().size(), 1u);
            EXPECT_EQ(H().Boxes()[0], "error: 引数が不正です in ChoiceMenuReady()");
            EXPECT_FALSE(ChoiceMenuShown());
        }
    }
}

TEST_F(ChoiceMenuTest, AResultOutsideTheStoreIsReportedAndTheScriptGoesOn)
{
    StartGame(R"(
    cmd 79 0 &gi:99 "A" 3
    set gi:0 1
)");
    ASSERT_TRUE(StepToMenu());
    H().MoveTo(kItemX, kTextArea.y + 5);
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    ASSERT_EQ(H().Boxes().size(), 1u);
    EXPECT_EQ(H().Boxes()[0], "err: アクセスバイオレーションしてます＞＜");
}

TEST_F(ChoiceMenuTest, AMenuWithoutChoicesWaitsWithoutCrashing)
{
    StartGame(R"(
    cmd 79 0 &gi:1 2
    set gi:0 1
)");
    ASSERT_TRUE(StepToMenu());
    EXPECT_FALSE(ChoiceMenuShown()) << "no items, no menu";
    for (int32_t y : {kTextArea.y, kTextArea.y + 5, 0}) {
        H().MoveTo(kItemX, y);
        H().Click(0);
    }
    EXPECT_TRUE(Selecting());
    EXPECT_EQ(GameInt(0), 0);
    EXPECT_TRUE(H().Boxes().empty());
}

TEST_F(ChoiceMenuTest, TextAreasTooSmallForTheMenuEndItsTextsInsteadOfHanging)
{
    struct Row {
        const char* name;
        Rect textArea;
        bool choosable; // an item width of 0 or less leaves nothing to point at
    } rows[] = {
        {"narrower than two cells", {20, 310, 40, 150}, true},
        {"narrower than one cell", {20, 310, 10, 150}, false},
        {"no width", {20, 310, 0, 150}, false},
        {"lower than a line", {20, 310, 600, 10}, true},
        {"room for the question only", {20, 310, 600, 25}, true},
    };
    std::string many;
    for (int i = 0; i < 60; ++i)
        many += BLOCK;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame("    cmd 44 0 \"" BLOCK "\" 2 0\n    cmd 79 0 &gi:1 \"" + many + "\" \"" BLOCK "\" \"AB\" 5\n"
                  "    set gi:0 1\n",
            row.textArea);
        ASSERT_TRUE(StepToMenu());
        // Pointing, highlighting, drawing again and choosing the last item still work.
        const ChoiceItem* last = gChoiceMenu.GetItem(2);
        ASSERT_NE(last, nullptr);
        H().MoveTo(last->x, last->y + 1);
        gChoiceMenu.Draw();
        H().Click(0);
        if (row.choosable) {
            ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
            EXPECT_EQ(GameInt(1), 2);
        } else {
            EXPECT_EQ(gChoiceMenu.hover, -1);
            EXPECT_TRUE(Selecting());
        }
    }
}

TEST_F(ChoiceMenuTest, ItemsPastTheScreensBottomAreTintedOnlyOnTheScreen)
{
    // A window at the bottom whose last items lie partly and wholly below the screen.
    StartGame("    cmd 90 1 0 0 0 0 0 16 16 2 100\n    cmd 89 1 1\n"
              "    cmd 79 0 &gi:1 \"" BLOCK "\" \"" BLOCK "\" \"" BLOCK "\" 5\n    set gi:0 1\n",
        Rect{20, 440, 600, 200}, Rect{0, 420, 640, 220});
    MakeIconSheet();
    ASSERT_TRUE(StepToMenu());
    ASSERT_EQ(gChoiceMenu.GetItem(1)->y, 465);
    H().MoveTo(kItemX, 479);
    ASSERT_EQ(gChoiceMenu.hover, 1);
    EXPECT_EQ(ScreenPixel(kItemX + 100, 470), Tinted(kItemX + 100));
    gMainWindow->mouseX = kItemX;
    gMainWindow->mouseY = 495; // item 2, wholly below the screen
    H().Frame(0);
    EXPECT_EQ(gChoiceMenu.hover, 2);
    EXPECT_EQ(ScreenPixel(kItemX + 100, 470), Redrawn(kItemX + 100));
    H().Platform().mouseButtons[0] = 0x80;
    H().Frame(0);
    H().Platform().mouseButtons[0] = 0;
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    EXPECT_EQ(GameInt(1), 2);
}

TEST_F(ChoiceMenuTest, WindowsMadeAnewWhileTheMenuWaitsAreUsedByTheirIndex)
{
    // An interrupting script may make the windows again; the menu must not draw into the old ones.
    StartThreeChoices(kCursorIcon);
    MakeIconSheet();
    ASSERT_TRUE(StepToMenu());
    H().MoveTo(kItemX, ItemY(0) + 5);
    CreateMessageFlows(1);
    MessageFlow* w = GetMessageFlow(0);
    w->windowRect = kWindowRect;
    w->textArea = kTextArea;
    w->CreateSurfaces();
    gChoiceMenu.Draw(); // nothing to draw into
    H().MoveTo(kItemX, ItemY(1) + 5);
    EXPECT_EQ(gChoiceMenu.hover, 1);
    EXPECT_EQ(gChoiceMenu.window, GetMessageFlow(0));
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    EXPECT_EQ(GameInt(1), 1);

    // With no windows left at all, the menu still ends.
    Fresh();
    StartThreeChoices();
    ASSERT_TRUE(StepToMenu());
    CreateMessageFlows(0);
    H().MoveTo(kItemX, ItemY(2) + 5);
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    EXPECT_EQ(GameInt(1), 2);
}

TEST_F(ChoiceMenuTest, AMenuBegunWhileAnotherIsShownKeepsItsOwnQuestion)
{
    // As a script started from the waiting menu would begin one: the items of the first exist.
    StartThreeChoices();
    ASSERT_TRUE(StepToMenu());
    Window().shown = String("Sure?\x01");
    gQRBMachine->Push(ValueType::Int, 0);
    gQRBMachine->Push(ValueType::GameIntRef, 2);
    gQRBMachine->Push(ValueType::Int, 2);
    gEngineState.command.state = 0;
    H().Frame(0);
    ASSERT_TRUE(Selecting());
    EXPECT_EQ(std::string(gChoiceMenu.question.c_str()), "Sure?\x01");
    EXPECT_EQ(gChoiceMenu.window, &Window());
    EXPECT_EQ(gChoiceMenu.count, 0);

    // Begun by a command at the same level, it replaced the first: nothing comes back.
    gChoiceMenu.Resize(1);
    gChoiceMenu.window = &Window();
    gChoiceMenu.End();
    EXPECT_FALSE(gChoiceMenu.Resume(gEngineState.contextDepth));
    EXPECT_EQ(gChoiceMenu.count, 0);
}

// The save data as a save made now would hold it: its menu's count and question.
std::pair<int32_t, std::string> SavedMenu()
{
    auto header = std::make_unique<SaveHeader>();
    auto body = std::make_unique<SaveBody>();
    SaveExtras extras;
    MakeSaveData(header.get(), body.get(), &extras);
    return {body->choiceCount, std::string(body->question)};
}

TEST_F(ChoiceMenuTest, AMenuOfAnInterruptingScriptGivesTheWaitingMenuBackWhole)
{
    // The interrupting script asks its own question in the same window, with two choices of
    // blank cells, waits a little and returns. A button over the third item starts it, or the
    // right button with the pointer on that item.
    const char kSure[] = R"(
    cmd 44 0 "\{page}S\{br}" 2 0
    cmd 79 0 &gi:5 "\x81\x40" "\x81\x40" 4
    set gi:6 1
    cmd 13
    cmd 14 100
)";
    for (const bool rightClick : {false, true}) {
        SCOPED_TRACE(rightClick ? "right-click process" : "button script");
        Fresh();
        if (rightClick) {
            H().Build().Script("RCLICK.QRB", std::string(kSure) + "    cmd 85\n    Return\n");
            StartThreeChoices("    cmd 73 1\n");
        } else {
            H().Build().Script("SURE.QRB", std::string(kSure) + "    Return\n");
            StartThreeChoices(kSureButton);
        }
        gQRBMachine->GameInts[5] = 9;
        ASSERT_TRUE(StepToMenu());
        const std::string page = std::string(Window().shown.c_str());
        // The question's glyph: the text pixels of its cell.
        const auto questionPixels = [&] {
            int n = 0;
            for (int32_t y = kTextArea.y; y < kTextArea.y + 25; ++y)
                for (int32_t x = kTextArea.x; x < kItemX; ++x)
                    n += IsText(x, y) ? 1 : 0;
            return n;
        };
        const int question = questionPixels();
        ASSERT_GT(question, 0);
        H().MoveTo(105, 395);
        ASSERT_EQ(gChoiceMenu.hover, 2);
        EXPECT_EQ(SavedMenu(), std::pair(3, std::string("Q\x01")));

        H().Click(rightClick ? 1 : 0);
        ASSERT_TRUE(H().StepUntil([&] { return Selecting() && gEngineState.contextDepth == 0; }));
        EXPECT_EQ(gChoiceMenu.count, 2);
        EXPECT_EQ(std::string(gChoiceMenu.question.c_str()), "S\x01");
        EXPECT_FALSE(IsText(BlockX(), ItemY(0) + 12)) << "the outer items are off the screen";
        // A save holds the one menu shown.
        EXPECT_EQ(SavedMenu(), std::pair(2, std::string("S\x01")));

        H().MoveTo(kItemX + 300, ItemY(1) + 10);
        ASSERT_EQ(gChoiceMenu.hover, 1);
        H().Click(0);
        // Until the script returns, no menu is shown; a save holds the one the load resumes.
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(6) == 1; }));
        ExpectTheThreeChoicesPutAside("before the return");
        EXPECT_EQ(SavedMenu(), std::pair(3, std::string("Q\x01")));
        // Up to the return, before the menu's first frame after it.
        ASSERT_TRUE(H().StepUntil([&] { return Selecting() && gEngineState.contextDepth == -1; }, 16));
        EXPECT_EQ(GameInt(5), 1);
        // Back whole: items, question, hover and the window's page, drawn on the screen.
        ASSERT_EQ(gChoiceMenu.count, 3);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(gChoiceMenu.GetItem(i)->y, ItemY(i));
            EXPECT_STREQ(gChoiceMenu.GetItem(i)->text.c_str(), "\x81\xA1");
            EXPECT_TRUE(IsText(BlockX(), ItemY(i) + 12));
        }
        EXPECT_EQ(std::string(gChoiceMenu.question.c_str()), "Q\x01");
        EXPECT_EQ(gChoiceMenu.hover, 2);
        // It comes back with the script's return, after the right-click screen has left: the
        // item under the pointer is tinted as it was.
        EXPECT_EQ(ScreenPixel(kItemX + 200, ItemY(2) + 10), Tinted(kItemX + 200)) << "the item under the pointer";
        EXPECT_TRUE(layertest::WindowShowsScreen(H())) << "presented";
        EXPECT_EQ(gChoiceMenu.window, &Window());
        EXPECT_EQ(std::string(Window().shown.c_str()), page);
        EXPECT_EQ(questionPixels(), question) << "the question";
        EXPECT_EQ(SavedMenu(), std::pair(3, std::string("Q\x01")));

        // And choosable.
        H().MoveTo(kItemX + 300, ItemY(0) + 10);
        EXPECT_EQ(gChoiceMenu.hover, 0);
        H().Click(0);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
        EXPECT_EQ(GameInt(1), 0);
        EXPECT_FALSE(ChoiceMenuShown());
        EXPECT_TRUE(H().Boxes().empty());
    }
}

// A menu put aside waits for the return of the script that interrupted it. Title back and a
// load take it away for good: a later menu's end does not bring it back, nothing draws it and
// no save holds it.
TEST_F(ChoiceMenuTest, AMenuPutAsideIsGoneWhenTheInterruptingScriptLeavesWithoutReturning)
{
    // A question of its own, with two blank choices; gi:6 becomes 1 after it.
    const std::string kTitle = R"(
    cmd 44 0 "\{page}T\{br}" 2 0
    cmd 79 0 &gi:7 "\x81\x40" "\x81\x40" 4
    set gi:6 1
)";
    const struct {
        const char* name;
        const char* mark; // where the game can come back to, before the first menu
        const char* leave; // how the button's script leaves, its own question answered
    } rows[] = {
        {"title back", "    cmd 91\n", "    cmd 92\n"},
        {"a load", "    cmd 117 5\n", "    cmd 96 5\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        H().Build().Script("SURE.QRB", std::string(R"(
    cmd 44 0 "\{page}S\{br}" 2 0
    cmd 79 0 &gi:5 "\x81\x40" "\x81\x40" 4
    set cm:3 2
)") + row.leave);
        // Back at the mark with common int 3 at 2, the game asks the other question instead.
        StartGame(std::string(kSureButton) +
            row.mark + "    PushValue cm 3\n    PushLiteral int 2\n    Compare eq\n    JumpIfFalse menu\n" + kTitle +
            "    Jump done\nmenu:\n    cmd 44 0 \"Q\\{br}\" 2 0\n"
            "    cmd 79 0 &gi:1 \"" BLOCK "\" \"" BLOCK "\" \"" BLOCK "\" 5\n    set gi:0 1\ndone:\n");
        ASSERT_TRUE(StepToMenu());
        ASSERT_EQ(gChoiceMenu.count, 3);
        ASSERT_TRUE(AskFromTheButton());
        ASSERT_EQ(gChoiceMenu.count, 2);
        H().MoveTo(kItemX + 300, ItemY(1) + 10);
        H().Click(0);
        ASSERT_TRUE(H().StepUntil([&] { return Selecting() && std::string(gChoiceMenu.question.c_str()) == "T\x01"; }));
        ASSERT_EQ(gQRBMachine->CommonInts[3], 2) << "the button's question was answered";
        EXPECT_EQ(gChoiceMenu.count, 2);

        H().MoveTo(kItemX + 300, ItemY(0) + 10);
        H().Click(0);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(6) == 1; }));
        EXPECT_EQ(GameInt(7), 0);
        ExpectTheThreeChoicesPutAside("after its own question");
        EXPECT_EQ(SavedMenu(), std::pair(0, std::string()));
        EXPECT_EQ(GameInt(0), 0) << "the first menu was never chosen";
        EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
    }
}

// A jump out of the interrupting script keeps the call frames and the contexts: the menu put
// aside waits through it, nothing of it drawn or shown, and a save then holds it. The load of
// that save shows nothing of it either; the return from the script jumped to brings it back.
TEST_F(ChoiceMenuTest, AMenuPutAsideWaitsThroughAJumpAndTheLoadOfASaveMadeAfterIt)
{
    H().Folder().MakeDir("sav");
    H().Build().Script("AFTER.QRB", R"(
    cmd 44 0 "\{page}T\{br}" 2 0
    cmd 79 0 &gi:7 "\x81\x40" "\x81\x40" 4
    set gi:6 1
    cmd 13
    cmd 14 100
)" + std::string(kSaveAndLoadOnce) + R"(
    set gi:8 1
    cmd 13
    cmd 14 100
    Return
)");
    H().Build().Script("SURE.QRB", R"(
    cmd 44 0 "\{page}S\{br}" 2 0
    cmd 79 0 &gi:5 "\x81\x40" "\x81\x40" 4
    cmd 10 "AFTER"
)");
    StartThreeChoices(kSureButton);
    ASSERT_TRUE(StepToMenu());
    ASSERT_TRUE(AskFromTheButton());
    H().MoveTo(kItemX + 300, ItemY(1) + 10);
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return Selecting() && std::string(gChoiceMenu.question.c_str()) == "T\x01"; }));
    EXPECT_EQ(gChoiceMenu.count, 2);
    H().MoveTo(kItemX + 300, ItemY(0) + 10);
    H().Click(0);
    const auto putAside = [&](const char* when) {
        EXPECT_EQ(gEngineState.contextDepth, 0) << "the script jumped to runs in the interruption, " << when;
        ExpectTheThreeChoicesPutAside(when);
        EXPECT_EQ(SavedMenu(), std::pair(3, std::string("Q\x01"))) << when;
    };
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(6) == 1; }));
    putAside("after the jump");
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->CommonInts[3] == 1 && GameInt(8) == 1; }, 16));
    putAside("after the load");
    ExpectTheThreeChoicesBackAndChoosable(2);
    EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
}

// A jump keeps the call frames: a return from the script jumped to still ends the interruption,
// and the menu that waited under it goes on, whole and choosable.
TEST_F(ChoiceMenuTest, AReturnAfterAJumpOutOfTheInterruptingScriptResumesTheWaitingMenu)
{
    H().Build().Script("AFTER.QRB", "    set gi:6 1\n    Return\n");
    H().Build().Script("SURE.QRB", R"(
    cmd 44 0 "\{page}S\{br}" 2 0
    cmd 79 0 &gi:5 "\x81\x40" "\x81\x40" 4
    cmd 10 "AFTER"
)");
    StartThreeChoices(kSureButton);
    ASSERT_TRUE(StepToMenu());
    ASSERT_TRUE(AskFromTheButton());
    H().MoveTo(kItemX + 300, ItemY(1) + 10);
    H().Click(0);
    ExpectTheThreeChoicesBackAndChoosable(0);
    EXPECT_EQ(GameInt(6), 1) << "the return came from the script jumped to";
    EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
}

// A save made by the button's script itself, after its own menu ended, resumes that script: the
// menu waiting under it is not shown until the script returns, and then it is, choosable.
TEST_F(ChoiceMenuTest, ALoadOfASaveByTheInterruptingScriptShowsTheWaitingMenuOnlyAfterItsReturn)
{
    H().Folder().MakeDir("sav");
    H().Build().Script("SURE.QRB", R"(
    cmd 44 0 "\{page}S\{br}" 2 0
    cmd 79 0 &gi:5 "\x81\x40" "\x81\x40" 4
)" + std::string(kSaveAndLoadOnce) + R"(
    set gi:6 1
    cmd 13
    cmd 14 100
    Return
)");
    StartThreeChoices(kSureButton);
    ASSERT_TRUE(StepToMenu());
    ASSERT_TRUE(AskFromTheButton());
    H().MoveTo(kItemX + 300, ItemY(1) + 10);
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(6) == 1; }));
    ASSERT_EQ(gQRBMachine->CommonInts[3], 1) << "loaded";
    EXPECT_EQ(gEngineState.contextDepth, 0) << "the button's script goes on";
    ExpectTheThreeChoicesPutAside("before the return");
    ExpectTheThreeChoicesBackAndChoosable(0);
    EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
}

// Two levels: the button's menu is interrupted by a second button whose script saves, after a
// question of its own or at once. A save holds one menu, the innermost waiting command's: the
// load resumes the button's menu, whole and choosable, and the button's script returns to the
// first command. That command's menu is not in the save.
TEST_F(ChoiceMenuTest, ALoadUnderTwoInterruptsBringsTheInnermostMenuBack)
{
    const struct {
        const char* name;
        const char* ask; // what the second button's script does before it saves
    } rows[] = {
        {"a save at once", ""},
        {"a save after a question of its own", "    cmd 44 0 \"\\{page}V\\{br}\" 2 0\n    cmd 79 0 &gi:9 \"" BLOCK "\" 3\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        H().Folder().MakeDir("sav");
        H().Build().Script("SAVER.QRB", std::string(row.ask) + "    cmd 95 5\n    set cm:3 1\n    cmd 96 5\n");
        H().Build().Script("SURE.QRB", R"(
    cmd 58 1 200 390 0 0 20 20 "SAVER"
    cmd 56 1 1
    cmd 57 1 1
    cmd 44 0 "\{page}S\{br}" 2 0
    cmd 79 0 &gi:5 "\x81\x40" "\x81\x40" 4
    set gi:6 1
    Return
)");
        StartThreeChoices("    cmd 54 2\n    cmd 58 0 100 390 0 0 20 20 \"SURE\"\n    cmd 56 0 1\n    cmd 57 0 1\n");
        gQRBMachine->GameInts[5] = 9;
        ASSERT_TRUE(StepToMenu());
        ASSERT_TRUE(AskFromTheButton());
        H().MoveTo(205, 395);
        H().Click(0);
        if (row.ask[0] != '\0') {
            ASSERT_TRUE(H().StepUntil([&] { return Selecting() && gEngineState.contextDepth == 1; }));
            H().MoveTo(kItemX + 300, ItemY(0) + 10);
            H().Click(0);
        }
        ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->CommonInts[3] == 1; })) << "loaded";
        ASSERT_TRUE(H().StepUntil([&] { return Selecting() && gEngineState.contextDepth == 0; }));
        H().Frame(16);
        ASSERT_EQ(gChoiceMenu.count, 2) << "the button's menu";
        EXPECT_EQ(std::string(gChoiceMenu.question.c_str()), "S\x01");
        EXPECT_TRUE(ChoiceMenuShown());
        H().MoveTo(kItemX + 300, ItemY(1) + 10);
        H().Click(0);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(6) == 1 && Selecting() && gEngineState.contextDepth == -1; }, 16))
            << "chosen, and the button's script returned";
        EXPECT_EQ(GameInt(5), 1);
        EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
    }
}

// A save whose menu no command waits for (none of the engine's own saves): the load drops it,
// so it neither stands in place of the text nor keeps skip and auto mode off.
TEST_F(ChoiceMenuTest, ALoadedMenuThatNoCommandWaitsForIsDropped)
{
    StartGame("    cmd 44 0 \"P\\{br}\" 2 0\n" + std::string(kSaveAndLoadOnce) + "    set gi:0 1\n");
    ASSERT_TRUE(H().StepUntil([&] { return Context().command == 117; }));
    gChoiceMenu.Resize(2);
    gChoiceMenu.window = &Window();
    gChoiceMenu.SetItem(0, String("\x81\xA1"));
    gChoiceMenu.SetItem(1, String("\x81\xA1"));
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1 && gQRBMachine->CommonInts[3] == 1; }, 16));
    EXPECT_EQ(gChoiceMenu.count, 0);
    EXPECT_FALSE(ChoiceMenuShown());
    EXPECT_EQ(SavedMenu(), std::pair(0, std::string()));
    EXPECT_FALSE(IsText(BlockX(), ItemY(0) + 12)) << "no item stands in place of the text";
    EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
}

TEST_F(ChoiceMenuTest, ClearAndResizeReturnTheMenuToItsDefaults)
{
    StartThreeChoices();
    ASSERT_TRUE(StepToMenu());
    H().MoveTo(kItemX, ItemY(0) + 5);
    ASSERT_EQ(gChoiceMenu.hover, 0);
    gChoiceMenu.Resize(2);
    EXPECT_EQ(gChoiceMenu.count, 2);
    EXPECT_EQ(gChoiceMenu.hover, -1);
    EXPECT_EQ(gChoiceMenu.window, nullptr);
    EXPECT_TRUE(gChoiceMenu.question.IsEmpty());
    EXPECT_TRUE(gChoiceMenu.GetItem(1)->text.IsEmpty());
    gChoiceMenu.Resize(-3);
    EXPECT_EQ(gChoiceMenu.count, 0);
    EXPECT_EQ(gChoiceMenu.GetItem(0), nullptr);

    // Without items or a window, drawing draws nothing and setting an item stores nothing.
    Surface before;
    ASSERT_TRUE(before.Create(640, 480, 24));
    before.CopyFrom(*gScreenSurface);
    const std::string page(Window().shown.c_str());
    const size_t presents = H().Platform().presents.size();
    gChoiceMenu.window = &Window();
    gChoiceMenu.Draw();
    gChoiceMenu.DrawItem(0);
    HighlightChoice(0, true);
    DrawChoiceCursor(0, 1);
    EXPECT_TRUE(gChoiceMenu.SetItem(5, String("x")));
    EXPECT_EQ(gChoiceMenu.count, 0);
    EXPECT_EQ(gChoiceMenu.GetItem(5), nullptr);
    gChoiceMenu.window = nullptr;
    gChoiceMenu.Draw();
    for (int32_t y = 0; y < 480; ++y)
        ASSERT_EQ(std::memcmp(gScreenSurface->Row(y), before.Row(y), 640 * 3), 0) << "row " << y;
    EXPECT_EQ(std::string(Window().shown.c_str()), page) << "nothing typed into the window";
    EXPECT_EQ(H().Platform().presents.size(), presents);
    before.Release();

    // Clear also forgets a menu put aside.
    gChoiceMenu.Resize(1);
    gChoiceMenu.Begin(0);
    gChoiceMenu.Clear();
    EXPECT_FALSE(gChoiceMenu.Resume(-1));
    EXPECT_EQ(gChoiceMenu.count, 0);
}

} // namespace
