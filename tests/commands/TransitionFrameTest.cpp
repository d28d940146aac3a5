#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "platform/KeyCodes.h"
#include "screens/MessageFlow.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"
#include "window/MainWindow.h"

using namespace layertest;

namespace {

// A frame interval that makes the default 16 ms timer fire on every frame.
constexpr uint32_t kFiring = 17;

// old + floor((new - old) * weight / 256), byte by byte: the cross-fade and the rule blend.
uint8_t Mix(uint8_t oldByte, uint8_t newByte, int weight)
{
    const int d = (newByte - oldByte) * weight;
    const int q = d >= 0 ? d / 256 : -((-d + 255) / 256);
    return static_cast<uint8_t>(oldByte + q);
}

Colour Mix(Colour o, Colour n, int weight)
{
    return {Mix(o.b, n.b, weight), Mix(o.g, n.g, weight), Mix(o.r, n.r, weight)};
}

bool Pending()
{
    return gEngineState.transitionPending != 0;
}

int32_t GameInt(int32_t i)
{
    return gQRBMachine->GameInts[i];
}

// The picture OLD (red) on screen, NEW (green) loaded into layer 0, the rule picture in mask 0,
// then `start` (a transition command), game int 0 := 1 and the parking loop.
std::string TransitionScript(const std::string& start, const std::string& before = "")
{
    return before + "    cmd 16 2\n    cmd 17 1\n    cmd 19 0 \"RULE\"\n" + WholeLayerScript(0, "OLD") +
        "    cmd 26 -1 1\n    cmd 18 0 \"NEW\"\n" + start + "    set gi:0 1\n";
}

void WriteTransitionPictures(EngineHarness& h)
{
    WritePicture(h, "OLD", kRed);
    WritePicture(h, "NEW", kGreen);
    WritePicture(h, "RULE", kGray);
}

// Runs frames of kFiring ms until the transition ends; the number of steps (presents), or -1
// when it did not end within maxFrames.
int StepsToTheEnd(EngineHarness& h, int maxFrames = 200)
{
    const size_t before = h.Platform().presents.size();
    for (int i = 0; i < maxFrames && Pending(); ++i)
        if (!h.Frame(kFiring))
            return -1;
    return Pending() ? -1 : static_cast<int>(h.Platform().presents.size() - before);
}

TEST(TransitionFrameTest, StartupMakesTheScreenSurfacesAndShutdownReleasesThem)
{
    EngineHarness h;
    StartGame(h, "");
    for (Surface* s : {gScreenSurface, gBackSurface, gWorkSurface, gCleanSurface}) {
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->HasPixels());
        EXPECT_EQ(s->GetWidth(), 640);
        EXPECT_EQ(s->GetHeight(), 480);
        EXPECT_EQ(s->GetBitCount(), 24);
    }
    ASSERT_NE(gThumbnailSurface, nullptr);
    EXPECT_FALSE(gThumbnailSurface->HasPixels());
    for (Compositor* c : {gMainCompositor, gRClickCompositor}) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->screen, gScreenSurface);
        EXPECT_EQ(c->back, gBackSurface);
        EXPECT_EQ(c->work, gWorkSurface);
        EXPECT_EQ(c->clipX, 0);
        EXPECT_EQ(c->clipY, 0);
        EXPECT_EQ(c->clipW, 640);
        EXPECT_EQ(c->clipH, 480);
    }
    EXPECT_NE(gMainCompositor, gRClickCompositor);
    EXPECT_EQ(gCurrentCompositor, gMainCompositor);
    EXPECT_EQ(gMainWindow->screen, gScreenSurface);

    // A paint of the window shows the screen surface.
    gScreenSurface->FillRect(0, 0, 640, 480, kBlue.r, kBlue.g, kBlue.b);
    h.Platform().events.push_back({platform::WindowEvent::Kind::Paint});
    ASSERT_TRUE(h.Frame(0));
    EXPECT_TRUE(WindowShowsScreen(h));

    // The quit command ends the game; the shutdown leaves nothing behind.
    gEngineState.command.command = 1;
    EXPECT_GT(h.RunToEnd(), 0);
    for (Surface* s : {gScreenSurface, gBackSurface, gWorkSurface, gCleanSurface, gThumbnailSurface})
        EXPECT_EQ(s, nullptr);
    EXPECT_EQ(gMainCompositor, nullptr);
    EXPECT_EQ(gRClickCompositor, nullptr);
    EXPECT_EQ(gCurrentCompositor, nullptr);
}

