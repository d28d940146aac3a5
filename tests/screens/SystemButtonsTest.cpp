/*
 * Plays small engine scripts through a test harness to check the on-screen buttons and the
 * right-click process that interrupt a waiting message. A typical test starts a game whose INIT
 * script draws two buttons and then waits at a message's page end, sends pointer, key or wheel
 * input, and compares the engine's context stack, the script machine's frames and the drawn pixels
 * with what it expects. Many tests then let the message finish, which shows that the interrupted
 * wait can still go on. The engine lives in globals shared by the tests, so a test that goes
 * through several cases builds a new harness for each one that needs a clean start.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/Input.h"
#include "platform/KeyCodes.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/RClickProcess.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

namespace {

using layertest::Colour;
using layertest::kBlue;
using layertest::kGray;
using layertest::kGreen;
using layertest::kRed;

// The scripts below use three of the sixteen integers: gi:0 becomes 1 once the message has ended,
// gi:1 and gi:2 tell which button script has run.
const char kNecemem[] = R"(
gameInts 16
gameStrings 8
commonInts 4
commonFlags 8
)";

// Waits that nothing here ends: the script parks once its message is done.
const char kPark[] = R"(
park:
    cmd 13
    cmd 14 1000000
    Jump park
)";

// The sheet's cells, 20 x 20 each: disabled, normal, hover.
constexpr Colour kDisabledCell = kGray;
// A cell is found by stepping right from the button's source position by its width: with source 0
// and width 20 the normal cell starts at 20, the hover cell at 40.
constexpr Colour kNormalCell = kGreen;
constexpr Colour kHoverCell = kRed;
// Differs from all three cells, so one pixel is enough to tell a drawn button from a restored
// background.
constexpr Colour kBackground = kBlue;

// Button 0 at (100, 100), button 1 at (140, 100), both 20 x 20, enabled and shown. Their
// scripts count their activations in gi:1 and gi:2.
constexpr Rect kButton0{100, 100, 20, 20};
// The gap from 121 to 139 belongs to neither button, even though the hit test counts the far edge
// at 120.
constexpr Rect kButton1{140, 100, 20, 20};
// Each text must fit its 64-byte row with its closing zero, so a longer script needs a larger last
// dimension.
const char kCountingScripts[][2][64] = {
    {"BTN0.QRB", "    PushRef gi 1\n    Increment\n    Pop\n    Return\n"},
    {"BTN1.QRB", "    PushRef gi 2\n    Increment\n    Pop\n    Return\n"},
};

// The message waits after its first block; the second follows the click.
const char kMessage[] = "    cmd 44 0 \"\\x81\\xA1\\{wait}\\x81\\xA1\" 2 1\n";

// The window begins at y 300, well below the buttons, which end at 120, so text and buttons can be
// checked without one covering the other.
constexpr Rect kWindowRect{0, 300, 640, 180};
constexpr Rect kTextArea{20, 310, 600, 150};

using Scripts = std::vector<std::pair<std::string, std::string>>;

::testing::AssertionResult SameContext(const CommandContext& a, const CommandContext& b)
{
    // The braces turn the flag into an int, so that the stream prints a number and not a
    // character.
    if (a.command != b.command || a.state != b.state || a.messageWindowsShown != b.messageWindowsShown)
        return ::testing::AssertionFailure() << "command " << a.command << " state " << a.state << " flag "
                                             << int{a.messageWindowsShown} << ", expected " << b.command << " "
                                             << b.state << " " << int{b.messageWindowsShown};
    // Stops at the first scratch word that differs and names its index, which is what a failing
    // test needs to show.
    for (int i = 0; i < 16; ++i)
        if (a.scratch[i] != b.scratch[i])
            return ::testing::AssertionFailure() << "scratch " << i << " is " << a.scratch[i] << ", expected "
                                                 << b.scratch[i];
    return ::testing::AssertionSuccess();
}

// A command's handler called directly while the message waits; the wait's context stays.
layertest::Call Call(int32_t command, const std::vector<StackValue>& args)
{
    // A copy by value, because the handler is run through the same global context that the parked
    // message needs. Without putting it back, Waiting() could see the called command instead of 44
    // and the message could not go on.
    const CommandContext waiting = gEngineState.command;
    const layertest::Call c = layertest::CallCommand(command, args);
    gEngineState.command = waiting;
    return c;
}

// Holds the harness and the steps the tests share: start a game, wait for the page end, read
// pixels, finish the message. A test calls StartWaiting, or StartGame and its own stepping if it
// needs another message text.
class SystemButtonsTest : public ::testing::Test {
protected:
    // The wait icons are a global outside the harness, so they are reset separately to keep one
    // test from seeing those of another.
    void SetUp() override { gWaitIcons.Reset(); }
    void TearDown() override { gWaitIcons.Reset(); }

    // INIT makes the input manager, the background on layer 0 and the sheet on layer 1, the two
    // buttons, runs setup, shows the picture at once and types the message. The scripts given
    // replace the counting button scripts of the same name.
    void StartGame(const std::string& setup, const Scripts& scripts = {}, const std::string& message = kMessage)
    {
        // Scripts and pictures are written before Start, because INIT loads its pictures as it
        // runs.
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        WriteSheet();
        layertest::WritePicture(H(), "BG", kBackground);
        for (const auto& s : kCountingScripts)
            H().Build().Script(s[0], s[1]);
        // Written after the counting scripts, so an entry named BTN0.QRB takes the place of the
        // default one, while a new name such as RCLICK.QRB is added beside them.
        for (const auto& [name, text] : scripts)
            H().Build().Script(name, text);
        // The order matters: layers and pictures come first, then 55 picks the sheet's layer, 54
        // makes two buttons, 58 places each and names its script, 56 enables it and 57 shows it.
        // The setup text comes after all that, so it can move, disable or hide a finished button,
        // and before command 26, so that the first composition already shows the change. gi:0 is
        // set only after the message command has ended.
        H().Build().Script("INIT.QRB", std::string("    cmd 126\n    cmd 16 2\n    cmd 17 1\n") +
                                           layertest::WholeLayerScript(0, "BG") +
                                           "    cmd 18 1 \"SHEET\"\n"
                                           "    cmd 55 1\n"
                                           "    cmd 54 2\n"
                                           "    cmd 58 0 100 100 0 0 20 20 \"BTN0\"\n"
                                           "    cmd 58 1 140 100 0 0 20 20 \"BTN1\"\n"
                                           "    cmd 56 0 1\n    cmd 57 0 1\n    cmd 56 1 1\n    cmd 57 1 1\n" +
                                           setup + "    cmd 26 -1 1\n" + message + "    set gi:0 1\n" + kPark);
        ASSERT_EQ(H().Start(), 0);
        CreateMessageFlows(1);
        MessageFlow* w = GetMessageFlow(0);
        ASSERT_NE(w, nullptr);
        w->windowRect = kWindowRect;
        w->textArea = kTextArea;
        // The pen starts at the top left of the text area, so the first character lands where
        // FirstCellShowsText looks.
        w->penX = kTextArea.x;
        w->penY = kTextArea.y;
        w->CreateSurfaces();
    }

    // StartGame, then frames until the message waits at its page end.
    void StartWaiting(const std::string& setup = "", const Scripts& scripts = {})
    {
        StartGame(setup, scripts);
        ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 20));
        // Taken while the message still waits and has pushed nothing, as the level FinishMessage
        // compares with after the result has come and gone. A test that skips StartWaiting must
        // record it itself before calling FinishMessage.
        emptyStack = gQRBMachine->sp;
    }

    // Draws the three cells with the engine's own Surface and saves them as a PNG, so that INIT
    // loads the sheet like any other picture.
    void WriteSheet()
    {
        Surface s;
        ASSERT_TRUE(s.Create(60, 20, 24));
        for (const auto& [x, c] : {std::pair{0, kDisabledCell}, {20, kNormalCell}, {40, kHoverCell}})
            s.FillRect(x, 0, 20, 20, c.r, c.g, c.b);
        std::vector<uint8_t> png;
        ASSERT_TRUE(s.SavePNGFile(png));
        H().Folder().Write("SHEET.PNG", std::string(png.begin(), png.end()));
    }

    const CommandContext& Context() { return gEngineState.command; }
    // Command and state are checked together, since a command passes through several states and
    // only one of them is the wait. It ignores the context depth, so it also fits waits inside an
    // interrupting script, where Waiting() is false.
    bool InState(int32_t command, int32_t state) { return Context().command == command && Context().state == state; }
    // The message of the outermost level waits for a click at its page end.
    bool Waiting() { return InState(44, 2) && gEngineState.contextDepth == -1; }
    // The page wait is over and the message has ended.
    void FinishMessage()
    {
        // Moves off the buttons first: over a button the release would start its script instead of
        // ending the page.
        H().MoveTo(0, 0);
        H().Click();
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
        EXPECT_EQ(gQRBMachine->sp, emptyStack) << "one result pushed and popped";
    }

    int32_t GameInt(int32_t i) { return gQRBMachine->GameInts[i]; }
    // Half the size is added to the corner, so kButton0 is read at 100 + 20 / 2 = 110 in both
    // directions.
    static Colour Middle(const Rect& r) { return layertest::ScreenAt(r.x + r.w / 2, r.y + r.h / 2); }
    // Reads what has reached the window, where Middle reads the screen surface. Checking both
    // tells a button that was drawn from one that was also shown.
    Colour WindowMiddle(const Rect& r) { return layertest::WindowAt(H(), r.x + r.w / 2, r.y + r.h / 2); }
    // Looks for an exact match with equal source and destination positions, so a larger rectangle
    // that merely covers the button does not count.
    bool Presented(const Rect& r)
    {
        for (const auto& p : H().Platform().presents)
            if (p.x == r.x && p.y == r.y && p.w == r.w && p.h == r.h && p.sx == r.x && p.sy == r.y)
                return true;
        return false;
    }
    // Glyph middles come through the anti-aliased mask a step short of white.
    static bool TextAt(int32_t x, int32_t y)
    {
        // All three bytes must be near 255, so the order of the channels does not matter and the
        // pure blue background fails the test.
        const uint8_t* p = gScreenSurface->Pixel(x, y);
        return p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
    }
    static bool FirstCellShowsText() { return TextAt(kTextArea.x + 12, kTextArea.y + 12); }

    // The old harness is destroyed before the new one is made. Assigning the new one directly
    // would build it while the old one still existed, with both working on the same globals.
    // Afterwards no game is running, so StartGame or StartWaiting must be called again.
    void Fresh()
    {
        harness.reset();
        gWaitIcons.Reset();
        harness = std::make_unique<EngineHarness>();
    }
    EngineHarness& H() { return *harness; }

    // Built with the fixture itself, so a test can write extra files through H() before it starts
    // the game.
    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
    int32_t emptyStack = 0;
};

// ---- hover ---------------------------------------------------------------------------------

TEST_F(SystemButtonsTest, HoverDrawsTheHoverCellAndLeavingRestoresTheNormalOne)
{
    StartWaiting();
    EXPECT_EQ(Middle(kButton0), kNormalCell) << "drawn with the composition";
    EXPECT_EQ(Middle(kButton1), kNormalCell);

    // Emptied so that the counts below cover just the next move and not the drawing done at the
    // start.
    H().Platform().presents.clear();
    // The engine has already handled the move when MoveTo returns, which is why hover and pixels
    // can be checked without another frame.
    H().MoveTo(110, 110);
    EXPECT_EQ(gSystemButtons->hover, 0);
    EXPECT_EQ(Middle(kButton0), kHoverCell);
    EXPECT_EQ(WindowMiddle(kButton0), kHoverCell) << "the button's rectangle is shown at once";
    ASSERT_EQ(H().Platform().presents.size(), 1u) << "only the button's rectangle";
    EXPECT_TRUE(Presented(kButton0));

    H().Platform().presents.clear();
    H().MoveTo(105, 115);
    EXPECT_TRUE(H().Platform().presents.empty()) << "moving inside the button draws nothing";

    H().MoveTo(50, 50);
    EXPECT_EQ(gSystemButtons->hover, -1);
    EXPECT_EQ(Middle(kButton0), kNormalCell);
    EXPECT_EQ(WindowMiddle(kButton0), kNormalCell);
    // One pixel outside the button's top left corner, to catch a restore that reaches past the
    // rectangle.
    EXPECT_EQ(layertest::ScreenAt(99, 99), kBackground);
    EXPECT_TRUE(Waiting()) << "hovering does not end the page";
}

// The right and bottom edges count as inside: for a button at 100 with size 20, the pointer hits
// at 120 and misses at 121. The hit area is therefore 21 pixels wide although only 20 are drawn.
TEST_F(SystemButtonsTest, TheHitRectangleHoldsBothEdges)
{
    StartWaiting();
    struct Row {
        int32_t x, y, hover;
    } rows[] = {
        {100, 100, 0}, {120, 120, 0}, {120, 100, 0}, {100, 120, 0}, {121, 110, -1}, {110, 121, -1},
        {99, 110, -1}, {110, 99, -1}, {140, 110, 1}, {160, 120, 1}, {161, 120, -1},
    };
    for (const Row& r : rows) {
        H().MoveTo(r.x, r.y);
        EXPECT_EQ(gSystemButtons->hover, r.hover) << "pointer at " << r.x << ", " << r.y;
    }
}

TEST_F(SystemButtonsTest, MovingStraightOntoAnotherButtonRestoresTheFirstAndHighlightsTheSecond)
{
    StartWaiting();
    H().MoveTo(110, 110);
    ASSERT_EQ(Middle(kButton0), kHoverCell);
    H().Platform().presents.clear();
    H().MoveTo(150, 110);
    EXPECT_EQ(gSystemButtons->hover, 1);
    EXPECT_EQ(Middle(kButton0), kNormalCell);
    EXPECT_EQ(Middle(kButton1), kHoverCell);
    // The two buttons are shown as two separate rectangles, not as one that spans both and the gap
    // between them.
    ASSERT_EQ(H().Platform().presents.size(), 2u);
    EXPECT_TRUE(Presented(kButton0));
    EXPECT_TRUE(Presented(kButton1));
    EXPECT_EQ(H().Platform().presents[0].x, kButton0.x) << "the first is restored first";
}

TEST_F(SystemButtonsTest, AButtonHiddenOrDisabledWhileHoveredIsLeftAsAFullDrawingWouldShowIt)
{
    struct Row {
        const char* name;
        uint8_t enabled, visible;
        Colour left;
    } rows[] = {
        {"hidden", 1, 0, kBackground},
        {"disabled", 0, 1, kDisabledCell},
    };
    for (const Row& r : rows) {
        Fresh();
        StartWaiting();
        H().MoveTo(110, 110);
        ASSERT_EQ(Middle(kButton0), kHoverCell) << r.name;
        // Written straight into the button, without commands 56 and 57 and without moving the
        // pointer. The redraw must therefore come from the next frame noticing that the hovered
        // button can no longer be used.
        gSystemButtons->buttons[0].enabled = r.enabled;
        gSystemButtons->buttons[0].visible = r.visible;
        H().Frame(0);
        EXPECT_EQ(gSystemButtons->hover, -1) << r.name;
        EXPECT_EQ(Middle(kButton0), r.left) << r.name;
    }
}

// Command 58 moves button 1 to x 110, so the pointer at 115, 110 lies inside both buttons. The
// rows that disable or hide button 0 also show that placing button 1 again leaves it enabled and
// visible.
TEST_F(SystemButtonsTest, OverlappingButtonsGoToTheLowerIndexThatCanBeUsed)
{
    struct Row {
        const char* name;
        const char* setup;
        int32_t hover;
        int32_t countingVar;
    } rows[] = {
        {"both usable", "", 0, 1},
        {"lower disabled", "    cmd 56 0 0\n", 1, 2},
        {"lower hidden", "    cmd 57 0 0\n", 1, 2},
    };
    for (const Row& r : rows) {
        Fresh();
        StartWaiting(std::string("    cmd 58 1 110 100 0 0 20 20 \"BTN1\"\n") + r.setup);
        H().MoveTo(115, 110);
        EXPECT_EQ(gSystemButtons->hover, r.hover) << r.name;
        H().Click();
        ASSERT_TRUE(H().StepUntil([&] { return Waiting(); })) << r.name;
        EXPECT_EQ(GameInt(r.countingVar), 1) << r.name;
        // The other button's counter: 3 - 1 = 2 and 3 - 2 = 1. It must still be 0, so a click
        // reaches one button and not both.
        EXPECT_EQ(GameInt(3 - r.countingVar), 0) << r.name;
    }
}

// ---- activation and resumption -------------------------------------------------------------

TEST_F(SystemButtonsTest, AClickCallsTheButtonsScriptAndTheMessageWaitResumesUnchanged)
{
    // The button's script waits for a click, so the interruption can be seen while it runs.
    StartWaiting("", {{"BTN0.QRB", "    cmd 15 0\n    set gi:1 7\n    Return\n"}});
    const CommandContext waiting = Context();
    // Frame and position of the waiting script, kept to check that the call returns to exactly
    // this place.
    const int32_t fp = gQRBMachine->fp;
    const int32_t pc = gQRBMachine->pc;

    H().MoveTo(110, 110);
    H().Press(0);
    EXPECT_EQ(gEngineState.contextDepth, -1) << "a press alone does nothing";
    H().Release(0);

    // The interruption: the wait is pushed whole and the script called from its start.
    ASSERT_EQ(gEngineState.contextDepth, 0);
    // Depth -1 means that nothing is interrupted, so the first saved context goes to index 0.
    EXPECT_TRUE(SameContext(gEngineState.contextStack[0], waiting));
    EXPECT_EQ(Context().command, 0) << "the interpreter runs next";
    ASSERT_EQ(gQRBMachine->fp, fp + 1);
    EXPECT_EQ(gQRBMachine->frames[fp + 1].fromInterrupt, 1);
    // Returning to the command's own position, not past it, lets the restored context carry on
    // with the wait it was in.
    EXPECT_EQ(gQRBMachine->frames[fp + 1].returnPc, pc) << "back onto the waiting command itself";
    EXPECT_STREQ(gQRBMachine->frames[fp + 1].scriptName, "INIT");
    EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "BTN0");
    EXPECT_EQ(gQRBMachine->pc, 0);
    EXPECT_EQ(gQRBMachine->sp, emptyStack) << "the wait pushed no result";
    EXPECT_EQ(gSystemButtons->hover, -1);
    EXPECT_EQ(Middle(kButton0), kNormalCell) << "the activated button is drawn in its normal state";

    ASSERT_TRUE(H().StepUntil([&] { return InState(15, 1); }));
    H().Click();
    // Waits for the command number alone and leaves state and scratch to SameContext, which would
    // name a wrong value instead of letting the step just time out.
    ASSERT_TRUE(H().StepUntil([&] { return Context().command == 44; }));
    EXPECT_EQ(GameInt(1), 7);
    EXPECT_EQ(gEngineState.contextDepth, -1);
    EXPECT_EQ(gQRBMachine->fp, fp);
    EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "INIT");
    EXPECT_TRUE(SameContext(Context(), waiting)) << "state and scratch as they were";
    EXPECT_EQ(GameInt(0), 0) << "the page still waits";

    FinishMessage();
    EXPECT_TRUE(FirstCellShowsText());
}

// A left release can also end the page, so this checks that the button under the pointer is asked
// first, even when the press at 50, 50 was outside it.
TEST_F(SystemButtonsTest, AReleaseOverAButtonFiresItWhereverThePressBegan)
{
    StartWaiting();
    H().MoveTo(50, 50);
    H().Press(0);
    H().MoveTo(110, 110);
    H().Release(0);
    EXPECT_EQ(gEngineState.contextDepth, 0);
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }));
    EXPECT_EQ(GameInt(1), 1);
    EXPECT_EQ(GameInt(0), 0) << "the release went to the button, not to the page";
}

// Space and wheel each act on the button index set by command 87 or 88. An index of -1 or one past
// the last button fires nothing, and neither does a button that is disabled or hidden.
TEST_F(SystemButtonsTest, SpaceAndWheelFireTheirButtonsOnlyWhenTheseCanBeUsed)
{
    struct Row {
        const char* name;
        const char* setup;
        bool space;
        int32_t wheel;
        int32_t pointerX; // 0 off the buttons
        int32_t fired;    // counting variable, 0 none
    } rows[] = {
        {"space", "    cmd 87 0\n", true, 0, 0, 1},
        {"wheel up", "    cmd 88 1\n", false, platform::kWheelNotch, 0, 2},
        {"both at once: the wheel wins", "    cmd 87 0\n    cmd 88 1\n", true, platform::kWheelNotch, 0, 2},
        {"wheel down", "    cmd 88 1\n", false, -platform::kWheelNotch, 0, 0},
        {"space button disabled", "    cmd 87 0\n    cmd 56 0 0\n", true, 0, 0, 0},
        {"space button hidden", "    cmd 87 0\n    cmd 57 0 0\n", true, 0, 0, 0},
        {"space over another button still needs a left release", "    cmd 87 0\n    cmd 56 0 0\n", true, 0, 150, 0},
        {"wheel button hidden", "    cmd 88 1\n    cmd 57 1 0\n", false, platform::kWheelNotch, 0, 0},
        {"space button past the last", "    cmd 87 2\n", true, 0, 0, 0},
        {"no space button", "    cmd 87 -1\n", true, 0, 0, 0},
    };
    for (const Row& r : rows) {
        Fresh();
        StartWaiting(r.setup);
        if (r.pointerX)
            H().MoveTo(r.pointerX, 110);
        // Space is down for one frame and up in the next, and the wheel turns in that second
        // frame. Space acts on its release, so in the row with both inputs the two meet in the
        // same frame and the order between them shows.
        H().Platform().keys[DIK_SPACE] = r.space ? 0x80 : 0;
        H().Frame(0);
        H().Platform().keys[DIK_SPACE] = 0;
        H().Platform().wheel = r.wheel;
        H().Frame(0);
        // Checked before any further step, while a started script still has the wait on the stack:
        // depth 0 if something fired, -1 if not.
        EXPECT_EQ(gEngineState.contextDepth, r.fired ? 0 : -1) << r.name;
        ASSERT_TRUE(H().StepUntil([&] { return Waiting(); })) << r.name;
        EXPECT_EQ(GameInt(1), r.fired == 1 ? 1 : 0) << r.name;
        EXPECT_EQ(GameInt(2), r.fired == 2 ? 1 : 0) << r.name;
    }
}

// Each Space pushes one context and one script frame, and the called script then waits in a
// message of its own. With room for eight contexts the depth climbs from 0 to 7, and the next
// Space must change neither stack.
TEST_F(SystemButtonsTest, InterruptionsNestAndUnwindOneByOneAndANinthIsRefused)
{
    // Space calls a script that shows a message of its own, whose wait Space interrupts again.
    StartWaiting("    cmd 87 0\n", {{"BTN0.QRB", "    cmd 44 0 \"\\x81\\xA1\\{wait}\" 2 2\n    Return\n"}});
    const int32_t fp = gQRBMachine->fp;
    for (int32_t depth = 0; depth < kContextStackSize; ++depth) {
        H().TapKey(DIK_SPACE);
        ASSERT_EQ(gEngineState.contextDepth, depth);
        ASSERT_TRUE(H().StepUntil([&] { return InState(44, 2); }, 20)) << "depth " << depth;
    }
    H().TapKey(DIK_SPACE);
    EXPECT_EQ(gEngineState.contextDepth, kContextStackSize - 1) << "no ninth interruption";
    EXPECT_TRUE(InState(44, 2)) << "the wait goes on";
    // A refused interruption must not leave a script frame behind, or the later returns would no
    // longer match the saved contexts.
    EXPECT_EQ(gQRBMachine->fp, fp + kContextStackSize);

    // Eight interruptions need eight clicks: each one ends the innermost page, its script returns,
    // and the depth falls from 7 through 6 and on to -1.
    for (int32_t depth = kContextStackSize - 2; depth >= -1; --depth) {
        H().Click();
        ASSERT_TRUE(H().StepUntil([&] { return InState(44, 2) && gEngineState.contextDepth == depth; }, 20))
            << "back to depth " << depth;
    }
    EXPECT_EQ(gQRBMachine->fp, fp);
    EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "INIT");
    FinishMessage();
}

TEST_F(SystemButtonsTest, AScriptThatCannotBeLoadedIsReportedAndTheWaitGoesOn)
{
    struct Row {
        const char* name;
        // The lambdas reach the harness through H() when they are called, so they work on the one
        // Fresh has just made and not on the one present when the table was built.
        std::function<void()> interrupt;
        const char* box;
        bool pageEnds; // the left release also counts for the page once the button has failed
    } rows[] = {
        {"button",
            [this] {
                H().MoveTo(150, 110);
                H().Click();
            },
            "error: QRBCallに失敗 in ProcessSystemButton()", true},
        {"right click", [this] { H().Click(1); }, "error: QRBCallに失敗 in ReadyToJumpRClickProcess()",
            false},
    };
    for (const Row& r : rows) {
        Fresh();
        // Neither NOPE nor RCLICK is among the scripts written, so both ways of interrupting fail
        // at loading. By then the interruption has begun, so the checks below look at each thing
        // it changes: context depth, script frame, compositor and script name.
        StartWaiting("    cmd 73 1\n    cmd 58 1 140 100 0 0 20 20 \"NOPE\"\n");
        const int32_t fp = gQRBMachine->fp;
        const CommandContext waiting = Context();
        r.interrupt();
        const std::vector<std::string> boxes = H().Boxes();
        ASSERT_FALSE(boxes.empty()) << r.name;
        // Compares the last box only, since loading may report something of its own before it.
        EXPECT_EQ(boxes.back(), r.box) << r.name;
        EXPECT_EQ(gEngineState.contextDepth, -1) << r.name;
        EXPECT_EQ(gQRBMachine->fp, fp) << r.name;
        EXPECT_EQ(gCurrentCompositor, gMainCompositor) << r.name;
        EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "INIT") << r.name;
        EXPECT_EQ(Context().command, 44) << r.name;
        if (!r.pageEnds) {
            // A right click has no meaning for the page itself, so after its failure the wait must
            // be exactly as before.
            EXPECT_TRUE(SameContext(Context(), waiting)) << r.name;
        }
        FinishMessage();
        EXPECT_TRUE(H().Running()) << r.name;
    }
}

// ---- the right-click process ---------------------------------------------------------------

// RCLICK shows a gray picture on its own compositor, waits for a click, then leaves.
const char kRClick[] = "    cmd 16 1\n"
                       "    cmd 18 0 \"RC\"\n"
                       "    cmd 22 0 0 0 -1 -1\n"
                       "    cmd 20 0 1\n"
                       "    cmd 26 -1 1\n"
                       "    cmd 15 0\n"
                       "    cmd 85\n"
                       "    Return\n";

TEST_F(SystemButtonsTest, TheRightClickProcessRunsOnItsOwnCompositorAndLeavesWithTheCommittedPicture)
{
    // Both pictures must exist before StartGame: INIT itself loads OTHER, and RC is loaded when
    // the right-click script runs.
    layertest::WritePicture(H(), "RC", kGray);
    layertest::WritePicture(H(), "OTHER", kRed);
    // Layer 0 gets another picture after the composition: the committed picture stays blue.
    StartGame("    cmd 73 1\n", {{"RCLICK.QRB", kRClick}}, std::string("    cmd 26 -1 1\n    cmd 18 0 \"OTHER\"\n") + kMessage);
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 20));
    // Recorded by hand because this test starts with StartGame and its own message text, and
    // FinishMessage needs the value.
    emptyStack = gQRBMachine->sp;
    ASSERT_TRUE(FirstCellShowsText());
    const CommandContext waiting = Context();

    H().Click(1);
    ASSERT_EQ(gEngineState.contextDepth, 0);
    EXPECT_EQ(gCurrentCompositor, gRClickCompositor);
    EXPECT_EQ(gRClickCompositor->back, gBackSurface) << "the screen surfaces are attached";
    EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "RCLICK");

    ASSERT_TRUE(H().StepUntil([&] { return InState(15, 1); }));
    EXPECT_EQ(layertest::ScreenAt(50, 50), kGray);
    // The script's command 16 asked for one layer. That the normal set still has two shows that
    // the command worked on the current compositor alone.
    EXPECT_EQ(gMainCompositor->layerCount, 2) << "the normal layers are left alone";
    EXPECT_EQ(gRClickCompositor->layerCount, 1);

    H().Click();
    ASSERT_TRUE(H().StepUntil([&] { return Context().command == 44; }));
    EXPECT_EQ(gCurrentCompositor, gMainCompositor);
    EXPECT_EQ(gRClickCompositor->layerCount, 0) << "released";
    EXPECT_EQ(gRClickCompositor->back, nullptr);
    EXPECT_EQ(layertest::ScreenAt(50, 50), kBackground) << "the picture as last composed";
    EXPECT_EQ(layertest::PixelOf(gCleanSurface, 50, 50), kBackground);
    // The picture, the buttons and the message window are three separate things to bring back. The
    // screen must show all of them, while the clean surface holds the picture alone, as later
    // hover drawing blends over it.
    EXPECT_EQ(Middle(kButton0), kNormalCell) << "with the buttons";
    EXPECT_EQ(layertest::PixelOf(gCleanSurface, 110, 110), kBackground) << "the clean picture has no buttons";
    EXPECT_TRUE(FirstCellShowsText()) << "and the message window";
    EXPECT_TRUE(layertest::WindowShowsScreen(H()));
    EXPECT_EQ(gMainCompositor->GetPrevLayer(0)->surface, nullptr) << "the lent picture is taken back";
    EXPECT_TRUE(SameContext(Context(), waiting));

    // The released compositor gets its surfaces back the next time.
    H().Click(1);
    // A second round, since leaving has released the layers and detached the surfaces. The process
    // must be able to build everything again from that state.
    ASSERT_TRUE(H().StepUntil([&] { return InState(15, 1); }));
    EXPECT_EQ(gRClickCompositor->back, gBackSurface);
    EXPECT_EQ(layertest::ScreenAt(50, 50), kGray);
    H().Click();
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }));
    EXPECT_EQ(layertest::ScreenAt(50, 50), kBackground);
    FinishMessage();
}

// The last row sets nothing up and still expects no start, so the process is off until command 73
// turns it on. Finishing the message in each row also shows that a refused right click or Escape
// does not end the page.
TEST_F(SystemButtonsTest, RightButtonAndEscapeStartTheProcessOnlyWhileItIsEnabled)
{
    struct Row {
        const char* name;
        const char* setup;
        bool escape;
        bool starts;
    } rows[] = {
        {"right button", "    cmd 73 1\n", false, true},
        {"escape", "    cmd 73 1\n", true, true},
        {"right button, disabled", "    cmd 73 1\n    cmd 73 0\n", false, false},
        {"escape, disabled", "", true, false},
    };
    for (const Row& r : rows) {
        Fresh();
        StartWaiting(r.setup, {{"RCLICK.QRB", "    cmd 85\n    Return\n"}});
        if (r.escape)
            H().TapKey(DIK_ESCAPE);
        else
            H().Click(1);
        EXPECT_EQ(gEngineState.contextDepth, r.starts ? 0 : -1) << r.name;
        // Checked before stepping on, because the script leaves at once with command 85 and the
        // normal compositor would soon be back.
        EXPECT_EQ(gCurrentCompositor, r.starts ? gRClickCompositor : gMainCompositor) << r.name;
        ASSERT_TRUE(H().StepUntil([&] { return Waiting(); })) << r.name;
        EXPECT_EQ(gCurrentCompositor, gMainCompositor) << r.name;
        FinishMessage();
    }
}

// Returning from the script restores the message's context but not the compositor. These are two
// separate steps, so a right-click script needs command 85 before its Return.
TEST_F(SystemButtonsTest, ARightClickScriptThatReturnsWithoutLeavingKeepsItsCompositor)
{
    StartWaiting("    cmd 73 1\n", {{"RCLICK.QRB", "    Return\n"}});
    H().Click(1);
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }));
    EXPECT_EQ(gCurrentCompositor, gRClickCompositor) << "only command 85 brings the normal set back";
    FinishMessage();
}

// Set 0 is the normal compositor and set 1 the right-click one. With any other number the current
// set stays and an error box appears.
TEST_F(SystemButtonsTest, SwitchingToAnUnknownSetIsRefused)
{
    StartWaiting();
    SwitchObjectsRC(2);
    EXPECT_EQ(gCurrentCompositor, gMainCompositor);
    ASSERT_FALSE(H().Boxes().empty());
    EXPECT_EQ(H().Boxes().back(), "error: illigal Switch in SwitchObjectsRC()");
    SwitchObjectsRC(1);
    EXPECT_EQ(gCurrentCompositor, gRClickCompositor);
    SwitchObjectsRC(0);
    EXPECT_EQ(gCurrentCompositor, gMainCompositor);
}

// ---- commands and drawing ------------------------------------------------------------------

using layertest::Completed;
using layertest::Int;

TEST_F(SystemButtonsTest, CreateSystemButtonsKeepsTheButtonsForCountsBelowOneOrAboveTheLimit)
{
    StartWaiting();
    // Values just outside the range and at the ends of 32 bits. A refused count still completes
    // the command, so the script goes on with its old buttons.
    for (int32_t n : {0, -1, INT_MIN, SystemButtons::kMaxButtons + 1, INT_MAX}) {
        EXPECT_TRUE(Completed(Call(54, {Int(n)}))) << n;
        EXPECT_EQ(gSystemButtons->count, 2) << n;
        EXPECT_STREQ(gSystemButtons->buttons[0].script.c_str(), "BTN0") << n;
    }
    // An accepted count makes all buttons anew, including those that existed before: button 0
    // loses its position, its script and its enabled flag.
    EXPECT_TRUE(Completed(Call(54, {Int(3)})));
    ASSERT_EQ(gSystemButtons->count, 3);
    // Taken after the call, since command 54 has replaced the buttons that an earlier reference
    // would have named.
    const SystemButton& fresh = gSystemButtons->buttons[0];
    EXPECT_EQ(fresh.x, 0);
    EXPECT_EQ(fresh.enabled, 0);
    EXPECT_EQ(fresh.hoverChannel, -1);
    EXPECT_EQ(fresh.clickChannel, -1);
    EXPECT_TRUE(fresh.script.IsEmpty());
}

TEST_F(SystemButtonsTest, ButtonIndicesOutsideTheButtonsChangeNothing)
{
    StartWaiting();
    // With two buttons, -1 and 2 are the nearest indices outside the range.
    for (int32_t i : {-1, 2, INT_MAX, INT_MIN}) {
        EXPECT_TRUE(Completed(Call(56, {Int(i), Int(0)}))) << i;
        EXPECT_TRUE(Completed(Call(57, {Int(i), Int(0)}))) << i;
        EXPECT_TRUE(Completed(Call(58, {Int(i), Int(1), Int(2), Int(3), Int(4), Int(5), Int(6),
                                                  layertest::Text(0, "X")})))
            << i;
        EXPECT_TRUE(Completed(Call(59, {Int(i), Int(2), layertest::Text(1, "H"), Int(3),
                                                  layertest::Text(2, "C")})))
            << i;
    }
    for (int32_t b = 0; b < 2; ++b) {
        EXPECT_EQ(gSystemButtons->buttons[b].enabled, 1);
        EXPECT_EQ(gSystemButtons->buttons[b].visible, 1);
        // Command 58 was called with a width of 5, so a write that had slipped through would show
        // here as 5 instead of 20.
        EXPECT_EQ(gSystemButtons->buttons[b].hitW, 20);
        EXPECT_EQ(gSystemButtons->buttons[b].hoverChannel, -1);
    }

    // A hover left from before fewer buttons were made names nothing.
    H().MoveTo(150, 110);
    ASSERT_EQ(gSystemButtons->hover, 1);
    EXPECT_TRUE(Completed(Call(54, {Int(1)})));
    // Making fewer buttons leaves the hover index as it was, now past the end. The next move must
    // clear it without restoring a button 1 that no longer exists.
    EXPECT_EQ(gSystemButtons->hover, 1);
    H().MoveTo(0, 0);
    EXPECT_EQ(gSystemButtons->hover, -1);
    EXPECT_TRUE(Waiting());
}

TEST_F(SystemButtonsTest, ButtonSoundsKeepTheirFilesOnlyForChannelsFromOne)
{
    // A WAV of two silent 16-bit mono samples, and three channels to load it into.
    std::string wav("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data\x04\0\0\0\0\0\0\0",
                    48);
    // The text was built with an explicit length because it holds zero bytes, and without one the
    // string would end at the first of them.
    H().Folder().Write("HOVER.WAV", wav);
    StartWaiting("    cmd 45 3\n");
    EXPECT_TRUE(Completed(Call(59, {Int(0), Int(2), layertest::Text(1, "HOVER"), Int(0),
                                              layertest::Text(2, "CLICK")})));
    const SystemButton& b = gSystemButtons->buttons[0];
    EXPECT_EQ(b.hoverChannel, 2);
    // The channel number 0 is stored as given; just the file name that came with it is dropped.
    EXPECT_EQ(b.clickChannel, 0);
    EXPECT_STREQ(b.hoverFile.c_str(), "HOVER");
    EXPECT_TRUE(b.clickFile.IsEmpty());
}

TEST_F(SystemButtonsTest, TheSheetLayerIsHiddenAndItsMaskBlendsTheCells)
{
    // Mask 0: the left half of every cell lets the sheet show, the right half keeps the picture.
    Surface mask;
    ASSERT_TRUE(mask.Create(60, 20, 24));
    // Fills x 10 to 19, 30 to 39 and 50 to 59, so each cell is masked the same way and the result
    // does not depend on the button's state.
    for (int32_t x = 0; x < 60; x += 20)
        mask.FillRect(x + 10, 0, 10, 20, 255, 255, 255);
    std::vector<uint8_t> png;
    ASSERT_TRUE(mask.SavePNGFile(png));
    H().Folder().Write("SMASK.PNG", std::string(png.begin(), png.end()));
    // Command 20 makes the sheet's layer visible, so the hidden state checked below comes from the
    // second command 55. That one runs after 19 has loaded the mask and 23 has tied it to layer 1,
    // so it finds both pictures.
    StartWaiting("    cmd 20 1 1\n    cmd 19 0 \"SMASK\"\n    cmd 23 1 0\n    cmd 55 1\n");

    EXPECT_EQ(gMainCompositor->GetLayer(1)->visible, 0) << "the sheet is no layer of the picture";
    // Compares pointers: the buttons use the compositor's own surfaces and hold no copies, so the
    // pictures last no longer than the layers they belong to.
    EXPECT_EQ(gSystemButtons->image, gMainCompositor->GetLayer(1)->surface);
    EXPECT_EQ(gSystemButtons->mask, gMainCompositor->GetMask(0)->surface);
    EXPECT_EQ(layertest::ScreenAt(105, 110), kNormalCell);
    // The mask's 255 keeps the picture beneath all but its last 1/256.
    const Colour kept = layertest::ScreenAt(115, 110);
    EXPECT_EQ(kept, (Colour{kBackground.b - 1, 0, 0}));
    H().MoveTo(110, 110);
    EXPECT_EQ(layertest::ScreenAt(105, 110), kHoverCell);
    // Each blend takes one step from the blue, so drawing over the previous result would give two
    // steps less than the background instead of one.
    EXPECT_EQ(layertest::ScreenAt(115, 110), kept) << "blended over the clean picture again, not over the last drawing";
}

// Changed pixels of a blue surface after drawing button 0 in its normal state.
int32_t PixelsDrawn(const SystemButton& placement)
{
    // Overwrites button 0 of the running game and leaves it so. At least one button must exist,
    // and later checks in the same test see this placement.
    gSystemButtons->buttons[0] = placement;
    Surface dst;
    dst.Create(640, 480, 24);
    dst.FillRect(0, 0, 640, 480, kBlue.r, kBlue.g, kBlue.b);
    // The state is passed in, so the cell drawn does not hang on the enabled field, which the
    // placements leave at its default.
    gSystemButtons->DrawOne(&dst, 0, SystemButtons::kNormal);
    int32_t changed = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            if (!(layertest::PixelOf(&dst, x, y) == kBlue))
                ++changed;
    return changed;
}

// The normal cell starts at srcX + w, so source 30 gives x 50 to 69 and only 10 columns lie on the
// 60-wide sheet: 10 x 20 = 200 pixels. Source 50 starts at 70 and draws nothing. At -10, 470 a
// part of 10 x 10 stays on the screen, and at 630, -5 one of 10 x 15. The last rows check that
// sums beyond 32 bits end in no drawing instead of wrapping round.
TEST_F(SystemButtonsTest, ButtonsAreClippedToTheScreenAndTheSheet)
{
    StartWaiting();
    struct Row {
        int32_t x, y, srcX, srcY, w, h;
        int32_t drawn;
    } rows[] = {
        {100, 100, 0, 0, 20, 20, 400},
        {-10, 470, 0, 0, 20, 20, 100},          // off the left and bottom edges
        {630, -5, 10, 0, 20, 20, 150},          // off the right and top edges
        {100, 100, 30, 0, 20, 20, 200},         // the cell reaches past the sheet's right edge
        {100, 100, 0, -10, 20, 20, 200},        // above the sheet
        {100, 100, 50, 0, 20, 20, 0},           // the cell lies outside the sheet
        {100, 100, 0, 0, -5, 20, 0},            // negative size
        {100, 100, INT_MAX - 5, 0, 1000, 20, 0}, // the cell's position does not fit 32 bits
        {INT_MAX, INT_MAX, 0, 0, INT_MAX, INT_MAX, 0},
    };
    for (const Row& r : rows) {
        SystemButton b;
        b.x = r.x;
        b.y = r.y;
        b.srcX = r.srcX;
        b.srcY = r.srcY;
        b.w = r.w;
        b.h = r.h;
        EXPECT_EQ(PixelsDrawn(b), r.drawn) << "at " << r.x << ", " << r.y << " from " << r.srcX << ", " << r.srcY
                                           << " size " << r.w << " x " << r.h;
    }
}

// Command 16 makes the layers again and the surfaces the buttons were using go away. Until the
// sheet is loaded and command 55 names its layer once more, drawing must do nothing rather than
// follow an old pointer.
TEST_F(SystemButtonsTest, ASheetWhoseLayersWereMadeAgainIsNotDrawnUntilItIsSetAgain)
{
    StartWaiting();
    SystemButton placed;
    placed.x = 100;
    placed.y = 100;
    placed.w = 20;
    placed.h = 20;
    ASSERT_EQ(PixelsDrawn(placed), 400);
    EXPECT_TRUE(Completed(Call(16, {Int(2)})));
    EXPECT_EQ(PixelsDrawn(placed), 0) << "the old pictures are gone";
    EXPECT_TRUE(Completed(Call(18, {Int(1), layertest::Text(0, "SHEET")})));
    EXPECT_TRUE(Completed(Call(55, {Int(1)})));
    EXPECT_EQ(PixelsDrawn(placed), 400);
    // Layer 5 does not exist among the two. Unlike a refused button count, this does not keep the
    // old setting: the sheet is cleared and nothing more is drawn.
    EXPECT_TRUE(Completed(Call(55, {Int(5)})));
    EXPECT_EQ(gSystemButtons->image, nullptr) << "no such layer";
    EXPECT_EQ(PixelsDrawn(placed), 0);
}

} // namespace
