/*
 * Interprets compiled scripts on a typed value stack and loads the two binary images they need:
 * code with its constant pool, and the variable stores. Run steps from pc until an instruction
 * hands control to the caller, which does the requested work with Push and Pop and then calls Run
 * again. Inside a step the checked stack helpers return their error straight to Run, while the
 * public ones record it in fault for the next Run to return. Store indexes are tested against
 * counts, which the loaders and AllocGameStringVars keep in step with the allocations. Both
 * loaders validate and allocate before they replace anything, so a refused image leaves the
 * machine as it was.
 */
#include "script/QRBMachine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/LittleEndian.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

const char kAccessViolationText[] = "アクセスバイオレーションしてます＞＜";

// Scripts do 32-bit wrapping arithmetic; done unsigned so overflow is defined.
int32_t Wrap(uint32_t v)
{
    // Keeps the bit pattern: 0x80000000 becomes INT32_MIN.
    return static_cast<int32_t>(v);
}

// The null test is needed besides the range test because FreeMemory drops the arrays but leaves
// counts as they were. A count of 0 or less rejects every index by itself.
template <typename T>
bool InStore(const std::unique_ptr<T[]>& store, int32_t count, int32_t index)
{
    return store != nullptr && index >= 0 && index < count;
}

constexpr uint32_t Type(ValueType t)
{
    return static_cast<uint32_t>(t);
}

// Store numbers of OpPushValue and OpPushRef (mode = store * 2 + indexed).
enum StoreNumber : int32_t {
    // The order must follow the reference tags of ValueType, because Run adds the store number to
    // GameIntRef to get the tag: StoreConstInts is 3, and 3 + 3 gives 6, ConstIntRef.
    StoreGameInts = 0,
    StoreGameFlags = 1,
    StoreGameStrings = 2,
    StoreConstInts = 3,
    StoreConstFlags = 4,
    StoreConstStrings = 5,
    StoreCommonInts = 6,
};

// The highest mode is 6 * 2 + 1 = 13, the common ints with an index. Common flags have no store
// number, so instructions cannot reach them.
constexpr uint32_t kModeLimit = 13;

} // namespace

// sp and fp are indexes of the top entry, not counts, so -1 means empty.
QRBMachine::QRBMachine()
    : stack{}, sp(-1), frames{}, fp(-1), instructionCount(0), dataSize(0), pc(0), counts{}, fault(0),
      instructionBudget(kDefaultInstructionBudget)
{
}

QRBMachine::~QRBMachine()
{
    FreeMemory();
}

// The code stays until Run returns it and clears it; further faults recorded before then are
// dropped.
void QRBMachine::RecordFault(int32_t code)
{
    // The first fault is the one to report.
    if (fault == 0)
        fault = code;
}

// Returns 0 or a negative RunResult and changes nothing on failure. sp is public, so both ends are
// tested before it is used as an index. The last push that fits starts at sp 766 and fills cell
// 767.
int32_t QRBMachine::PushChecked(uint32_t type, int32_t value)
{
    if (sp < -1)
        return RunStackUnderflow;
    if (sp >= kStackSize - 1)
        return RunStackOverflow;
    ++sp;
    stack[sp] = {type, value};
    return 0;
}

// On failure neither out nor sp changes, so callers must not read out unless the result is 0. An
// sp beyond the array reports an overflow instead of reading past the end.
int32_t QRBMachine::PopChecked(StackValue& out)
{
    if (sp < 0)
        return RunStackUnderflow;
    if (sp >= kStackSize)
        return RunStackOverflow;
    out = stack[sp];
    --sp;
    return 0;
}

// A failed push returns the unchanged sp, so the return value alone doesn't tell the caller that
// the value was dropped.
int32_t QRBMachine::Push(uint32_t type, int32_t value)
{
    if (const int32_t e = PushChecked(type, value))
        RecordFault(e);
    return sp;
}

// The substitute cell lets a handler carry on with a defined value after a failed pop; the error
// surfaces when Run is next called.
void QRBMachine::Pop(StackValue& out)
{
    if (const int32_t e = PopChecked(out)) {
        out = {Type(ValueType::Int), 0};
        RecordFault(e);
    }
}

