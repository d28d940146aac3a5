#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/LayerTestSupport.h"
#include "commands/MessageCommands.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/ScreenDrawing.h"
#include "save/SaveBlock.h"
#include "save/SaveData.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "support/EngineHarness.h"

namespace {

// Common ints: 0 skip unread text too, 1 whole pages at once, 2 auto-mode ms per character.
const char kNecemem[] = R"(
gameInts 16
gameStrings 4
commonInts 4
commonFlags 8
)";

constexpr int32_t kSkipUnread = 0;
constexpr int32_t kInstantText = 1;
constexpr int32_t kAutoWait = 2;

// Waits that skip mode cannot end: the script parks here once its messages are done.
const char kPark[] = R"(
park:
    cmd 13
    cmd 14 1000000
    Jump park
)";

// A full-width block, which covers the middle of its cell, and a full-width space, in Shift-JIS.
const char kBlock[] = "\x81\xA1";
const char kSpace[] = "\x81\x40";

// Back surface and screen start as this colour, so a restored area can be told from text.
constexpr uint8_t kBackB = 128, kBackG = 0, kBackR = 0;

// The window: glyphs 24 pixels high, shadow 1/1, so a full-width cell is 25 wide and a line
// 25 high.
constexpr Rect kWindowRect{0, 300, 640, 180};
constexpr Rect kTextArea{20, 310, 600, 150};

class MessageDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { gWaitIcons.Reset(); }
    void TearDown() override { gWaitIcons.Reset(); }

    // INIT makes the input manager, runs body, then parks. The window is made before the first
    // frame, as the window commands would.
    void StartGame(const std::string& body, Rect textArea = kTextArea)
    {
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        H().Build().Script("INIT.QRB", "    cmd 126\n" + body + kPark);
        ASSERT_EQ(H().Start(), 0);
        gEngineState.skipUnreadVar = kSkipUnread;
        gEngineState.instantTextVar = kInstantText;
        gEngineState.autoWaitVar = kAutoWait;
        CreateMessageFlows(1);
        MessageFlow* w = GetMessageFlow(0);
        ASSERT_NE(w, nullptr);
        w->windowRect = kWindowRect;
        w->textArea = textArea;
        w->penX = textArea.x;
        w->penY = textArea.y;
        w->CreateSurfaces();
        gBackSurface->FillRect(0, 0, 640, 480, kBackR, kBackG, kBackB);
        gScreenSurface->FillRect(0, 0, 640, 480, kBackR, kBackG, kBackB);
    }

    MessageFlow& Window() { return *GetMessageFlow(0); }
    const CommandContext& Context() { return gEngineState.command; }
    bool InMessage() { return Context().command == 44; }
    bool InState(int32_t state) { return InMessage() && Context().state == state; }
    // Frames until the message command has run its first state.
    bool StepPastReady() { return H().StepUntil([&] { return InMessage() && Context().state != 0; }); }

    std::string Shown() { return std::string(Window().shown.c_str()); }
    int32_t GameInt(int32_t i) { return gQRBMachine->GameInts[i]; }
    void SetCommonInt(int32_t i, int32_t v) { gQRBMachine->CommonInts[i] = v; }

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
    static uint32_t Back() { return Bgr(kBackB, kBackG, kBackR); }
    // Glyph middles are drawn through the anti-aliased mask, so they may come a step short of
    // the text colour (white).
    bool IsText(int32_t x, int32_t y)
    {
        const uint8_t* p = gScreenSurface->Pixel(x, y);
        return p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
    }
    // The same for what the window shows: only what was presented reaches it.
    uint32_t WindowPixel(int32_t x, int32_t y)
    {
        const uint8_t* p = H().Platform().windowImage.Pixel(x, y);
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    bool WindowIsText(int32_t x, int32_t y)
    {
        const uint8_t* p = H().Platform().windowImage.Pixel(x, y);
        return p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
    }
    // The message window's rectangle of the window image equals the screen surface's.
    bool WindowShowsTheMessageWindow()
    {
        const platform::WindowImage& image = H().Platform().windowImage;
        for (int32_t y = kWindowRect.y; y < kWindowRect.y + kWindowRect.h; ++y)
            if (std::memcmp(image.Pixel(kWindowRect.x, y), gScreenSurface->Pixel(kWindowRect.x, y),
                    static_cast<size_t>(kWindowRect.w) * 3) != 0)
                return false;
        return true;
    }
    // The middle of full-width cell n of line 0.
    static int32_t CellX(int32_t n) { return kTextArea.x + 25 * n + 12; }
    static int32_t LineY(int32_t line) { return kTextArea.y + 25 * line + 12; }

    // A new engine for the next row of a table.
    void Fresh()
    {
        harness.reset();
        gWaitIcons.Reset();
        harness = std::make_unique<EngineHarness>();
    }
    EngineHarness& H() { return *harness; }

    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
};

// ---- typing, clicks and the read flag ----------------------------------------------------

TEST_F(MessageDisplayTest, ClickWhileTypingFinishesThePageAndTheNextClickTurnsIt)
{
    StartGame(R"(
    cmd 44 0 "ABCDEF\{wait}GHIJ" 2 3
    set gi:0 1
)");
    const int32_t emptyStack = gQRBMachine->sp;
    ASSERT_TRUE(StepPastReady());
    EXPECT_EQ(Context().state, 1);
    // One character per timer tick.
    ASSERT_TRUE(H().StepUntil([&] { return Shown().size() == 2; }, 20));
    EXPECT_TRUE(InState(3));

    EXPECT_TRUE(WindowShowsTheMessageWindow()) << "each character reaches the window as it is typed";

    H().Click(0, 2);
    EXPECT_TRUE(InState(2)) << "the rest of the page shows at once and waits";
    EXPECT_EQ(Shown(), "ABCDEF\x02");
    EXPECT_TRUE(WindowShowsTheMessageWindow()) << "the rest reaches the window too";
    EXPECT_EQ(gQRBMachine->CommonFlags[3], 0) << "read only when the text has ended";

    // Time alone does not turn the page.
    for (int i = 0; i < 10; ++i)
        H().Frame(100);
    EXPECT_TRUE(InState(2));

    H().Click(0, 2);
    EXPECT_EQ(Shown(), "ABCDEF\x02G") << "the next part is typed";
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
    EXPECT_EQ(Shown(), "ABCDEF\x02GHIJ") << "the page carries on after a click wait";
    EXPECT_EQ(gQRBMachine->CommonFlags[3], 1);
    EXPECT_EQ(gQRBMachine->sp, emptyStack) << "one result pushed and popped";
}

