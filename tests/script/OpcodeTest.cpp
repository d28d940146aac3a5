/*
 * Runs short programs through the script machine and checks, instruction by instruction, the
 * result code, the stack and the final pc. Most tests are tables of OpCase rows handed to
 * RunCases, which gives each row a new machine with the same variables and string pool. Many rows
 * fix the order in which an instruction makes its checks, since that order decides which error
 * code comes back when several things are wrong. When an instruction fails, pc stays on it, while
 * operands it has already popped do not return.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "script/ScriptImages.h"

using namespace scripttest;

namespace {

// Variables every row can use: 4 game ints, flags and strings; const ints {10, -20, 30},
// const flags {1, 2} (a raw byte 2 on purpose), const strings {"abc", ""}; 3 common ints and
// flags. The pool holds "xyz" at offset 0 and "" at offset 7.
Necemem StandardVariables()
{
    Necemem n;
    // The order is game ints, flags and strings, then const ints, flags and strings, then common
    // ints and flags. The const counts must match the lists below.
    n.counts = {4, 4, 4, 3, 2, 2, 3, 3};
    n.constInts = {10, -20, 30};
    n.constFlags = {1, 2};
    n.constStrings = {"abc", ""};
    return n;
}

constexpr int32_t kPoolXyz = 0;
// Each pool entry is a 4-byte length followed by its text without a terminator, so "xyz" takes 4 +
// 3 = 7 bytes and the next entry starts at 7.
constexpr int32_t kPoolEmpty = 7;

// One program with what it must leave behind. The stack is listed from the bottom up, and pc is
// the index where Run stopped: on the instruction for an end, a command or an error, past it for a
// line marker.
struct OpCase {
    const char* name;
    std::vector<Instruction> code;
    int32_t result;
    std::vector<StackValue> stack;
    int32_t pc;
    // Runs after loading and before Run, so it can write to the variable stores, which exist by
    // then.
    std::function<void(QRBMachine&)> setup = nullptr;
    // Runs after the common checks, for effects that neither the stack nor pc shows.
    std::function<void(QRBMachine&)> verify = nullptr;
};

// For a reference the value is the index of the variable, not its content.
StackValue Ref(ValueType t, int32_t v)
{
    return Val(t, v);
}

// The mode is the store number times two, with the low bit free for indexing. Stores count 0 to 2
// for game ints, flags and strings, 3 to 5 for the const ones and 6 for common ints, so a common
// int has mode 12.
Instruction PushRef(int32_t index, int32_t store)
{
    return Op(OpPushRef, index, store * 2);
}

// With the low bit set, the instruction pops an offset and adds it to index. Store 0 gives mode 0
// plain and mode 1 indexed.
Instruction PushValue(int32_t index, int32_t store, bool indexed = false)
{
    return Op(OpPushValue, index, store * 2 + (indexed ? 1 : 0));
}

void RunCases(const std::vector<OpCase>& cases)
{
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine per row, so that a row cannot see variables, stack values or a pending
        // fault of the row before.
        QRBMachine m;
        // A failed ASSERT returns from RunCases, so the remaining rows of the table are skipped.
        // The EXPECT checks below let the loop go on.
        ASSERT_TRUE(Load(m, StandardVariables()));
        Program p;
        // The order of these two calls fixes the offsets in kPoolXyz and kPoolEmpty.
        p.AddString("xyz");
        p.AddString("");
        p.code = c.code;
        ASSERT_TRUE(Load(m, p));
        // Has to come after both loads and before Run, or the values would not be there when the
        // program reads them.
        if (c.setup)
            c.setup(m);
        EXPECT_EQ(m.Run(), c.result);
        EXPECT_EQ(StackOf(m), c.stack);
        EXPECT_EQ(m.pc, c.pc);
        if (c.verify)
            c.verify(m);
    }
}

TEST(QRBMachineOpcodes, ArithmeticResultsAndErrors)
{
    // Results are kept to 32 bits: 65536 * 65537 is 2^32 + 65536, which leaves 65536, and INT_MAX
    // * 2 leaves -2. Division drops the fraction, so -7 / 2 is -3, and the remainder follows from
    // it: -7 - (-3 * 2) = -1. INT_MIN / -1 does not fit an int and is undefined in C++, so the
    // machine needs its own answer for it, INT_MIN for the quotient and 0 for the remainder.
    // Operand types are checked before a zero divisor, as the Bool divided by 0 shows.
    const std::vector<OpCase> cases = {
        {"add", {LitInt(2), LitInt(3), Op(OpAdd), Op(OpEnd)}, RunEnd, {Int(5)}, 3},
        {"add wraps", {LitInt(INT_MAX), LitInt(1), Op(OpAdd), Op(OpEnd)}, RunEnd, {Int(INT_MIN)}, 3},
        {"sub is left minus right", {LitInt(2), LitInt(5), Op(OpSub), Op(OpEnd)}, RunEnd, {Int(-3)}, 3},
        {"sub wraps", {LitInt(INT_MIN), LitInt(1), Op(OpSub), Op(OpEnd)}, RunEnd, {Int(INT_MAX)}, 3},
        {"mul keeps low 32 bits", {LitInt(65536), LitInt(65537), Op(OpMul), Op(OpEnd)}, RunEnd, {Int(65536)}, 3},
        {"mul negative", {LitInt(INT_MAX), LitInt(2), Op(OpMul), Op(OpEnd)}, RunEnd, {Int(-2)}, 3},
        {"div truncates toward zero", {LitInt(-7), LitInt(2), Op(OpDiv), Op(OpEnd)}, RunEnd, {Int(-3)}, 3},
        {"mod has the sign of left", {LitInt(-7), LitInt(2), Op(OpMod), Op(OpEnd)}, RunEnd, {Int(-1)}, 3},
        {"mod by negative", {LitInt(7), LitInt(-2), Op(OpMod), Op(OpEnd)}, RunEnd, {Int(1)}, 3},
        {"div INT_MIN by -1 wraps", {LitInt(INT_MIN), LitInt(-1), Op(OpDiv), Op(OpEnd)}, RunEnd, {Int(INT_MIN)}, 3},
        {"mod INT_MIN by -1 is 0", {LitInt(INT_MIN), LitInt(-1), Op(OpMod), Op(OpEnd)}, RunEnd, {Int(0)}, 3},
        {"neg", {LitInt(5), Op(OpNeg), Op(OpEnd)}, RunEnd, {Int(-5)}, 2},
        {"neg INT_MIN wraps", {LitInt(INT_MIN), Op(OpNeg), Op(OpEnd)}, RunEnd, {Int(INT_MIN)}, 2},
        // Both operands are gone when a two-operand operation fails.
        {"add refuses a Bool", {LitInt(9), LitBool(1), LitInt(1), Op(OpAdd), Op(OpEnd)}, RunAddType, {Int(9)}, 3},
        {"sub refuses a ref", {PushRef(0, 0), LitInt(1), Op(OpSub)}, RunSubType, {}, 2},
        {"mul refuses a pool string", {LitInt(1), LitPool(kPoolXyz), Op(OpMul)}, RunMulType, {}, 2},
        {"div type before divisor", {LitBool(1), LitInt(0), Op(OpDiv)}, RunDivType, {}, 2},
        {"div by zero", {LitInt(1), LitInt(0), Op(OpDiv)}, RunDivByZero, {}, 2},
        {"mod type", {LitInt(1), LitBool(1), Op(OpMod)}, RunModType, {}, 2},
        {"mod by zero", {LitInt(1), LitInt(0), Op(OpMod)}, RunModByZero, {}, 2},
        {"neg refuses a Bool", {LitBool(1), Op(OpNeg)}, RunNegType, {}, 1},
    };
    RunCases(cases);
}

TEST(QRBMachineOpcodes, CompareKindsTypesAndUnknownKinds)
{
    // Kinds 0 to 5 are ==, !=, <, <=, > and >=, with the value pushed first on the left.
    auto cmp = [](int32_t kind) { return Op(OpCompare, kind); };
    // The checks run in a fixed order: the two types must be equal, then the type must be Int or
    // Bool, and only then does the kind matter. That is why kind 9 with an Int and a Bool reports
    // differing types. An unknown kind is no error but leaves no result: from 9, 1, 2 it takes the
    // 1 and 2, pushes nothing and goes on with only 9 on the stack. Bools compare by raw value, so
    // Bool 1 and Bool 2 are unequal although both are nonzero.
    const std::vector<OpCase> cases = {
        {"== false", {LitInt(2), LitInt(3), cmp(0), Op(OpEnd)}, RunEnd, {Bool(0)}, 3},
        {"== true", {LitInt(3), LitInt(3), cmp(0), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {"!=", {LitInt(2), LitInt(3), cmp(1), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {"< is left < right", {LitInt(2), LitInt(3), cmp(2), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {"< signed", {LitInt(-1), LitInt(1), cmp(2), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {"<= equal", {LitInt(3), LitInt(3), cmp(3), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {">", {LitInt(2), LitInt(3), cmp(4), Op(OpEnd)}, RunEnd, {Bool(0)}, 3},
        {">=", {LitInt(3), LitInt(2), cmp(5), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {"two Bools compare their values", {LitBool(2), LitBool(2), cmp(0), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {"Bools unequal values", {LitBool(1), LitBool(2), cmp(0), Op(OpEnd)}, RunEnd, {Bool(0)}, 3},
        {"Int with Bool differs", {LitInt(1), LitBool(1), cmp(0)}, RunCompareTypesDiffer, {}, 2},
        {"types differ before kind", {LitInt(1), LitBool(1), cmp(9)}, RunCompareTypesDiffer, {}, 2},
        {"pool strings refused", {LitPool(0), LitPool(0), cmp(0)}, RunCompareType, {}, 2},
        {"refs refused", {PushRef(0, 0), PushRef(0, 0), cmp(0)}, RunCompareType, {}, 2},
        {"type checked before kind", {LitPool(0), LitPool(0), cmp(6)}, RunCompareType, {}, 2},
        {"kind 6 consumes both, pushes nothing", {LitInt(9), LitInt(1), LitInt(2), cmp(6), Op(OpEnd)}, RunEnd,
         {Int(9)}, 4},
        {"negative kind too", {LitInt(1), LitInt(2), cmp(-1), Op(OpEnd)}, RunEnd, {}, 3},
    };
    RunCases(cases);
}

TEST(QRBMachineOpcodes, JumpsTargetsAndSelfJumps)
{
    // The first operand says whether a taken jump leaves a Bool behind, 1 for if-true and 0 for
    // if-false. A jump that is not taken pushes nothing, whatever the operand says.
    auto jt = [](int32_t push, int32_t target) { return Op(OpJumpIfTrue, push, target); };
    auto jf = [](int32_t push, int32_t target) { return Op(OpJumpIfFalse, push, target); };
    // A target must lie between 0 and the instruction count minus 1, so with two instructions 1 is
    // accepted and 2 is refused. Conditional jumps look at the target only when taken, and only
    // after pushing their Bool, which is why Bool 1 is still there after the bad target 99. The
    // condition is the raw value of any type: a reference to variable 2 is true, one to variable 0
    // is false. A conditional jump to itself goes on to the next instruction; jumping back would
    // pop its own Bool 1 and be taken again without end.
    const std::vector<OpCase> cases = {
        {"jump", {Op(OpJump, 0, 2), LitInt(1), LitInt(2), Op(OpEnd)}, RunEnd, {Int(2)}, 3},
        {"jump backward", {Op(OpJump, 0, 3), Op(OpEnd), LitInt(5), Op(OpJump, 0, 1)}, RunEnd, {}, 1},
        {"jump to last accepted", {Op(OpJump, 0, 1), Op(OpEnd)}, RunEnd, {}, 1},
        {"jump to count refused", {Op(OpJump, 0, 2), Op(OpEnd)}, RunJumpTarget, {}, 0},
        {"jump negative refused", {LitInt(1), Op(OpJump, 0, -1), Op(OpEnd)}, RunJumpTarget, {Int(1)}, 1},
        {"if-false taken pushes Bool 0", {LitInt(0), jf(1, 3), LitInt(7), Op(OpEnd)}, RunEnd, {Bool(0)}, 3},
        {"if-false taken without push", {LitInt(0), jf(0, 3), LitInt(7), Op(OpEnd)}, RunEnd, {}, 3},
        {"if-false not taken", {LitInt(1), jf(1, 3), LitInt(7), Op(OpEnd)}, RunEnd, {Int(7)}, 3},
        {"if-true taken pushes Bool 1", {LitInt(5), jt(1, 3), LitInt(7), Op(OpEnd)}, RunEnd, {Bool(1)}, 3},
        {"if-true not taken", {LitInt(0), jt(1, 3), LitInt(7), Op(OpEnd)}, RunEnd, {Int(7)}, 3},
        {"if-true tests any type's value", {PushRef(2, 0), jt(0, 3), LitInt(7), Op(OpEnd)}, RunEnd, {}, 3},
        {"if-true ref 0 not taken", {PushRef(0, 0), jt(0, 3), LitInt(7), Op(OpEnd)}, RunEnd, {Int(7)}, 3},
        {"if-true self target continues", {LitInt(1), jt(1, 1), LitInt(7), Op(OpEnd)}, RunEnd,
         {Bool(1), Int(7)}, 3},
        {"if-false self target continues", {LitInt(0), jf(0, 1), LitInt(7), Op(OpEnd)}, RunEnd, {Int(7)}, 3},
        {"if-true bad target, Bool already pushed", {LitInt(1), jt(1, 99), Op(OpEnd)}, RunJumpIfTrueTarget,
         {Bool(1)}, 1},
        {"if-true target count refused", {LitInt(1), jt(0, 3), Op(OpEnd)}, RunJumpIfTrueTarget, {}, 1},
        {"if-true untaken ignores target", {LitInt(0), jt(1, 99), Op(OpEnd)}, RunEnd, {}, 2},
        {"if-false bad target", {LitInt(0), jf(0, -5), Op(OpEnd)}, RunJumpIfFalseTarget, {}, 1},
        {"if-false untaken ignores target", {LitInt(3), jf(1, 99), Op(OpEnd)}, RunEnd, {}, 2},
    };
    RunCases(cases);
}

TEST(QRBMachineOpcodes, AssignStoresAndPushesIntOne)
{
    // The reference is pushed first and the value second; both are popped, and success pushes Int
    // 1 whatever was stored. A flag becomes 1 only for Bool 1. The row with Bool 2 sets the flag
    // to 1 beforehand, so a store that was skipped would show. Strings are copied with their exact
    // length: "xyz" from the pool has 3 bytes, while a game string set with length 3 from "hi"
    // keeps its zero byte. Assigning a string to itself has source and target in one buffer, so
    // the text must survive the replacement. The reference is judged before the value, so a const
    // target reports RunAssignRef even with a wrong value.
    const std::vector<OpCase> cases = {
        {"game int", {PushRef(1, 0), LitInt(42), Op(OpAssign), Op(OpEnd)}, RunEnd, {Int(1)}, 3, nullptr,
         [](QRBMachine& m) { EXPECT_EQ(m.GameInts[1], 42); }},
        {"game flag Bool 1", {PushRef(2, 1), LitBool(1), Op(OpAssign), Op(OpEnd)}, RunEnd, {Int(1)}, 3, nullptr,
         [](QRBMachine& m) { EXPECT_EQ(m.GameFlags[2], 1); }},
        {"game flag Bool 2 stores 0", {PushRef(2, 1), LitBool(2), Op(OpAssign), Op(OpEnd)}, RunEnd, {Int(1)}, 3,
         [](QRBMachine& m) { m.GameFlags[2] = 1; }, [](QRBMachine& m) { EXPECT_EQ(m.GameFlags[2], 0); }},
        {"game flag refuses Int 2", {PushRef(2, 1), LitInt(2), Op(OpAssign)}, RunAssignValue, {}, 2},
        {"common int", {PushRef(2, 6), LitInt(-8), Op(OpAssign), Op(OpEnd)}, RunEnd, {Int(1)}, 3, nullptr,
         [](QRBMachine& m) { EXPECT_EQ(m.CommonInts[2], -8); }},
        {"common int refuses Bool", {PushRef(2, 6), LitBool(1), Op(OpAssign)}, RunAssignValue, {}, 2},
        {"game int refuses pool string", {PushRef(0, 0), LitPool(0), Op(OpAssign)}, RunAssignValue, {}, 2},
        {"game string from pool", {PushRef(3, 2), LitPool(kPoolXyz), Op(OpAssign), Op(OpEnd)}, RunEnd, {Int(1)},
         3, nullptr, [](QRBMachine& m) { EXPECT_EQ(BufferText(m.GameStrings[3]), "xyz"); }},
        {"game string from empty pool string", {PushRef(3, 2), LitPool(kPoolEmpty), Op(OpAssign), Op(OpEnd)},
         RunEnd, {Int(1)}, 3, [](QRBMachine& m) { m.GameStrings[3].Assign("old", 3); },
         [](QRBMachine& m) {
             // An empty source leaves the target as if never set, with no buffer. The setup stored
             // "old" there, so this also shows that the former text is dropped.
             EXPECT_EQ(m.GameStrings[3].length, 0);
             EXPECT_EQ(m.GameStrings[3].bytes, nullptr);
         }},
        {"game string from const string", {PushRef(0, 2), PushValue(0, 5), Op(OpAssign), Op(OpEnd)}, RunEnd,
         {Int(1)}, 3, nullptr, [](QRBMachine& m) { EXPECT_EQ(BufferText(m.GameStrings[0]), "abc"); }},
        {"game string from game string keeps zero byte", {PushRef(1, 2), PushValue(0, 2), Op(OpAssign), Op(OpEnd)},
         RunEnd, {Int(1)}, 3, [](QRBMachine& m) { m.SetGameString(0, 3, "hi"); },
         [](QRBMachine& m) { EXPECT_EQ(BufferText(m.GameStrings[1]), std::string("hi\0", 3)); }},
        {"game string assigned to itself keeps text", {PushRef(1, 2), PushValue(1, 2), Op(OpAssign), Op(OpEnd)},
         RunEnd, {Int(1)}, 3, [](QRBMachine& m) { m.SetGameString(1, 4, "abc"); },
         [](QRBMachine& m) { EXPECT_EQ(BufferText(m.GameStrings[1]), std::string("abc\0", 4)); }},
        {"game string refuses Int", {PushRef(0, 2), LitInt(0), Op(OpAssign)}, RunAssignValue, {}, 2},
        {"const int ref not assignable", {PushRef(0, 3), LitInt(1), Op(OpAssign)}, RunAssignRef, {}, 2},
        {"const flag ref not assignable", {PushRef(0, 4), LitBool(1), Op(OpAssign)}, RunAssignRef, {}, 2},
        {"const string ref not assignable", {PushRef(0, 5), LitPool(0), Op(OpAssign)}, RunAssignRef, {}, 2},
        {"Int is no reference", {LitInt(0), LitInt(1), Op(OpAssign)}, RunAssignRef, {}, 2},
        {"reference checked before value", {PushRef(0, 3), LitPool(0), Op(OpAssign)}, RunAssignRef, {}, 2},
        {"const ints unchanged by refusal", {PushRef(0, 3), LitInt(99), Op(OpAssign)}, RunAssignRef, {}, 2, nullptr,
         [](QRBMachine& m) { EXPECT_EQ(m.ConstInts[0], 10); }},
    };
    RunCases(cases);
}

TEST(QRBMachineOpcodes, PushValueAndPushRefAddressing)
{
    // Puts recognisable values at the indices the rows read, leaving the neighbours alone, so a
    // wrong address gives a wrong result.
    auto setInts = [](QRBMachine& m) {
        m.GameInts[3] = 33;
        m.GameFlags[1] = 1;
        m.CommonInts[2] = -4;
    };
    // The offset is added before the range check, so only the sum counts: 1 + 2 and 4 - 1 both
    // reach game int 3, though 4 alone is outside. The offset may be of any type, as only its
    // value is used. Ints and flags are pushed as values, a flag with its raw byte, so const flag
    // 2 comes out as Bool 2. Strings are pushed as references even by OpPushValue. The mode is
    // checked before the offset is popped, so mode -1 leaves the Int 0 on the stack. OpPushRef
    // does not compare the index with the store, so 1000 passes here and is refused only when
    // used.
    const std::vector<OpCase> cases = {
        {"game int value", {PushValue(3, 0), Op(OpEnd)}, RunEnd, {Int(33)}, 1, setInts},
        {"indexed adds popped offset", {LitInt(2), PushValue(1, 0, true), Op(OpEnd)}, RunEnd, {Int(33)}, 2, setInts},
        {"offset type not examined", {LitBool(2), PushValue(1, 0, true), Op(OpEnd)}, RunEnd, {Int(33)}, 2, setInts},
        {"negative offset", {LitInt(-1), PushValue(4, 0, true), Op(OpEnd)}, RunEnd, {Int(33)}, 2, setInts},
        {"game flag as Bool", {PushValue(1, 1), Op(OpEnd)}, RunEnd, {Bool(1)}, 1, setInts},
        {"game string as ref", {PushValue(3, 2), Op(OpEnd)}, RunEnd, {Ref(ValueType::GameStringRef, 3)}, 1},
        {"indexed game string mode 5", {LitInt(2), Op(OpPushValue, 1, 5), Op(OpEnd)}, RunEnd,
         {Ref(ValueType::GameStringRef, 3)}, 2},
        {"const int", {PushValue(1, 3), Op(OpEnd)}, RunEnd, {Int(-20)}, 1},
        {"const flag raw byte", {PushValue(1, 4), Op(OpEnd)}, RunEnd, {Bool(2)}, 1},
        {"const string as ref", {PushValue(1, 5), Op(OpEnd)}, RunEnd, {Ref(ValueType::ConstStringRef, 1)}, 1},
        {"common int", {PushValue(2, 6), Op(OpEnd)}, RunEnd, {Int(-4)}, 1, setInts},
        {"value mode 14 refused", {Op(OpPushValue, 0, 14)}, RunPushValueMode, {}, 0},
        {"value mode -1 refused", {LitInt(0), Op(OpPushValue, 0, -1)}, RunPushValueMode, {Int(0)}, 1},
        {"ref game int", {PushRef(3, 0), Op(OpEnd)}, RunEnd, {Ref(ValueType::GameIntRef, 3)}, 1},
        {"ref game flag", {PushRef(3, 1), Op(OpEnd)}, RunEnd, {Ref(ValueType::GameFlagRef, 3)}, 1},
        {"ref game string", {PushRef(3, 2), Op(OpEnd)}, RunEnd, {Ref(ValueType::GameStringRef, 3)}, 1},
        {"ref const int", {PushRef(3, 3), Op(OpEnd)}, RunEnd, {Ref(ValueType::ConstIntRef, 3)}, 1},
        {"ref const flag", {PushRef(3, 4), Op(OpEnd)}, RunEnd, {Ref(ValueType::ConstFlagRef, 3)}, 1},
        {"ref const string", {PushRef(3, 5), Op(OpEnd)}, RunEnd, {Ref(ValueType::ConstStringRef, 3)}, 1},
        {"ref common int", {PushRef(3, 6), Op(OpEnd)}, RunEnd, {Ref(ValueType::CommonIntRef, 3)}, 1},
        {"ref indexed", {LitInt(5), Op(OpPushRef, 1, 13), Op(OpEnd)}, RunEnd, {Ref(ValueType::CommonIntRef, 6)}, 2},
        {"ref outside the store is no access", {PushRef(1000, 0), Op(OpEnd)}, RunEnd,
         {Ref(ValueType::GameIntRef, 1000)}, 1},
        {"ref mode 14 refused", {Op(OpPushRef, 0, 14)}, RunPushRefMode, {}, 0},
    };
    RunCases(cases);
}

TEST(QRBMachineOpcodes, LiteralsIncrementsAndControl)
{
    // Literals are pushed without a look at their value: Bool 7 stays 7, and pool offset 12345 is
    // accepted because nothing reads the pool yet. Increment and decrement change the variable and
    // push its new value, so 41 becomes 42 in both places. They accept references to game ints and
    // common ints, not to flags or const ints. OpEnd, OpReturn and OpCommand leave pc on
    // themselves, while OpLine moves past itself before Run returns. Opcodes are unsigned, so
    // 0xFFFFFFFF is a very large number, refused like 22. Running off the end leaves pc equal to
    // the instruction count.
    const std::vector<OpCase> cases = {
        {"literal Int", {LitInt(-3), Op(OpEnd)}, RunEnd, {Int(-3)}, 1},
        {"literal Bool unchanged", {LitBool(7), Op(OpEnd)}, RunEnd, {Bool(7)}, 1},
        {"literal pool string", {LitPool(12345), Op(OpEnd)}, RunEnd, {Val(ValueType::PoolString, 12345)}, 1},
        {"literal type 3 refused", {Op(OpPushLiteral, 3, 0)}, RunLiteralType, {}, 0},
        {"literal type -1 refused", {Op(OpPushLiteral, -1, 0)}, RunLiteralType, {}, 0},
        {"increment game int", {PushRef(0, 0), Op(OpIncrement), Op(OpEnd)}, RunEnd, {Int(42)}, 2,
         [](QRBMachine& m) { m.GameInts[0] = 41; }, [](QRBMachine& m) { EXPECT_EQ(m.GameInts[0], 42); }},
        {"increment wraps", {PushRef(0, 0), Op(OpIncrement), Op(OpEnd)}, RunEnd, {Int(INT_MIN)}, 2,
         [](QRBMachine& m) { m.GameInts[0] = INT_MAX; }},
        {"decrement common int", {PushRef(1, 6), Op(OpDecrement), Op(OpEnd)}, RunEnd, {Int(-1)}, 2, nullptr,
         [](QRBMachine& m) { EXPECT_EQ(m.CommonInts[1], -1); }},
        {"increment refuses flag ref", {PushRef(0, 1), Op(OpIncrement)}, RunIncrementType, {}, 1},
        {"increment refuses Int", {LitInt(0), Op(OpIncrement)}, RunIncrementType, {}, 1},
        {"decrement refuses const int ref", {PushRef(0, 3), Op(OpDecrement)}, RunDecrementType, {}, 1},
        {"pop discards", {LitInt(1), LitInt(2), Op(OpPop), Op(OpEnd)}, RunEnd, {Int(1)}, 3},
        {"nops", {Op(OpNopA), Op(OpNopB), Op(OpEnd)}, RunEnd, {}, 2},
        {"end stays on itself", {LitInt(1), Op(OpEnd), LitInt(2)}, RunEnd, {Int(1)}, 1},
        {"command pushes its number, pc stays", {LitInt(5), Op(OpCommand, 42), Op(OpEnd)}, RunCommand,
         {Int(5), Int(42)}, 1},
        {"return stays on itself", {LitInt(5), Op(OpReturn), Op(OpEnd)}, RunReturn, {Int(5)}, 1},
        {"line pushes and moves on", {Op(OpLine, 12), Op(OpEnd)}, RunLine, {Int(12)}, 1},
        {"opcode 22 invalid", {LitInt(1), Op(22)}, RunBadOpcode, {Int(1)}, 1},
        {"opcode 24 invalid", {Op(24)}, RunBadOpcode, {}, 0},
        {"opcode 0xFFFFFFFF invalid", {Op(0xFFFFFFFFu)}, RunBadOpcode, {}, 0},
        {"running off the end", {LitInt(1)}, RunPastEnd, {Int(1)}, 1},
        {"no instructions", {}, RunPastEnd, {}, 0},
    };
    RunCases(cases);
}

TEST(QRBMachineOpcodes, OwnLimitsGiveOrderlyErrors)
{
    // Operands are popped one at a time, so an add that finds one value has already taken it when
    // the second pop fails, and the stack ends empty. Index sums wrap before they are checked:
    // INT_MAX + 2 becomes -2147483647 and is refused as negative. In an assignment the index is
    // checked last, so a Bool for game int 4 reports the wrong type. For the pool, offset 8 leaves
    // 3 bytes where the length needs 4, and offset 3 reads a length made partly of the letters of
    // "xyz", far larger than the pool. Offset 7 with length 0 ends exactly at 11 and is accepted.
    const std::vector<OpCase> cases = {
        {"pop of empty stack", {Op(OpPop)}, RunStackUnderflow, {}, 0},
        {"add with one operand", {LitInt(1), Op(OpAdd)}, RunStackUnderflow, {}, 1},
        {"assign with one operand", {LitInt(1), Op(OpAssign)}, RunStackUnderflow, {}, 1},
        {"indexed push without offset", {Op(OpPushValue, 0, 1)}, RunStackUnderflow, {}, 0},
        {"conditional jump on empty stack", {Op(OpJumpIfTrue, 0, 0)}, RunStackUnderflow, {}, 0},
        {"game int past the store", {PushValue(4, 0)}, RunVariableOutOfRange, {}, 0},
        {"game int negative", {PushValue(-1, 0)}, RunVariableOutOfRange, {}, 0},
        {"game int indexed past the store", {LitInt(3), PushValue(1, 0, true)}, RunVariableOutOfRange, {}, 1},
        {"index sum wraps, still checked", {LitInt(INT_MAX), PushValue(2, 0, true)}, RunVariableOutOfRange, {}, 1},
        {"game flag past the store", {PushValue(4, 1)}, RunVariableOutOfRange, {}, 0},
        {"const int past the store", {PushValue(3, 3)}, RunVariableOutOfRange, {}, 0},
        {"const flag past the store", {PushValue(2, 4)}, RunVariableOutOfRange, {}, 0},
        {"common int past the store", {PushValue(3, 6)}, RunVariableOutOfRange, {}, 0},
        {"string value outside is only a ref", {PushValue(99, 2), Op(OpEnd)}, RunEnd,
         {Ref(ValueType::GameStringRef, 99)}, 1},
        {"assign to game int outside", {PushRef(4, 0), LitInt(1), Op(OpAssign)}, RunVariableOutOfRange, {}, 2},
        {"assign to game flag outside", {PushRef(-1, 1), LitBool(1), Op(OpAssign)}, RunVariableOutOfRange, {}, 2},
        {"assign to game string outside", {PushRef(4, 2), LitPool(0), Op(OpAssign)}, RunVariableOutOfRange, {}, 2},
        {"assign to common int outside", {PushRef(3, 6), LitInt(1), Op(OpAssign)}, RunVariableOutOfRange, {}, 2},
        {"value type checked before index", {PushRef(4, 0), LitBool(1), Op(OpAssign)}, RunAssignValue, {}, 2},
        {"copy from game string outside", {PushRef(0, 2), PushValue(4, 2), Op(OpAssign)}, RunVariableOutOfRange, {},
         2},
        {"copy from const string outside", {PushRef(0, 2), PushValue(2, 5), Op(OpAssign)}, RunVariableOutOfRange, {},
         2},
        {"increment outside", {PushRef(4, 0), Op(OpIncrement)}, RunVariableOutOfRange, {}, 1},
        {"decrement outside", {PushRef(3, 6), Op(OpDecrement)}, RunVariableOutOfRange, {}, 1},
        // The pool is 11 bytes: "xyz" at 0, "" at 7.
        {"pool offset past the end", {PushRef(0, 2), LitPool(11), Op(OpAssign)}, RunPoolStringOutOfRange, {}, 2},
        {"pool length word cut", {PushRef(0, 2), LitPool(8), Op(OpAssign)}, RunPoolStringOutOfRange, {}, 2},
        {"pool length past the end", {PushRef(0, 2), LitPool(3), Op(OpAssign)}, RunPoolStringOutOfRange, {}, 2},
        {"pool offset negative", {PushRef(0, 2), LitPool(-4), Op(OpAssign)}, RunPoolStringOutOfRange, {}, 2},
        {"pool string ending at the end", {PushRef(0, 2), LitPool(kPoolEmpty), Op(OpAssign), Op(OpEnd)}, RunEnd,
         {Int(1)}, 3},
    };
    RunCases(cases);
}

// With no variables at all even index 0 has to be refused, for reading, assigning and incrementing
// alike.
TEST(QRBMachineOpcodes, AbsentStoresHaveNoValidIndex)
{
    QRBMachine m;
    Necemem n;
    // The -1 is the game flag count. Loading accepts it, and the access check must treat it like
    // 0.
    n.counts = {0, -1, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(Load(m, n));
    // The plain pushes read a game int, a game flag, a const int and a common int. The others
    // reach the store through a reference, which is pushed without complaint, so they fail one or
    // two instructions later.
    const std::vector<std::vector<Instruction>> programs = {
        {PushValue(0, 0)}, {PushValue(0, 1)}, {PushValue(0, 3)}, {PushValue(0, 6)},
        {PushRef(0, 0), LitInt(1), Op(OpAssign)}, {PushRef(0, 2), LitPool(0), Op(OpAssign)},
        {PushRef(0, 6), Op(OpIncrement)},
    };
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(i);
        Program p;
        // Makes pool offset 0 valid, so the string assignment can fail only because of its target.
        p.AddString("xyz");
        p.code = programs[i];
        ASSERT_TRUE(Load(m, p));
        // One machine serves all the programs, so the stack is emptied by hand and no program
        // depends on what the one before it left.
        m.sp = -1;
        EXPECT_EQ(m.Run(), RunVariableOutOfRange);
    }
}

} // namespace