// Saves the position but does not move it: the caller sets the new script and pc afterwards.
bool QRBMachine::PushFrame(bool fromInterrupt)
{
    if (fp < -1 || fp >= kFrameCount - 1) {
        RecordFault(fp < -1 ? RunFrameUnderflow : RunFrameOverflow);
        return false;
    }
    ++fp;
    CallFrame& frame = frames[fp];
    // Clearing the whole field first and copying at most 127 bytes keeps the name terminated,
    // since strncpy adds no terminator to a name that fills its limit.
    std::memset(frame.scriptName, 0, sizeof frame.scriptName);
    std::strncpy(frame.scriptName, scriptName.c_str(), sizeof frame.scriptName - 1);
    frame.returnPc = pc;
    frame.fromInterrupt = fromInterrupt ? 1 : 0;
    return true;
}

// Hands the saved position back through the out parameters and leaves scriptName and pc alone;
// resuming the script is up to the caller. On failure outName is not touched.
bool QRBMachine::PopFrame(String& outName, int32_t& outPc, bool& outFromInterrupt)
{
    if (fp < 0 || fp >= kFrameCount) {
        RecordFault(fp < 0 ? RunFrameUnderflow : RunFrameOverflow);
        outPc = pc;
        outFromInterrupt = false;
        return false;
    }
    // Frames also come back from save files: never trust the terminator.
    char name[sizeof frames[0].scriptName];
    std::memcpy(name, frames[fp].scriptName, sizeof name);
    name[sizeof name - 1] = '\0';
    outName.Assign(name);
    outPc = frames[fp].returnPc;
    outFromInterrupt = frames[fp].fromInterrupt != 0;
    --fp;
    return true;
}

// On success bytes points into the pool itself, so it is valid only until another script image is
// loaded or FreeMemory runs. The length word alone marks the end of the string.
bool QRBMachine::GetPoolString(int32_t offset, const uint8_t*& bytes, int32_t& length) const
{
    // Going through unsigned to 64 bits turns a negative offset into a huge one: -1 becomes
    // 4294967295, and adding 4 cannot wrap, so the range test rejects it.
    const uint64_t at = static_cast<uint32_t>(offset);
    if (data == nullptr || at + 4 > dataSize)
        return false;
    const uint64_t n = ReadLe32(&data[at]);
    if (at + 4 + n > dataSize || n > INT32_MAX)
        return false;
    bytes = &data[at + 4];
    length = static_cast<int32_t>(n);
    return true;
}

// The source must carry one of the three string tags. Whatever is neither PoolString nor
// GameStringRef is looked up in ConstStrings, so Assign filters the tags before calling.
int32_t QRBMachine::CopyStringInto(SizedBuffer& dest, const StackValue& source)
{
    if (source.Is(ValueType::PoolString)) {
        const uint8_t* bytes = nullptr;
        int32_t length = 0;
        if (!GetPoolString(source.value, bytes, length))
            return RunPoolStringOutOfRange;
        dest.Assign(bytes, length);
        return 0;
    }
    const SizedBuffer* from = nullptr;
    if (source.Is(ValueType::GameStringRef)) {
        if (!InStore(GameStrings, counts.gameStringCount, source.value))
            return RunVariableOutOfRange;
        from = &GameStrings[source.value];
    } else {
        if (!InStore(ConstStrings, counts.constStringCount, source.value))
            return RunVariableOutOfRange;
        from = &ConstStrings[source.value];
    }
    dest.Assign(from->bytes.get(), from->length);
    return 0;
}

