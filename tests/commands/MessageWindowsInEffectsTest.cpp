#include <gtest/gtest.h>

#include <string>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "platform/KeyCodes.h"
#include "screens/MessageFlow.h"
#include "support/EngineHarness.h"

using namespace layertest;

namespace {

constexpr Colour kWhite{255, 255, 255};
constexpr uint32_t kFiring = 17;

// One message window of 20 x 20 pixels at the top-left corner whose page shows text: drawn,
// it covers its rectangle in white.
void ShowAWindow()
{
    CreateMessageFlows(1);
    MessageFlow* w = GetMessageFlow(0);
    ASSERT_NE(w, nullptr);
    w->windowRect = {0, 0, 20, 20};
    w->textRGB[0] = w->textRGB[1] = w->textRGB[2] = 255;
    w->shadowOn = 0;
    w->CreateSurfaces();
    w->mask->FillRect(0, 0, 20, 20, 0, 0, 0);
    w->shown.Assign("x");
}

uint8_t Mix(uint8_t o, uint8_t n, int weight)
{
    const int d = (n - o) * weight;
    return static_cast<uint8_t>(o + (d >= 0 ? d / 256 : -((-d + 255) / 256)));
}

Colour Mix(Colour o, Colour n, int weight)
{
    return {Mix(o.b, n.b, weight), Mix(o.g, n.g, weight), Mix(o.r, n.r, weight)};
}

bool Pending()
{
    return gEngineState.transitionPending != 0;
}

TEST(MessageWindowsInEffectsTest, WindowsAreDrawnOverTheFramesOnlyWhenShownInEffects)
{
    for (const bool inEffects : {true, false}) {
        SCOPED_TRACE(inEffects ? "shown in effects" : "not shown in effects");
        EngineHarness h;
        WritePicture(h, "OLD", kRed);
        WritePicture(h, "NEW", kGreen);
        StartGame(h, "    cmd 16 1\n" + WholeLayerScript(0, "OLD") +
                "    cmd 26 -1 1\n    cmd 18 0 \"NEW\"\n    cmd 26 0 3 false 3\n");
        ShowAWindow();
        gEngineState.command.messageWindowsShown = inEffects;
        ASSERT_TRUE(h.StepUntil(Pending));

        // The picture shown at once carries the window only when shown in effects.
        EXPECT_EQ(ScreenAt(5, 5), inEffects ? kWhite : kRed);
        EXPECT_EQ(ScreenAt(30, 30), kRed);
        // The old picture of the transition never holds a window: with one on the screen, it
        // comes from the last composition.
        EXPECT_EQ(PixelOf(gWorkSurface, 5, 5), kRed);

        for (const int pos : {0, 85, 170, 255, 256}) {
            SCOPED_TRACE("position " + std::to_string(pos));
            ASSERT_TRUE(h.Frame(kFiring));
            EXPECT_EQ(ScreenAt(5, 5), inEffects ? kWhite : Mix(kRed, kGreen, pos));
            EXPECT_EQ(ScreenAt(30, 30), Mix(kRed, kGreen, pos));
            EXPECT_EQ(WindowAt(h, 5, 5), ScreenAt(5, 5));
        }
        EXPECT_FALSE(Pending());
        // The flag outlives the commands that completed since it was set.
        EXPECT_EQ(gEngineState.command.messageWindowsShown, inEffects ? 1 : 0);
    }
}

TEST(MessageWindowsInEffectsTest, PictureViewLeavesWindowsOutAndDrawsThemAtItsEnd)
{
    EngineHarness h;
    WritePicture(h, "A", kRed);
    StartGame(h, "    cmd 126\n    cmd 16 1\n" + WholeLayerScript(0, "A") + "    cmd 26 -1 1\n    cmd 60\n");
    ShowAWindow();
    ASSERT_TRUE(h.StepUntil([] { return gEngineState.command.command == 60 && gEngineState.command.state == 1; }));
    EXPECT_TRUE(AllPixels(gScreenSurface, kRed));
    h.Platform().keys[DIK_RETURN] = 0x80;
    ASSERT_TRUE(h.Frame(16));
    h.Platform().keys[DIK_RETURN] = 0;
    ASSERT_TRUE(h.Frame(16));
    ASSERT_TRUE(h.Frame(16));
    ASSERT_NE(gEngineState.command.command, 60);
    // Whatever the in-effects flag says.
    EXPECT_EQ(gEngineState.command.messageWindowsShown, 0);
    EXPECT_EQ(ScreenAt(5, 5), kWhite);
    EXPECT_EQ(ScreenAt(30, 30), kRed);
    EXPECT_EQ(WindowAt(h, 5, 5), kWhite);
    // The clean picture has no window in it.
    EXPECT_EQ(PixelOf(gCleanSurface, 5, 5), kRed);
}

} // namespace