TEST_F(MessageDisplayTest, ClickDuringTheLastPageEndsTheMessageWithItsWholeText)
{
    StartGame(R"(
    cmd 44 0 "ABCDEFGHIJ" 2 1
    set gi:0 1
)");
    ASSERT_TRUE(H().StepUntil([&] { return Shown().size() == 1; }, 20));
    H().Click(0, 2);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    EXPECT_EQ(Shown(), "ABCDEFGHIJ");
    EXPECT_EQ(gQRBMachine->CommonFlags[1], 1);
}

TEST_F(MessageDisplayTest, TheWindowComesFromAVariableOrIsAnArgumentError)
{
    struct Row {
        const char* name;
        const char* window;
        bool ok;
    } rows[] = {
        {"a number", "0", true},
        {"a game int", "&gi:5", true},
        {"a common int", "&cm:3", true},
        {"a text", "\"0\"", false},
        {"a window that does not exist", "1", false},
        {"a negative window", "-1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame(std::string("    cmd 44 ") + row.window + " \"AB\" 2 0\n    set gi:0 1\n");
        if (row.ok) {
            ASSERT_TRUE(StepPastReady());
            EXPECT_TRUE(H().Boxes().empty());
            H().Click(0, 2);
            ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
        } else {
            EXPECT_GE(H().RunToEnd(20, 0), 1) << "the game ends";
            ASSERT_EQ(H().Boxes().size(), 1u);
            EXPECT_EQ(H().Boxes()[0], "error: 引数が不正です in MessageFlowReady()");
        }
    }
}

TEST_F(MessageDisplayTest, AReadFlagOutsideTheStoreIsReportedAndNotWritten)
{
    StartGame(R"(
    cmd 44 0 "AB" 2 8
    set gi:0 1
)");
    ASSERT_TRUE(StepPastReady());
    H().Click(0, 2);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    ASSERT_EQ(H().Boxes().size(), 2u) << "checked at the start and at the end";
    EXPECT_EQ(H().Boxes()[0], "err: アクセスバイオレーションしてます＞＜");
}

// A WAV of 10 ms, 16-bit mono at 44100 Hz, silent.
std::string TinyWav()
{
    const uint32_t dataBytes = 882;
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    std::string wav = "RIFF";
    le(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2);
    le(wav, 1, 2);
    le(wav, 44100, 4);
    le(wav, 88200, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, dataBytes, 4);
    wav.append(dataBytes, '\0');
    return wav;
}

TEST_F(MessageDisplayTest, AMessageWithoutAVoiceClearsTheVoiceNameAndOneWithAVoiceKeepsIt)
{
    // The voice plays on channel 0, its volume in common int 3.
    H().Folder().Write("V001.WAV", TinyWav());
    StartGame(R"(
    cmd 45 1
    cmd 65 0 3
    cmd 52 0 0
    cmd 44 0 "V001" "AB" 3 0
    set gi:0 1
    cmd 44 0 "CD" 2 1
    set gi:0 2
)");
    H().Platform().nowMs = 5000;
    ASSERT_TRUE(StepPastReady());
    EXPECT_STREQ(Window().voiceName.c_str(), "V001");
    EXPECT_EQ(Context().scratch[1], 1);
    EXPECT_EQ(Context().scratch[5], 5000) << "the voice started";
    H().Click(0, 2);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1 && InMessage() && Context().state != 0; }));
    EXPECT_TRUE(Window().voiceName.IsEmpty());
    EXPECT_EQ(Context().scratch[1], 0);
    EXPECT_EQ(Context().scratch[5], 0);
}

TEST_F(MessageDisplayTest, ASkippedMessageNamesItsVoiceButDoesNotStartIt)
{
    // The voice loads, so only the skip keeps it silent; unskipped, the same message plays it.
    for (const bool skipped : {true, false}) {
        SCOPED_TRACE(skipped ? "skipped" : "not skipped");
        Fresh();
        H().Folder().Write("V002.WAV", TinyWav());
        StartGame(R"(
    cmd 45 1
    cmd 65 0 3
    cmd 52 0 0
    cmd 44 0 "V002" "AB\{wait}CD" 3 4
    set gi:0 1
)");
        gQRBMachine->CommonFlags[4] = 1;
        H().Platform().keys[DIK_LCONTROL] = skipped ? 0x80 : 0;
        H().Platform().nowMs = 5000;
        ASSERT_TRUE(StepPastReady());
        EXPECT_TRUE(H().Boxes().empty());
        EXPECT_EQ(Context().state, skipped ? 4 : 1);
        EXPECT_STREQ(Window().voiceName.c_str(), "V002");
        EXPECT_EQ(Context().scratch[5], skipped ? 0 : 5000);
        SoundBuffer* voice = GetChannelBuffer(0);
        ASSERT_NE(voice, nullptr) << "the voice was loaded";
        EXPECT_EQ((voice->GetStatus() & platform::DSBSTATUS_PLAYING) != 0, !skipped);
    }
}

// ---- skip ---------------------------------------------------------------------------------

