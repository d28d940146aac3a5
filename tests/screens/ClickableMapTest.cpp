/*
 * Tests the clickable map: filling it from script commands 68 and 107, drawing and hit testing it,
 * and the selects 70 and 109 that wait for a choice. ClickableMapTest runs a whole INIT script in
 * the engine harness, steers the mouse and reads the result from gi:1. ClickableMapCallTest parks
 * a script and calls single commands with a hand-built stack, and one test uses a bare
 * ClickableMap. The engine's state is global (gMainClickableMap, gRClickClickableMap, gQRBMachine,
 * gScreenSurface), so each fixture owns a harness, and pictures, sounds and scripts must be
 * written before the step that loads them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "screens/ClickableMap.h"
#include "screens/ScreenDrawing.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "support/EngineHarness.h"
#include "support/SoundFixtures.h"

namespace {

using layertest::Colour;
using layertest::kBlue;
using layertest::kGray;
using layertest::kGreen;
using layertest::kRed;

// Sizes of the script's variable arrays. With 16 game ints the indices run from 0 to 15, which is
// why the bad result index test can use 500 as one that does not exist.
const char kNecemem[] = R"(
gameInts 16
gameFlags 8
gameStrings 8
commonInts 4
commonFlags 8
)";

// The strip's cells, 20 x 20 each: disabled, normal, hover, then the overlay picture.
constexpr Colour kDisabledCell = kGray;
// The state picks the cell by stepping one item width to the right from srcX. The items have srcX
// 0 and w 20, so disabled is read at x 0, normal at 20 and hover at 40.
constexpr Colour kNormalCell = kGreen;
constexpr Colour kHoverCell = kRed;
constexpr Colour kOverlay{0, 200, 200};
constexpr Colour kBackground = kBlue;

// These rectangles repeat numbers written in the map scripts below and must change with them. The
// last number of a map script counts the values before it: 5 for layer and sounds, then 7 for each
// plain item or 13 for each chip item, so two items give 5 + 14 = 19 or 5 + 26 = 31.
constexpr Rect kItem0{100, 100, 20, 20};
constexpr Rect kItem1{140, 100, 20, 20};
constexpr Rect kOverlayRect{300, 200, 20, 20};

// Layer 1 holds the strip; no sounds.
const char kPlainMap[] = "    cmd 68 1 -1 \"\" -1 \"\" 100 100 0 0 20 20 true 140 100 0 0 20 20 true 19\n";
// Item 0 has an overlay at kOverlayRect, item 1 none.
const char kChipMap[] = "    cmd 107 1 -1 \"\" -1 \"\" 100 100 0 0 20 20 300 200 60 0 20 20 true "
                        "140 100 0 0 20 20 0 0 0 0 -1 -1 true 31\n";

// The script stays on this wait once the select is done.
const char kPark[] = "park:\n    cmd 13\n    cmd 14 100000000\n    Jump park\n";

// A 16-bit mono WAV of ms milliseconds of a quiet ramp.
std::string Wav(uint32_t ms)
{
    WavSpec spec;
    // 2000 ms give 44100 * 2000 / 1000 = 88200 samples. The product is formed in 32 bits before
    // the division, so ms has to stay below about 97000.
    for (uint32_t i = 0; i < 44100 * ms / 1000; ++i)
        PutLe16(spec.data, i & 0xFF);
    return MakeWav(spec);
}

// Runs whole scripts: a test chooses the setup and select lines of INIT and then acts through the
// harness. gi:0 tells how far the script has come, and gi:1 starts at 77, a value that no select
// here produces, so finding 77 later means that no result was written.
class ClickableMapTest : public ::testing::Test {
protected:
    // INIT makes the input manager, four sound channels (1 and 2 at the level of cm:1, 50),
    // the background on layer 0 and the
    // strip on layer 1 (not shown), runs setup, shows the picture at once, marks gi:0 = 1 and
    // runs the select; gi:0 = 2 after it.
    void StartGame(const std::string& setup, const std::string& select = "    cmd 70 &gi:1 0\n")
    {
        // Everything INIT names has to be in the folder before Start, because the script loads the
        // pictures and sounds as it runs.
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        WriteStrip();
        layertest::WritePicture(H(), "BG", kBackground);
        H().Folder().Write("HOVER.WAV", Wav(2000));
        H().Folder().Write("CLICK.WAV", Wav(2000));
        const std::string sound = "    cmd 45 4\n    set cm:1 50\n    cmd 65 1 1\n    cmd 65 2 1\n";
        // The order matters: the channels exist and have their level before setup can load sounds
        // into them, and the layers are made and the strip is named before setup fills a map from
        // layer 1. The map is filled before the picture is shown, so that first full redraw
        // already draws it.
        H().Build().Script("INIT.QRB", "    cmd 126\n" + sound + "    cmd 16 2\n" +
                                           layertest::WholeLayerScript(0, "BG") + "    cmd 18 1 \"STRIP\"\n" + setup +
                                           "    cmd 26 -1 1\n    set gi:0 1\n    set gi:1 77\n" + select +
                                           "    set gi:0 2\n" + kPark);
        ASSERT_EQ(H().Start(), 0);
    }

    void StartSelecting(const std::string& setup = kPlainMap, const std::string& select = "    cmd 70 &gi:1 0\n")
    {
        StartGame(setup, select);
        // A failed ASSERT leaves this helper but not the calling test, which then goes on to its
        // own checks.
        ASSERT_TRUE(H().StepUntil([&] { return Selecting(); }));
    }

    // Builds the 80 x 20 picture that the items cut their cells from and stores it as a PNG, so
    // that the tests also pass through the engine's picture loading.
    void WriteStrip()
    {
        Surface s;
        ASSERT_TRUE(s.Create(80, 20, 24));
        const std::pair<int, Colour> cells[] = {{0, kDisabledCell}, {20, kNormalCell}, {40, kHoverCell}, {60, kOverlay}};
        for (const auto& [x, c] : cells)
            s.FillRect(x, 0, 20, 20, c.r, c.g, c.b);
        std::vector<uint8_t> png;
        ASSERT_TRUE(s.SavePNGFile(png));
        H().Folder().Write("STRIP.PNG", std::string(png.begin(), png.end()));
    }

    // True while a select waits for input: command 70 or 109 is current, has reached state 1, and
    // contextDepth is -1. Having the command current is not enough, since it may not have begun to
    // wait.
    static bool Selecting()
    {
        const CommandContext& c = gEngineState.command;
        return (c.command == 70 || c.command == 109) && c.state == 1 && gEngineState.contextDepth == -1;
    }
    int32_t GameInt(int32_t i) { return gQRBMachine->GameInts[i]; }
    // Set by the line behind the select lines, so a script with two selects is done after the
    // second one.
    bool Done() { return GameInt(0) == 2; }
    // Frames for the script to run on after a select has completed.
    void Settle() { H().StepUntil([&] { return Done(); }); }

    // Reads the engine's screen surface, while WindowMiddle reads what reached the window.
    // Checking both tells a missing draw from a draw that was never presented.
    static Colour Middle(const Rect& r) { return layertest::ScreenAt(r.x + r.w / 2, r.y + r.h / 2); }
    Colour WindowMiddle(const Rect& r) { return layertest::WindowAt(H(), r.x + r.w / 2, r.y + r.h / 2); }
    // Looks for a present of exactly this rectangle, copied from the same place on the screen
    // surface. A larger present that merely contains it does not count, so tests can tell
    // item-sized updates from whole-screen ones.
    bool Presented(const Rect& r)
    {
        for (const auto& p : H().Platform().presents)
            if (p.x == r.x && p.y == r.y && p.w == r.w && p.h == r.h && p.sx == r.x && p.sy == r.y)
                return true;
        return false;
    }
    bool PresentedWhole() { return Presented({0, 0, 640, 480}); }

    // Bit 0 of the DirectSound status means playing. A channel without a buffer counts as silent.
    static bool ChannelPlaying(int32_t channel)
    {
        SoundBuffer* b = GetChannelBuffer(channel);
        return b && (b->GetStatus() & 1) != 0;
    }
    // The test sounds last two seconds and would still be playing at the next check. Stopping the
    // channel first makes a later ChannelPlaying prove a new start.
    static void StopChannel(int32_t channel)
    {
        if (SoundBuffer* b = GetChannelBuffer(channel))
            b->Stop();
    }

    EngineHarness& H() { return *harness; }
    // Held by pointer so that a test can put a fresh harness in place and start a second game, as
    // the cancel test does for each way of cancelling.
    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
};

// ---- drawing and hover -------------------------------------------------------------------

TEST_F(ClickableMapTest, AFullRedrawDrawsTheMapAndHoverDrawsOnlyTheItemsConcerned)
{
    StartSelecting();
    EXPECT_EQ(Middle(kItem0), kNormalCell) << "drawn by the redraw after the fill";
    EXPECT_EQ(Middle(kItem1), kNormalCell);
    EXPECT_EQ(layertest::PixelOf(gCleanSurface, 110, 110), kBackground) << "the clean picture has no map";

    // The list of presents grows until it is cleared, so it is emptied before each step whose
    // presents are checked.
    H().Platform().presents.clear();
    H().MoveTo(110, 110);
    EXPECT_EQ(gMainClickableMap.hover, 0);
    EXPECT_EQ(Middle(kItem0), kHoverCell);
    EXPECT_EQ(WindowMiddle(kItem0), kHoverCell);
    ASSERT_EQ(H().Platform().presents.size(), 1u) << "the plain map shows the item's rectangle alone";
    EXPECT_TRUE(Presented(kItem0));

    H().Platform().presents.clear();
    H().MoveTo(105, 115);
    EXPECT_TRUE(H().Platform().presents.empty()) << "moving within the item draws nothing";

    H().Platform().presents.clear();
    // Going straight from one item to the other has to draw both: item 0 back in its normal cell
    // and item 1 in its hover cell.
    H().MoveTo(150, 110);
    EXPECT_EQ(gMainClickableMap.hover, 1);
    EXPECT_EQ(Middle(kItem0), kNormalCell);
    EXPECT_EQ(Middle(kItem1), kHoverCell);
    EXPECT_TRUE(Presented(kItem0));
    EXPECT_TRUE(Presented(kItem1));

    H().MoveTo(50, 50);
    EXPECT_EQ(gMainClickableMap.hover, -1);
    EXPECT_EQ(Middle(kItem1), kNormalCell);
    EXPECT_EQ(WindowMiddle(kItem1), kNormalCell);
    EXPECT_TRUE(Selecting()) << "hovering does not choose";
}

// Command 109 differs from 70 in two ways checked here: it draws the hovered item's overlay, and
// it presents all 640 x 480 pixels, because the overlay may lie far from the item.
TEST_F(ClickableMapTest, ChipSelectDrawsTheOverlayAndShowsTheWholeScreen)
{
    StartSelecting(kChipMap, "    cmd 109 &gi:1 0\n");
    EXPECT_EQ(Middle(kOverlayRect), kBackground) << "overlays are not drawn by a full redraw";

    H().Platform().presents.clear();
    H().MoveTo(110, 110);
    EXPECT_EQ(Middle(kItem0), kHoverCell);
    EXPECT_EQ(Middle(kOverlayRect), kOverlay);
    EXPECT_EQ(WindowMiddle(kOverlayRect), kOverlay);
    EXPECT_TRUE(PresentedWhole());

    H().MoveTo(150, 110);
    EXPECT_EQ(Middle(kOverlayRect), kBackground) << "the overlay's rectangle is restored on leaving";
    EXPECT_EQ(Middle(kItem0), kNormalCell);
    EXPECT_EQ(Middle(kItem1), kHoverCell) << "an item with a -1 overlay shows only its cell";
    EXPECT_EQ(layertest::ScreenAt(10, 10), kBackground) << "a 0 x 0 overlay at (0, 0) draws nothing";

    // Item 1 can be chosen although its overlay size is -1 x -1; the overlay plays no part in the
    // choice.
    H().Click();
    Settle();
    EXPECT_EQ(GameInt(1), 1);
}

TEST_F(ClickableMapTest, AnItemCoveringItsOwnOverlayKeepsItsCellOnTop)
{
    // The overlay overlaps the item's rectangle: the cell is drawn over it.
    StartSelecting("    cmd 107 1 -1 \"\" -1 \"\" 100 100 0 0 20 20 90 90 60 0 40 40 true 18\n",
        "    cmd 109 &gi:1 0\n");
    // The overlay starts at (90, 90) and the item at (100, 100). So (95, 95) belongs to the
    // overlay alone and (110, 110) has to show the item's cell.
    H().MoveTo(110, 110);
    EXPECT_EQ(Middle(kItem0), kHoverCell);
    EXPECT_EQ(layertest::ScreenAt(95, 95), kOverlay);
    H().MoveTo(50, 50);
    EXPECT_EQ(layertest::ScreenAt(95, 95), kBackground);
    EXPECT_EQ(Middle(kItem0), kNormalCell);
}

TEST_F(ClickableMapTest, PlainMapSelectedAsChipShowsNoOverlay)
{
    // Command 68 leaves the overlay sizes at zero, so a plain map works under the chip select. The
    // present still covers the whole screen, because that goes with the select and not with the
    // map.
    StartSelecting(kPlainMap, "    cmd 109 &gi:1 0\n");
    H().MoveTo(110, 110);
    EXPECT_EQ(Middle(kItem0), kHoverCell);
    EXPECT_EQ(layertest::ScreenAt(0, 0), kBackground);
    EXPECT_TRUE(PresentedWhole());
}

TEST_F(ClickableMapTest, DisabledItemsAreDrawnInCellZeroAndNeverHoveredOrChosen)
{
    StartSelecting("    cmd 68 1 -1 \"\" -1 \"\" 100 100 0 0 20 20 false 140 100 0 0 20 20 true 19\n");
    EXPECT_EQ(Middle(kItem0), kDisabledCell);
    H().MoveTo(110, 110);
    EXPECT_EQ(gMainClickableMap.hover, -1);
    EXPECT_EQ(Middle(kItem0), kDisabledCell);
    H().Click();
    // The release over the disabled item gives no result, so the select keeps waiting. Item 1 is
    // then chosen with index 1: disabled items keep their place in the numbering.
    EXPECT_TRUE(Selecting());
    H().MoveTo(150, 110);
    H().Click();
    Settle();
    EXPECT_EQ(GameInt(1), 1);
}

// ---- choosing and cancelling ---------------------------------------------------------------

TEST_F(ClickableMapTest, ALeftReleaseOverAnItemWritesItsIndexAndLeavesItHighlighted)
{
    StartSelecting();
    // Taken while the select waits, to compare with the stack once the select has ended.
    const int32_t sp = gQRBMachine->sp;
    H().MoveTo(150, 110);
    H().Press(0);
    EXPECT_TRUE(Selecting()) << "the press alone does not choose";
    H().Release(0);
    Settle();
    EXPECT_EQ(GameInt(1), 1);
    // A choice resets hover to -1 without drawing, so the highlight stays on screen. A cancel
    // differs: it leaves hover as it was.
    EXPECT_EQ(gMainClickableMap.hover, -1);
    EXPECT_EQ(Middle(kItem1), kHoverCell) << "the chosen item stays in its hover cell";
    EXPECT_EQ(gQRBMachine->sp, sp) << "the result pushed and popped";
}

TEST_F(ClickableMapTest, OnlyTheLeftButtonChooses)
{
    StartSelecting();
    H().MoveTo(110, 110);
    // Return, button 2, the right button and Esc are tried in turn over item 0, which a left click
    // would choose. The select's second operand is 0, so it cannot be cancelled either.
    H().TapKey(DIK_RETURN);
    H().Click(2);
    H().Click(1); // right: not cancelable, right click disabled
    H().TapKey(DIK_ESCAPE);
    EXPECT_TRUE(Selecting());
    EXPECT_EQ(GameInt(1), 77);
    // The choice needs a press that the select has seen followed by a release. A release alone
    // leaves it waiting.
    H().Release(0);
    EXPECT_TRUE(Selecting()) << "a release without a press before it is none";
    H().Click(0);
    Settle();
    EXPECT_EQ(GameInt(1), 0);
}

TEST_F(ClickableMapTest, CancelWritesMinusOneAndKeepsTheHighlight)
{
    for (const bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "right button");
        harness = std::make_unique<EngineHarness>();
        // The second operand of the select, 1 here, makes it cancelable.
        StartSelecting(kPlainMap, "    cmd 70 &gi:1 1\n");
        H().MoveTo(110, 110);
        if (byEsc)
            H().TapKey(DIK_ESCAPE);
        else
            H().Click(1);
        Settle();
        // The result -1 cannot be taken for an item, since indices start at 0.
        EXPECT_EQ(GameInt(1), -1);
        EXPECT_EQ(gMainClickableMap.hover, 0);
        EXPECT_EQ(Middle(kItem0), kHoverCell);
    }
}

TEST_F(ClickableMapTest, RightAndLeftReleasedInOneFrameCancels)
{
    StartSelecting(kPlainMap, "    cmd 70 &gi:1 1\n");
    H().MoveTo(110, 110);
    // The button bytes are set directly because Click handles one button at a time. 0x80 is
    // DirectInput's mark for a pressed button. Both go down in one frame and up in the next, so
    // the select sees two releases at once; a left choice would have given 0.
    H().Platform().mouseButtons[0] = 0x80;
    H().Platform().mouseButtons[1] = 0x80;
    H().Frame(0);
    H().Platform().mouseButtons[0] = 0;
    H().Platform().mouseButtons[1] = 0;
    H().Frame(0);
    Settle();
    EXPECT_EQ(GameInt(1), -1);
}

TEST_F(ClickableMapTest, AfterACancelANewSelectOnTheSameItemPlaysNoHoverUntilLeft)
{
    StartSelecting("    cmd 68 1 1 \"HOVER\" -1 \"\" 100 100 0 0 20 20 true 12\n",
        "    cmd 70 &gi:1 1\n    cmd 70 &gi:2 1\n");
    H().MoveTo(110, 110);
    EXPECT_TRUE(ChannelPlaying(1));
    StopChannel(1);
    H().Click(1);
    // Both selects satisfy Selecting, so scratch[0] tells them apart: it is 2 for the select whose
    // result goes to gi:2.
    ASSERT_TRUE(H().StepUntil([&] { return Selecting() && gEngineState.command.scratch[0] == 2; }));
    EXPECT_EQ(GameInt(1), -1);
    // The cancel left hover at 0, so moving within item 0 is no entry for the second select. The
    // pointer has to leave and come back before the sound starts again.
    H().MoveTo(112, 112);
    EXPECT_FALSE(ChannelPlaying(1)) << "the item was still the hovered one";
    H().MoveTo(50, 50);
    H().MoveTo(110, 110);
    EXPECT_TRUE(ChannelPlaying(1));
}

TEST_F(ClickableMapTest, EmptyMapEndsOnlyByCancel)
{
    // Command 69 clears the map after it was filled, which leaves count 0 and nothing to hit. The
    // select is made cancelable because no click could end it.
    StartSelecting(std::string(kPlainMap) + "    cmd 69\n", "    cmd 70 &gi:1 1\n");
    EXPECT_EQ(gMainClickableMap.count, 0);
    EXPECT_EQ(Middle(kItem0), kBackground) << "a cleared map is not drawn";
    H().MoveTo(110, 110);
    H().Click();
    EXPECT_TRUE(Selecting());
    H().Click(1);
    Settle();
    EXPECT_EQ(GameInt(1), -1);
}

TEST_F(ClickableMapTest, SelectTurnsSkipAndAutoModeOff)
{
    // StartGame is used without StartSelecting so that both modes can be turned on before stepping
    // to the select, which has to turn them off.
    StartGame(kPlainMap);
    gEngineState.skipMode = 1;
    gEngineState.autoMode = 1;
    ASSERT_TRUE(H().StepUntil([&] { return Selecting(); }));
    EXPECT_EQ(gEngineState.skipMode, 0);
    EXPECT_EQ(gEngineState.autoMode, 0);
}

TEST_F(ClickableMapTest, ABadResultIndexShowsTheAccessMessageAndCompletes)
{
    // The result target is the plain number 500, beyond the 16 game ints. The error is shown in a
    // box, but the script still passes the select and the game keeps running.
    StartSelecting(kPlainMap, "    cmd 70 500 0\n");
    H().MoveTo(110, 110);
    H().Click();
    Settle();
    ASSERT_FALSE(H().Boxes().empty());
    EXPECT_EQ(H().Boxes().back(), "err: アクセスバイオレーションしてます＞＜");
    EXPECT_TRUE(H().Running());
}

// ---- the right-click process ---------------------------------------------------------------

TEST_F(ClickableMapTest, NotCancelableWithRightClickStartsTheProcessAndResumesTheSelect)
{
    // RCLICK marks itself, fills the right-click map, waits, leaves the process and returns.
    H().Build().Script("RCLICK.QRB", "    set gi:3 1\n"
                                     "    cmd 68 1 -1 \"\" -1 \"\" 10 10 0 0 20 20 true 12\n"
                                     "    cmd 13\n    cmd 14 1000\n    cmd 85\n    set gi:3 2\n    Return\n");
    // Command 73 with 1 turns the right-click process on. Because the select's second operand is
    // 0, the right button does not cancel and is free to start RCLICK.
    StartSelecting(std::string(kPlainMap) + "    cmd 73 1\n");
    H().MoveTo(110, 110);
    // The select's address, kept to show later that the script came back to the same instruction
    // and did not go past it.
    const int32_t pc = gQRBMachine->pc;
    H().Click(1);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(3) == 1 && gEngineState.command.command == 14; }));
    // While the process runs, the current map is the right-click one, so command 68 in RCLICK
    // fills that map and leaves the two items of the main map alone.
    EXPECT_EQ(gCurrentClickableMap, &gRClickClickableMap);
    EXPECT_EQ(gRClickClickableMap.count, 1);
    EXPECT_EQ(gMainClickableMap.count, 2) << "the normal map is kept";
    EXPECT_EQ(GameInt(1), 77) << "no result while the process runs";

    // One frame of 1000 ms uses up the script's wait of 1000, after which command 85 and Return
    // lead back to the select.
    H().Frame(1000);
    ASSERT_TRUE(H().StepUntil([&] { return Selecting(); }));
    EXPECT_EQ(GameInt(3), 2);
    EXPECT_EQ(gQRBMachine->pc, pc) << "back on the select's own instruction";
    EXPECT_EQ(gCurrentClickableMap, &gMainClickableMap);
    // The normal screen was drawn again: the hovered item in its normal cell, hover kept.
    EXPECT_EQ(Middle(kItem0), kNormalCell);
    EXPECT_EQ(gMainClickableMap.hover, 0);
    H().MoveTo(112, 112);
    EXPECT_EQ(Middle(kItem0), kNormalCell) << "highlighted again only after leaving";
    H().MoveTo(150, 110);
    H().Click();
    Settle();
    EXPECT_EQ(GameInt(1), 1);
}

TEST_F(ClickableMapTest, AMissingRClickScriptLeavesTheSelectWaiting)
{
    // RCLICK.QRB is not written here, so the call fails. The current map must then still be the
    // main one, or the later click on item 0 would find nothing.
    StartSelecting(std::string(kPlainMap) + "    cmd 73 1\n");
    H().Click(1);
    EXPECT_TRUE(Selecting());
    EXPECT_EQ(gCurrentClickableMap, &gMainClickableMap);
    ASSERT_FALSE(H().Boxes().empty());
    EXPECT_EQ(H().Boxes().back(), "error: QRBCallに失敗 in ReadyToJumpRClickProcess()");
    H().MoveTo(110, 110);
    H().Click();
    Settle();
    EXPECT_EQ(GameInt(1), 0);
}

// ---- sounds ---------------------------------------------------------------------------------

TEST_F(ClickableMapTest, HoverSoundPlaysOnEnteringAndClickSoundOnChoosing)
{
    StartSelecting("    cmd 68 1 1 \"HOVER\" 2 \"CLICK\" 100 100 0 0 20 20 true 140 100 0 0 20 20 true 19\n");
    for (const std::string& box : H().Boxes())
        ADD_FAILURE() << box;
    // Filling the map also loads the sounds: each named file goes into the channel given in front
    // of its name.
    EXPECT_STREQ(GetChannelConfig(1)->name, "HOVER");
    EXPECT_STREQ(GetChannelConfig(2)->name, "CLICK");
    EXPECT_FALSE(ChannelPlaying(1)) << "loading plays nothing";
    // The level 50 of 100 set through cm:1 agrees with 2000 * log10(0.5) = -602.06, the
    // attenuation in hundredths of a decibel that DirectSound uses.
    EXPECT_EQ(GetChannelBuffer(1)->volume, -602) << "the channel's volume setting applies";
    H().MoveTo(110, 110);
    EXPECT_TRUE(ChannelPlaying(1));
    StopChannel(1);
    H().MoveTo(105, 105);
    H().MoveTo(50, 50);
    EXPECT_FALSE(ChannelPlaying(1)) << "moving within and leaving play nothing";
    H().MoveTo(150, 110);
    EXPECT_TRUE(ChannelPlaying(1)) << "entering another item";
    EXPECT_FALSE(ChannelPlaying(2));
    H().Click();
    Settle();
    EXPECT_TRUE(ChannelPlaying(2));
}

TEST_F(ClickableMapTest, SoundSettingsOutliveClearAndAnEmptyNameKeepsTheOldOne)
{
    // The last command 68 gives channel -1 and an empty name. The channel is replaced, so no hover
    // sound is selected, while the file name set by the first command remains.
    StartSelecting("    cmd 68 1 1 \"HOVER\" -1 \"\" 100 100 0 0 20 20 true 12\n"
                   "    cmd 69\n"
                   "    cmd 68 1 -1 \"\" -1 \"\" 100 100 0 0 20 20 true 12\n");
    EXPECT_EQ(gMainClickableMap.hoverChannel, -1);
    EXPECT_EQ(gMainClickableMap.hoverFile, String("HOVER"));
    gMainClickableMap.Clear();
    EXPECT_EQ(gMainClickableMap.hoverFile, String("HOVER"));
    EXPECT_EQ(gMainClickableMap.clickChannel, -1);
}

TEST_F(ClickableMapTest, AFailedHoverSoundShowsTheLoadMessageAndSkipsTheClickSound)
{
    StartSelecting("    cmd 68 1 1 \"NONE\" 2 \"CLICK\" 100 100 0 0 20 20 true 12\n");
    const std::vector<std::string> boxes = H().Boxes();
    // One failure gives two messages in this order, first from the file search and then from the
    // map command.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "error: NONE.OGG&WAVが見つかりません");
    EXPECT_EQ(boxes[1], "error: ファイルロードに失敗 in ReadyToClickableMap()");
    EXPECT_STREQ(GetChannelConfig(2)->name, "") << "the click sound was not loaded";
    EXPECT_EQ(gMainClickableMap.count, 1) << "the map is filled all the same";
}

// ---- filling by direct calls --------------------------------------------------------------

class ClickableMapCallTest : public ::testing::Test {
protected:
    // Starts a script that only makes the input manager and two layers and then parks, so the
    // tests can run commands on a live engine without a script getting in between.
    void SetUp() override
    {
        layertest::StartParked(h, "    cmd 126\n    cmd 16 2\n");
    }
    layertest::Call Call(int32_t command, const std::vector<StackValue>& args)
    {
        return layertest::CallCommand(command, args);
    }
    // The five values below the items, in push order: layer 1, hover channel -1 and its name slot,
    // click channel -1 and its name slot. The number 0 takes the place of a name.
    static std::vector<StackValue> Head(std::vector<StackValue> tail = {})
    {
        using layertest::Int;
        std::vector<StackValue> v{Int(1), Int(-1), Int(0), Int(-1), Int(0)};
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    }
    // Gives every field its own value, x to h in the script's order, so that a mix-up of two
    // fields shows.
    static std::vector<StackValue> PlainItem(int32_t x)
    {
        using layertest::Int;
        return {Int(x), Int(2), Int(3), Int(4), Int(5), Int(6), layertest::Bool(1)};
    }
    EngineHarness h;
};

TEST_F(ClickableMapCallTest, TheCountDecidesTheItemsAndTooFewValuesQuit)
{
    using layertest::Int;
    // The number of items is (count - 5) divided by the item size and rounded down. For command
    // 68, 18 gives 13 / 7 = 1 item with 6 values to spare and 19 gives 14 / 7 = 2. For command
    // 107, 30 gives 25 / 13 = 1 with 12 to spare.
    struct Case {
        int32_t command;
        int32_t count;
        int32_t items;         // -1: refused
        const char* box;
    };
    const Case cases[] = {
        {68, 11, -1, "error: 選択肢０個のClickableMapは不正です"},
        {68, 12, 1, nullptr},
        {68, 18, 1, nullptr}, // 6 values to spare
        {68, 19, 2, nullptr},
        {107, 17, -1, "error: 選択肢０個のChip付きClickableMapは不正です"},
        {107, 18, 1, nullptr},
        {107, 30, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " count " + std::to_string(c.count));
        h.Platform().boxes.clear();
        gMainClickableMap.Reset();
        // Three items are set up beforehand so that a refused call can be seen to leave the count
        // alone.
        gMainClickableMap.Resize(3);
        const int32_t per = c.command == 68 ? 7 : 13;
        const int32_t items = c.items < 0 ? 0 : c.items;
        // Spare values first: what the script pushed before the map's own.
        const int32_t spare = c.count - 5 - per * items;
        std::vector<StackValue> args(static_cast<size_t>(spare < 0 ? 0 : spare), Int(9));
        const std::vector<StackValue> head = Head();
        args.insert(args.end(), head.begin(), head.end());
        for (int32_t i = 0; i < items; ++i) {
            for (int32_t v = 0; v < per - 1; ++v)
                args.push_back(Int(v));
            args.push_back(layertest::Bool(1));
        }
        if (c.items < 0)
            args.resize(static_cast<size_t>(c.count), Int(0));
        // The count is pushed last and lies on top of the stack, where the command reads it first
        // to learn how many values belong to it.
        args.push_back(Int(c.count));
        const layertest::Call r = Call(c.command, args);
        if (c.items < 0) {
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.command, 1) << "the game quits";
            EXPECT_EQ(gMainClickableMap.count, 3) << "the map is untouched";
            ASSERT_EQ(h.Boxes().size(), 1u);
            EXPECT_EQ(h.Boxes()[0], c.box);
            continue;
        }
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.pcMoved, 1);
        EXPECT_EQ(gMainClickableMap.count, c.items);
        // The command takes the values of its items and the head but not the spare ones below, and
        // pushes one result. With count 18 this leaves 6 + 1 = 7 values.
        EXPECT_EQ(r.left, spare + 1) << "the spare values stay under the result";
    }
}

TEST_F(ClickableMapCallTest, ACountBeyondTheStackIsRefusedWithoutMakingItems)
{
    for (const int32_t command : {68, 107}) {
        gMainClickableMap.Reset();
        h.Platform().boxes.clear();
        // The count is the sole value on the stack and would ask for (0x7FFFFFFF - 5) / 7 =
        // 306783377 plain items. It has to be refused before the map is resized.
        const layertest::Call r = Call(command, {layertest::Int(0x7FFFFFFF)});
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.command, 1);
        EXPECT_EQ(gMainClickableMap.count, 0);
        ASSERT_EQ(h.Boxes().size(), 1u);
    }
}

TEST_F(ClickableMapCallTest, ItemsTakeTheScriptsOrderAndTheirDrawnSizes)
{
    using layertest::Int;
    std::vector<StackValue> args = Head();
    for (const auto& it : {PlainItem(10), PlainItem(20)})
        args.insert(args.end(), it.begin(), it.end());
    args.push_back(Int(19));
    ASSERT_TRUE(layertest::Completed(Call(68, args)));
    ASSERT_EQ(gMainClickableMap.count, 2);
    // The item pushed first becomes index 0, although the stack gives back the last one first.
    const ClickableMapItem& a = gMainClickableMap.items[0];
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(gMainClickableMap.items[1].x, 20);
    EXPECT_EQ(a.y, 2);
    EXPECT_EQ(a.srcX, 3);
    EXPECT_EQ(a.srcY, 4);
    EXPECT_EQ(a.w, 5);
    EXPECT_EQ(a.drawW, 5);
    EXPECT_EQ(a.h, 6);
    EXPECT_EQ(a.drawH, 6);
    EXPECT_EQ(a.enabled, 1);
    EXPECT_EQ(a.ovlDrawW, 0) << "a plain item's overlay is zero-sized";
    EXPECT_EQ(gMainClickableMap.layer, 1);
    EXPECT_EQ(gMainClickableMap.hover, -1);
    // The map uses the layer's own surface and not a copy, so it depends on that layer staying
    // alive.
    EXPECT_EQ(gMainClickableMap.image, gMainCompositor->GetLayer(1)->surface);
    EXPECT_EQ(gMainClickableMap.mask, nullptr);

    // Chip: the overlay's values, ovlW and ovlH into the drawn size too.
    std::vector<StackValue> chip = Head();
    for (int32_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
        chip.push_back(Int(v));
    chip.push_back(layertest::Bool(0));
    chip.push_back(Int(18));
    ASSERT_TRUE(layertest::Completed(Call(107, chip)));
    // Read through a new reference, since the second call has refilled the map with one item in
    // place of two.
    const ClickableMapItem& c = gMainClickableMap.items[0];
    const int32_t got[] = {c.x, c.y, c.srcX, c.srcY, c.w, c.h, c.ovlX, c.ovlY, c.ovlSrcX, c.ovlSrcY, c.ovlW, c.ovlH};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(got[i], i + 1) << "value " << i;
    EXPECT_EQ(c.ovlDrawW, 11);
    EXPECT_EQ(c.ovlDrawH, 12);
    EXPECT_EQ(c.enabled, 0);
}

TEST_F(ClickableMapCallTest, ReferencesAreReadAndWrongKindsQuitWithTheirMessage)
{
    using layertest::Int;
    using layertest::Ref;
    gQRBMachine->GameInts[5] = 33;
    gQRBMachine->GameFlags[2] = 1;
    // The x and enabled slots hold references here, to the game int set to 33 and the game flag
    // set to 1. The map has to store the values behind them.
    std::vector<StackValue> args = Head({Ref(ValueType::GameIntRef, 5), Int(0), Int(0), Int(0), Int(20), Int(20),
        Ref(ValueType::GameFlagRef, 2), Int(12)});
    ASSERT_TRUE(layertest::Completed(Call(68, args)));
    EXPECT_EQ(gMainClickableMap.items[0].x, 33);
    EXPECT_EQ(gMainClickableMap.items[0].enabled, 1);

    // The second item is refused; the first, stored before, stays.
    std::vector<StackValue> bad = Head(PlainItem(40));
    // Same layout as a plain item, but with a Bool in the place of h and a plain Int in the place
    // of enabled.
    const std::vector<StackValue> second{Int(50), Int(0), Int(0), Int(0), Int(20), layertest::Bool(1), Int(1)};
    bad.insert(bad.end(), second.begin(), second.end());
    bad.push_back(Int(19));
    h.Platform().boxes.clear();
    const layertest::Call r = Call(68, bad);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.command, 1);
    ASSERT_EQ(h.Boxes().size(), 1u);
    EXPECT_EQ(h.Boxes()[0], "error: 引数が不正です in ReadyToClickableMap()");
    ASSERT_EQ(gMainClickableMap.count, 2);
    // This x was 33 after the first call and the new item 0 asked for 40. Zero shows that the
    // refill had already emptied the items and that the failure came before 40 was stored.
    EXPECT_EQ(gMainClickableMap.items[0].x, 0) << "the refused item is left empty";
    EXPECT_EQ(gMainClickableMap.items[0].enabled, 0);
}

TEST_F(ClickableMapCallTest, TheChipMessageNamesTheWrongValue)
{
    using layertest::Int;
    // Push positions: layer 0, hoverChannel 1, clickChannel 3, then the item from 5.
    struct Case {
        int32_t position;
        char letter;
    };
    // The letters follow the order in which values come off the stack, starting under the count:
    // position 17 is a, 16 is b, and so on down to 5, which is m. The name slots 4 and 2 get no
    // letter, so 3 is n, 1 is o and 0 is p.
    const Case cases[] = {{17, 'a'}, {16, 'b'}, {11, 'g'}, {10, 'h'}, {5, 'm'}, {3, 'n'}, {1, 'o'}, {0, 'p'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        std::vector<StackValue> args = Head();
        for (int32_t i = 0; i < 12; ++i)
            args.push_back(Int(0));
        args.push_back(layertest::Bool(1));
        // A string reference is a wrong kind for every position in the table, all of which expect
        // a number or a flag.
        args[static_cast<size_t>(c.position)] = layertest::Ref(ValueType::GameStringRef, 0);
        args.push_back(Int(18));
        h.Platform().boxes.clear();
        const layertest::Call r = Call(107, args);
        EXPECT_EQ(r.command, 1);
        ASSERT_EQ(h.Boxes().size(), 1u);
        EXPECT_EQ(h.Boxes()[0], std::string("error: 引数が不正です") + c.letter + " in ReadyToChipClickableMap()");
    }
}

TEST_F(ClickableMapCallTest, RewritingAnItemChangesItAloneAndIgnoresBadIndices)
{
    using layertest::Int;
    std::vector<StackValue> args = Head(PlainItem(10));
    args.push_back(Int(12));
    ASSERT_TRUE(layertest::Completed(Call(68, args)));
    // Given a value other than -1 so that a reset of hover by the rewriting commands would be
    // noticed.
    gMainClickableMap.hover = 0;

    // Command 71 takes the item index, then the seven plain values, and no count. It changes the
    // item in place, so the reference below can be used for the later checks too.
    ASSERT_TRUE(layertest::Completed(Call(71, {Int(0), Int(7), Int(8), Int(9), Int(10), Int(11), Int(12), Int(0)})));
    const ClickableMapItem& a = gMainClickableMap.items[0];
    EXPECT_EQ(a.x, 7);
    EXPECT_EQ(a.h, 12);
    EXPECT_EQ(a.drawH, 12);
    EXPECT_EQ(a.enabled, 0);
    EXPECT_EQ(gMainClickableMap.hover, 0) << "hover is not touched";

    std::vector<StackValue> chip{Int(0)};
    for (int32_t v = 1; v <= 12; ++v)
        chip.push_back(Int(v * 10));
    chip.push_back(Int(2)); // a raw value: any non-zero enables
    ASSERT_TRUE(layertest::Completed(Call(110, chip)));
    EXPECT_EQ(a.ovlX, 70);
    EXPECT_EQ(a.ovlDrawW, 110);
    EXPECT_EQ(a.ovlDrawH, 120);
    EXPECT_EQ(a.enabled, 1);

    // The map has one item, so index 1 is the first one past the end. The commands still complete,
    // and x must remain 10 from the last valid rewrite.
    for (const int32_t index : {-1, 1, 0x7FFFFFFF}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(layertest::Completed(Call(71, {Int(index), Int(1), Int(1), Int(1), Int(1), Int(1), Int(1), Int(1)})));
        std::vector<StackValue> c13{Int(index)};
        for (int32_t v = 0; v < 13; ++v)
            c13.push_back(Int(1));
        EXPECT_TRUE(layertest::Completed(Call(110, c13)));
    }
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(gMainClickableMap.count, 1);
}

// ---- the map itself ---------------------------------------------------------------------------

TEST(ClickableMapHitTest, EdgesAreInsideAndTheLowerIndexWins)
{
    // No engine is needed: hit testing uses the item fields alone.
    ClickableMap map;
    ASSERT_TRUE(map.Resize(3));
    map.items[0] = {};
    map.items[0].x = 10;
    map.items[0].y = 10;
    map.items[0].w = 20;
    map.items[0].h = 10;
    map.items[0].enabled = 1;
    map.items[1] = map.items[0];
    map.items[1].x = 25; // overlaps item 0 from x 25 to 30
    map.items[2] = map.items[0];
    map.items[2].x = 0x7FFFFFF0; // at the end of i32: no overflow in x + w
    map.items[2].w = 100;
    struct Case {
        int32_t x, y, hit;
    };
    // Both edges count as inside, so item 0 covers x 10 to 30 and y 10 to 20, and item 1 reaches
    // from 25 to 45. At x 30 both match and index 0 wins; at 31 item 1 is left. For x 0x7FFFFFFF
    // the distance to item 2 is 15, within its width of 100, though x + w would not fit in 32
    // bits.
    const Case cases[] = {{10, 10, 0}, {30, 20, 0}, {31, 20, 1}, {45, 20, 1}, {46, 20, -1}, {9, 15, -1},
        {15, 21, -1}, {27, 15, 0}, {0x7FFFFFFF, 15, 2}, {-5, 15, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(map.HitTest(c.x, c.y), c.hit) << c.x << ", " << c.y;
    map.items[0].enabled = 0;
    EXPECT_EQ(map.HitTest(27, 15), 1) << "a disabled item is passed over";
    // A refused size, negative or above kMaxItems, leaves the present items as they are.
    EXPECT_FALSE(map.Resize(-1));
    EXPECT_FALSE(map.Resize(ClickableMap::kMaxItems + 1));
    EXPECT_EQ(map.count, 3);
    map.Clear();
    EXPECT_EQ(map.HitTest(27, 15), -1);
    // After Clear even index 0 is out of range, and Get answers with null.
    EXPECT_EQ(map.Get(0), nullptr);
}

TEST_F(ClickableMapCallTest, DrawingIsClippedAndStopsWhenTheStripIsGone)
{
    using layertest::Int;
    layertest::WritePicture(h, "STRIP", kGreen, 60, 20);
    gMainCompositor->GetLayer(1)->name.Clear();
    ASSERT_TRUE(layertest::Completed(Call(18, {Int(1), layertest::Text(0, "STRIP")})));
    ASSERT_TRUE(layertest::Completed(Call(17, {Int(1)})));
    gMainCompositor->GetLayer(1)->mask = 0;
    // Items at the screen's edges, cells beyond the strip, negative and huge sizes.
    std::vector<StackValue> args = Head();
    // The first item starts 10 pixels from the right and bottom edges of the 640 x 480 screen, and
    // the second begins outside the top left corner. The fourth has a source x and a width so
    // large that adding them, or stepping to another cell, would overflow 32 bits.
    const int32_t items[][6] = {{630, 470, 40, 20, 20, 20}, {-10, -10, 0, 0, 30, 30}, {0, 0, 50, 10, 100, 100},
        {5, 5, 0x7FFFFFFF, 0, 0x7FFFFFFF, 5}, {5, 5, 0, 0, -1, -1}};
    for (const auto& it : items) {
        for (int32_t v : it)
            args.push_back(Int(v));
        args.push_back(layertest::Bool(1));
    }
    args.push_back(Int(5 + 7 * 5));
    ASSERT_TRUE(layertest::Completed(Call(68, args)));
    ASSERT_NE(gMainClickableMap.mask, nullptr) << "the layer's mask slot is taken";
    // These calls draw every item in all three states and its overlay. No pixel is checked: what
    // counts is that they return without reading or writing outside the surfaces.
    for (int32_t s = 0; s < 3; ++s)
        for (int32_t i = 0; i < 5; ++i) {
            gMainClickableMap.DrawOne(gScreenSurface, i, s);
            gMainClickableMap.DrawOverlay(gScreenSurface, i);
        }
    // Index 5 is one past the last of the five items, and -1 lies before the first.
    gMainClickableMap.DrawOne(gScreenSurface, 5, 1);
    gMainClickableMap.DrawOne(gScreenSurface, -1, 1);

    // The layer arrays made again: the map's pictures are gone and nothing is drawn.
    ASSERT_TRUE(layertest::Completed(Call(16, {Int(2)})));
    // Paints over what the loops above have drawn, so that any later drawing would stand out.
    gScreenSurface->FillRect(0, 0, 640, 480, 1, 2, 3);
    gMainClickableMap.Draw(gScreenSurface);
    DrawScreenWidgets(gScreenSurface);
    // The point lies inside item 0, which starts at (630, 470). FillRect and Colour list the
    // channels in opposite order, so a fill with 1, 2, 3 reads back as 3, 2, 1.
    EXPECT_EQ(layertest::ScreenAt(635, 475), (Colour{3, 2, 1}));
}

} // namespace
