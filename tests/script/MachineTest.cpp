/*
 * Checks how the script machine behaves between calls to Run, from the side of the code that
 * drives it. Programs and variable stores go in through Load, Run executes until something needs
 * the caller, and the tests then read pc, sp and the returned code. Faults raised by calls made
 * outside Run, such as Pop, Push or PushFrame, are kept in the machine and come out as the result
 * of the next Run. Tests that touch the string store or the error display install a headless
 * platform first and read the message boxes it collected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless/Headless.h"
#include "script/ScriptImages.h"

using namespace scripttest;

namespace {

// Two game ints, flags and strings plus two common ints and flags, with no constants. The only
// valid index in these stores is therefore 0 or 1.
Necemem SmallVariables()
{
    Necemem n;
    n.counts = {2, 2, 2, 0, 0, 0, 2, 2};
    return n;
}

TEST(QRBMachine, StartsEmpty)
{
    QRBMachine m;
    // Both hold the index of the topmost entry, so -1 means empty and 0 means one entry.
    EXPECT_EQ(m.sp, -1);
    EXPECT_EQ(m.fp, -1);
    EXPECT_EQ(m.pc, 0);
    EXPECT_EQ(m.instructionCount, 0);
    EXPECT_EQ(m.dataSize, 0u);
    EXPECT_EQ(m.code, nullptr);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.GameInts, nullptr);
    EXPECT_EQ(m.CommonFlags, nullptr);
    EXPECT_EQ(m.counts.gameIntCount, 0);
    EXPECT_TRUE(m.scriptName.IsEmpty());
    EXPECT_TRUE(m.title.IsEmpty());
    // With no code loaded, pc 0 is already past the end, so Run returns at once without touching
    // the null code pointer.
    EXPECT_EQ(m.Run(), RunPastEnd);
}

TEST(QRBMachine, CommandIsExecutedAgainUntilAHandlerAdvancesPc)
{
    QRBMachine m;
    Program p;
    p.code = {Op(OpCommand, 7), Op(OpPop), Op(OpEnd)};
    ASSERT_TRUE(Load(m, p));
    EXPECT_EQ(m.Run(), RunCommand);
    StackValue v;
    m.Pop(v);
    EXPECT_EQ(v, Int(7));
    // A handler that did not complete leaves pc: the same command comes again.
    EXPECT_EQ(m.Run(), RunCommand);
    EXPECT_EQ(m.pc, 0);
    m.Pop(v);
    // A completing handler advances pc and pushes its result, which the script pops.
    m.pc += 1;
    // The result takes the place of the command number that was popped above. Without it the OpPop
    // that follows would find an empty stack.
    m.Push(ValueType::Int, 0);
    EXPECT_EQ(m.Run(), RunEnd);
    EXPECT_EQ(m.sp, -1);
    // OpEnd does not advance pc, so it stays on index 2.
    EXPECT_EQ(m.pc, 2);
}

// Unlike a command, a line marker moves pc on before Run returns, so the caller has nothing to
// advance. The line numbers stay on the stack until somebody pops them.
TEST(QRBMachine, EachLineMarkerCostsOneRun)
{
    QRBMachine m;
    Program p;
    p.code = {Op(OpLine, 1), Op(OpLine, 2), Op(OpEnd)};
    ASSERT_TRUE(Load(m, p));
    EXPECT_EQ(m.Run(), RunLine);
    EXPECT_EQ(m.pc, 1);
    EXPECT_EQ(m.Run(), RunLine);
    EXPECT_EQ(m.pc, 2);
    EXPECT_EQ(StackOf(m), (std::vector<StackValue>{Int(1), Int(2)}));
    EXPECT_EQ(m.Run(), RunEnd);
}

TEST(QRBMachine, PushBeyondTheStackIsAnError)
{
    QRBMachine m;
    Program p;
    // One literal more than fits: the first kStackSize fill the stack and the last one has no
    // slot.
    for (int i = 0; i < QRBMachine::kStackSize + 1; ++i)
        p.code.push_back(LitInt(i));
    p.code.push_back(Op(OpEnd));
    ASSERT_TRUE(Load(m, p));
    EXPECT_EQ(m.Run(), RunStackOverflow);
    // pc stays on the instruction that failed, here the extra literal at index kStackSize, and the
    // values below it are intact.
    EXPECT_EQ(m.pc, QRBMachine::kStackSize);
    EXPECT_EQ(m.sp, QRBMachine::kStackSize - 1);
    EXPECT_EQ(m.stack[QRBMachine::kStackSize - 1], Int(QRBMachine::kStackSize - 1));
}

// OpAdd pops both operands before it pushes the sum, so it needs no free slot. The top 1 + 1
// becomes a single 2 and sp drops by one from kStackSize - 1.
TEST(QRBMachine, FullStackStillAcceptsValueNeutralInstructions)
{
    QRBMachine m;
    Program p;
    for (int i = 0; i < QRBMachine::kStackSize; ++i)
        p.code.push_back(LitInt(1));
    p.code.push_back(Op(OpAdd));
    p.code.push_back(Op(OpEnd));
    ASSERT_TRUE(Load(m, p));
    EXPECT_EQ(m.Run(), RunEnd);
    EXPECT_EQ(m.sp, QRBMachine::kStackSize - 2);
    EXPECT_EQ(m.stack[m.sp], Int(2));
}

TEST(QRBMachine, SelfJumpYieldsAfterTheBudget)
{
    QRBMachine m;
    Program p;
    // The jump targets its own index, so only the instruction budget can end the Run.
    p.code = {Op(OpJump, 0, 0)};
    ASSERT_TRUE(Load(m, p));
    EXPECT_EQ(m.instructionBudget, 10'000'000);
    EXPECT_EQ(m.Run(), RunYield);
    EXPECT_EQ(m.pc, 0);
    EXPECT_EQ(m.Run(), RunYield);
}

TEST(QRBMachine, YieldLeavesPcOnTheNextInstructionAndResumes)
{
    QRBMachine m;
    Program p;
    p.code = {LitInt(1), LitInt(2), LitInt(3), LitInt(4), LitInt(5), Op(OpEnd)};
    ASSERT_TRUE(Load(m, p));
    // The budget applies to each Run afresh. The first Run executes literals 1 to 3 and yields
    // with pc 3; the second has three again, just enough for 4, 5 and OpEnd.
    m.instructionBudget = 3;
    EXPECT_EQ(m.Run(), RunYield);
    EXPECT_EQ(m.pc, 3);
    EXPECT_EQ(StackOf(m), (std::vector<StackValue>{Int(1), Int(2), Int(3)}));
    EXPECT_EQ(m.Run(), RunEnd);
    EXPECT_EQ(m.sp, 4);
    EXPECT_EQ(m.pc, 5);
}

TEST(QRBMachine, HandlerPopOfEmptyStackGivesIntZeroAndAnErrorNextRun)
{
    QRBMachine m;
    Program p;
    p.code = {LitInt(1), Op(OpEnd)};
    ASSERT_TRUE(Load(m, p));
    // Starts with values that are not Int 0, so the check shows that a failed Pop still writes its
    // output.
    StackValue v{7, 7};
    m.Pop(v);
    EXPECT_EQ(v, Int(0));
    EXPECT_EQ(m.sp, -1);
    // The recorded fault is returned before any instruction executes, which is why pc is still 0
    // and the literal was not pushed.
    EXPECT_EQ(m.Run(), RunStackUnderflow);
    EXPECT_EQ(m.pc, 0);
    EXPECT_EQ(m.sp, -1) << "nothing ran";
    // The fault is reported once.
    EXPECT_EQ(m.Run(), RunEnd);
}

TEST(QRBMachine, HandlerPushOnFullStackIsDropped)
{
    QRBMachine m;
    for (int i = 0; i < QRBMachine::kStackSize; ++i)
        EXPECT_EQ(m.Push(ValueType::Int, i), i);
    // Push returns the index of the top entry. On a full stack that index does not change and the
    // old top value is kept.
    EXPECT_EQ(m.Push(ValueType::Bool, 99), QRBMachine::kStackSize - 1);
    EXPECT_EQ(m.stack[QRBMachine::kStackSize - 1], Int(QRBMachine::kStackSize - 1));
    // No code is loaded, yet the result is the overflow and not RunPastEnd: a pending fault goes
    // before the check of pc.
    EXPECT_EQ(m.Run(), RunStackOverflow);
}

TEST(QRBMachine, FirstHandlerFaultIsTheOneReported)
{
    QRBMachine m;
    StackValue v;
    m.Pop(v);
    String name;
    int32_t pc = 0;
    bool fromInterrupt = true;
    // This is a second fault while the stack underflow is still pending. It is dropped, so the Run
    // after the report finds nothing left and gives RunPastEnd.
    EXPECT_FALSE(m.PopFrame(name, pc, fromInterrupt));
    EXPECT_EQ(m.Run(), RunStackUnderflow);
    EXPECT_EQ(m.Run(), RunPastEnd);
}

// Frames come back last in, first out. PopFrame hands the saved values to the caller through its
// arguments, and the caller decides what to put back into the machine.
TEST(QRBMachine, FramesSaveNamePcAndFlag)
{
    QRBMachine m;
    m.scriptName = "MAIN";
    m.pc = 12;
    ASSERT_TRUE(m.PushFrame(false));
    m.scriptName = "SUB";
    m.pc = 3;
    ASSERT_TRUE(m.PushFrame(true));
    EXPECT_EQ(m.fp, 1);

    String name("old");
    int32_t pc = 0;
    bool fromInterrupt = false;
    ASSERT_TRUE(m.PopFrame(name, pc, fromInterrupt));
    EXPECT_TRUE(name == "SUB");
    EXPECT_EQ(pc, 3);
    EXPECT_TRUE(fromInterrupt);
    ASSERT_TRUE(m.PopFrame(name, pc, fromInterrupt));
    EXPECT_TRUE(name == "MAIN");
    EXPECT_EQ(pc, 12);
    EXPECT_FALSE(fromInterrupt);
    EXPECT_EQ(m.fp, -1);
    EXPECT_EQ(m.Run(), RunPastEnd) << "no fault recorded";
}

TEST(QRBMachine, PopFrameOfAnEmptyNameKeepsTheOldName)
{
    QRBMachine m;
    ASSERT_TRUE(m.PushFrame(false));
    String name("KEEP");
    // Differs from the saved pc of 0, so the check shows that pc is restored even though the empty
    // name is skipped.
    int32_t pc = -1;
    bool fromInterrupt = true;
    ASSERT_TRUE(m.PopFrame(name, pc, fromInterrupt));
    EXPECT_TRUE(name == "KEEP");
    EXPECT_EQ(pc, 0);
}

TEST(QRBMachine, FrameNamesAreCutTo127Bytes)
{
    QRBMachine m;
    const std::string longName(200, 'N');
    m.scriptName = longName.c_str();
    ASSERT_TRUE(m.PushFrame(false));
    // 127 characters and the terminating zero fill the field, so the 200 character name loses its
    // last 73.
    EXPECT_EQ(std::strlen(m.frames[0].scriptName), 127u);
    // A frame restored from elsewhere may lack its terminator.
    std::memset(m.frames[0].scriptName, 'X', sizeof m.frames[0].scriptName);
    String name;
    int32_t pc = 0;
    bool fromInterrupt = false;
    ASSERT_TRUE(m.PopFrame(name, pc, fromInterrupt));
    EXPECT_EQ(name.GetLength(), 127);
}

TEST(QRBMachine, FrameLimitsAreFaults)
{
    QRBMachine m;
    for (int i = 0; i < QRBMachine::kFrameCount; ++i)
        ASSERT_TRUE(m.PushFrame(false)) << i;
    EXPECT_FALSE(m.PushFrame(true));
    EXPECT_EQ(m.fp, QRBMachine::kFrameCount - 1);
    EXPECT_EQ(m.Run(), RunFrameOverflow);

    // A PopFrame that fails still sets its outputs: pc becomes the machine's own pc, here 9, and
    // the flag becomes false.
    QRBMachine n;
    n.pc = 9;
    String name("X");
    int32_t pc = 0;
    bool fromInterrupt = true;
    EXPECT_FALSE(n.PopFrame(name, pc, fromInterrupt));
    EXPECT_EQ(pc, 9);
    EXPECT_FALSE(fromInterrupt);
    EXPECT_EQ(n.fp, -1);
    EXPECT_EQ(n.Run(), RunFrameUnderflow);
}

TEST(QRBMachine, CorruptStackAndFramePointersAreRefused)
{
    // sp, fp and pc are also written back from save data.
    QRBMachine m;
    StackValue v;
    // An index above the stack counts as overflow and one below -1 as underflow, whichever of Pop
    // or Push meets it. The frame pointer follows the same rule further down.
    m.sp = 5000;
    m.Pop(v);
    EXPECT_EQ(v, Int(0));
    EXPECT_EQ(m.Run(), RunStackOverflow);
    m.sp = -7;
    m.Push(ValueType::Int, 1);
    EXPECT_EQ(m.sp, -7);
    EXPECT_EQ(m.Run(), RunStackUnderflow);
    m.fp = 40;
    String name;
    int32_t pc = 0;
    bool flag = false;
    EXPECT_FALSE(m.PopFrame(name, pc, flag));
    EXPECT_EQ(m.Run(), RunFrameOverflow);
    m.fp = -3;
    EXPECT_FALSE(m.PushFrame(false));
    EXPECT_EQ(m.Run(), RunFrameUnderflow);

    Program p;
    p.code = {Op(OpEnd)};
    ASSERT_TRUE(Load(m, p));
    // A negative pc is treated like one beyond the last instruction.
    m.pc = -1;
    EXPECT_EQ(m.Run(), RunPastEnd);
}

TEST(QRBMachine, SetGameStringStoresExactlyTheGivenBytes)
{
    QRBMachine m;
    ASSERT_TRUE(Load(m, SmallVariables()));
    headless::HeadlessPlatform& platform = headless::Install();
    m.SetGameString(1, 4, "abc");
    // The length is taken as given, so 4 bytes of "abc" include the terminating zero.
    EXPECT_EQ(BufferText(m.GameStrings[1]), std::string("abc\0", 4));
    // Length 0 drops the old buffer and leaves a null pointer; the text argument is ignored.
    m.SetGameString(1, 0, "zzz");
    EXPECT_EQ(m.GameStrings[1].length, 0);
    EXPECT_EQ(m.GameStrings[1].bytes, nullptr);
    m.SetGameString(0, 2, "q");
    m.SetGameString(0, -3, "q");
    EXPECT_EQ(m.GameStrings[0].length, 0) << "a negative length is stored as none";
    EXPECT_TRUE(platform.boxes.empty());
}

TEST(QRBMachine, SetGameStringOutsideTheStoreShowsTheAccessMessage)
{
    QRBMachine m;
    ASSERT_TRUE(Load(m, SmallVariables()));
    m.SetGameString(0, 2, "a");
    headless::HeadlessPlatform& platform = headless::Install();
    // The store has indices 0 and 1, so -1 and 2 are the nearest wrong ones on either side.
    const int32_t indices[] = {-1, 2, 1000};
    for (int32_t index : indices) {
        SCOPED_TRACE(index);
        platform.boxes.clear();
        m.SetGameString(index, 2, "b");
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].text, "アクセスバイオレーションしてます＞＜");
        EXPECT_EQ(platform.boxes[0].caption, "err");
        EXPECT_EQ(platform.boxes[0].owner, platform::MsgOwner::None);
        EXPECT_EQ(platform.boxes[0].buttons, platform::MsgButtons::Ok);
    }
    EXPECT_EQ(BufferText(m.GameStrings[0]), std::string("a\0", 2));
    EXPECT_EQ(m.GameStrings[1].length, 0);
}

TEST(QRBMachine, SetGameStringWithoutAStoreShowsTheAccessMessage)
{
    QRBMachine m;
    headless::HeadlessPlatform& platform = headless::Install();
    m.SetGameString(0, 2, "a");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].caption, "err");
}

TEST(QRBMachine, AllocGameStringVarsMakesEmptyStrings)
{
    QRBMachine m;
    ASSERT_TRUE(Load(m, SmallVariables()));
    m.SetGameString(1, 2, "x");
    // The old array is replaced even when the size is the same, so the text stored at index 1 is
    // gone.
    m.AllocGameStringVars(2);
    ASSERT_NE(m.GameStrings, nullptr);
    EXPECT_EQ(m.GameStrings[1].length, 0);
    EXPECT_EQ(m.GameStrings[1].bytes, nullptr);
    EXPECT_EQ(m.counts.gameStringCount, 2);

    // The count follows the new array, so indices are checked against what exists.
    m.AllocGameStringVars(5);
    EXPECT_EQ(m.counts.gameStringCount, 5);
    headless::HeadlessPlatform& platform = headless::Install();
    m.SetGameString(4, 2, "y");
    EXPECT_TRUE(platform.boxes.empty());
    m.AllocGameStringVars(0);
    EXPECT_EQ(m.GameStrings, nullptr);
    m.SetGameString(0, 2, "y");
    EXPECT_EQ(platform.boxes.size(), 1u);
}

TEST(QRBMachine, FreeMemoryFreesEverythingButKeepsCounts)
{
    QRBMachine m;
    ASSERT_TRUE(Load(m, SmallVariables()));
    Program p;
    p.AddString("abc");
    p.code = {Op(OpEnd)};
    ASSERT_TRUE(Load(m, p));
    m.FreeMemory();
    EXPECT_EQ(m.code, nullptr);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.GameInts, nullptr);
    EXPECT_EQ(m.GameFlags, nullptr);
    EXPECT_EQ(m.GameStrings, nullptr);
    EXPECT_EQ(m.CommonInts, nullptr);
    EXPECT_EQ(m.CommonFlags, nullptr);
    EXPECT_EQ(m.counts.gameIntCount, 2);
    EXPECT_EQ(m.counts.commonFlagCount, 2);
    // Nothing can be reached through the counts that stayed.
    Program q;
    // Index 0 lies within the count of 2 that survived, but the int store itself is null. The
    // access check has to look at both.
    q.code = {Op(OpPushValue, 0, 0)};
    ASSERT_TRUE(Load(m, q));
    EXPECT_EQ(m.Run(), RunVariableOutOfRange);
}

TEST(QRBMachine, ShowQRBErrorShowsTheCode)
{
    const struct {
        int32_t code;
        const char* text;
    } rows[] = {{-1, "Error code is -1"}, {-12, "Error code is -12"}, {-29, "Error code is -29"},
                {7, "Error code is 7"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // Installing again for each row starts with an empty list of boxes.
        headless::HeadlessPlatform& platform = headless::Install();
        ShowQRBError(row.code);
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].text, row.text);
        EXPECT_EQ(platform.boxes[0].caption, "QRBError");
        EXPECT_EQ(platform.boxes[0].owner, platform::MsgOwner::None);
        EXPECT_EQ(platform.boxes[0].buttons, platform::MsgButtons::Ok);
    }
}

TEST(QRBMachine, RunShowsNothingItself)
{
    QRBMachine m;
    headless::HeadlessPlatform& platform = headless::Install();
    Program p;
    // The add fails on an empty stack. Run only returns the code; showing it is left to the
    // caller, through ShowQRBError.
    p.code = {Op(OpAdd)};
    ASSERT_TRUE(Load(m, p));
    EXPECT_EQ(m.Run(), RunStackUnderflow);
    EXPECT_TRUE(platform.boxes.empty());
}

} // namespace