TEST_F(MessageDisplayTest, SkipMatrix)
{
    struct Row {
        const char* name;
        int32_t skipUnread;
        bool read;
        bool ctrl;
        bool skipMode;
        bool skipped;
    } rows[] = {
        {"unread, Ctrl, skip unread on", 1, false, true, false, true},
        {"unread, skip mode, skip unread on", 1, false, false, true, true},
        {"read, Ctrl", 0, true, true, false, true},
        {"read, skip mode", 0, true, false, true, true},
        {"read, skip unread on, Ctrl", 1, true, true, false, true},
        {"unread, Ctrl", 0, false, true, false, false},
        {"unread, skip mode", 0, false, false, true, false},
        {"read, nothing held", 0, true, false, false, false},
        {"unread, skip unread on, nothing held", 1, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame(R"(
    cmd 44 0 "ABCD\{wait}EFGH" 2 2
    set gi:0 1
)");
        SetCommonInt(kSkipUnread, row.skipUnread);
        gQRBMachine->CommonFlags[2] = row.read ? 1 : 0;
        gEngineState.skipMode = row.skipMode ? 1 : 0;
        H().Platform().keys[DIK_LCONTROL] = row.ctrl ? 0x80 : 0;
        ASSERT_TRUE(StepPastReady());
        if (row.skipped) {
            EXPECT_EQ(Context().state, 4);
            // Held on, the text runs through its page waits to the end within a few frames.
            ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 0, 6));
            EXPECT_EQ(Shown(), "ABCD\x02" "EFGH");
            EXPECT_EQ(gEngineState.skipMode, row.skipMode ? 1 : 0);
            EXPECT_EQ(gQRBMachine->CommonFlags[2], 1);
        } else {
            EXPECT_EQ(Context().state, 1);
            EXPECT_EQ(gEngineState.skipMode, row.skipMode ? 1 : 0) << "the first state leaves skip mode on";
            H().Frame(20);
            H().Frame(20);
            EXPECT_EQ(gEngineState.skipMode, 0) << "the wait between characters leaves it";
            EXPECT_LT(Shown().size(), 4u) << "typed, not skipped";
        }
    }
}

TEST_F(MessageDisplayTest, UnreadTextInSkipModeLeavesSkipModeAtThePageWait)
{
    // Typed whole by the instant setting: the first wait the message reaches is the page wait.
    StartGame(R"(
    cmd 44 0 "ABCD\{wait}EFGH" 2 2
    set gi:0 1
)");
    SetCommonInt(kInstantText, 1);
    gEngineState.skipMode = 1;
    ASSERT_TRUE(StepPastReady());
    EXPECT_EQ(gEngineState.skipMode, 1);
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }));
    H().Frame(0);
    EXPECT_EQ(gEngineState.skipMode, 0);
    EXPECT_TRUE(InState(2)) << "the unread page still waits";
}

TEST_F(MessageDisplayTest, CtrlDuringAReadPageWaitShowsTheRestAtOnce)
{
    StartGame(R"(
    cmd 44 0 "AB\{wait}CD\{wait}EF" 2 2
    set gi:0 1
)");
    gQRBMachine->CommonFlags[2] = 1;
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }, 20));
    EXPECT_EQ(Shown(), "AB\x02");
    H().Platform().keys[DIK_LCONTROL] = 0x80;
    H().Frame(0);
    EXPECT_TRUE(InState(4));
    H().Frame(0);
    EXPECT_EQ(Shown(), "AB\x02" "CD\x02");
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 0, 4));
}

TEST_F(MessageDisplayTest, APageWaitDuringAFrameAnimationKeptByARedrawSeesTheClick)
{
    // The frame function polls while the animation runs; the wait must not poll again and
    // lose the release. The instant redraw leaves the kind -1 and the animation going.
    StartGame(R"(
    cmd 16 3
    cmd 26 6 0 1 2 true 5
    cmd 26 -1 1
    cmd 44 0 "AB\{wait}CD" 2 0
    set gi:0 1
)");
    Window().instant = 1;
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }, 20));
    ASSERT_TRUE(gEngineState.transitionPending);
    ASSERT_EQ(gMainCompositor->effect, -1);
    H().Click(0, 2);
    EXPECT_FALSE(InState(2)) << "the release ended the wait";
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
    EXPECT_TRUE(gEngineState.transitionPending) << "the animation goes on";
}

// ---- whole pages ------------------------------------------------------------------------

TEST_F(MessageDisplayTest, TheWindowsInstantFlagCoversTheFirstPageAndTheSettingEveryPage)
{
    struct Row {
        const char* name;
        bool windowInstant;
        int32_t setting;
        bool secondPageWhole;
    } rows[] = {
        {"window flag", true, 0, false},
        {"setting", false, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame(R"(
    cmd 44 0 "ABCD\{wait}EFGH" 2 0
    set gi:0 1
)");
        Window().instant = row.windowInstant ? 1 : 0;
        SetCommonInt(kInstantText, row.setting);
        ASSERT_TRUE(StepPastReady());
        EXPECT_EQ(Context().state, 4);
        H().Frame(0);
        EXPECT_TRUE(InState(2));
        EXPECT_EQ(Shown(), "ABCD\x02");
        H().Click(0, 2);
        EXPECT_EQ(Shown(), row.secondPageWhole ? "ABCD\x02" "EFGH" : "ABCD\x02" "E");
    }
}

// ---- auto mode ----------------------------------------------------------------------------

TEST_F(MessageDisplayTest, AutoModeDeadline)
{
    struct Row {
        const char* name;
        uint32_t now;
        int32_t perChar, chars;
        uint32_t voiceStart, voiceMs;
        uint32_t deadline;
    } rows[] = {
        {"40 characters at 50 ms", 10000, 50, 40, 0, 0, 12000},
        {"a voice of 5000 ms started 1000 ms before", 10000, 50, 40, 9000, 5000, 15000},
        {"a voice ending exactly at the deadline", 10000, 50, 40, 9000, 3000, 12000},
        {"a voice ending 1 ms after it", 10000, 50, 40, 9000, 3001, 13001},
        {"a streamed voice has no length", 10000, 50, 40, 9000, 0, 12000},
        {"a voice that ended long ago", 10000, 50, 40, 1000, 5000, 12000},
        {"no characters, a voice just started", 10000, 50, 0, 10000, 5000, 16000},
        {"across the wrap of the tick count", 0xFFFFFF00u, 1, 0x200, 0, 0, 0x100},
        {"a voice started before the wrap", 0x100, 0, 0, 0xFFFFFF00u, 0x400, 0x100 + 0x200 + 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AutoModeDeadline(row.now, row.perChar, row.chars, row.voiceStart, row.voiceMs), row.deadline);
    }
}

TEST_F(MessageDisplayTest, AutoModeTurnsAPageAfterItsCharactersTime)
{
    StartGame(std::string(R"(
    cmd 119 2
    cmd 121
    cmd 44 0 ")") + std::string(40, 'A') + R"(\{wait}B" 2 0
    set gi:0 1
)");
    SetCommonInt(kAutoWait, 50);
    Window().instant = 1;
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }));
    EXPECT_EQ(Window().charCount, 40);
    H().Frame(1999);
    EXPECT_TRUE(InState(2));
    H().Frame(1);
    EXPECT_FALSE(InState(2)) << "2000 ms after the page was laid out";
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
}