// Stores a value through a reference, checking the value's type before the index; with both wrong
// the result is RunAssignValue. There is no conversion, so a Bool cannot go into an int variable
// or an Int into a flag.
int32_t QRBMachine::Assign(const StackValue& ref, const StackValue& value)
{
    const int32_t index = ref.value;
    switch (static_cast<ValueType>(ref.type)) {
    case ValueType::GameIntRef:
        if (!value.Is(ValueType::Int))
            return RunAssignValue;
        if (!InStore(GameInts, counts.gameIntCount, index))
            return RunVariableOutOfRange;
        GameInts[index] = value.value;
        return 0;
    case ValueType::GameFlagRef:
        if (!value.Is(ValueType::Bool))
            return RunAssignValue;
        if (!InStore(GameFlags, counts.gameFlagCount, index))
            return RunVariableOutOfRange;
        // Only exactly 1 sets a flag; a literal Bool 2 clears it.
        GameFlags[index] = value.value == 1 ? 1 : 0;
        return 0;
    case ValueType::GameStringRef:
        if (!value.Is(ValueType::PoolString) && !value.Is(ValueType::GameStringRef) &&
            !value.Is(ValueType::ConstStringRef))
            return RunAssignValue;
        if (!InStore(GameStrings, counts.gameStringCount, index))
            return RunVariableOutOfRange;
        return CopyStringInto(GameStrings[index], value);
    case ValueType::CommonIntRef:
        if (!value.Is(ValueType::Int))
            return RunAssignValue;
        if (!InStore(CommonInts, counts.commonIntCount, index))
            return RunVariableOutOfRange;
        CommonInts[index] = value.value;
        return 0;
    // References to constants end here as well, which keeps scripts from changing them, and so do
    // plain values used as a target.
    default:
        return RunAssignRef;
    }
}

