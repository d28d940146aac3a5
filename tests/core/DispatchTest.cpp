/*
 * Checks how command numbers lead to handlers and how a game stops when a number, a handler state
 * or the script itself gives out. Apart from the table test, which reads gCommandTable directly,
 * each test writes a small script through StartGame and steps or runs the engine. Message boxes,
 * captions and the global command context then show what happened. A game that has ended is not
 * used again, so each table row that runs a script makes its own harness.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/LanguageCommands.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

namespace {

const char kNecemem[] = "gameInts 4\n";
// Shown in the caption only when the script got past the line before.
const char kAfter[] = "cmd 12 \"after\"\nEnd\n";

// Folder, variable file and script have to be in place before Start is called; a script that ends
// at once is still run only by the frames that follow.
void StartGame(EngineHarness& h, const std::string& init)
{
    h.Folder().MakeDir("sav"); // so that the common data adds no box at the end
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", init);
    ASSERT_EQ(h.Start(), 0);
}

// Searches every recorded caption, not just the last, so a title that was replaced later is still
// found.
bool Reached(EngineHarness& h, const std::string& caption)
{
    for (const std::string& c : h.Platform().captions)
        if (c == caption)
            return true;
    return false;
}

TEST(DispatchTest, LanguageCommandsSitAtTheirNumbers)
{
    const struct {
        int32_t index;
        CommandHandler handler;
    } rows[] = {
        {0, RunQRB},           {1, Quit},           {2, ReturnQRB},          {10, LoadQRB},
        {11, CallQRB},         {12, SetWindowTitle}, {13, StartTimer},        {14, WaitTimer},
        {15, WaitClick},       {104, GetRandom},    {105, CompareString},    {114, ClearGameVariables},
        {115, MidString},      {116, ConcatString}, {118, GetDateTime},      {123, NumberToString},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(gCommandTable[row.index], row.handler);
        int uses = 0;
        // Counting over the whole table catches a handler that was also entered under a second
        // number, which the comparison above would let pass.
        for (CommandHandler h : gCommandTable)
            uses += h == row.handler;
        EXPECT_EQ(uses, 1);
    }
    for (int32_t i = 3; i <= 9; ++i)
        EXPECT_EQ(gCommandTable[i], DummyCommand) << i;
}

TEST(DispatchTest, CommandNumbersOutsideTheTableEndTheGameWithAMessage)
{
    // One number past the upper end, one below zero, and both 32-bit extremes, where a careless
    // range check or index calculation would overflow.
    for (const char* number : {"131", "-1", "2147483647", "-2147483648"}) {
        SCOPED_TRACE(number);
        EngineHarness h;
        StartGame(h, std::string("Command ") + number + "\n" + kAfter);
        EXPECT_GT(h.RunToEnd(10), 0);
        ASSERT_EQ(h.Platform().boxes.size(), 1u);
        EXPECT_EQ(h.Platform().boxes[0].caption, "error");
        EXPECT_NE(h.Platform().boxes[0].text.find(number), std::string::npos) << h.Platform().boxes[0].text;
        EXPECT_FALSE(Reached(h, "after"));
    }
}

TEST(DispatchTest, DummyNumbersShowTheirMessageOnceAndEndTheGame)
{
    for (int32_t number = 3; number <= 9; ++number) {
        SCOPED_TRACE(number);
        EngineHarness h;
        StartGame(h, "Command " + std::to_string(number) + "\n" + kAfter);
        EXPECT_GT(h.RunToEnd(10), 0);
        // Comparing the whole list also proves that the message came once: a second box would make
        // the lists differ.
        EXPECT_EQ(h.Boxes(), std::vector<std::string>{"error: なんでダミーに飛ぶねん"});
        EXPECT_EQ(h.Platform().boxes[0].owner, platform::MsgOwner::MainWindow);
        EXPECT_FALSE(Reached(h, "after"));
    }
}

// The End row has a command after End that must not run. A script with no instructions counts as
// running off the end, with the same error code.
TEST(DispatchTest, ScriptEndQuitsSilentlyAndRunningOffTheEndIsAnError)
{
    struct Row {
        const char* name;
        const char* init;
        std::vector<std::string> boxes;
    } rows[] = {
        {"End", "Line 1\nEnd\ncmd 12 \"after\"\n", {}},
        {"off the end", "Line 1\n", {"QRBError: Error code is -1"}},
        {"no instructions", "", {"QRBError: Error code is -1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        StartGame(h, row.init);
        EXPECT_GT(h.RunToEnd(10), 0);
        EXPECT_EQ(h.Boxes(), row.boxes);
        // For the End row there are no boxes, so this loop has nothing to check there.
        for (const headless::RecordedBox& box : h.Platform().boxes)
            EXPECT_EQ(box.owner, platform::MsgOwner::None);
        EXPECT_FALSE(Reached(h, "after"));
        EXPECT_TRUE(h.Platform().windowDestroyed);
    }
}

TEST(DispatchTest, HandlerStateIsKeptWhileItWaitsAndClearedWhenItFinishes)
{
    EngineHarness h;
    StartGame(h, "cmd 15 300\nLine 2\ncmd 15 0\nEnd\n");
    gEngineState.autoMode = 1; // the click wait then keeps its auto deadline in scratch[1]
    CommandContext& c = gEngineState.command;
    // Set to a value other than zero so that the end of the test can tell whether finishing a
    // command wrongly clears this field too.
    c.messageWindowsShown = 1;
    // Frames of no time keep the clock still, so the time read below is the one from which the
    // deadline was counted.
    for (int i = 0; i < 10 && !(c.command == 15 && c.state == 1); ++i)
        ASSERT_TRUE(h.Frame(0));
    ASSERT_EQ(c.command, 15);
    ASSERT_EQ(c.state, 1);
    const uint32_t began = h.Platform().nowMs;
    EXPECT_EQ(c.scratch[0], 300);
    EXPECT_EQ(static_cast<uint32_t>(c.scratch[1]), began + 300);
    c.scratch[7] = 1234; // a value of the handler's own, left alone by the frame
    // The 299 steps reach began + 299, one short of the deadline. The single step after the loop
    // reaches began + 300 and ends the wait, so the deadline itself already counts as passed.
    for (int i = 0; i < 299; ++i) {
        ASSERT_TRUE(h.Frame(1));
        ASSERT_EQ(c.command, 15) << "ms " << i + 1;
    }
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.scratch[0], 300);
    EXPECT_EQ(c.scratch[7], 1234);
    ASSERT_TRUE(h.Frame(1));
    EXPECT_EQ(c.command, 0);
    EXPECT_EQ(c.state, 0);
    // Includes scratch[7], which survived the whole wait: the slots are cleared by the finish, not
    // between frames.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.scratch[i], 0) << "scratch " << i;
    EXPECT_EQ(c.messageWindowsShown, 1);
    ASSERT_TRUE(h.Frame(0));
    EXPECT_EQ(h.Caption(), "Corvath ver1.0INIT.QRB=Line : 2");
}

TEST(DispatchTest, StateOutsideTheCommandsTableEndsTheGame)
{
    // Command 15 waits in state 1; these two values lie above and below it and have no step to
    // run.
    for (int32_t state : {2, -1}) {
        SCOPED_TRACE(state);
        EngineHarness h;
        StartGame(h, std::string("cmd 15 0\n") + kAfter);
        // The state can be overwritten only once the command is waiting, since before that the
        // context does not belong to it.
        for (int i = 0; i < 10 && gEngineState.command.state != 1; ++i)
            ASSERT_TRUE(h.Frame(0));
        ASSERT_EQ(gEngineState.command.command, 15);
        gEngineState.command.state = state;
        EXPECT_GT(h.RunToEnd(10), 0);
        ASSERT_EQ(h.Platform().boxes.size(), 1u);
        EXPECT_EQ(h.Platform().boxes[0].caption, "error");
        EXPECT_FALSE(Reached(h, "after"));
    }
}

} // namespace