// A loop that sleeps as each pass asks (the clock moved to the moment it asked for) types each
// character and turns each auto-mode page at the millisecond a loop that never sleeps does,
// one frame a millisecond.
TEST_F(MessageDisplayTest, ALoopThatSleepsAsToldTypesAndTurnsAtTheTimeOfOneThatNeverSleeps)
{
    using Change = std::tuple<uint32_t, int32_t, std::string>; // clock, state, text shown
    auto run = [&](bool sleeping, int& passes) -> std::vector<Change> {
        Fresh();
        H().Platform().nowMs = 6000;
        StartGame(R"(
    cmd 119 2
    cmd 121
    cmd 44 0 "ABCDEFGH\{wait}IJ\{page}KLMN" 2 0
    set gi:0 1
)");
        SetCommonInt(kAutoWait, 30);
        std::vector<Change> changes;
        EXPECT_TRUE(H().Frame(0));
        for (passes = 0; passes < 5000 && GameInt(0) == 0; ++passes) {
            Change now{H().Platform().nowMs, InMessage() ? Context().state : -1, InMessage() ? Shown() : ""};
            if (changes.empty() || std::get<1>(now) != std::get<1>(changes.back()) ||
                std::get<2>(now) != std::get<2>(changes.back()))
                changes.push_back(std::move(now));
            if (!(sleeping ? H().SleepingFrame() : H().Frame(1)))
                break;
        }
        EXPECT_EQ(GameInt(0), 1);
        return changes;
    };
    int busyPasses = 0, sleepingPasses = 0;
    const std::vector<Change> busy = run(false, busyPasses);
    const std::vector<Change> sleeping = run(true, sleepingPasses);
    EXPECT_EQ(sleeping, busy);
    // 14 characters at least 16 ms apart, and the auto-mode wait of 8 at 30 ms a character.
    ASSERT_FALSE(busy.empty());
    EXPECT_GE(std::get<0>(busy.back()) - std::get<0>(busy.front()), 13u * 16 + 8 * 30);
    EXPECT_LT(sleepingPasses, busyPasses / 4) << "the sleeping loop spun";
}

TEST_F(MessageDisplayTest, AClickInAutoModeLeavesAutoModeAndTheReleaseTurnsThePage)
{
    StartGame(R"(
    cmd 119 2
    cmd 121
    cmd 44 0 "AB\{wait}CD" 2 0
    set gi:0 1
)");
    SetCommonInt(kAutoWait, 100000);
    Window().instant = 1;
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }));
    EXPECT_EQ(gEngineState.autoMode, 1);
    H().Platform().mouseButtons[0] = 0x80;
    H().Frame(0);
    EXPECT_EQ(gEngineState.autoMode, 0);
    EXPECT_TRUE(InState(2)) << "the press does not turn the page";
    H().Platform().mouseButtons[0] = 0;
    H().Frame(0);
    EXPECT_FALSE(InState(2));
}

// ---- pages and the screen ------------------------------------------------------------------

// A page that ends, by control byte 3 or by a line end that runs off the bottom of the text
// area, leaves the screen before the next page is typed.
TEST_F(MessageDisplayTest, ANewPageRestoresTheWindowBeforeTheNextPage)
{
    // Two lines fit in a text area 50 high.
    const Rect twoLines{kTextArea.x, kTextArea.y, kTextArea.w, 50};
    struct Row {
        const char* name;
        const char* text;
    } rows[] = {
        {"control byte 3", R"(\x81\xA1\{page}\x81\x40\x81\xA1)"},
        {"a line end on the last line", R"(\x81\xA1\{br}\x81\x40\x81\x40\{br}\x81\x40\x81\xA1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame(std::string("    cmd 44 0 \"") + row.text + "\" 2 0\n    set gi:0 1\n", twoLines);
        ASSERT_TRUE(H().StepUntil([&] { return Shown() == kBlock; }, 20));
        ASSERT_TRUE(IsText(CellX(0), LineY(0))) << "the first glyph is on the screen";
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
        EXPECT_EQ(ScreenPixel(CellX(0), LineY(0)), Back()) << "the old page was taken off";
        EXPECT_TRUE(IsText(CellX(1), LineY(0))) << "the new page's glyph";
        EXPECT_TRUE(WindowShowsTheMessageWindow());
        EXPECT_EQ(Shown(), std::string(kSpace) + kBlock);
    }
}

// A line end on the last line clears the page, but the page stays on the screen, and in the
// window, through a click wait or the end of its text; the history has it at once. It leaves
// when the next character is laid out.
TEST_F(MessageDisplayTest, APageClearedByALineEndStaysUntilTheNextCharacter)
{
    const Rect twoLines{kTextArea.x, kTextArea.y, kTextArea.w, 50};
    const char* page = R"(\x81\xA1\{br}\x81\x40\x81\xA1\{br})";
    const char* next = R"(\x81\x40\x81\x40\x81\xA1)";
    struct Row {
        const char* name;
        bool wait; // a click wait after the line end; else the text ends and a command waits
        bool whole;
    } rows[] = {
        {"a click wait, typed", true, false},
        {"a click wait, shown whole", true, true},
        {"the end of the text, typed", false, false},
        {"the end of the text, shown whole", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        const std::string script = row.wait
            ? std::string("    cmd 44 0 \"") + page + "\\{wait}" + next + "\" 2 0\n    set gi:0 1\n"
            : std::string("    cmd 44 0 \"") + page + "\" 2 0\n    set gi:0 1\n    cmd 15 0\n    cmd 44 0 \"" + next +
                "\" 2 1\n    set gi:0 2\n";
        StartGame(script, twoLines);
        SetCommonInt(kInstantText, row.whole ? 1 : 0);
        ASSERT_TRUE(H().StepUntil([&] { return row.wait ? InState(2) : GameInt(0) == 1; }, 20));
        for (int i = 0; i < 3; ++i)
            H().Frame(20);
        EXPECT_TRUE(Shown().empty() || Shown() == "\x02") << "the page is cleared";
        ASSERT_NE(gBacklog, nullptr);
        ASSERT_EQ(gBacklog->count, 1);
        EXPECT_EQ(std::string(gBacklog->newest->text), std::string(kBlock) + "\x01" + kSpace + kBlock + "\x01");
        for (const auto& [x, y] : {std::pair{CellX(0), LineY(0)}, std::pair{CellX(1), LineY(1)}}) {
            EXPECT_TRUE(IsText(x, y)) << "the page is still on the screen at " << x << ", " << y;
            EXPECT_TRUE(WindowIsText(x, y)) << "and in the window";
        }

        H().Click(0, 2);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == (row.wait ? 1 : 2); }, 20));
        EXPECT_EQ(gBacklog->count, 1);
        EXPECT_EQ(ScreenPixel(CellX(0), LineY(0)), Back()) << "the old page left";
        EXPECT_EQ(ScreenPixel(CellX(1), LineY(1)), Back());
        EXPECT_TRUE(IsText(CellX(2), LineY(0))) << "the new page's glyph";
        EXPECT_TRUE(WindowShowsTheMessageWindow());
    }
}