// Errors return before pc moves, so pc still names the failing instruction, though operands it had
// popped stay consumed. In the steps below, e is 0 while all is well and otherwise holds the code
// to return.
int32_t QRBMachine::Run()
{
    // Clearing the fault as it is returned means a further Run carries on from the same pc.
    if (fault != 0) {
        const int32_t result = fault;
        fault = 0;
        return result;
    }
    int32_t executed = 0;
    for (;;) {
        // A pc below 0 (set by a handler or a save) ends the run too.
        if (pc < 0 || pc >= instructionCount)
            return RunPastEnd;
        const Instruction& ins = code[pc]; // nothing in a step writes the code
        // The default successor; a taken jump replaces it, and pc takes it over at the end of the
        // step.
        int32_t next = pc + 1;
        int32_t e = 0;

        switch (ins.opcode) {
        case OpEnd:
            return RunEnd;

        case OpAdd:
        case OpSub:
        case OpMul:
        case OpDiv:
        case OpMod: {
            StackValue right, left;
            // The right operand was pushed last and so comes off first: pushing 7, then 2, then
            // OpSub gives 7 - 2 = 5.
            if ((e = PopChecked(right)) || (e = PopChecked(left)))
                return e;
            if (!right.Is(ValueType::Int) || !left.Is(ValueType::Int)) {
                // Indexed by the opcode itself, OpAdd = 1 to OpMod = 5, with entry 0 as filler.
                // Renumbering the arithmetic opcodes means reordering this table.
                static const int32_t typeErrors[] = {0, RunAddType, RunSubType, RunMulType, RunDivType,
                                                     RunModType};
                return typeErrors[ins.opcode];
            }
            const uint32_t l = static_cast<uint32_t>(left.value);
            const uint32_t r = static_cast<uint32_t>(right.value);
            int32_t result = 0;
            switch (ins.opcode) {
            case OpAdd:
                result = Wrap(l + r);
                break;
            case OpSub:
                result = Wrap(l - r);
                break;
            case OpMul:
                result = Wrap(l * r);
                break;
            case OpDiv:
                if (right.value == 0)
                    return RunDivByZero;
                // INT32_MIN / -1 traps on the CPU; it wraps to INT32_MIN like the other operations.
                result = right.value == -1 ? Wrap(0u - l) : left.value / right.value;
                break;
            default:
                if (right.value == 0)
                    return RunModByZero;
                // Any remainder by -1 is 0, and answering it directly avoids the INT32_MIN % -1
                // overflow. Otherwise the sign follows the left operand: -7 % 3 is -1.
                result = right.value == -1 ? 0 : left.value % right.value;
                break;
            }
            if ((e = PushChecked(Type(ValueType::Int), result)))
                return e;
            break;
        }

        case OpNeg: {
            StackValue v;
            if ((e = PopChecked(v)))
                return e;
            if (!v.Is(ValueType::Int))
                return RunNegType;
            // Subtracting from an unsigned 0 keeps the one awkward case defined: negating
            // INT32_MIN gives INT32_MIN again.
            if ((e = PushChecked(Type(ValueType::Int), Wrap(0u - static_cast<uint32_t>(v.value)))))
                return e;
            break;
        }

        case OpCompare: {
            StackValue right, left;
            if ((e = PopChecked(right)) || (e = PopChecked(left)))
                return e;
            // Types must match before they are judged, so an Int against a string reference
            // reports RunCompareTypesDiffer, while two string references report RunCompareType.
            // Bools compare by raw value: a literal Bool 2 differs from a Bool 1.
            if (right.type != left.type)
                return RunCompareTypesDiffer;
            if (!left.Is(ValueType::Int) && !left.Is(ValueType::Bool))
                return RunCompareType;
            bool truth = false;
            bool known = true;
            switch (static_cast<uint32_t>(ins.a)) {
            case 0:
                truth = left.value == right.value;
                break;
            case 1:
                truth = left.value != right.value;
                break;
            case 2:
                truth = left.value < right.value;
                break;
            case 3:
                truth = left.value <= right.value;
                break;
            case 4:
                truth = left.value > right.value;
                break;
            case 5:
                truth = left.value >= right.value;
                break;
            default:
                // An unknown kind consumes both operands and leaves no result.
                known = false;
                break;
            }
            if (known && (e = PushChecked(Type(ValueType::Bool), truth ? 1 : 0)))
                return e;
            break;
        }

        // The target is checked here, so a bad jump is reported at the jump itself and not as
        // RunPastEnd one step later. A jump to itself does loop, until the budget ends the run
        // with RunYield.
        case OpJump:
            if (ins.b < 0 || ins.b >= instructionCount)
                return RunJumpTarget;
            next = ins.b;
            break;

        case OpJumpIfTrue:
        case OpJumpIfFalse: {
            StackValue v;
            if ((e = PopChecked(v)))
                return e;
            const bool onTrue = ins.opcode == OpJumpIfTrue;
            // Any cell type can be the condition, since only its value is tested against 0. When
            // the jump is not taken, nothing is pushed, whatever a says. With a = 1, OpJumpIfFalse
            // popping 0 pushes Bool 0 and jumps, while popping 5 leaves the stack one cell shorter
            // and goes on.
            if ((v.value != 0) != onTrue)
                break;
            // The pushed Bool goes on the stack before the target is examined.
            if (ins.a != 0 && (e = PushChecked(Type(ValueType::Bool), onTrue ? 1 : 0)))
                return e;
            if (ins.b < 0 || ins.b >= instructionCount)
                return onTrue ? RunJumpIfTrueTarget : RunJumpIfFalseTarget;
            // A taken jump to itself falls through to the next instruction.
            if (ins.b != pc)
                next = ins.b;
            break;
        }

        case OpAssign: {
            StackValue value, ref;
            // The script pushes the reference first and the value second, so the value is on top.
            if ((e = PopChecked(value)) || (e = PopChecked(ref)))
                return e;
            if ((e = Assign(ref, value)))
                return e;
            // An assignment leaves Int 1 whatever was stored, so it takes two cells and gives one
            // back.
            if ((e = PushChecked(Type(ValueType::Int), 1)))
                return e;
            break;
        }

        case OpPop: {
            StackValue v;
            if ((e = PopChecked(v)))
                return e;
            break;
        }

        // pc stays on this instruction, unlike with OpLine. The caller must move it before the
        // next Run, or the same command is pushed and returned again.
        case OpCommand:
            if ((e = PushChecked(Type(ValueType::Int), ins.a)))
                return e;
            return RunCommand;

        // Leaves the frames and pc untouched; the caller unwinds with PopFrame.
        case OpReturn:
            return RunReturn;

        case OpPushValue:
        case OpPushRef: {
            const bool wantsValue = ins.opcode == OpPushValue;
            // The unsigned cast rejects negative modes with the same test.
            if (static_cast<uint32_t>(ins.b) > kModeLimit)
                return wantsValue ? RunPushValueMode : RunPushRefMode;
            // Example: b = 7 splits into store 3, the constant ints, and the indexed bit 1. With a
            // = 10 and a popped offset of 4, OpPushValue pushes ConstInts[14] and OpPushRef pushes
            // {ConstIntRef, 14}.
            const int32_t store = ins.b >> 1;
            int32_t number = ins.a;
            if (ins.b & 1) {
                // Indexed: the popped value is an offset whatever its type.
                StackValue offset;
                if ((e = PopChecked(offset)))
                    return e;
                number = Wrap(static_cast<uint32_t>(number) + static_cast<uint32_t>(offset.value));
            }
            // Starts out as a reference cell, which is what OpPushRef pushes. Its index is not
            // checked here but when an assignment, string copy or increment uses it. For the two
            // string stores OpPushValue pushes this same cell.
            uint32_t type = static_cast<uint32_t>(store) + Type(ValueType::GameIntRef);
            int32_t value = number;
            if (wantsValue) {
                switch (store) {
                case StoreGameInts:
                    if (!InStore(GameInts, counts.gameIntCount, number))
                        return RunVariableOutOfRange;
                    type = Type(ValueType::Int);
                    value = GameInts[number];
                    break;
                case StoreGameFlags:
                    if (!InStore(GameFlags, counts.gameFlagCount, number))
                        return RunVariableOutOfRange;
                    type = Type(ValueType::Bool);
                    value = GameFlags[number];
                    break;
                case StoreConstInts:
                    if (!InStore(ConstInts, counts.constIntCount, number))
                        return RunVariableOutOfRange;
                    type = Type(ValueType::Int);
                    value = ConstInts[number];
                    break;
                case StoreConstFlags:
                    if (!InStore(ConstFlags, counts.constFlagCount, number))
                        return RunVariableOutOfRange;
                    type = Type(ValueType::Bool);
                    // The file's byte goes out unchanged, so this Bool may be something other than
                    // 0 or 1. A conditional jump takes any nonzero value as true, but a comparison
                    // with Bool 1 needs exactly 1.
                    value = ConstFlags[number];
                    break;
                case StoreCommonInts:
                    if (!InStore(CommonInts, counts.commonIntCount, number))
                        return RunVariableOutOfRange;
                    type = Type(ValueType::Int);
                    value = CommonInts[number];
                    break;
                default:
                    // Strings travel as references.
                    break;
                }
            }
            if ((e = PushChecked(type, value)))
                return e;
            break;
        }

        case OpPushLiteral:
            // Literals may be Int, Bool or PoolString. Reference tags are refused, so references
            // come from OpPushRef and OpPushValue with their store number. A pool offset is not
            // checked until the string is read.
            if (static_cast<uint32_t>(ins.a) > Type(ValueType::PoolString))
                return RunLiteralType;
            if ((e = PushChecked(static_cast<uint32_t>(ins.a), ins.b)))
                return e;
            break;

        // Changes the variable in place and pushes its new value, not the old one. Game and common
        // ints qualify; flags, strings and constants give the type error. INT32_MAX incremented
        // wraps to INT32_MIN.
        case OpIncrement:
        case OpDecrement: {
            const bool up = ins.opcode == OpIncrement;
            StackValue ref;
            if ((e = PopChecked(ref)))
                return e;
            int32_t* variable = nullptr;
            if (ref.Is(ValueType::GameIntRef)) {
                if (!InStore(GameInts, counts.gameIntCount, ref.value))
                    return RunVariableOutOfRange;
                variable = &GameInts[ref.value];
            } else if (ref.Is(ValueType::CommonIntRef)) {
                if (!InStore(CommonInts, counts.commonIntCount, ref.value))
                    return RunVariableOutOfRange;
                variable = &CommonInts[ref.value];
            } else {
                return up ? RunIncrementType : RunDecrementType;
            }
            const uint32_t old = static_cast<uint32_t>(*variable);
            *variable = Wrap(up ? old + 1 : old - 1);
            if ((e = PushChecked(Type(ValueType::Int), *variable)))
                return e;
            break;
        }

        case OpNopA:
        case OpNopB:
            break;

        case OpLine:
            if ((e = PushChecked(Type(ValueType::Int), ins.a)))
                return e;
            // Moved by hand because the return skips the end of the step; without it the next Run
            // would report this same line again.
            pc = next;
            return RunLine;

        default:
            return RunBadOpcode;
        }
        pc = next;
        // Counted after pc has moved, so the Run that follows a RunYield continues with the next
        // instruction. The count starts afresh in each Run, and a budget of 1 or less still lets
        // one instruction through.
        if (++executed >= instructionBudget)
            return RunYield;
    }
}

