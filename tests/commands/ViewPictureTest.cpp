/*
 * Runs short scripts up to command 60 and compares what it shows with what the screen holds once
 * it ends. Pictures and script are set up first, then frames are stepped until InView holds, then
 * keys or buttons are changed in the headless platform's input arrays. Those arrays keep a value
 * until the test writes another, so a hold is one write and a release is a second. Results are
 * read from the engine's global state, the surfaces and game int 0, which two of the scripts
 * change only after the view has ended.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "platform/KeyCodes.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

using namespace layertest;

namespace {

// State 1 is the stage in which the view waits for a release; in state 2 it is already ending, so
// that does not count.
bool InView()
{
    const CommandContext& c = gEngineState.command;
    return c.command == 60 && c.state == 1;
}

int32_t Views()
{
    return gQRBMachine->GameInts[0];
}

// A surface left in a prev slot means a borrowed picture was not handed back. The tests ask this
// while the view is still on screen, so the slots must be empty again by then, not just at the
// end.
bool NoLentPictures()
{
    const Compositor& c = *gMainCompositor;
    for (int32_t i = 0; i < c.layerCount; ++i)
        if (c.prevLayers[i].surface)
            return false;
    for (int32_t i = 0; i < c.maskCount; ++i)
        if (c.prevMasks[i].surface)
            return false;
    return true;
}

// d = s + floor((d - s) * m / 256) of one byte: a plain layer drawn through its mask.
uint8_t ThroughMask(uint8_t layer, uint8_t under, int m)
{
    const int d = (under - layer) * m;
    // Integer division truncates toward zero, so a negative product is rounded down by hand. Layer
    // 255 over 0 with m = 255 gives d = -65025, then -((65025 + 255) / 256) = -255 and the result
    // 0; layer 0 over 255 gives 65025 / 256 = 254.
    return static_cast<uint8_t>(layer + (d >= 0 ? d / 256 : -((-d + 255) / 256)));
}

TEST(ViewPictureTest, ShowsTheLastCompositionWithoutHiddenLayersAndEndsWithTheCurrentOne)
{
    EngineHarness h;
    WritePicture(h, "H", kBlue, 100, 100);
    WritePicture(h, "A", kRed);
    WritePicture(h, "B", kGreen);
    // Space is held from the start: the view ends on its release.
    h.Platform().keys[DIK_SPACE] = 0x80;
    // The order matters: A is in layer 1 when command 26 composes, and B replaces it only
    // afterwards. The view must therefore show red while the slot already holds green.
    StartGame(h, "    cmd 126\n    cmd 16 3\n" + WholeLayerScript(0, "H") + "    cmd 61 0 1\n" +
            WholeLayerScript(1, "A") +
            "    cmd 26 -1 1\n"
            // Loaded since: B into the shown layer, and into a layer that had no picture then.
            "    cmd 18 1 \"B\"\n    cmd 18 2 \"B\"\n    cmd 20 2 1\n"
            "    cmd 60\n    set gi:0 1\n");
    ASSERT_TRUE(h.StepUntil(InView));
    // Layer 0 covers this corner, so blue here would mean that the hidden layer was composed as
    // well.
    ASSERT_EQ(ScreenAt(0, 0), kRed);
    EXPECT_TRUE(AllPixels(gScreenSurface, kRed)) << ScreenAt(50, 50);
    EXPECT_TRUE(WindowShowsScreen(h));
    EXPECT_TRUE(NoLentPictures());
    // The layers keep their own pictures; the view only borrowed the old one.
    EXPECT_TRUE(AllPixels(gMainCompositor->layers[1].surface, kGreen));
    // No name, nothing to look for: no message about a missing picture.
    EXPECT_TRUE(h.Boxes().empty());

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(h.Frame(16));
    EXPECT_TRUE(InView());
    h.Platform().keys[DIK_SPACE] = 0;
    // The frame that sees the release only moves the command to state 2; it gives way in the frame
    // after.
    ASSERT_TRUE(h.Frame(16));
    EXPECT_EQ(gEngineState.command.state, 2);
    ASSERT_TRUE(h.Frame(16));
    EXPECT_NE(gEngineState.command.command, 60);

    // The end composes the slots as they are now.
    EXPECT_EQ(ScreenAt(0, 0), kBlue);
    // H is 100 by 100 pixels, so (99, 99) is its last pixel and (100, 0) the first one beside it.
    EXPECT_EQ(ScreenAt(99, 99), kBlue);
    EXPECT_EQ(ScreenAt(100, 0), kGreen);
    EXPECT_EQ(ScreenAt(639, 479), kGreen);
    EXPECT_TRUE(WindowShowsScreen(h));
    EXPECT_TRUE(SamePixels(*gCleanSurface, *gBackSurface));
    ASSERT_TRUE(h.Frame(0));
    EXPECT_EQ(Views(), 1);
}

TEST(ViewPictureTest, TheCommittedMaskIsLentToo)
{
    EngineHarness h;
    WritePicture(h, "G", kGray);
    WritePicture(h, "A", kRed);
    WritePicture(h, "MB", kBlack);
    WritePicture(h, "MW", Colour{255, 255, 255});
    // Mask 0 holds MB when command 26 composes and MW only afterwards, so the view and the end
    // must use different masks.
    StartGame(h, "    cmd 126\n    cmd 16 3\n    cmd 17 1\n    cmd 19 0 \"MB\"\n" + WholeLayerScript(1, "A") +
            "    cmd 23 1 0\n" + WholeLayerScript(2, "G") + "    cmd 26 -1 1\n    cmd 19 0 \"MW\"\n    cmd 60\n");
    ASSERT_TRUE(h.StepUntil(InView));
    // Through the black mask the red layer covers the gray one.
    EXPECT_TRUE(AllPixels(gScreenSurface, kRed)) << ScreenAt(0, 0);
    EXPECT_TRUE(NoLentPictures());

    h.Platform().mouseButtons[0] = 0x80;
    ASSERT_TRUE(h.Frame(16));
    h.Platform().mouseButtons[0] = 0;
    ASSERT_TRUE(h.Frame(16));
    ASSERT_TRUE(h.Frame(16));
    ASSERT_NE(gEngineState.command.command, 60);
    const Colour end{ThroughMask(kRed.b, kGray.b, 255), ThroughMask(kRed.g, kGray.g, 255),
        ThroughMask(kRed.r, kGray.r, 255)};
    EXPECT_TRUE(AllPixels(gScreenSurface, end)) << ScreenAt(0, 0);
}

TEST(ViewPictureTest, EndsOnTheReleaseOfItsKeysAndButtonsOnly)
{
    EngineHarness h;
    WritePicture(h, "A", kRed);
    // The script loops back into the view and adds one to game int 0 after each pass, so one
    // started game serves all the rows.
    StartGame(h, "    cmd 126\n    cmd 16 1\n" + WholeLayerScript(0, "A") +
            "    cmd 26 -1 1\nview:\n    cmd 60\n    PushRef gi 0\n    Increment\n    Pop\n    Jump view\n");
    struct Row {
        const char* name;
        int key;    // DIK code, or -1
        int button; // mouse button, or -1
        bool ends;
    } rows[] = {
        {"Return", DIK_RETURN, -1, true},
        {"numeric Enter", DIK_NUMPADENTER, -1, true},
        {"Space", DIK_SPACE, -1, true},
        {"left Shift", DIK_LSHIFT, -1, true},
        {"right Shift", DIK_RSHIFT, -1, true},
        {"Escape", DIK_ESCAPE, -1, true},
        {"left button", -1, 0, true},
        {"right button", -1, 1, true},
        {"A", DIK_A, -1, false},
        {"left Ctrl", DIK_LCONTROL, -1, false},
        {"Tab", DIK_TAB, -1, false},
        {"middle button", -1, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(h.StepUntil(InView));
        const int32_t views = Views();
        uint8_t& input = row.key >= 0 ? h.Platform().keys[row.key] : h.Platform().mouseButtons[row.button];
        input = 0x80;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(h.Frame(16));
            EXPECT_TRUE(InView()) << "a press or a hold does not end the view";
        }
        input = 0;
        ASSERT_TRUE(h.Frame(16));
        ASSERT_TRUE(h.Frame(16));
        ASSERT_TRUE(h.Frame(0));
        EXPECT_EQ(Views(), views + (row.ends ? 1 : 0));
        // The view is still open after these rows, so the next row finds it at once; after the
        // others the script's jump has to open it again.
        if (!row.ends) {
            EXPECT_TRUE(InView());
        }
    }
}

} // namespace