// Layer 0 shows "OLD", a picture of the back colour; "NEW" is green.
std::string PicturesScript()
{
    return "    cmd 16 1\n" + layertest::WholeLayerScript(0, "OLD") + "    cmd 26 -1 1\n";
}

const char kKeptPage[] = R"(\x81\xA1\{br}\x81\x40\x81\xA1\{br})";
const char kAfterKeptPage[] = R"(\x81\x40\x81\x40\x81\xA1)";
// The kept page's bytes as laid out, and where its two glyphs stand.
const std::string kKeptPageBytes = std::string("\x81\xA1\x01\x81\x40\x81\xA1\x01");

// Every redraw that builds the message windows again from their pages shows a page kept after
// a line end cleared it, until the next character takes it off.
TEST_F(MessageDisplayTest, AKeptPageComesBackWithEveryRedrawOfTheWindows)
{
    const Rect twoLines{kTextArea.x, kTextArea.y, kTextArea.w, 50};
    const layertest::Colour old{kBackB, kBackG, kBackR};
    struct Row {
        const char* name;
        const char* between; // after the message that ends on the kept page
        bool rightClick;     // instead, the right-click process at a click wait after the line end
        layertest::Colour picture;
        bool transition;
    } rows[] = {
        {"a transition with the windows shown", "    cmd 86 1\n    cmd 18 0 \"NEW\"\n    cmd 26 0 4 false 3\n", false,
            layertest::kGreen, true},
        {"an instant redraw with the windows shown", "    cmd 86 1\n    cmd 18 0 \"NEW\"\n    cmd 26 -1 1\n", false,
            layertest::kGreen, false},
        {"the redraw command", "    cmd 18 0 \"NEW\"\n    cmd 26 -1 1\n    cmd 128 0 0\n", false, layertest::kGreen,
            false},
        {"the return from the right-click process", "", true, old, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        layertest::WritePicture(H(), "OLD", old);
        layertest::WritePicture(H(), "NEW", layertest::kGreen);
        layertest::WritePicture(H(), "RC", layertest::kGray);
        // The right-click screen covers everything with its own picture, then leaves.
        H().Build().Script("RCLICK.QRB", "    cmd 16 1\n" + layertest::WholeLayerScript(0, "RC") +
                "    cmd 26 -1 1\n    cmd 85\n    Return\n");
        const std::string message = std::string("    cmd 44 0 \"") + kKeptPage +
            (row.rightClick ? std::string("\\{wait}") + kAfterKeptPage + "\" 2 0\n    set gi:0 1\n"
                            : std::string("\" 2 0\n    set gi:0 1\n") + row.between +
                    "    set gi:0 2\n    cmd 15 0\n    cmd 44 0 \"" + kAfterKeptPage + "\" 2 1\n    set gi:0 3\n");
        StartGame("    cmd 73 1\n" + PicturesScript() + message, twoLines);
        // Transitions run when common int 3 says so.
        gEngineState.effectsVar = 3;
        SetCommonInt(3, 1);

        const std::pair<int32_t, int32_t> kept[] = {{CellX(0), LineY(0)}, {CellX(1), LineY(1)}};
        const auto keptPageShown = [&] {
            for (const auto& [x, y] : kept)
                if (!IsText(x, y) || !WindowIsText(x, y))
                    return false;
            return true;
        };
        // The picture, give or take the step that compositing the window over it may cost.
        const auto showsPicture = [&](int32_t x, int32_t y) {
            const uint8_t* p = gScreenSurface->Pixel(x, y);
            return std::abs(p[0] - row.picture.b) <= 1 && std::abs(p[1] - row.picture.g) <= 1 &&
                std::abs(p[2] - row.picture.r) <= 1;
        };
        if (row.rightClick) {
            ASSERT_TRUE(H().StepUntil([&] { return InState(2); }, 20));
            ASSERT_TRUE(keptPageShown());
            H().Click(1, 2);
            ASSERT_TRUE(H().StepUntil([&] { return InState(2) && gEngineState.contextDepth == -1; }, 20));
        } else {
            ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
            ASSERT_TRUE(keptPageShown());
            int transitionFrames = 0;
            ASSERT_TRUE(H().StepUntil([&] {
                if (gEngineState.transitionPending) {
                    transitionFrames += 1;
                    EXPECT_TRUE(keptPageShown()) << "over a frame of the transition";
                }
                return GameInt(0) == 2;
            }, 20));
            EXPECT_EQ(transitionFrames > 1, row.transition);
        }
        H().Frame(20);
        EXPECT_TRUE(showsPicture(CellX(5), LineY(0))) << "the window's place was drawn again";
        EXPECT_TRUE(keptPageShown()) << "with the kept page";
        EXPECT_TRUE(WindowShowsTheMessageWindow());
        ASSERT_EQ(gBacklog->count, 1);

        H().Click(0, 2);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == (row.rightClick ? 1 : 3); }, 20));
        for (const auto& [x, y] : kept)
            EXPECT_TRUE(showsPicture(x, y)) << "the kept page left with the next character, at " << x << ", " << y;
        EXPECT_TRUE(IsText(CellX(2), LineY(0))) << "the new page's glyph";
        EXPECT_TRUE(WindowShowsTheMessageWindow());
        EXPECT_EQ(gBacklog->count, 1) << "the kept page was recorded once";
        EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
    }
}