void QRBMachine::SetGameString(int32_t index, int32_t length, const void* bytes)
{
    if (!InStore(GameStrings, counts.gameStringCount, index)) {
        platform::ShowMessageBox(platform::MsgOwner::None, kAccessViolationText, "err");
        return;
    }
    GameStrings[index].Assign(bytes, length);
}

// An n of 0 or less leaves no store at all. If the allocation throws, the old strings and their
// count are still in place. A later LoadNecememImage keeps a store made here, along with its size.
void QRBMachine::AllocGameStringVars(int32_t n)
{
    GameStrings.reset(n > 0 ? new SizedBuffer[static_cast<size_t>(n)] : nullptr);
    counts.gameStringCount = n;
}

// With the stores gone, the next LoadNecememImage creates them in the sizes its file gives;
// otherwise it would keep the old ones.
void QRBMachine::FreeMemory()
{
    GameInts.reset();
    GameFlags.reset();
    GameStrings.reset();
    ConstInts.reset();
    ConstFlags.reset();
    ConstStrings.reset();
    CommonInts.reset();
    CommonFlags.reset();
    code.reset();
    data.reset();
}

bool QRBMachine::LoadQRBImage(const uint8_t* image, size_t size)
{
    if (image == nullptr || size < 8)
        return false;
    const uint32_t n = ReadLe32(image);
    const uint32_t d = ReadLe32(image + 4);
    // Summed in 64 bits so that large counts cannot wrap past the test. N = 2 and D = 5 need 8 +
    // 24 + 5 = 37 bytes; extra bytes at the end are accepted. N must also fit the signed
    // instructionCount.
    if (8 + 12 * static_cast<uint64_t>(n) + d > size || n > INT32_MAX)
        return false;

    // Build the new script completely before the old one goes.
    std::unique_ptr<Instruction[]> newCode;
    // An empty part stays null: without a pool GetPoolString fails, and without code Run returns
    // RunPastEnd.
    std::unique_ptr<uint8_t[]> newData;
    if (n > 0) {
        newCode.reset(new (std::nothrow) Instruction[n]);
        if (newCode == nullptr)
            return false;
    }
    if (d > 0) {
        newData.reset(new (std::nothrow) uint8_t[d]);
        if (newData == nullptr)
            return false;
    }
    // The loop leaves p just after the last instruction, which is where the pool copy starts.
    // Opcodes are not checked here; Run reports a bad one when it reaches it.
    const uint8_t* p = image + 8;
    for (uint32_t i = 0; i < n; ++i, p += 12)
        newCode[i] = {ReadLe32(p), ReadLeInt32(p + 4), ReadLeInt32(p + 8)};
    if (d > 0)
        std::memcpy(newData.get(), p, d);

    // Nothing can fail from here on, so code, pool and their sizes change together.
    code = std::move(newCode);
    data = std::move(newData);
    instructionCount = static_cast<int32_t>(n);
    dataSize = d;
    pc = 0;
    return true;
}