TEST(TransitionFrameTest, CrossFadeStepsOncePerTimerFireAndTheScriptWaitsForTheFrameAfter)
{
    EngineHarness h;
    WriteTransitionPictures(h);
    StartGame(h, TransitionScript("    cmd 26 0 3 false 3\n"));
    ASSERT_TRUE(h.StepUntil(Pending));
    ASSERT_TRUE(AllPixels(gScreenSurface, kRed));

    // Frames in which the timer does not fire draw nothing.
    const size_t before = h.Platform().presents.size();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(h.Frame(0));
    EXPECT_EQ(h.Platform().presents.size(), before);

    for (const int pos : {0, 85, 170, 255, 256}) {
        SCOPED_TRACE("position " + std::to_string(pos));
        ASSERT_TRUE(Pending());
        ASSERT_TRUE(h.Frame(kFiring));
        EXPECT_TRUE(AllPixels(gScreenSurface, Mix(kRed, kGreen, pos))) << ScreenAt(3, 3);
        EXPECT_TRUE(WindowShowsScreen(h));
        // The script stands while the transition runs, its last step included.
        EXPECT_EQ(GameInt(0), 0);
    }
    EXPECT_FALSE(Pending());
    EXPECT_EQ(h.Platform().presents.size(), before + 5);
    EXPECT_TRUE(AllPixels(gScreenSurface, kGreen));

    ASSERT_TRUE(h.Frame(0));
    EXPECT_EQ(GameInt(0), 1);
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(TransitionFrameTest, EachEffectRunsItsStepsAndEndsOnTheNewPicture)
{
    struct Row {
        const char* name;
        const char* start;
        bool transitionsOn;
        int steps;
        Colour last;
    } rows[] = {
        {"cross-fade over 3 frames", "    cmd 26 0 3 false 3\n", true, 5, kGreen},
        {"cross-fade over 0 frames", "    cmd 26 0 0 false 3\n", true, 2, kGreen},
        // The rule wipe ends at weight 255 of 256.
        {"rule wipe over 32 frames", "    cmd 26 1 32 0 false 4\n", true, 33, Mix(kRed, kGreen, 255)},
        {"blinds by columns", "    cmd 26 2 false 2\n", true, 17, kGreen},
        {"blinds by rows", "    cmd 26 3 false 2\n", true, 17, kGreen},
        {"staggered columns", "    cmd 26 4 false 2\n", true, 57, kGreen},
        {"staggered rows", "    cmd 26 5 false 2\n", true, 57, kGreen},
        {"transitions off", "    cmd 26 0 3 false 3\n", false, 0, kGreen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        WriteTransitionPictures(h);
        StartGame(h, TransitionScript(row.start), row.transitionsOn);
        // Up to the frame of the transition command after NEW was loaded.
        ASSERT_TRUE(h.StepUntil([] {
            return gEngineState.command.command == 26 && gMainCompositor->layerCount > 0
                && gMainCompositor->layers[0].name == "NEW";
        }));
        ASSERT_TRUE(h.Frame(0));
        EXPECT_EQ(Pending(), row.steps > 0);
        EXPECT_EQ(StepsToTheEnd(h), row.steps);
        EXPECT_TRUE(AllPixels(gScreenSurface, row.last)) << ScreenAt(100, 100);
        EXPECT_TRUE(WindowShowsScreen(h));
        ASSERT_TRUE(h.Frame(0));
        EXPECT_EQ(GameInt(0), 1);
    }
}

TEST(TransitionFrameTest, AsynchronousTransitionLetsTheScriptRunBetweenSteps)
{
    EngineHarness h;
    WriteTransitionPictures(h);
    StartGame(h, TransitionScript("    cmd 26 0 3 true 3\n"));
    ASSERT_TRUE(h.StepUntil(Pending));
    ASSERT_TRUE(h.Frame(kFiring));
    // The first step and the script's next instructions ran in the same frame.
    EXPECT_EQ(GameInt(0), 1);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(StepsToTheEnd(h), 4);
    EXPECT_TRUE(AllPixels(gScreenSurface, kGreen));
}

TEST(TransitionFrameTest, CtrlOrSkipModeFinishesAtOnceAndTheCommandRunsInTheSameFrame)
{
    for (const bool ctrl : {true, false}) {
        SCOPED_TRACE(ctrl ? "Ctrl" : "skip mode");
        EngineHarness h;
        WriteTransitionPictures(h);
        StartGame(h, TransitionScript("    cmd 26 0 100 false 3\n", "    cmd 126\n"));
        ASSERT_TRUE(h.StepUntil(Pending));
        ASSERT_TRUE(h.Frame(kFiring));
        ASSERT_TRUE(h.Frame(kFiring));
        ASSERT_TRUE(Pending());
        const size_t before = h.Platform().presents.size();
        if (ctrl)
            h.Platform().keys[DIK_LCONTROL] = 0x80;
        else
            gEngineState.skipMode = 1;
        ASSERT_TRUE(h.Frame(0));
        EXPECT_FALSE(Pending());
        EXPECT_EQ(GameInt(0), 1);
        EXPECT_TRUE(AllPixels(gScreenSurface, kGreen));
        EXPECT_EQ(h.Platform().presents.size(), before + 1);
        EXPECT_TRUE(WindowShowsScreen(h));
    }
}

// A page typed over the old picture, then a long cross-fade, with or without the windows drawn
// over its frames. When Ctrl or skip mode ends it at once, the text area shows what the fade's
// own end shows: the page drawn once over the new picture, or no page at all.
TEST(TransitionFrameTest, CtrlOrSkipModeEndsOnThePageAsTheLastStepWould)
{
    constexpr Rect kText{20, 310, 600, 60};
    enum class End { LastStep, Ctrl, SkipMode };
    const auto textAreaAtTheEnd = [&](bool windowsShown, End end) {
        EngineHarness h;
        WriteTransitionPictures(h);
        StartGame(h, TransitionScript(std::string("    cmd 44 0 \"\\x81\\xA1\\x81\\xA1\" 2 0\n") +
                (windowsShown ? "    cmd 86 1\n" : "") + "    cmd 26 0 100 false 3\n",
            "    cmd 126\n"));
        CreateMessageFlows(1);
        MessageFlow* w = GetMessageFlow(0);
        w->windowRect = {0, 300, 640, 180};
        w->textArea = kText;
        w->penX = kText.x;
        w->penY = kText.y;
        w->CreateSurfaces();
        std::string pixels;
        EXPECT_TRUE(h.StepUntil(Pending, kFiring, 400));
        EXPECT_TRUE(w->ShowsPage());
        EXPECT_TRUE(h.Frame(kFiring));
        EXPECT_TRUE(h.Frame(kFiring));
        EXPECT_TRUE(Pending());
        if (end == End::LastStep) {
            EXPECT_GT(StepsToTheEnd(h), 1);
        } else {
            if (end == End::Ctrl)
                h.Platform().keys[DIK_LCONTROL] = 0x80;
            else
                gEngineState.skipMode = 1;
            EXPECT_TRUE(h.Frame(0));
            EXPECT_FALSE(Pending());
            EXPECT_EQ(GameInt(0), 1) << "the script goes on in the same frame";
        }
        EXPECT_TRUE(WindowShowsScreen(h));
        for (int32_t y = kText.y; y < kText.y + kText.h; ++y)
            pixels.append(reinterpret_cast<const char*>(gScreenSurface->Pixel(kText.x, y)), kText.w * 3);
        EXPECT_TRUE(h.Boxes().empty()) << (h.Boxes().empty() ? "" : h.Boxes()[0]);
        return pixels;
    };
    const auto greenOnly = [](const std::string& pixels) {
        for (size_t i = 0; i + 3 <= pixels.size(); i += 3)
            if (!(Colour{uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])} == kGreen))
                return false;
        return true;
    };
    for (const bool windowsShown : {true, false}) {
        SCOPED_TRACE(windowsShown ? "windows shown over transitions" : "windows not shown over transitions");
        const std::string atTheLastStep = textAreaAtTheEnd(windowsShown, End::LastStep);
        EXPECT_EQ(greenOnly(atTheLastStep), !windowsShown);
        EXPECT_TRUE(textAreaAtTheEnd(windowsShown, End::Ctrl) == atTheLastStep) << "Ctrl";
        EXPECT_TRUE(textAreaAtTheEnd(windowsShown, End::SkipMode) == atTheLastStep) << "skip mode";
    }
}

