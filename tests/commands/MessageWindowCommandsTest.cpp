/*
 * Runs short scripts through the engine and checks what the message-window commands do to the
 * MessageFlow objects and to the screen. StartParked writes the script, starts the engine and
 * steps frames until command 15 waits for a click, either at the closing park or at a 1000 ms
 * pause. At a pause a test can inspect or change the windows and the screen, and Resume then moves
 * the clock so that the rest of the script runs. Windows are reached through engine globals, so a
 * harness has to be started first. Two tests also type by calling a window's handlers directly
 * while the script waits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "screens/MessageFlow.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"
#include "window/MainWindow.h"

namespace {

const char kNecemem[] = R"(
gameInts 4
gameStrings 4
commonInts 2
commonFlags 2
)";

// Waits for a click without time-out: the script stays there.
const char kPark[] = "    cmd 15 0\n    End\n";

// A click wait of 1000 ms: the test changes things while the script waits, then lets it go on.
const char kPause[] = "    cmd 15 1000\n";

// Script sources are UTF-8, whatever this file's narrow literals become.
std::string U8(const char8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text));
}

// The timeout tells the two waits apart: 0 is the park, 1000 is kPause. All three fields have to
// match, so another command's scratch value is not taken for a wait.
bool WaitingClick(int32_t timeout)
{
    const CommandContext& c = gEngineState.command;
    return c.command == 15 && c.state == 1 && c.scratch[0] == timeout;
}

// Runs the script of init and the park until it waits at the park or at a pause (with the
// clock standing still, a pause lasts until the test moves it).
void StartParked(EngineHarness& h, const std::string& init, uint32_t frameMs = 0)
{
    // Both game files have to be in place before Start.
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", init + kPark);
    ASSERT_EQ(h.Start(), 0);
    // Either wait ends the stepping, and a fatal assertion here leaves only this helper, not the
    // test. Tests with a pause therefore assert WaitingClick(1000) themselves before they look at
    // anything.
    ASSERT_TRUE(h.StepUntil([] { return WaitingClick(0) || WaitingClick(1000); }, frameMs));
}

// After kPause: let the script run on to its park.
void Resume(EngineHarness& h)
{
    // At 100 ms a frame the 1000 ms wait runs out after about ten frames.
    ASSERT_TRUE(h.StepUntil([] { return WaitingClick(0); }, 100));
}

std::string Face(const MessageFlow& w)
{
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    return std::string(w.glyph.font.lfFaceName, strnlen(w.glyph.font.lfFaceName, sizeof w.glyph.font.lfFaceName));
}

// Holds for a window that no setter and no command 130 has touched: the three surfaces are still
// null. The target and window are compared with the engine's globals, so call it while the harness
// is alive.
void ExpectDefaults(const MessageFlow& w)
{
    EXPECT_EQ(Face(w), "ＭＳ ゴシック");
    EXPECT_EQ(w.glyph.font.lfHeight, 24);
    EXPECT_EQ(w.glyph.font.lfWeight, 0);
    EXPECT_EQ(w.glyph.font.lfItalic, 0);
    EXPECT_EQ(w.glyph.font.lfUnderline, 0);
    EXPECT_EQ(w.glyph.font.lfStrikeOut, 0);
    EXPECT_EQ(w.glyph.format, 6);
    EXPECT_EQ(w.glyph.bottomAlign, 0);
    EXPECT_EQ(w.shadowOn, 1);
    EXPECT_EQ(w.textRGB[0], 255);
    EXPECT_EQ(w.textRGB[1], 255);
    EXPECT_EQ(w.textRGB[2], 255);
    EXPECT_EQ(w.shadowRGB[0], 0);
    EXPECT_EQ(w.shadowRGB[1], 0);
    EXPECT_EQ(w.shadowRGB[2], 0);
    EXPECT_EQ(w.shadowDx, 1);
    EXPECT_EQ(w.shadowDy, 1);
    EXPECT_EQ(w.windowRect.w, 0);
    EXPECT_EQ(w.textArea.w, 0);
    EXPECT_EQ(w.kinsoku, 1);
    EXPECT_EQ(w.bracketIndent, 1);
    EXPECT_EQ(w.toBacklog, 1);
    EXPECT_EQ(w.intervalMs, 16);
    EXPECT_EQ(w.voiceChannel, -1);
    EXPECT_EQ(w.instant, 0);
    EXPECT_EQ(w.charSpacing, 0);
    EXPECT_EQ(w.lineSpacing, 0);
    EXPECT_EQ(w.handlerMode, 0);
    EXPECT_EQ(w.textColour, nullptr);
    EXPECT_EQ(w.shadowColour, nullptr);
    EXPECT_EQ(w.mask, nullptr);
    EXPECT_EQ(w.target, gScreenSurface);
    EXPECT_EQ(w.window, gMainWindow);
}

// Each setter with values that tell every argument apart, on window 1 of two; window 0 keeps
// its defaults and neither gets surfaces.
TEST(MessageWindowCommandsTest, SettersWriteTheirWindowInPushOrder)
{
    EngineHarness h;
    // Flags that start at 1 are given 0 and the others get values unlike their defaults, so a
    // setter that did nothing would fail below.
    StartParked(h, U8(u8R"(
        cmd 29 2
        cmd 30 1 "ＭＳ 明朝" 18 700
        cmd 31 1 1 0 5
        cmd 32 1 0
        cmd 33 1 1
        cmd 34 1 0
        cmd 35 1 0x1FF 2 3
        cmd 36 1 4 5 -1
        cmd 37 1 -2 3
        cmd 38 1 10 20 300 100 15 25 290 90
        cmd 40 1 0
        cmd 41 1 0
        cmd 42 1 0
        cmd 43 1 40
        cmd 52 1 7
        cmd 53 1 2
        cmd 75 1 2 3
        cmd 39 1 5
    )"));
    ASSERT_EQ(gEngineState.messageFlowCount, 2);
    const MessageFlow* w = GetMessageFlow(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Face(*w), "ＭＳ 明朝");
    EXPECT_EQ(w->glyph.font.lfHeight, 18);
    EXPECT_EQ(w->glyph.font.lfWeight, 700);
    EXPECT_EQ(w->glyph.font.lfItalic, 1);
    EXPECT_EQ(w->glyph.font.lfUnderline, 0);
    // The script passed 5; a flag is stored as 0 or 1.
    EXPECT_EQ(w->glyph.font.lfStrikeOut, 1);
    EXPECT_EQ(w->glyph.format, 1);
    EXPECT_EQ(w->glyph.bottomAlign, 1);
    EXPECT_EQ(w->shadowOn, 0);
    EXPECT_EQ(w->textRGB[0], 255);
    EXPECT_EQ(w->textRGB[1], 2);
    EXPECT_EQ(w->textRGB[2], 3);
    EXPECT_EQ(w->shadowRGB[0], 4);
    EXPECT_EQ(w->shadowRGB[1], 5);
    // Colour arguments keep their low byte: 0x1FF gave 255 for the text's red, and -1 gives 255
    // here. Limiting to 0..255 would have turned -1 into 0.
    EXPECT_EQ(w->shadowRGB[2], 255);
    // Unlike the colours, the shadow offsets keep their sign.
    EXPECT_EQ(w->shadowDx, -2);
    EXPECT_EQ(w->shadowDy, 3);
    // Command 38 takes the window's rectangle first and the text area second, each as x, y, width,
    // height.
    EXPECT_EQ(w->windowRect.x, 10);
    EXPECT_EQ(w->windowRect.y, 20);
    EXPECT_EQ(w->windowRect.w, 300);
    EXPECT_EQ(w->windowRect.h, 100);
    EXPECT_EQ(w->textArea.x, 15);
    EXPECT_EQ(w->textArea.y, 25);
    EXPECT_EQ(w->textArea.w, 290);
    EXPECT_EQ(w->textArea.h, 90);
    EXPECT_EQ(w->kinsoku, 0);
    EXPECT_EQ(w->bracketIndent, 0);
    EXPECT_EQ(w->toBacklog, 0);
    EXPECT_EQ(w->intervalMs, 40);
    EXPECT_EQ(w->voiceChannel, 7);
    // Passed as 2, stored as 1.
    EXPECT_EQ(w->instant, 1);
    EXPECT_EQ(w->charSpacing, 2);
    EXPECT_EQ(w->lineSpacing, 3);
    EXPECT_EQ(w->handlerMode, 5);
    // Only the default handlers exist; a mode keeps them.
    EXPECT_TRUE(w->stepHandler == &MessageFlow::Step);
    EXPECT_EQ(w->mask, nullptr) << "surfaces come only with command 130";
    // The setters do not start a page: the pen and the text position are still at their initial
    // values.
    EXPECT_EQ(w->penX, 0);
    EXPECT_EQ(w->pos, -1);
    ExpectDefaults(*GetMessageFlow(0));
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(MessageWindowCommandsTest, CreatingWindowsReplacesEveryOldOne)
{
    EngineHarness h;
    StartParked(h, std::string(R"(
        cmd 29 3
        cmd 38 0 0 0 100 50 0 0 100 50
        cmd 130 0
        cmd 35 2 1 2 3
    )") + kPause + R"(
        cmd 29 2
    )");
    ASSERT_TRUE(WaitingClick(1000));
    EXPECT_EQ(gEngineState.messageFlowCount, 3);
    // Window 0 has surfaces and window 2 a changed colour before the second command 29, so the
    // checks after Resume show a real replacement and not windows that were never touched.
    ASSERT_NE(GetMessageFlow(0)->mask, nullptr);
    EXPECT_EQ(GetMessageFlow(2)->textRGB[0], 1);
    Resume(h);
    EXPECT_EQ(gEngineState.messageFlowCount, 2);
    EXPECT_EQ(GetMessageFlow(2), nullptr);
    // The indices that exist in both sets start afresh too. Windows are looked up again here,
    // since a pointer taken before command 29 would belong to the old set.
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ExpectDefaults(*GetMessageFlow(i));
    }
}

TEST(MessageWindowCommandsTest, CountOfZeroOrLessLeavesNoWindows)
{
    for (int32_t count : {0, -1}) {
        SCOPED_TRACE(count);
        EngineHarness h;
        // Two windows are made first, so the zero count and null array come from their removal and
        // not from the state at start.
        StartParked(h, "cmd 29 2\ncmd 29 " + std::to_string(count) + "\n");
        EXPECT_EQ(gEngineState.messageFlowCount, 0);
        EXPECT_EQ(gMessageFlows, nullptr);
        EXPECT_EQ(GetMessageFlow(0), nullptr);
    }
}

// Indices outside the windows are not checked by the scripts' commands; here they change
// nothing and the script goes on.
TEST(MessageWindowCommandsTest, WindowIndexOutsideTheWindowsOnlyCompletes)
{
    EngineHarness h;
    // Index 1 is the first one past the single window; -1, 5 and the lowest int32 cover the rest.
    // Reaching the park shows that each command completed, because a stuck one would fail
    // StepUntil.
    StartParked(h, R"(
        cmd 29 1
        cmd 30 1 "x" 18 700
        cmd 31 -1 1 1 1
        cmd 32 5 0
        cmd 33 1 1
        cmd 34 1 0
        cmd 35 1 1 2 3
        cmd 36 1 1 2 3
        cmd 37 1 5 5
        cmd 38 1 1 2 3 4 5 6 7 8
        cmd 39 1 1
        cmd 40 1 0
        cmd 41 1 0
        cmd 42 1 0
        cmd 43 1 1
        cmd 52 1 1
        cmd 53 1 1
        cmd 75 1 1 1
        cmd 112 1
        cmd 128 1 0
        cmd 130 1
        cmd 130 -2147483648
    )");
    ExpectDefaults(*GetMessageFlow(0));
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(MessageWindowCommandsTest, LongFaceNameIsCutBeforeTheCharacterThatDoesNotFit)
{
    EngineHarness h;
    // 2 + 15 x 2 = 32 bytes: the fifteenth あ would end past byte 31.
    StartParked(h, U8(u8"cmd 29 1\ncmd 30 0 \"abあああああああああああああああ\" 20 0\n"));
    const std::string expected = "ab" + std::string("ああああああああああああああ");
    EXPECT_EQ(Face(*GetMessageFlow(0)), expected);
    // Fourteen kana fit: 2 + 14 x 2 = 30. This also pins the narrow literals to two bytes a kana;
    // with three bytes the size would be 44.
    EXPECT_EQ(expected.size(), 30u);
}

TEST(MessageWindowCommandsTest, SurfacesShowNewColoursAndSizeOnlyAfterCommand130)
{
    EngineHarness h;
    StartParked(h, std::string(R"(
        cmd 29 1
        cmd 38 0 10 20 64 32 10 20 64 32
        cmd 35 0 10 20 30
        cmd 36 0 40 50 60
        cmd 130 0
        cmd 35 0 99 99 99
        cmd 38 0 10 20 80 40 10 20 80 40
    )") + kPause + "    cmd 130 0\n");
    ASSERT_TRUE(WaitingClick(1000));
    // The pointer stays good across Resume because only command 130 runs after the pause, not
    // command 29.
    MessageFlow* w = GetMessageFlow(0);
    ASSERT_NE(w->textColour, nullptr);
    // The rectangle is already 80 x 40 and the colour 99 at this point, yet the surfaces still
    // have the size and fill of the last command 130.
    EXPECT_EQ(w->textColour->GetWidth(), 64);
    EXPECT_EQ(w->mask->GetHeight(), 32);
    // The last pixel of a 64 x 32 surface. Bytes lie in the order blue, green, red, so index 2 is
    // red.
    const uint8_t* t = w->textColour->Pixel(63, 31);
    EXPECT_EQ(t[2], 10) << "the colour the surfaces were last filled with";
    EXPECT_EQ(t[1], 20);
    EXPECT_EQ(t[0], 30);
    const uint8_t* s = w->shadowColour->Pixel(0, 0);
    EXPECT_EQ(s[2], 40);
    EXPECT_EQ(s[0], 60);
    // 255 is a mask without ink; glyphs darken it towards 0.
    EXPECT_EQ(w->mask->Pixel(5, 5)[0], 255);
    Resume(h);
    EXPECT_EQ(w->textColour->GetWidth(), 80);
    EXPECT_EQ(w->shadowColour->GetHeight(), 40);
    // This corner exists only at the new size.
    EXPECT_EQ(w->textColour->Pixel(79, 39)[2], 99);
}

TEST(MessageWindowCommandsTest, AntialiasOffTypesOneBitGlyphs)
{
    EngineHarness h;
    StartParked(h, R"(
        cmd 29 1
        cmd 38 0 0 0 200 60 0 0 200 60
        cmd 130 0
        cmd 32 0 0
    )");
    MessageFlow* w = GetMessageFlow(0);
    ASSERT_TRUE(w->SetText("漢字"));
    // Types the whole text without stepping a frame, so neither the clock nor the script moves.
    // The loop relies on the handler returning End at last.
    while ((w->*w->stepHandler)() != StepResult::End) {
    }
    int32_t black = 0;
    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 200; ++x) {
            const uint8_t v = w->mask->Pixel(x, y)[0];
            ASSERT_TRUE(v == 0 || v == 255) << "grey at " << x << ", " << y;
            black += v == 0;
        }
    }
    // An untouched mask would pass the loop above with 255 everywhere, so some ink is required.
    EXPECT_GT(black, 20);
}

TEST(MessageWindowCommandsTest, ShowMsgWindowsInEffectStaysUntilSetOff)
{
    EngineHarness h;
    StartParked(h, std::string(R"(
        cmd 86 7
        cmd 29 1
        cmd 12 "caption"
    )") + kPause + "    cmd 86 0\n");
    ASSERT_TRUE(WaitingClick(1000));
    // Passed as 7, stored as 1, and still set after windows were made and command 12 ran.
    EXPECT_EQ(gEngineState.command.messageWindowsShown, 1);
    Resume(h);
    EXPECT_EQ(gEngineState.command.messageWindowsShown, 0);
}

TEST(MessageWindowCommandsTest, ReplayWithoutAVoiceDoesNothing)
{
    EngineHarness h;
    // Command 52 replaces the default channel of -1 with 0, so what the replay lacks is a voice,
    // not a channel.
    StartParked(h, "cmd 29 1\ncmd 52 0 0\ncmd 112 0\n");
    EXPECT_TRUE(h.Boxes().empty());
}

// The redraw composites a window's page over the screen again and shows the whole screen; a
// window without a page leaves the picture as it is and is shown all the same.
TEST(MessageWindowCommandsTest, RedrawTextCompositesThePageAndPresentsTheScreen)
{
    EngineHarness h;
    StartParked(h, std::string(R"(
        cmd 29 2
        cmd 38 0 100 100 200 60 100 100 200 60
        cmd 35 0 255 0 0
        cmd 130 0
    )") + kPause + R"(
        cmd 128 1 0
        cmd 128 0 99
    )");
    ASSERT_TRUE(WaitingClick(1000));
    MessageFlow* w = GetMessageFlow(0);
    (w->*w->newPageHandler)();
    ASSERT_TRUE(w->SetText("漢"));
    (w->*w->stepHandler)();
    ASSERT_FALSE(w->shown.IsEmpty());
    // Blue wipes out what the handlers may have drawn, so red found later can only come from the
    // redraw.
    gScreenSurface->FillRect(0, 0, 640, 480, 0, 0, 255);
    Surface before;
    before.Create(640, 480, 24);
    before.CopyFrom(*gScreenSurface);
    // Cleared just before Resume, so that the presents counted below are those of the resumed
    // script.
    h.Platform().presents.clear();

    Resume(h);

    int32_t red = 0;
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            // The 200 x 60 window at (100, 100) ends at 299 and 159; one more pixel is allowed to
            // the right and below, as much as the default shadow offset.
            const bool inWindow = x >= 100 && x < 301 && y >= 100 && y < 161;
            const uint8_t* p = gScreenSurface->Pixel(x, y);
            if (!inWindow) {
                ASSERT_EQ(std::memcmp(p, before.Pixel(x, y), 3), 0) << x << ", " << y;
            }
            red += p[2] > 200 && p[0] < 100;
        }
    }
    EXPECT_GT(red, 20) << "the glyph in the text colour";
    int32_t whole = 0;
    for (const auto& r : h.Platform().presents)
        whole += r.x == 0 && r.y == 0 && r.w == 640 && r.h == 480 && r.sx == 0 && r.sy == 0;
    // One for each command 128, including the one for window 1, which has no page.
    EXPECT_EQ(whole, 2) << "each redraw shows the whole screen";
    EXPECT_TRUE(h.Boxes().empty());
}

// A window set up by the commands alone, as a game does it, typed into by the message command,
// and its page put back by the redraw after the picture beneath was replaced.
TEST(MessageWindowCommandsTest, WindowMadeByCommandsTakesAMessageAndRedrawsIt)
{
    EngineHarness h;
    StartParked(h, U8(u8R"(
        cmd 126
        cmd 29 1
        cmd 38 0 0 300 640 180 20 310 600 150
        cmd 35 0 255 255 0
        cmd 130 0
        cmd 44 0 "\{page}漢字かな" 2 0
    )") + kPause + "    cmd 128 0 0\n", 16);
    // Counts yellow pixels in the window's rows, 300 to 479. The black shadow and background fail
    // the red and green limits.
    auto ink = [] {
        int32_t n = 0;
        for (int32_t y = 300; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                const uint8_t* p = gScreenSurface->Pixel(x, y);
                n += p[2] > 200 && p[1] > 200 && p[0] < 100;
            }
        return n;
    };
    ASSERT_TRUE(WaitingClick(1000));
    const MessageFlow* w = GetMessageFlow(0);
    EXPECT_EQ(std::string(w->shown.c_str()), "漢字かな");
    // The pen starts at the text area's left edge, 20, and each of the four characters moves it
    // 25, one more than the font height of 24, which gives 120.
    EXPECT_EQ(w->penX, 20 + 4 * 25);
    const int32_t typed = ink();
    EXPECT_GT(typed, 100);
    gScreenSurface->FillRect(0, 0, 640, 480, 0, 0, 0);
    // Proves the page is gone from the screen, so the equal count after Resume has to come from
    // the redraw.
    ASSERT_EQ(ink(), 0);
    Resume(h);
    EXPECT_EQ(ink(), typed) << "the page comes back from the mask as it was typed";
    EXPECT_TRUE(h.Boxes().empty());
}

} // namespace