namespace {

// A store allocation of the variable file, made before anything is replaced.
template <typename T>
bool MakeStore(std::unique_ptr<T[]>& out, bool exists, int32_t count)
{
    // Success with out still null: there is nothing to make, either because the store is kept or
    // because the file asks for none.
    if (exists || count <= 0)
        return true;
    // The trailing parentheses zero the ints and flags, so constants the file does not reach have
    // a defined value.
    out.reset(new (std::nothrow) T[static_cast<size_t>(count)]());
    return out != nullptr;
}

// count already holds the file's number when this is called. With 100 variables kept and a file
// that says 200, it goes back to 100, so index checks still match the array.
template <typename T>
void KeepOrTake(std::unique_ptr<T[]>& store, std::unique_ptr<T[]>& made, int32_t& count, int32_t oldCount)
{
    if (store != nullptr)
        count = oldCount; // an existing store keeps its size, and its count with it
    else
        store = std::move(made);
}

// Clears raw bytes, so it suits the int and flag stores but must not be used on SizedBuffer
// elements.
template <typename T>
void ZeroStore(std::unique_ptr<T[]>& store, int32_t count)
{
    if (store != nullptr && count > 0)
        std::memset(store.get(), 0, sizeof(T) * static_cast<size_t>(count));
}

int32_t AtLeastZero(int32_t v)
{
    return v > 0 ? v : 0;
}

} // namespace