// A frame animation over three pictures in layers 1 to 3 into layer 0, which is shown whole.
std::string FrameAnimationScript(const std::string& start, const std::string& after)
{
    return "    cmd 126\n    cmd 16 5\n" + WholeLayerScript(0, "BASE") +
        "    cmd 18 1 \"FR\"\n    cmd 18 2 \"FG\"\n    cmd 18 3 \"FB\"\n    cmd 26 -1 1\n" + start + after;
}

void WriteFramePictures(EngineHarness& h)
{
    WritePicture(h, "BASE", kGray);
    WritePicture(h, "FR", kRed);
    WritePicture(h, "FG", kGreen);
    WritePicture(h, "FB", kBlue);
}

TEST(TransitionFrameTest, FrameAnimationCyclesWhateverCtrlSkipModeOrTheSettingSay)
{
    struct Row {
        const char* name;
        bool ctrl, skip, on;
    } rows[] = {
        {"Ctrl held", true, false, true},
        {"skip mode", false, true, true},
        {"transitions off", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        WriteFramePictures(h);
        StartGame(h, FrameAnimationScript("    cmd 26 6 0 1 2 3 false 6\n", "    set gi:0 1\n"), row.on);
        ASSERT_TRUE(h.StepUntil(Pending));
        ASSERT_TRUE(AllPixels(gScreenSurface, kGray));
        h.Platform().keys[DIK_LCONTROL] = row.ctrl ? 0x80 : 0;
        gEngineState.skipMode = row.skip;
        const Colour cycle[] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            ASSERT_TRUE(h.Frame(kFiring));
            EXPECT_TRUE(Pending());
            EXPECT_TRUE(AllPixels(gScreenSurface, cycle[i % 3])) << ScreenAt(0, 0);
            EXPECT_TRUE(WindowShowsScreen(h));
        }
        // Started without the asynchronous flag, it leaves the script standing.
        EXPECT_EQ(GameInt(0), 0);
    }
}