// A save made while a page is kept stores it as the window's page; the load shows it again and
// keeps it until the next character, which goes onto a new page.
TEST_F(MessageDisplayTest, AKeptPageIsSavedAsTheWindowsPageAndComesBackWithALoad)
{
    const Rect twoLines{kTextArea.x, kTextArea.y, kTextArea.w, 50};
    layertest::WritePicture(H(), "OLD", layertest::Colour{kBackB, kBackG, kBackR});
    // The right-click process saves slot 5 at the click wait after the line end; once the
    // message has ended, the script loads it (common int 3 is not part of a save).
    H().Build().Script("RCLICK.QRB", "    cmd 95 5\n    cmd 85\n    Return\n");
    StartGame("    cmd 73 1\n" + PicturesScript() + "    cmd 44 0 \"" + kKeptPage + "\\{wait}" + kAfterKeptPage +
            "\" 2 0\n    set gi:0 1\n"
            "    PushValue cm 3\n    PushLiteral int 0\n    Compare eq\n    JumpIfFalse loaded\n"
            "    set cm:3 1\n    cmd 96 5\nloaded:\n    set gi:1 1\n",
        twoLines);
    const Rect text = twoLines;
    const auto textArea = [&] {
        std::string pixels;
        for (int32_t y = text.y; y < text.y + text.h; ++y)
            pixels.append(reinterpret_cast<const char*>(gScreenSurface->Pixel(text.x, y)), text.w * 3);
        return pixels;
    };
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }, 20));
    const std::string atTheWait = textArea();
    ASSERT_TRUE(IsText(CellX(0), LineY(0)) && IsText(CellX(1), LineY(1)));

    H().Click(1, 2);
    ASSERT_TRUE(H().StepUntil([&] { return InState(2) && gEngineState.contextDepth == -1; }, 20));
    ASSERT_TRUE(H().Folder().Exists("sav/SAVE05.ZQV"));
    std::string file = H().Folder().Read("sav/SAVE05.ZQV");
    std::vector<uint8_t> block(file.begin(), file.end());
    ScrambleSaveBlock(block.data(), block.size());
    SaveHeader header;
    SaveBody body;
    SaveExtras extras;
    ASSERT_EQ(DecodeSaveBlock(block.data(), block.size(), header, body, extras), SaveBlockCheck::Ok);
    ASSERT_EQ(extras.windows.size(), 1u);
    EXPECT_EQ(std::string(extras.windows[0].shown), kKeptPageBytes) << "the page the window shows";
    EXPECT_EQ(extras.windows[0].penY, twoLines.y) << "the pen where the next page starts";
    ASSERT_EQ(extras.backlog.size(), 1u);
    EXPECT_EQ(std::string(extras.backlog[0].text), kKeptPageBytes);

    // The rest of the message, then the load: the wait comes back with the kept page.
    H().Click(0, 2);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
    EXPECT_EQ(ScreenPixel(CellX(0), LineY(0)), Back());
    ASSERT_TRUE(H().StepUntil([&] { return InState(2) && GameInt(0) == 0 && gQRBMachine->CommonInts[3] == 1; }, 20));
    H().Frame(20);
    EXPECT_TRUE(textArea() == atTheWait) << "the text area as it was at the save";
    EXPECT_TRUE(WindowIsText(CellX(0), LineY(0)) && WindowIsText(CellX(1), LineY(1)));
    EXPECT_TRUE(WindowShowsTheMessageWindow());
    EXPECT_EQ(gBacklog->count, 1);
    // The window's mask has it for the next redraw.
    gScreenSurface->BltRect(gBackSurface, kWindowRect);
    DrawShownMessageWindows(gScreenSurface);
    EXPECT_TRUE(IsText(CellX(0), LineY(0)) && IsText(CellX(1), LineY(1))) << "a redraw shows the kept page";
    EXPECT_FALSE(IsText(CellX(1), LineY(0)));

    H().Click(0, 2);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(1) == 1; }, 20));
    EXPECT_EQ(GameInt(0), 1);
    EXPECT_EQ(ScreenPixel(CellX(0), LineY(0)), Back()) << "the next character took the kept page off";
    EXPECT_EQ(ScreenPixel(CellX(1), LineY(1)), Back());
    EXPECT_TRUE(IsText(CellX(2), LineY(0))) << "the new page's glyph, where the saved pen stood";
    EXPECT_TRUE(WindowShowsTheMessageWindow());
    EXPECT_EQ(gBacklog->count, 1) << "the kept page is not recorded again";
    // The page the load kept is not part of the new one; the click wait's byte before it was not saved.
    const std::string after = std::string(kSpace) + kSpace + kBlock;
    EXPECT_TRUE(Shown() == after || Shown() == "\x02" + after) << Shown();
    EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
}