// Works in three stages: measure the image, allocate the new stores into locals, then swap them in
// and fill them. Each refusal comes before counts is touched.
bool QRBMachine::LoadNecememImage(const uint8_t* image, size_t size)
{
    if (image == nullptr || size < 32)
        return false;
    NecememHeader header;
    // File order, which the exists array below repeats index by index; the two must stay aligned.
    int32_t* const fields[8] = {&header.gameIntCount,   &header.gameFlagCount,  &header.gameStringCount,
                                &header.constIntCount,  &header.constFlagCount, &header.constStringCount,
                                &header.commonIntCount, &header.commonFlagCount};
    for (int i = 0; i < 8; ++i)
        *fields[i] = ReadLeInt32(image + 4 * i);

    // The whole file must be there: a negative count holds no bytes.
    const uint64_t constInts = static_cast<uint64_t>(AtLeastZero(header.constIntCount));
    const uint64_t constFlags = static_cast<uint64_t>(AtLeastZero(header.constFlagCount));
    const uint64_t constStrings = static_cast<uint64_t>(AtLeastZero(header.constStringCount));
    uint64_t pos = 32 + 4 * constInts + constFlags;
    // Each string needs at least its 4-byte length word, so an absurd count is refused before the
    // loop. Testing pos first keeps size - pos from wrapping. With 3 ints and 2 flags, pos is 32 +
    // 12 + 2 = 46.
    if (pos > size || constStrings > (size - pos) / 4)
        return false;
    const uint64_t stringsAt = pos;
    for (uint64_t i = 0; i < constStrings; ++i) {
        if (pos + 4 > size)
            return false;
        const uint64_t length = ReadLe32(image + pos);
        pos += 4;
        // Compared with what is left rather than added to pos; pos is at most size here, so the
        // subtraction cannot wrap.
        if (length > size - pos || length > INT32_MAX)
            return false;
        pos += length;
    }

    const bool exists[8] = {GameInts != nullptr,   GameFlags != nullptr,  GameStrings != nullptr,
                            ConstInts != nullptr,  ConstFlags != nullptr, ConstStrings != nullptr,
                            CommonInts != nullptr, CommonFlags != nullptr};
    // The limit applies to stores about to be created. For an existing one the file's count is
    // ignored, so it cannot cause a refusal.
    for (int i = 0; i < 8; ++i) {
        if (!exists[i] && *fields[i] > kStoreCountLimit)
            return false;
    }

    // Held in locals so that when one allocation fails, those already made are released on return
    // and the machine keeps its old stores.
    std::unique_ptr<int32_t[]> gameInts, constIntStore, commonInts;
    std::unique_ptr<uint8_t[]> gameFlags, constFlagStore, commonFlags;
    std::unique_ptr<SizedBuffer[]> gameStrings, constStringStore;
    if (!MakeStore(gameInts, exists[0], header.gameIntCount) ||
        !MakeStore(gameFlags, exists[1], header.gameFlagCount) ||
        !MakeStore(gameStrings, exists[2], header.gameStringCount) ||
        !MakeStore(constIntStore, exists[3], header.constIntCount) ||
        !MakeStore(constFlagStore, exists[4], header.constFlagCount) ||
        !MakeStore(constStringStore, exists[5], header.constStringCount) ||
        !MakeStore(commonInts, exists[6], header.commonIntCount) ||
        !MakeStore(commonFlags, exists[7], header.commonFlagCount))
        return false;

    const NecememHeader old = counts;
    counts = header;
    KeepOrTake(GameInts, gameInts, counts.gameIntCount, old.gameIntCount);
    KeepOrTake(GameFlags, gameFlags, counts.gameFlagCount, old.gameFlagCount);
    KeepOrTake(GameStrings, gameStrings, counts.gameStringCount, old.gameStringCount);
    KeepOrTake(ConstInts, constIntStore, counts.constIntCount, old.constIntCount);
    KeepOrTake(ConstFlags, constFlagStore, counts.constFlagCount, old.constFlagCount);
    KeepOrTake(ConstStrings, constStringStore, counts.constStringCount, old.constStringCount);
    KeepOrTake(CommonInts, commonInts, counts.commonIntCount, old.commonIntCount);
    KeepOrTake(CommonFlags, commonFlags, counts.commonFlagCount, old.commonFlagCount);

    // Constants beyond a store kept from before are read past but not stored.
    const uint8_t* p = image + 32;
    // Runs over the file's count, not the store's, so that p ends up at the flags even when some
    // ints are skipped. If a kept store is larger than the file's list, its remaining constants
    // keep their old values.
    for (uint64_t i = 0; i < constInts; ++i, p += 4) {
        if (InStore(ConstInts, counts.constIntCount, static_cast<int32_t>(i)))
            ConstInts[i] = ReadLeInt32(p);
    }
    for (uint64_t i = 0; i < constFlags; ++i, ++p) {
        if (InStore(ConstFlags, counts.constFlagCount, static_cast<int32_t>(i)))
            ConstFlags[i] = *p;
    }
    pos = stringsAt;
    // Needs no bounds tests of its own, because the measuring pass walked the same length words
    // from stringsAt.
    for (uint64_t i = 0; i < constStrings; ++i) {
        const uint32_t length = ReadLe32(image + pos);
        pos += 4;
        if (InStore(ConstStrings, counts.constStringCount, static_cast<int32_t>(i)))
            ConstStrings[i].Assign(image + pos, static_cast<int32_t>(length));
        pos += length;
    }

    // Game strings are not cleared: a store kept from before still holds its text, while a new one
    // starts with fresh buffers.
    ZeroStore(GameInts, counts.gameIntCount);
    ZeroStore(GameFlags, counts.gameFlagCount);
    ZeroStore(CommonInts, counts.commonIntCount);
    ZeroStore(CommonFlags, counts.commonFlagCount);
    return true;
}

// Copies name and pc instead of keeping the pointer, so later moves of the machine do not alter
// the note. scriptName starts zeroed, and copying one byte less than its size keeps it terminated.
ScriptPositionNote::ScriptPositionNote(const QRBMachine* machine) : platform::BoxNote(platform::BoxNoteKind::Position)
{
    if (!machine)
        return;
    known = true;
    std::strncpy(scriptName, machine->scriptName.c_str(), sizeof scriptName - 1);
    pc = machine->pc;
}

std::string ScriptPositionNote::Describe() const
{
    if (!known)
        return {};
    return std::string("in script ") + platform::Cp932ToUtf8Lossy(scriptName) + " at instruction " + std::to_string(pc);
}

// For an error found in a step, pc is still on that instruction. For a fault recorded by a
// handler, it is where the refused Run was to start. The note has to stay alive until the box
// returns.
void ShowQRBError(int32_t code)
{
    // The position of the instruction that failed, not where the run began.
    const ScriptPositionNote where(gQRBMachine);
    char text[32];
    std::snprintf(text, sizeof text, "Error code is %d", static_cast<int>(code));
    platform::ShowMessageBox(platform::MsgOwner::None, text, "QRBError");
}
