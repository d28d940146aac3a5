/*
 * Drives the script engine through the language commands by assembling small scripts into a
 * scratch game folder, stepping frames and then reading the machine's stores, the window captions
 * and the recorded message boxes. A script usually ends in a click wait without timeout, so the
 * engine comes to rest while its variables can still be read. Line markers in a script change the
 * caption, which lets a test halt at a known place, alter the clock, a file or a store, and go on.
 * Time is the harness's own clock and moves as the tests ask, so waits are checked to the
 * millisecond. The engine state, the machine and the timer base are globals, so table rows build a
 * new harness per row, or share one script and give each row its own result variable.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/LanguageCommands.h"
#include "core/EngineState.h"
#include "platform/Clock.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

namespace {

// These sizes are also the limits the tests lean on: gi:16, gf:16 and gs:32 are the first indexes
// outside their stores, and gs:31 is the last string, used as a spare slot. Tables that give each
// row its own variable must fit in here, so a table of strings can have 32 rows at most, or 31
// when gs:31 is taken.
const char kNecemem[] = R"(
gameInts 16
gameFlags 16
gameStrings 32
commonInts 2
commonFlags 2
)";

// The exact text of the one box expected when a command's result variable lies outside its store.
const char kAccess[] = "err: アクセスバイオレーションしてます＞＜";
// A click wait without timeout: with no input (and outside auto mode) the script stays here.
const char kPark[] = "    cmd 15 0\n    End\n";
// The caption while no script has set a title. A line marker appends the script's file name and
// the line to it, so the marker tests build their expected captions from this text.
const char kTitle[] = "Corvath ver1.0";

// True once the script rests in the closing wait. A click wait keeps its timeout in scratch[0], so
// a wait of 300 ms does not count as parked, but a zero-timeout wait in the middle of a script
// does; a script with such a wait needs a further condition.
bool Parked()
{
    const CommandContext& c = gEngineState.command;
    return c.command == 15 && c.state == 1 && c.scratch[0] == 0;
}

// Used with StepUntil as a breakpoint on a Line marker. The tests rely on the command behind the
// marker not having run yet when the caption appears.
bool CaptionIs(EngineHarness& h, const std::string& caption)
{
    return h.Caption() == caption;
}

// A game of the given INIT (and NECEMEM) beside the program, run until it parks.
void StartParked(EngineHarness& h, const std::string& init)
{
    // Further scripts must be put in the folder by the caller before this call, since the game
    // starts and runs here until it parks.
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", init);
    // A failed ASSERT in a helper is recorded but leaves only the helper, so the calling test
    // still goes on to its own checks.
    ASSERT_EQ(h.Start(), 0);
    ASSERT_TRUE(h.StepUntil(Parked));
}

// Takes the counted length rather than stopping at a zero byte, so the terminating zero that
// string commands store is part of the result. A plain set stores none: after set gs:2 "text" this
// gives the four bytes alone, while a joined "abcd" comes back as five bytes.
std::string GameString(int32_t index)
{
    const SizedBuffer& s = gQRBMachine->GameStrings[index];
    return std::string(reinterpret_cast<const char*>(s.bytes.get()), static_cast<size_t>(s.length));
}

// The stored form of a text a command wrote: its bytes and the counted terminating zero.
std::string Stored(const std::string& text)
{
    // The zero is added as a counted string, because appending the literal "\0" would be read as
    // empty text and add nothing.
    return text + std::string(1, '\0');
}

// Adds the quotes and escapes nothing, so double-byte characters must come in as qrbasm escapes,
// such as a backslash, x91, a backslash, x53.
std::string Quote(const std::string& qrbasmText)
{
    return "\"" + qrbasmText + "\"";
}

// ---- script flow --------------------------------------------------------------------------

enum class Where { Loose, Folder, Pack };

// Checks the call and the return for the places the two scripts can lie in, including mixed pairs,
// because a return has to find the caller again in its own place and not in the called script's.
TEST(LanguageCommandsTest, CallReturnsBehindTheCallWithIntZero)
{
    // The call is spelled out instead of using the cmd shorthand, so that its result can be seen.
    // The reference to gi:0 waits on the stack during the call, the return leaves int 0 above it,
    // and Assign stores that 0 over the 99. The last Pop must leave the stack empty, at sp -1.
    const char* const init = R"(
        set gi:0 99
        PushRef gi 0
        PushLiteral str "SUB"
        Command 11
        Assign
        Pop
        set gi:2 1
        cmd 15 0
        End
    )";
    const char* const sub = R"(
        set gi:1 7
        Line 5
        Return
    )";
    struct Row {
        const char* name;
        Where init, sub;
    } rows[] = {
        {"both loose", Where::Loose, Where::Loose},   {"both in qrb", Where::Folder, Where::Folder},
        {"loose calls qrb", Where::Loose, Where::Folder}, {"both in the pack", Where::Pack, Where::Pack},
        {"loose calls pack", Where::Loose, Where::Pack},  {"pack calls loose", Where::Pack, Where::Loose},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        const std::string exeDir = h.Folder().Path();
        // A script from the pack is expected to report the program's folder as its directory, the
        // same as a loose one; only the qrb folder differs.
        auto dirOf = [&](Where w) { return w == Where::Folder ? exeDir + "qrb\\" : exeDir; };
        std::vector<std::pair<std::string, std::string>> packed;
        // Loose scripts are written at once, but packed ones are only collected, since the pack is
        // built in one go after both scripts have been placed.
        auto place = [&](Where w, const std::string& name, const std::string& source) {
            if (w == Where::Pack)
                packed.push_back({name + ".QRB", GameBuilder::AssembleScript(source)});
            else
                h.Build().Script((w == Where::Folder ? "qrb/" : "") + name + ".QRB", source);
        };
        place(row.init, "INIT", init);
        place(row.sub, "SUB", sub);
        // As soon as one script is packed, the memory declaration goes into the pack too and no
        // loose copy is written.
        if (!packed.empty()) {
            packed.push_back({"NECEMEM.QRD", GameBuilder::AssembleNecemem(kNecemem)});
            h.Build().Pack("GAME", packed);
        } else {
            h.Build().Necemem("NECEMEM.QRD", kNecemem);
        }
        ASSERT_EQ(h.Start("GAME"), 0);

        ASSERT_TRUE(h.StepUntil([&] { return CaptionIs(h, std::string(kTitle) + "SUB.QRB=Line : 5"); }));
        // fp is the index of the top frame, so 0 means one saved caller and -1 none. gi:0 still
        // holds 99 at this point because the Assign behind the call has not run.
        EXPECT_EQ(gQRBMachine->fp, 0);
        EXPECT_STREQ(gQRBMachine->frames[0].scriptName, "INIT");
        EXPECT_EQ(gQRBMachine->frames[0].fromInterrupt, 0);
        EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "SUB");
        EXPECT_STREQ(gQRBMachine->scriptDir.c_str(), dirOf(row.sub).c_str());
        EXPECT_EQ(gQRBMachine->GameInts[0], 99);

        ASSERT_TRUE(h.StepUntil(Parked));
        EXPECT_EQ(gQRBMachine->GameInts[0], 0); // the call's result
        EXPECT_EQ(gQRBMachine->GameInts[1], 7);
        EXPECT_EQ(gQRBMachine->GameInts[2], 1);
        EXPECT_EQ(gQRBMachine->fp, -1);
        EXPECT_EQ(gQRBMachine->sp, -1);
        EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "INIT");
        EXPECT_STREQ(gQRBMachine->scriptDir.c_str(), dirOf(row.init).c_str());
        EXPECT_TRUE(h.Boxes().empty());
    }
}

TEST(LanguageCommandsTest, LoadReplacesTheScriptKeepingStackAndNeverReturns)
{
    EngineHarness h;
    // The reference pushed here is taken by NEXT's assignment; LoadQRB pushes nothing, so the
    // Pop of the cmd shorthand is never reached.
    h.Build().Script("NEXT.QRB", R"(
        PushLiteral int 42
        Assign
        Pop
        cmd 15 0
        End
    )");
    // The reference to gi:2 is left on the stack on purpose: NEXT pushes 42 and its Assign stores
    // into gi:2, which works only if the load keeps the stack. gi:0 staying 0 shows that the line
    // after the load was never reached.
    StartParked(h, R"(
        PushRef gi 2
        cmd 10 "NEXT"
        set gi:0 1
        End
    )");
    EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "NEXT");
    EXPECT_EQ(gQRBMachine->GameInts[2], 42);
    EXPECT_EQ(gQRBMachine->GameInts[0], 0);
    EXPECT_EQ(gQRBMachine->fp, -1);
    EXPECT_EQ(gQRBMachine->sp, -1);
    EXPECT_TRUE(h.Boxes().empty());
}

// INIT calls SUB, and SUB replaces itself with SUB2. The Return in SUB2 uses the frame made by the
// call of SUB and so lands in INIT: gi:1 is 2 from SUB2, gi:2 is 1 from the lines behind the call,
// and fp is back at -1.
TEST(LanguageCommandsTest, LoadInsideACalledScriptKeepsTheFrame)
{
    EngineHarness h;
    h.Build().Script("SUB.QRB", "cmd 10 \"SUB2\"\nEnd\n");
    h.Build().Script("SUB2.QRB", "set gi:1 2\nReturn\n");
    StartParked(h, "set gi:0 99\nPushRef gi 0\nPushLiteral str \"SUB\"\nCommand 11\nAssign\nPop\nset gi:2 1\n" +
                       std::string(kPark));
    EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "INIT");
    EXPECT_EQ(gQRBMachine->GameInts[0], 0);
    EXPECT_EQ(gQRBMachine->GameInts[1], 2);
    EXPECT_EQ(gQRBMachine->GameInts[2], 1);
    EXPECT_EQ(gQRBMachine->fp, -1);
}

TEST(LanguageCommandsTest, CallsNestedPastTheFrameStackEndTheGame)
{
    EngineHarness h;
    h.Folder().MakeDir("sav");
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    // The script calls itself before it can reach End, so no call ever returns and each one takes
    // a further frame until the frame stack is full.
    h.Build().Script("INIT.QRB", "cmd 11 \"INIT\"\nEnd\n");
    ASSERT_EQ(h.Start(), 0);
    EXPECT_GT(h.RunToEnd(500), 0);
    EXPECT_EQ(h.Boxes(), std::vector<std::string>{"QRBError: Error code is " + std::to_string(RunFrameOverflow)});
}

TEST(LanguageCommandsTest, ReturnWithoutCallEndsTheGameWithAScriptError)
{
    EngineHarness h;
    h.Folder().MakeDir("sav");
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    // The title command behind the Return is a probe: had the script gone on after the error, the
    // last caption would be "after" instead of the starting title.
    h.Build().Script("INIT.QRB", "Return\ncmd 12 \"after\"\nEnd\n");
    ASSERT_EQ(h.Start(), 0);
    EXPECT_GT(h.RunToEnd(20), 0);
    EXPECT_EQ(h.Boxes(), std::vector<std::string>{"QRBError: Error code is " + std::to_string(RunFrameUnderflow)});
    EXPECT_EQ(h.Platform().captions.back(), kTitle);
}

TEST(LanguageCommandsTest, FailedLoadsShowTheirMessageAndEndTheGame)
{
    const char* const notFound = "error: NOPE.QRBが見つかりません";
    // The boxes are listed in the order they must appear. With loose files a missing script gives
    // two, the loader's "not found" and then the command's own; with a pack in use only the
    // command's own is expected.
    struct Row {
        const char* name;
        const char* init;
        bool pack;
        bool emptyCaller; // the caller's file is emptied while the called script runs
        std::vector<std::string> boxes;
    } rows[] = {
        {"load", "cmd 10 \"NOPE\"\n", false, false, {notFound, "error: QRBファイルロードに失敗 in LoadQRB()"}},
        {"call", "cmd 11 \"NOPE\"\n", false, false, {notFound, "error: QRBファイルロードに失敗 in CallQRB()"}},
        {"load, pack in use", "cmd 10 \"NOPE\"\n", true, false, {"error: QRBファイルロードに失敗 in LoadQRB()"}},
        {"call, pack in use", "cmd 11 \"NOPE\"\n", true, false, {"error: QRBファイルロードに失敗 in CallQRB()"}},
        {"return to a script gone empty", "cmd 11 \"SUB\"\n", false, true,
         {"error: QRBファイルロードに失敗 in ReturnQRB()"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        h.Folder().MakeDir("sav");
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", std::string(row.init) + "cmd 12 \"after\"\nEnd\n");
        h.Build().Script("SUB.QRB", "Line 1\nReturn\n");
        // The pack holds just an unrelated script while INIT stays loose, so NOPE is missing from
        // both places.
        if (row.pack)
            h.Build().Pack("GAME", {{"OTHER.QRB", GameBuilder::AssembleScript("End\n")}});
        ASSERT_EQ(h.Start(), 0);
        if (row.emptyCaller) {
            ASSERT_TRUE(h.StepUntil([&] { return CaptionIs(h, std::string(kTitle) + "SUB.QRB=Line : 1"); }));
            // INIT has to be emptied after the call has left it and before SUB returns, hence the
            // wait for SUB's marker. The test depends on the return reading the caller's file
            // afresh.
            h.Folder().Write("INIT.QRB", "");
        }
        EXPECT_GT(h.RunToEnd(20), 0);
        EXPECT_EQ(h.Boxes(), row.boxes);
        EXPECT_EQ(h.Platform().boxes.back().owner, platform::MsgOwner::MainWindow);
        EXPECT_NE(h.Platform().captions.back(), "after");
    }
}

// The stored title has room for 63 bytes, and the cut must not leave half of a double-byte
// character. 61 letters and a pair make exactly 63 and stay whole; after 62 letters the pair would
// end at byte 64, so its lead byte is dropped as well and 62 bytes remain.
TEST(LanguageCommandsTest, WindowTitleKeepsWhole63ByteCharacters)
{
    const std::string zen = "\x91\x53"; // a double-byte character
    struct Row {
        const char* name;
        std::string title; // as qrbasm text
        std::string stored;
    } rows[] = {
        {"short", "Title", "Title"},
        {"63 bytes", std::string(63, 'a'), std::string(63, 'a')},
        {"64 bytes", std::string(64, 'a'), std::string(63, 'a')},
        {"127 bytes", std::string(127, 'b'), std::string(63, 'b')},
        {"longer than its buffer", std::string(300, 'c'), std::string(63, 'c')},
        {"pair ending at 63", std::string(61, 'a') + "\\x91\\x53x", std::string(61, 'a') + zen},
        {"pair across 63", std::string(62, 'a') + "\\x91\\x53", std::string(62, 'a')},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        StartParked(h, "cmd 12 " + Quote(row.title) + "\nLine 12\n" + kPark);
        EXPECT_EQ(std::string(gEngineState.windowTitle), row.stored);
        EXPECT_EQ(std::string(gEngineState.subtitle), "");
        const std::vector<std::string>& captions = h.Platform().captions;
        // At least three captions are needed: one from the start, one from the title command and
        // one from the line marker. The title alone is therefore the last but one, and the
        // marker's caption shows that the shortened title is the one built upon.
        ASSERT_GE(captions.size(), 3u);
        EXPECT_EQ(captions[captions.size() - 2], row.stored);
        EXPECT_EQ(captions.back(), row.stored + "INIT.QRB=Line : 12");
    }
}

TEST(LanguageCommandsTest, LineMarkerShowsTitleScriptAndLine)
{
    EngineHarness h;
    StartParked(h, std::string("Line 12\n") + kPark);
    EXPECT_EQ(h.Caption(), "Corvath ver1.0INIT.QRB=Line : 12");
}

// ---- waits ---------------------------------------------------------------------------------

// Steps one frame a millisecond until the command ends; the milliseconds it took from now,
// or -1 when it still waits after limitMs.
int32_t MsUntilDone(EngineHarness& h, int32_t command, uint32_t limitMs = 5000)
{
    const uint32_t from = h.Platform().nowMs;
    // The first pass runs without moving the clock, so a wait whose time is already up gives 0 and
    // not 1. The result -2 means that a frame reported the end of the game.
    if (!h.Frame(0))
        return -2;
    // Watches the command number alone, so a second wait of the same kind starting directly behind
    // the first would be counted as part of it.
    while (gEngineState.command.command == command) {
        if (h.Platform().nowMs - from >= limitMs)
            return -1;
        if (!h.Frame(1))
            return -2;
    }
    return static_cast<int32_t>(h.Platform().nowMs - from);
}

// State 1 means the command has started and taken its arguments, so scratch[0] can be read as its
// time once this holds.
bool WaitingIn(int32_t command)
{
    return gEngineState.command.command == command && gEngineState.command.state == 1;
}

TEST(LanguageCommandsTest, WaitTimerCountsFromTheLastStartTimer)
{
    // The wait ends at the timer base plus ms. With StartTimer at 5000 and 200 ms gone, a wait of
    // 1000 ends at 6000 and takes 800; with -1 the end is 4999, already past. Without StartTimer
    // the base is 0, so at clock 5000 a wait of 1000 is over at once and one of 8000 takes 3000.
    struct Row {
        const char* name;
        bool startTimer;
        uint32_t delay; // between StartTimer and the wait
        int32_t ms;
        int32_t takes; // from the wait's first test
    } rows[] = {
        {"deadline already passed", true, 1500, 1000, 0},
        {"rest of the time", true, 200, 1000, 800},
        {"no time", true, 0, 0, 0},
        {"negative time wraps to the past", true, 0, -1, 0},
        {"before any StartTimer, passed", false, 0, 1000, 0},
        {"before any StartTimer, from 0", false, 0, 8000, 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        // The base is a global that command 13 sets in the earlier rows. The last two rows run no
        // StartTimer and reach their 0 and 3000 only when it is 0.
        gTimerBase = 0; // as in a fresh process
        h.Platform().nowMs = 5000;
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", std::string("set gi:0 99\n") + (row.startTimer ? "cmd 13\n" : "") +
                                         "Line 2\nPushRef gi 0\nPushLiteral int " + std::to_string(row.ms) +
                                         "\nCommand 14\nAssign\nPop\nLine 3\n" + kPark);
        ASSERT_EQ(h.Start(), 0);
        ASSERT_TRUE(h.StepUntil([&] { return CaptionIs(h, std::string(kTitle) + "INIT.QRB=Line : 2"); }));
        // Holds because stepping to the marker leaves the clock where the test put it; the row's
        // delay is then added by hand between the marker and the wait.
        if (row.startTimer) {
            EXPECT_EQ(gTimerBase, 5000u);
        }
        h.Platform().nowMs += row.delay;
        ASSERT_TRUE(h.StepUntil([] { return WaitingIn(14); }));
        EXPECT_EQ(gEngineState.command.scratch[0], row.ms);
        EXPECT_EQ(MsUntilDone(h, 14), row.takes);
        ASSERT_TRUE(h.StepUntil(Parked));
        EXPECT_EQ(gQRBMachine->GameInts[0], 0);
    }
}

// A timeout given by the script counts in either mode, whether it is shorter or longer than the
// automatic one. Auto mode only supplies 800 ms where the script gave 0, and without it such a
// wait does not end by itself.
TEST(LanguageCommandsTest, WaitClickEndsByTimeoutOrInAutoMode)
{
    struct Row {
        const char* name;
        bool autoMode;
        int32_t timeout;
        int32_t takes; // -1: still waiting after 5 s
    } rows[] = {
        {"timeout", false, 300, 300},
        {"no timeout", false, 0, -1},
        {"auto mode without timeout", true, 0, 800},
        {"auto mode keeps a long timeout", true, 2000, 2000},
        {"auto mode keeps a short timeout", true, 100, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        h.Platform().nowMs = 777;
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        // The Line marker keeps the tested click wait apart from the parking one. Both are command
        // 15, and MsUntilDone could not tell them from each other if they met.
        h.Build().Script("INIT.QRB", "set gi:0 99\nPushRef gi 0\nPushLiteral int " + std::to_string(row.timeout) +
                                         "\nCommand 15\nAssign\nPop\nLine 3\n" + kPark);
        ASSERT_EQ(h.Start(), 0);
        // Set before the script reaches the wait, which is what the loop below it steps to.
        gEngineState.autoMode = row.autoMode ? 1 : 0;
        ASSERT_TRUE(h.StepUntil([] { return WaitingIn(15); }));
        const uint32_t began = h.Platform().nowMs;
        // The click wait counts from its own start, not from StartTimer, which this script never
        // runs.
        EXPECT_EQ(gWaitClickStart, began);
        EXPECT_EQ(gEngineState.command.scratch[0], row.timeout);
        const int32_t takes = MsUntilDone(h, 15);
        EXPECT_EQ(takes, row.takes);
        if (takes >= 0) {
            ASSERT_TRUE(h.StepUntil([&] { return CaptionIs(h, std::string(kTitle) + "INIT.QRB=Line : 3"); }));
            EXPECT_EQ(gQRBMachine->GameInts[0], 0);
        }
        EXPECT_EQ(gEngineState.autoMode, row.autoMode ? 1 : 0);
    }
}

TEST(LanguageCommandsTest, WaitsStandStillWhileInactiveAndEndOnReactivation)
{
    struct Row {
        const char* name;
        const char* wait;
        int32_t command;
    } rows[] = {
        {"timer", "cmd 13\nPushRef gi 0\nPushLiteral int 500\nCommand 14\n", 14},
        {"click with timeout", "PushRef gi 0\nPushLiteral int 500\nCommand 15\n", 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", std::string("set gi:0 99\n") + row.wait + "Assign\nPop\n" + kPark);
        ASSERT_EQ(h.Start(), 0);
        ASSERT_TRUE(h.StepUntil([&] { return WaitingIn(row.command); }));
        // The event is taken in by the next frame. The four frames then move the clock by 1600 ms,
        // well past the 500 ms of the wait, which must still be waiting because the game stands
        // still while inactive.
        h.Platform().events.push_back({platform::WindowEvent::Kind::ActivateApp, 0});
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(h.Frame(400));
        EXPECT_TRUE(WaitingIn(row.command));
        h.Platform().events.push_back({platform::WindowEvent::Kind::ActivateApp, 1});
        // The clock is not moved here, so the wait can end only because the time spent inactive
        // counts towards it: it is put off, not prolonged.
        ASSERT_TRUE(h.Frame(0));
        EXPECT_EQ(gEngineState.command.command, 0);
        ASSERT_TRUE(h.StepUntil(Parked));
        EXPECT_EQ(gQRBMachine->GameInts[0], 0);
    }
}

// A loop that sleeps as each pass asks (the clock moved to the moment it asked for) sees every
// wait end at the millisecond a loop that never sleeps does, one frame a millisecond; a click
// wait with nothing else to wait for sleeps the longest, and a command at work the least.
TEST(LanguageCommandsTest, ALoopThatSleepsAsToldEndsEveryWaitAtItsTime)
{
    // Commands 121 and 122 stand around the zero-timeout click wait so that it ends in auto mode
    // after 800 ms, while the last one, outside them, stays. The second cmd 13 restarts the timer,
    // so the following 7 ms are waited in full.
    const std::string script = "cmd 13\ncmd 14 25\ncmd 15 40\ncmd 121\ncmd 15 0\ncmd 122\ncmd 13\ncmd 14 7\n"
                               "set gi:0 1\n" +
                               std::string(kPark);
    using Change = std::array<int64_t, 3>; // clock, command, state
    // Runs the script once and lists the clock time of each change of command or state, as seen
    // between passes. The two runs must give the same list; only the number of passes, handed out
    // through the reference, may differ.
    auto run = [&](bool sleeping, int& passes) -> std::vector<Change> {
        std::vector<Change> changes;
        EngineHarness h;
        h.Platform().nowMs = 3000;
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", script);
        EXPECT_EQ(h.Start(), 0);
        EXPECT_TRUE(h.Frame(0));
        Change last{};
        // Parked is also true in the zero-timeout wait in the middle of the script, so gi:0, set
        // just before the final wait, tells the two apart. The pass limit ends the loop when a
        // wait never does.
        for (passes = 0; passes < 5000 && !(Parked() && gQRBMachine->GameInts[0] == 1); ++passes) {
            const CommandContext& c = gEngineState.command;
            if (c.command != last[1] || c.state != last[2]) {
                last = {h.Platform().nowMs, c.command, c.state};
                changes.push_back(last);
            }
            if (!(sleeping ? h.SleepingFrame() : h.Frame(1)))
                break;
        }
        EXPECT_TRUE(Parked());
        // Once parked there is no deadline left, so each pass must ask for the longest sleep. The
        // moment asked for is in microseconds and the clock in milliseconds, hence the factor 1000
        // and the 64-bit product.
        for (int i = 0; sleeping && i < 3 && h.SleepingFrame(); ++i)
            EXPECT_EQ(h.Platform().waits.back().until,
                      int64_t{h.Platform().nowMs} * 1000 + 1000 * platform::kLongestSleepMs);
        return changes;
    };
    int busyPasses = 0, sleepingPasses = 0;
    const std::vector<Change> busy = run(false, busyPasses);
    const std::vector<Change> sleeping = run(true, sleepingPasses);
    EXPECT_EQ(sleeping, busy);
    // Guards the front and back read below, which need entries to exist.
    ASSERT_GE(busy.size(), 2u);
    // 25 + 40 + 800 + 7 ms of waiting, and the commands between them.
    EXPECT_GE(busy.back()[0] - busy.front()[0], 872);
    // The busy loop needs a pass for each of the 872 ms or more, so staying under 60 shows that
    // the other one really slept.
    EXPECT_LT(sleepingPasses, 60) << "the sleeping loop spun";
}

// ---- variables and strings -----------------------------------------------------------------

TEST(LanguageCommandsTest, RandomNumbersFollowTheSeededGenerator)
{
    EngineHarness h;
    h.Platform().seconds = 1; // the generator's seed: it yields 41, 18467, 6334, 26500, 19169
    StartParked(h, R"(
        set gi:2 99
        set gi:3 99
        set gi:4 99
        cmd 104 10 &gi:0
        cmd 104 100 &gi:1
        cmd 104 1 &gi:2
        cmd 104 0 &gi:3
        cmd 104 -5 &gi:4
        cmd 104 1000 &gi:5
        cmd 104 32768 &gi:6
    )" + std::string(kPark));
    // n 1 draws and stores 0; n 0 and below store 0 without a draw.
    const int32_t expected[] = {1, 67, 0, 0, 0, 500, 19169};
    // With seed 1 the draws are taken modulo n: 41 by 10 is 1, 18467 by 100 is 67, and 26500 by
    // 1000 is 500. That 500 also proves the draw count: n 1 used up 6334, while n 0 and -5 took
    // none. The presets of 99 show that the zeros were stored and not left over.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(gQRBMachine->GameInts[i], expected[i]) << "game int " << i;
}

TEST(LanguageCommandsTest, CompareStringComparesTheExpandedTexts)
{
    struct Row {
        const char* a;
        const char* b;
        int equal;
    } rows[] = {
        {"\"\"", "\"\"", 1},
        {"\"abc\"", "\"abc\"", 1},
        {"\"abc\"", "\"abC\"", 0},
        {"\"abc\"", "\"abcd\"", 0},
        {"\"\"", "\"a\"", 0},
        {"\"\\x91\\x53\\x8A\\x70\"", "\"\\x91\\x53\\x8A\\x70\"", 1}, // double-byte text
        {"gs:0", "\"x3\"", 1},          // a game string holding an escape
        {"\"x\\{gi 0}\"", "gs:0", 1},
        {"gs:1", "\"\"", 1},            // an empty game string
        {"1", "\"\"", 1},               // no text: empty
    };
    // gs:0 keeps the escape itself, not its result; it becomes x3 only when the command expands
    // it, with gi:0 at 3.
    std::string script = "set gi:0 3\nset gs:0 \"x\\{gi 0}\"\n";
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Flags start at 0, so a row expecting 0 would pass even if the command stored nothing.
        // Setting its flag to true first makes the 0 something the command has to write.
        if (!rows[i].equal)
            script += "set gf:" + std::to_string(i) + " true\n";
        script += std::string("cmd 105 ") + rows[i].a + " " + rows[i].b + " &gf:" + std::to_string(i) + "\n";
    }
    // Texts are compared as far as they fit 1023 bytes.
    const size_t longRow = std::size(rows);
    // The two texts differ only in byte 1024, behind the part that is compared, so they are
    // expected to count as equal.
    script += "cmd 105 \"" + std::string(1023, 'a') + "b\" \"" + std::string(1023, 'a') + "c\" &gf:" +
              std::to_string(longRow) + "\n";
    EngineHarness h;
    StartParked(h, script + kPark);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(gQRBMachine->GameFlags[i], rows[i].equal) << rows[i].a << " vs " << rows[i].b;
    EXPECT_EQ(gQRBMachine->GameFlags[longRow], 1);
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(LanguageCommandsTest, ClearGameVariablesKeepsCommonAndConstantValues)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", std::string(kNecemem) + "constInts 1\nconstInt 0 5\nconstString 0 \"k\"\n");
    h.Build().Script("INIT.QRB", R"(
        set gi:0 4
        set gi:15 -4
        set gf:3 true
        set gs:2 "text"
        set cm:1 9
        Line 1
        cmd 114
    )" + std::string(kPark));
    ASSERT_EQ(h.Start(), 0);
    ASSERT_TRUE(h.StepUntil([&] { return CaptionIs(h, std::string(kTitle) + "INIT.QRB=Line : 1"); }));
    gQRBMachine->CommonFlags[1] = 1;
    EXPECT_EQ(GameString(2), "text");
    ASSERT_TRUE(h.StepUntil(Parked));
    QRBMachine& m = *gQRBMachine;
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(m.GameInts[i], 0) << i;
        EXPECT_EQ(m.GameFlags[i], 0) << i;
    }
    ASSERT_EQ(m.counts.gameStringCount, 32);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(m.GameStrings[i].length, 0) << i;
    EXPECT_EQ(m.CommonInts[1], 9);
    EXPECT_EQ(m.CommonFlags[1], 1);
    EXPECT_EQ(m.ConstInts[0], 5);
    EXPECT_EQ(m.ConstStrings[0].length, 1);
}

// Runs rows of one string command, each storing into its own game string (preset to a
// sentinel), and compares the stored forms.
struct StringRow {
    std::string name;
    // Written just as they stand in the script line, including the quotes around texts; the result
    // variable is appended after them.
    std::string args; // the arguments before the result, as qrbasm ARGs
    std::string text; // the expected text, without its terminating zero
};

// Row i stores into gs:i, so there can be no more rows than game strings, and a string the prelude
// fills must lie behind the last row or its sentinel overwrites it. The sentinel separates a
// stored empty text, which is one zero byte, from a command that stored nothing.
void CheckStringCommand(int32_t command, const std::vector<StringRow>& rows, const std::string& prelude = "",
                        const std::string& trailingArgs = "")
{
    std::string script = prelude;
    for (size_t i = 0; i < rows.size(); ++i) {
        script += "set gs:" + std::to_string(i) + " \"sentinel\"\n";
        script += "cmd " + std::to_string(command) + " " + rows[i].args + " &gs:" + std::to_string(i) +
                  trailingArgs + "\n";
    }
    EngineHarness h;
    StartParked(h, script + kPark);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(GameString(static_cast<int32_t>(i)), Stored(rows[i].text));
    }
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(LanguageCommandsTest, MidStringByCharactersOrBytes)
{
    const std::string zen = "\x91\x53"; // in qrbasm text: \x91\x53
    const std::string src = "\"a\\x91\\x53b\"";
    // The arguments are mode, start, count and source; the source has three characters in four
    // bytes. In character mode a start below 1 counts as 1, so start 0 with count 2 gives the
    // letter and the pair. In byte mode start 0 gives an empty text, and byte 3 is the second half
    // of the pair. The huge values check that start plus count does not overflow.
    const std::vector<StringRow> rows = {
        {"character 2", "0 2 1 " + src, zen},
        {"bytes 2-3", "1 2 2 " + src, zen},
        {"count 0", "0 1 0 " + src, ""},
        {"empty source", "0 1 3 \"\"", ""},
        {"start 0 counts from the first", "0 0 2 " + src, "a" + zen},
        {"negative start", "0 -5 1 " + src, "a"},
        {"start past the end", "0 4 1 " + src, ""},
        {"count past the end", "0 3 5 " + src, "b"},
        {"negative count", "0 2 -1 " + src, ""},
        {"huge start", "0 2147483647 1 " + src, ""},
        {"huge count", "0 1 2147483647 " + src, "a" + zen + "b"},
        {"lone lead byte at the end", "0 2 1 \"a\\x91\"", "\x91"},
        {"byte mode splits a pair", "1 3 1 " + src, "\x53"},
        {"byte mode start 0", "1 0 2 " + src, ""},
        {"byte mode smallest start", "1 -2147483648 2 " + src, ""},
        {"byte mode negative count", "1 2 -1 " + src, ""},
        {"byte mode start past the end", "1 5 1 " + src, ""},
        {"byte mode rest", "1 4 100 " + src, "b"},
        {"byte mode huge count", "1 2 2147483647 " + src, zen + "b"},
        {"any non-zero mode is byte mode", "7 3 1 " + src, "\x53"},
        {"escapes expand first", "0 2 2 \"<\\{gi 0}>\"", "12"},
    };
    CheckStringCommand(115, rows, "set gi:0 123\n");
}

TEST(LanguageCommandsTest, ConcatStringJoinsTheTexts)
{
    // The limit of 255 bytes applies to each text before joining, so the result may reach 510. In
    // the last row gs:31 gives "pre" and the escape turns "-" and gi:0 into "-5".
    const std::vector<StringRow> rows = {
        {"two texts", "\"ab\" \"cd\"", "abcd"},
        {"two empty texts", "\"\" \"\"", ""},
        {"empty first", "\"\" \"x\"", "x"},
        {"each cut to 255 bytes", std::string("\"").append(300, 'a') + "\" \"" + std::string(300, 'b') + "\"",
         std::string(255, 'a') + std::string(255, 'b')},
        {"game strings and escapes", "gs:31 \"-\\{gi 0}\"", "pre-5"},
    };
    CheckStringCommand(116, rows, "set gi:0 5\nset gs:31 \"pre\"\n");
}

TEST(LanguageCommandsTest, NumberToStringPadsToWidth)
{
    const std::string fw0 = "\x82\x4F", fw5 = "\x82\x54", fw7 = "\x82\x56", fwMinus = "\x81\x7C";
    std::string fw123456;
    // Full-width digits are the byte 82 followed by the ASCII digit plus 1F, so '1', 31, becomes
    // 82 50.
    for (char c : std::string("123456"))
        fw123456 += std::string("\x82") + static_cast<char>(c + 0x1F);
    // At most 255 bytes are built and a full-width character takes two, so 126 pads and one digit
    // make 254 bytes and one more pad would not fit. The two digits of 42 leave room for 125 pads,
    // again 254. Half-width text fills the limit exactly, with 253 pads and 2 digits.
    std::string fwPad126;
    for (int i = 0; i < 126; ++i)
        fwPad126 += fw0;
    const std::string fwPad125 = fwPad126.substr(2);
    struct Row {
        const char* name;
        std::string value, fullWidth, width, pad;
        std::string text;
    } rows[] = {
        {"half-width", "42", "0", "5", "\" \"", "   42"},
        {"full-width", "5", "1", "3", "\"\\x82\\x4F\"", fw0 + fw0 + fw5},
        {"never shortened", "123456", "0", "3", "\" \"", "123456"},
        {"full-width never shortened", "123456", "1", "3", "\"\\x82\\x4F\"", fw123456},
        {"negative", "-7", "0", "4", "\"0\"", "00-7"},
        {"full-width negative", "-7", "1", "3", "\"\\x82\\x4F\"", fw0 + fwMinus + fw7},
        {"zero width", "0", "0", "0", "\"\"", "0"},
        {"first pad byte only", "42", "0", "5", "\"ab\"", "aaa42"},
        {"one-byte pad in full-width mode", "5", "1", "3", "\"0\"", "0"},
        {"empty pad", "42", "0", "5", "\"\"", ""},
        {"pad from a stored text", "5", "1", "2", "gs:31", fw0 + fw5},
        {"bounded to 255 bytes", "42", "0", "1000", "\"*\"", std::string(253, '*') + "42"},
        {"full-width bounded to 255 bytes", "5", "1", "1000", "\"\\x82\\x4F\"", fwPad126 + fw5},
        {"smallest value", "-2147483648", "0", "0", "\" \"", "-2147483648"},
        {"smallest width", "42", "0", "-2147483648", "\" \"", "42"},
        {"largest width", "42", "1", "2147483647", "\"\\x82\\x4F\"", fwPad125 + "\x82\x53\x82\x51"},
    };
    // gs:31 holds "０" with its counted zero, as a command stores it.
    std::string script = "cmd 116 \"\\x82\\x4F\" \"\" &gs:31\n";
    // Command 123 takes its result variable second, with arguments behind it that differ from row
    // to row, so the script is built here and not by CheckStringCommand, which has one trailing
    // text for all its rows.
    for (size_t i = 0; i < std::size(rows); ++i) {
        script += "set gs:" + std::to_string(i) + " \"sentinel\"\n";
        script += "cmd 123 " + rows[i].value + " &gs:" + std::to_string(i) + " " + rows[i].fullWidth + " " +
                  rows[i].width + " " + rows[i].pad + "\n";
    }
    EngineHarness h;
    StartParked(h, script + kPark);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(GameString(static_cast<int32_t>(i)), Stored(rows[i].text));
    }
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(LanguageCommandsTest, DateAndTimeSkipsNegativeVariables)
{
    EngineHarness h;
    h.Platform().localTime = {2031, 3, 2, 14, 9, 8, 7, 500}; // 14 March, day 2 of the week, 09:08:07.500
    // The variables are given as month, day, day of the week, hour, minute, second. A negative one
    // is skipped without a report, so gi:3 keeps its 77 where the hour would go. The second call
    // skips all but the second, which shows that skipped places do not shift the later ones.
    StartParked(h, std::string("set gi:3 77\nset gi:9 77\ncmd 118 &gi:0 &gi:1 &gi:2 -1 &gi:4 &gi:5\n") +
                       "cmd 118 -7 -1 -1 -1 -1 &gi:9\n" + kPark);
    const int32_t expected[] = {3, 14, 2, 77, 8, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(gQRBMachine->GameInts[i], expected[i]) << "game int " << i;
    EXPECT_EQ(gQRBMachine->GameInts[9], 7);
    EXPECT_TRUE(h.Boxes().empty());
}

TEST(LanguageCommandsTest, ResultVariableOutsideItsStoreIsReportedAndTheCommandCompletes)
{
    // Index 16, or 32 for strings, is the first one past its store. Negative indexes are errors
    // for these commands too, except for date and time, where they mean "skip", so that row uses
    // 16.
    struct Row {
        const char* name;
        const char* line;
    } rows[] = {
        {"random, past the end", "cmd 104 10 &gi:16"},
        {"random, negative", "cmd 104 10 -1"},
        {"compare", "cmd 105 \"a\" \"a\" &gf:16"},
        {"mid", "cmd 115 0 1 1 \"abc\" &gs:32"},
        {"concat", "cmd 116 \"a\" \"b\" -2"},
        {"date and time", "cmd 118 &gi:0 &gi:1 &gi:2 &gi:3 &gi:4 16"},
        {"number", "cmd 123 5 &gs:32 0 3 \" \""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        // The set behind the command is the proof that the script went on after the box, and sp at
        // -1 that the failed store left nothing on the stack.
        StartParked(h, std::string(row.line) + "\nset gi:15 1\n" + kPark);
        EXPECT_EQ(h.Boxes(), std::vector<std::string>{kAccess});
        EXPECT_EQ(h.Platform().boxes[0].owner, platform::MsgOwner::None);
        EXPECT_EQ(gQRBMachine->GameInts[15], 1);
        EXPECT_EQ(gQRBMachine->sp, -1);
    }
}

} // namespace