// A kept page of any length comes back from a load without anything typed over it and is
// recorded in the history once: ten lines of half-width letters, each ended by a line end, the
// tenth running off the bottom. One too long for the save's page field is not kept by the load;
// 1023 bytes fit with their last line end, 1024 and 1025 do not, and a click wait in every line
// counts as a byte of the page.
TEST_F(MessageDisplayTest, AKeptPageOfAnyLengthLoadsWithNothingTypedOverItAndIsRecordedOnce)
{
    // Glyphs 10 high: a half-width cell 6 wide, a full-width one 11, a line 11 high.
    const Rect tenLines{0, 310, 630, 115};
    const struct {
        int32_t letters; // on lines 1 to 9
        int32_t last; // on line 10
        bool waits; // a click wait after the first letter of every line
    } rows[] = {
        {80, 80, false}, {104, 104, false},
        {102, 95, false}, {102, 96, false}, {102, 97, false},
        {101, 94, true}, {101, 95, true}, {101, 96, true},
    };
    for (const auto& row : rows) {
        const auto lineOf = [&](int32_t n) {
            return std::string("A") + (row.waits ? "\\{wait}" : "") + std::string(static_cast<size_t>(n - 1), 'A') + "\\{br}";
        };
        const size_t pageBytes = 9 * (static_cast<size_t>(row.letters) + 1 + (row.waits ? 1 : 0)) +
            static_cast<size_t>(row.last) + 1 + (row.waits ? 1 : 0);
        SCOPED_TRACE(std::to_string(pageBytes) + "-byte page" + (row.waits ? " with click waits" : ""));
        Fresh();
        std::string first, second;
        for (int i = 0; i < 5; ++i)
            first += lineOf(row.letters);
        for (int i = 0; i < 4; ++i)
            second += lineOf(row.letters);
        second += lineOf(row.last);
        // A save of the kept page, loaded once (common int 3 is not part of a save), then two
        // characters and a page turn.
        StartGame("    cmd 44 0 \"" + first + "\" 2 0\n    cmd 44 0 \"" + second + "\" 2 1\n    cmd 117 5\n"
                "    PushValue cm 3\n    PushLiteral int 0\n    Compare eq\n    JumpIfFalse loaded\n"
                "    set cm:3 1\n    cmd 96 5\nloaded:\n    set gi:0 1\n"
                "    cmd 44 0 \"\\x81\\xA1\\x81\\xA1\" 2 2\n    set gi:0 2\n    cmd 15 0\n"
                "    cmd 44 0 \"\\{page}\" 2 3\n    set gi:0 3\n",
            tenLines);
        Window().glyph.font.lfHeight = 10;
        SetCommonInt(kInstantText, 1);
        // The click waits are passed by holding Ctrl.
        SetCommonInt(kSkipUnread, row.waits ? 1 : 0);
        H().Platform().keys[DIK_LCONTROL] = row.waits ? 0x80 : 0;
        ASSERT_TRUE(H().StepUntil([&] { return Context().command == 117; }, 20));
        ASSERT_EQ(Window().keptPage.GetLength(), static_cast<int32_t>(pageBytes)) << "the page is kept";
        H().Platform().keys[DIK_LCONTROL] = 0;
        SetCommonInt(kSkipUnread, 0);
        ASSERT_EQ(gBacklog->count, 1);

        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 2 && gQRBMachine->CommonInts[3] == 1; }, 20));
        // The two blocks stand at the top left; nothing else is on the window.
        const Rect blocks{tenLines.x, tenLines.y, 24, 13};
        int inkOutside = 0, inkInside = 0;
        for (int32_t y = kWindowRect.y; y < kWindowRect.y + kWindowRect.h; ++y)
            for (int32_t x = kWindowRect.x; x < kWindowRect.x + kWindowRect.w; ++x) {
                const bool inside = x >= blocks.x && x < blocks.x + blocks.w && y >= blocks.y && y < blocks.y + blocks.h;
                if (ScreenPixel(x, y) != Back())
                    (inside ? inkInside : inkOutside) += 1;
            }
        EXPECT_GT(inkInside, 0) << "the two blocks";
        EXPECT_EQ(inkOutside, 0) << "nothing left of the kept page, nothing typed over it";
        EXPECT_TRUE(WindowShowsTheMessageWindow());

        H().Click(0, 2);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 3; }, 20));
        ASSERT_EQ(gBacklog->count, 2) << "each page once";
        const std::string firstLine =
            std::string("A") + (row.waits ? "\x02" : "") + std::string(static_cast<size_t>(row.letters - 1), 'A') + "\x01";
        EXPECT_EQ(std::string(gBacklog->SeekBack(1)->text).substr(0, firstLine.size()), firstLine);
        EXPECT_EQ(std::string(gBacklog->SeekBack(0)->text), std::string(kBlock) + kBlock + "\x03");
        EXPECT_TRUE(H().Boxes().empty()) << (H().Boxes().empty() ? "" : H().Boxes()[0]);
    }
}

TEST_F(MessageDisplayTest, DrawShownMessageWindowsPutsThePageBackOverANewPicture)
{
    StartGame(R"(
    cmd 44 0 "\x81\xA1\{wait}" 2 0
)");
    EXPECT_FALSE(AnyMessageWindowShown());
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }, 20));
    EXPECT_TRUE(AnyMessageWindowShown());
    ASSERT_TRUE(IsText(CellX(0), LineY(0)));
    gScreenSurface->FillRect(0, 0, 640, 480, 0, 200, 0);
    DrawShownMessageWindows(gScreenSurface);
    EXPECT_TRUE(IsText(CellX(0), LineY(0)));
    EXPECT_FALSE(IsText(CellX(3), LineY(0))) << "only glyphs are drawn";
    EXPECT_EQ(ScreenPixel(CellX(0), 100), Bgr(0, 200, 0)) << "nothing outside the window";

    // Onto another picture than the window's own target.
    Surface other;
    ASSERT_TRUE(other.Create(640, 480, 24));
    DrawShownMessageWindows(&other);
    EXPECT_GE(other.Pixel(CellX(0), LineY(0))[0], 0xF0);
    EXPECT_EQ(Window().target, gScreenSurface);

    Window().shown.Clear();
    EXPECT_FALSE(AnyMessageWindowShown());
}

// ---- wait icons ----------------------------------------------------------------------------

// Layer 0 holds a sheet of two 16 x 16 frames, red then green; mask 0 lets all of it show.
void MakeIconSheet()
{
    gMainCompositor->AllocSlots(2, false);
    gMainCompositor->AllocSlots(1, true);
    LayerSlot* layer = gMainCompositor->GetLayer(0);
    LayerSlot* mask = gMainCompositor->GetMask(0);
    ASSERT_TRUE(layer && mask);
    layer->surface->Create(32, 16, 24);
    layer->surface->FillRect(0, 0, 16, 16, 255, 0, 0);
    layer->surface->FillRect(16, 0, 16, 16, 0, 255, 0);
    layer->mask = 0;
    mask->surface->Create(32, 16, 24);
}

TEST_F(MessageDisplayTest, TheClickWaitIconAnimatesAndIsTakenOffAtThePageEnd)
{
    StartGame(R"(
    cmd 90 0 0 100 50 0 0 16 16 2 100
    cmd 89 0 1
    cmd 44 0 "AB\{wait}CD" 2 0
    set gi:0 1
    cmd 15 0
)");
    MakeIconSheet();
    const uint32_t red = Bgr(0, 0, 255), green = Bgr(0, 255, 0);
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }, 20));
    // The frame is drawn when the icon's timer fires, every 100 ms.
    ASSERT_TRUE(H().StepUntil([&] { return ScreenPixel(105, 55) == red; }, 10, 20));
    EXPECT_EQ(gWaitIcons.icons[0].frame, 1);
    EXPECT_EQ(ScreenPixel(100, 50), red);
    EXPECT_EQ(ScreenPixel(115, 65), red);
    EXPECT_EQ(ScreenPixel(116, 50), Back()) << "one frame wide";
    ASSERT_TRUE(H().StepUntil([&] { return ScreenPixel(105, 55) == green; }, 10, 20));
    EXPECT_EQ(gWaitIcons.icons[0].frame, 0) << "back to the first frame after the last";

    H().Click(0, 2);
    EXPECT_EQ(ScreenPixel(105, 55), Back()) << "the icon leaves with the page";
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }, 20));
}