TEST(TransitionFrameTest, LoadLayerEndsAnAsynchronousFrameAnimation)
{
    EngineHarness h;
    WriteFramePictures(h);
    StartGame(h, FrameAnimationScript("    cmd 26 6 0 1 2 3 true 6\n",
        "    cmd 13\n    cmd 14 200\n    cmd 18 4 \"FR\"\n    set gi:0 1\n"));
    ASSERT_TRUE(h.StepUntil(Pending));
    const size_t before = h.Platform().presents.size();
    int frames = 0;
    for (; frames < 100 && GameInt(0) == 0; ++frames)
        ASSERT_TRUE(h.Frame(kFiring));
    EXPECT_FALSE(Pending());
    // One step in every frame up to the load, which ran while the script waited 200 ms; none
    // in the frame after it, which set the game int.
    const size_t steps = h.Platform().presents.size() - before;
    EXPECT_GE(frames, 200 / static_cast<int>(kFiring));
    EXPECT_EQ(steps, static_cast<size_t>(frames - 1));
    const Colour shown = ScreenAt(0, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(h.Frame(kFiring));
    EXPECT_EQ(h.Platform().presents.size() - before, steps);
    EXPECT_TRUE(AllPixels(gScreenSurface, shown));
}

// The script stands in this loop until the test sets game int `var`.
std::string HoldUntil(int var)
{
    const std::string v = std::to_string(var);
    return "hold" + v + ":\n    PushValue gi " + v + "\n    PushLiteral int 0\n    Compare eq\n    JumpIfTrue hold" + v +
        "\n";
}

// Frames without a timer firing until game int i is 1: the script runs, no step is made.
void RunScriptUntil(EngineHarness& h, int32_t i)
{
    ASSERT_TRUE(h.StepUntil([i] { return GameInt(i) == 1; }, 0, 200));
}

TEST(TransitionFrameTest, AFrameAnimationOutlivesAnInstantRedrawUntilALayerIsLoaded)
{
    EngineHarness h;
    WriteFramePictures(h);
    StartGame(h, FrameAnimationScript("    cmd 26 6 0 1 2 3 true 6\n",
        HoldUntil(2) + "    cmd 26 -1 1\n    set gi:0 1\n" + HoldUntil(3) + "    cmd 18 4 \"FR\"\n    set gi:1 1\n"));
    ASSERT_TRUE(h.StepUntil(Pending));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(h.Frame(kFiring));
    ASSERT_TRUE(AllPixels(gScreenSurface, kGreen));

    gQRBMachine->GameInts[2] = 1;
    RunScriptUntil(h, 0);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(gMainCompositor->effect, -1);

    // The cycle starts again from its first frame, Ctrl held or not.
    h.Platform().keys[DIK_LCONTROL] = 0x80;
    const Colour cycle[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        ASSERT_TRUE(h.Frame(kFiring));
        ASSERT_TRUE(Pending());
        EXPECT_TRUE(AllPixels(gScreenSurface, cycle[i % 3])) << ScreenAt(0, 0);
        EXPECT_TRUE(WindowShowsScreen(h));
    }
    h.Platform().keys[DIK_LCONTROL] = 0;

    gQRBMachine->GameInts[3] = 1;
    RunScriptUntil(h, 1);
    EXPECT_FALSE(Pending());
    const size_t presents = h.Platform().presents.size();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(h.Frame(kFiring));
    EXPECT_EQ(h.Platform().presents.size(), presents);
    EXPECT_TRUE(AllPixels(gScreenSurface, kRed));
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(TransitionFrameTest, AnInstantRedrawEndsOtherTransitionsOnTheNewPicture)
{
    const char* starts[] = {"    cmd 26 0 100 true 3\n", "    cmd 26 1 100 0 true 4\n", "    cmd 26 4 true 2\n"};
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        EngineHarness h;
        WriteTransitionPictures(h);
        StartGame(h, TransitionScript(start + HoldUntil(2) + "    cmd 26 -1 1\n    set gi:1 1\n"));
        ASSERT_TRUE(h.StepUntil(Pending));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(h.Frame(kFiring));
        ASSERT_FALSE(AllPixels(gScreenSurface, kGreen));
        gQRBMachine->GameInts[2] = 1;
        RunScriptUntil(h, 1);
        ASSERT_TRUE(Pending());
        EXPECT_TRUE(AllPixels(gScreenSurface, kGreen));
        // The next firing ends it: the old picture does not come back.
        const size_t presents = h.Platform().presents.size();
        ASSERT_TRUE(h.Frame(kFiring));
        EXPECT_FALSE(Pending());
        EXPECT_EQ(h.Platform().presents.size(), presents + 1);
        EXPECT_TRUE(AllPixels(gScreenSurface, kGreen)) << ScreenAt(0, 0);
        EXPECT_TRUE(WindowShowsScreen(h));
    }
}

TEST(TransitionFrameTest, TheEffectIntervalPacesTheSteps)
{
    EngineHarness h;
    WriteTransitionPictures(h);
    StartGame(h, TransitionScript("    cmd 26 0 3 false 3\n", "    cmd 27 50\n"));
    ASSERT_TRUE(h.StepUntil(Pending));
    std::vector<int> stepFrames;
    size_t presents = h.Platform().presents.size();
    for (int frame = 0; frame < 40 && Pending(); ++frame) {
        // Many frames between the clock's moves add no steps.
        ASSERT_TRUE(h.Frame(0));
        ASSERT_TRUE(h.Frame(kFiring));
        if (h.Platform().presents.size() != presents)
            stepFrames.push_back(frame);
        EXPECT_LE(h.Platform().presents.size() - presents, 1u);
        presents = h.Platform().presents.size();
    }
    ASSERT_EQ(stepFrames.size(), 5u);
    // 17 ms frames against a 50 ms interval: a step every third frame.
    for (size_t i = 1; i < stepFrames.size(); ++i)
        EXPECT_EQ(stepFrames[i] - stepFrames[i - 1], 3);
}

TEST(TransitionFrameTest, RightClickCompositorWithoutATransitionLeavesTheNormalOneWaiting)
{
    EngineHarness h;
    WriteTransitionPictures(h);
    StartGame(h, TransitionScript("    cmd 26 0 3 true 3\n"));
    ASSERT_TRUE(h.StepUntil(Pending));
    ASSERT_TRUE(h.Frame(kFiring));
    ASSERT_TRUE(Pending());
    const int32_t pos = gMainCompositor->pos;

    gCurrentCompositor = gRClickCompositor;
    const size_t before = h.Platform().presents.size();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(h.Frame(kFiring));
    EXPECT_TRUE(Pending());
    EXPECT_EQ(gMainCompositor->pos, pos);
    EXPECT_EQ(h.Platform().presents.size(), before);

    // A transition of its own steps on its own timer.
    gRClickCompositor->SetEffect(2);
    gRClickCompositor->end = 16;
    gRClickCompositor->step = 1;
    EXPECT_EQ(StepsToTheEnd(h), 17);
    EXPECT_EQ(gMainCompositor->pos, pos);
    gCurrentCompositor = gMainCompositor;
}

} // namespace

// A loop that sleeps as each pass asks (the clock moved to the moment it asked for) shows each
// step at the millisecond a loop that never sleeps does, one frame a millisecond.
TEST(TransitionFrameTest, ALoopThatSleepsAsToldShowsEveryStepAtItsTime)
{
    const struct {
        const char* name;
        bool frames;
        std::string script;
    } rows[] = {
        {"cross-fade of 40 steps", false, TransitionScript("    cmd 26 0 40 false 3\n")},
        {"frame animation ended by a load", true,
         FrameAnimationScript("    cmd 26 6 0 1 2 3 true 6\n",
                              "    cmd 13\n    cmd 14 300\n    cmd 18 4 \"FR\"\n    set gi:0 1\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        using Shown = std::pair<uint32_t, size_t>; // clock, presents so far
        auto run = [&](bool sleeping, int& passes) -> std::vector<Shown> {
            std::vector<Shown> shown;
            EngineHarness h;
            h.Platform().nowMs = 9000;
            row.frames ? WriteFramePictures(h) : WriteTransitionPictures(h);
            StartGame(h, row.script);
            EXPECT_TRUE(h.Frame(0));
            size_t presents = 0;
            for (passes = 0; passes < 5000 && GameInt(0) == 0; ++passes) {
                if (h.Platform().presents.size() != presents) {
                    presents = h.Platform().presents.size();
                    shown.emplace_back(h.Platform().nowMs, presents);
                }
                if (!(sleeping ? h.SleepingFrame() : h.Frame(1)))
                    break;
            }
            EXPECT_EQ(GameInt(0), 1);
            EXPECT_FALSE(Pending());
            return shown;
        };
        int busyPasses = 0, sleepingPasses = 0;
        const std::vector<Shown> busy = run(false, busyPasses);
        const std::vector<Shown> sleeping = run(true, sleepingPasses);
        EXPECT_EQ(sleeping, busy);
        ASSERT_GE(busy.size(), 18u);
        EXPECT_LT(sleepingPasses, busyPasses / 4) << "the sleeping loop spun";
    }
}