TEST_F(MessageDisplayTest, SetWaitIconKeepsTheFrameAndEnableWaitIconSwitches)
{
    StartGame(R"(
    cmd 90 2 1 10 20 3 4 5 6 7 8
    cmd 89 2 5
    set gi:0 1
    cmd 15 0
    cmd 89 2 0
    set gi:0 2
    cmd 15 0
)");
    gWaitIcons.icons[2].frame = 3;
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    const WaitIcon& icon = gWaitIcons.icons[2];
    EXPECT_EQ(icon.layer, 1);
    EXPECT_EQ(icon.x, 10);
    EXPECT_EQ(icon.y, 20);
    EXPECT_EQ(icon.srcX, 3);
    EXPECT_EQ(icon.srcY, 4);
    EXPECT_EQ(icon.w, 5);
    EXPECT_EQ(icon.h, 6);
    EXPECT_EQ(icon.frameCount, 7);
    EXPECT_EQ(icon.timer.intervalMs, 8);
    EXPECT_EQ(icon.frame, 3);
    EXPECT_EQ(icon.enabled, 1) << "any non-zero value enables";
    H().Click(0, 2);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 2; }));
    EXPECT_EQ(icon.enabled, 0);
}

TEST_F(MessageDisplayTest, TheIconOfTheModeLeftDuringAWaitIsTakenOff)
{
    StartGame(R"(
    cmd 90 0 0 100 50 0 0 16 16 2 100
    cmd 90 2 0 200 50 16 0 16 16 1 100
    cmd 89 0 1
    cmd 89 2 1
    cmd 119 2
    cmd 121
    cmd 44 0 "AB\{wait}CD" 2 0
    set gi:0 1
    cmd 15 0
)");
    MakeIconSheet();
    SetCommonInt(kAutoWait, 100000);
    Window().instant = 1;
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }));
    ASSERT_TRUE(H().StepUntil([&] { return ScreenPixel(205, 55) == Bgr(0, 255, 0); }, 10, 20)) << "the auto icon";
    EXPECT_EQ(ScreenPixel(105, 55), Back());

    // The press leaves auto mode: the click icon takes over and the auto icon goes.
    H().Platform().mouseButtons[0] = 0x80;
    H().Frame(150);
    EXPECT_EQ(gEngineState.autoMode, 0);
    EXPECT_EQ(ScreenPixel(105, 55), Bgr(0, 0, 255));
    EXPECT_EQ(ScreenPixel(205, 55), Back());
    H().Platform().mouseButtons[0] = 0;
    H().Frame(0);
    EXPECT_EQ(ScreenPixel(105, 55), Back());
}

TEST_F(MessageDisplayTest, AnIconWithoutItsLayerDrawsNothingButStillAnimates)
{
    StartGame(R"(
    cmd 90 0 7 100 50 0 0 16 16 3 100
    cmd 89 0 1
    cmd 44 0 "AB\{wait}CD" 2 0
)");
    ASSERT_TRUE(H().StepUntil([&] { return InState(2); }, 20));
    ASSERT_TRUE(H().StepUntil([&] { return gWaitIcons.icons[0].frame == 2; }, 60, 20));
    EXPECT_EQ(ScreenPixel(105, 55), Back());
}

// ---- the mode commands --------------------------------------------------------------------

TEST_F(MessageDisplayTest, ModeCommandsSetTheirFieldsAndGiveIntZero)
{
    StartGame(R"(
    set gi:1 9
    PushRef gi 1
    Command 76
    Assign
    Pop
    set gi:2 9
    PushRef gi 2
    Command 121
    Assign
    Pop
    set gi:0 1
    cmd 15 0
    set gi:3 9
    PushRef gi 3
    Command 122
    Assign
    Pop
    cmd 119 5
    cmd 120 6
    set gi:0 2
)");
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
    EXPECT_EQ(gEngineState.skipMode, 1);
    EXPECT_EQ(gEngineState.autoMode, 1);
    EXPECT_EQ(GameInt(1), 0);
    EXPECT_EQ(GameInt(2), 0);
    // Skip mode ends the click wait at once.
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 2; }));
    EXPECT_EQ(gEngineState.autoMode, 0);
    EXPECT_EQ(GameInt(3), 0);
    EXPECT_EQ(gEngineState.autoWaitVar, 5);
    EXPECT_EQ(gEngineState.spareVar, 6);
}

TEST_F(MessageDisplayTest, InputDownEndsTheModesAndCtrlEndsOnlyAutoMode)
{
    struct Row {
        const char* name;
        int key;    // DIK code, or -1 for none
        int button; // mouse button, or -1 for none
        uint8_t skipAfter, autoAfter;
    } rows[] = {
        {"nothing", -1, -1, 1, 1},
        {"left Ctrl", DIK_LCONTROL, -1, 1, 0},
        {"right Ctrl", DIK_RCONTROL, -1, 1, 0},
        {"Return", DIK_RETURN, -1, 0, 0},
        {"numeric Enter", DIK_NUMPADENTER, -1, 0, 0},
        {"right Shift", DIK_RSHIFT, -1, 0, 0},
        {"Esc", DIK_ESCAPE, -1, 0, 0},
        {"space", DIK_SPACE, -1, 1, 1},
        {"left button", -1, 0, 0, 0},
        {"right button", -1, 1, 0, 0},
        {"middle button", -1, 2, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartGame("    cmd 76\n    cmd 121\n    set gi:0 1\n");
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; }));
        ASSERT_EQ(gEngineState.skipMode, 1);
        ASSERT_EQ(gEngineState.autoMode, 1);
        if (row.key >= 0)
            H().Platform().keys[row.key] = 0x80;
        if (row.button >= 0)
            H().Platform().mouseButtons[row.button] = 0x80;
        H().Frame(0);
        EXPECT_EQ(gEngineState.skipMode, row.skipAfter);
        EXPECT_EQ(gEngineState.autoMode, row.autoAfter);
    }
}

} // namespace
