#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/String.h"
#include "platform/MessageBox.h"
#include "script/Opcodes.h"
#include "script/SizedBuffer.h"

namespace platform {
class File;
}

// Type tag of a value-stack cell; StackValue::type holds it as a plain u32 because handlers
// and saved stacks may carry any number there.
enum class ValueType : uint32_t {
    Int = 0,
    Bool = 1,           // 0 or 1 as the instructions make it; a literal may carry another value
    PoolString = 2,     // byte offset of a {u32 length; bytes} constant in the data pool
    GameIntRef = 3,
    GameFlagRef = 4,
    GameStringRef = 5,
    ConstIntRef = 6,
    ConstFlagRef = 7,
    ConstStringRef = 8,
    CommonIntRef = 9,
};

struct StackValue {
    uint32_t type;
    int32_t value;

    bool Is(ValueType t) const { return type == static_cast<uint32_t>(t); }
};

struct CallFrame {
    char scriptName[128]; // zero-terminated, at most 127 bytes
    int32_t returnPc;
    uint8_t fromInterrupt; // 1 when pushed by a system button or the right-click process
};

struct Instruction {
    uint32_t opcode;
    int32_t a;
    int32_t b;
};

// The eight store sizes, in store order. A count of 0 or less means the store is absent.
struct NecememHeader {
    int32_t gameIntCount;
    int32_t gameFlagCount;
    int32_t gameStringCount;
    int32_t constIntCount;
    int32_t constFlagCount;
    int32_t constStringCount;
    int32_t commonIntCount;
    int32_t commonFlagCount;
};

// Results of QRBMachine::Run. Positive values hand the frame back to the engine; negative
// ones are script errors, shown by ShowQRBError.
enum RunResult : int32_t {
    RunEnd = 1,
    RunCommand = 2, // the command number is on the stack
    RunLine = 3,    // the line number is on the stack
    RunReturn = 4,
    RunYield = 5, // the instruction budget ran out; run again next frame

    RunPastEnd = -1,
    RunAddType = -2,
    RunSubType = -3,
    RunMulType = -4,
    RunDivType = -5,
    RunDivByZero = -6,
    RunModType = -7,
    RunModByZero = -8,
    RunNegType = -9,
    RunCompareTypesDiffer = -10,
    RunCompareType = -11,
    RunJumpTarget = -12,
    RunJumpIfTrueTarget = -13,
    RunJumpIfFalseTarget = -14,
    RunAssignRef = -15,
    RunAssignValue = -16,
    RunPushValueMode = -18,
    RunPushRefMode = -19,
    RunLiteralType = -20,
    RunIncrementType = -21,
    RunDecrementType = -22,
    RunBadOpcode = -23,
    // The machine's own limits: no script may reach outside its arrays.
    RunStackOverflow = -24,
    RunStackUnderflow = -25,
    RunFrameOverflow = -26,
    RunFrameUnderflow = -27,
    RunVariableOutOfRange = -28,
    RunPoolStringOutOfRange = -29,
};

// The stack machine that runs compiled scripts. Command handlers take their arguments with
// Pop and leave their result with Push; script calls and interruptions use the call frames.
class QRBMachine {
public:
    static constexpr int32_t kStackSize = 768;
    static constexpr int32_t kFrameCount = 32;
    static constexpr int32_t kDefaultInstructionBudget = 10'000'000;
    // No script needs more variables of one kind; a larger count in a variable file is
    // refused rather than allocated.
    static constexpr int32_t kStoreCountLimit = 1 << 22;

    QRBMachine();
    ~QRBMachine();
    QRBMachine(const QRBMachine&) = delete;
    QRBMachine& operator=(const QRBMachine&) = delete;

    // Returns the new sp. On a full stack the value is dropped and the next Run reports
    // RunStackOverflow.
    int32_t Push(uint32_t type, int32_t value);
    int32_t Push(ValueType type, int32_t value) { return Push(static_cast<uint32_t>(type), value); }
    // On an empty stack out becomes {Int, 0} and the next Run reports RunStackUnderflow.
    void Pop(StackValue& out);
    // Saves scriptName, pc and the flag. False (and RunFrameOverflow at the next Run) when all
    // frames are in use.
    bool PushFrame(bool fromInterrupt);
    // The name arrives through String::Assign, so an empty name leaves outName as it was.
    // False (outPc = pc, flag false, and RunFrameUnderflow at the next Run) without a frame.
    bool PopFrame(String& outName, int32_t& outPc, bool& outFromInterrupt);

    // Runs until an instruction hands control back; returns a RunResult.
    int32_t Run();

    // An index outside the store shows the access message and changes nothing.
    void SetGameString(int32_t index, int32_t length, const void* bytes);
    // Replaces GameStrings by n empty strings; gameStringCount follows, so index checks
    // always match the allocation.
    void AllocGameStringVars(int32_t n);
    // Frees the stores, the code and the pool; the counts keep their values.
    void FreeMemory();

    // A script image: u32 N, u32 D, N x {u32 opcode; i32 a; i32 b}, D pool bytes. An image
    // shorter than it claims is refused and the loaded script stays. On success pc is 0;
    // stack, frames and stores are kept.
    bool LoadQRBImage(const uint8_t* image, size_t size);
    // A variable file: eight counts, the constant ints, flags and strings. Creates each store
    // that does not exist yet (an existing one keeps its size), sets the constants and zeroes
    // the game and common ints and flags. An image shorter than its counts and lengths claim,
    // or a count above kStoreCountLimit, is refused and nothing changes.
    bool LoadNecememImage(const uint8_t* image, size_t size);

    // The same images read from an open stream: size bytes from its position in one read.
    // False when fewer arrive or the image is refused.
    bool LoadQRBFile(platform::File& stream, int32_t size);
    bool LoadNecememFile(platform::File& stream, int32_t size);

    // "SAVE__.ZQV" in saveDir: each common int and flag stored with a mask drawn from the
    // random generator. The write replaces the old file only when complete. After a load
    // that found the file but could not read it nothing is written, and that counts as done.
    bool SaveCommonData();
    // Reads it back by position with the counts in force; a missing or short file leaves
    // what it could not fill (each kind applies only when both its blocks were read). A file
    // that is there but cannot be opened or read is kept for a later run: this run says so
    // once on standard error and never replaces it.
    bool LoadCommonData();

    // A game or common int; an index outside the store shows the access message and gives 0.
    int32_t GetGameInt(int32_t index) const;
    int32_t GetCommonInt(int32_t index) const;
    String GetScriptName() const;

    // The pool constant at offset: false when its length word or bytes lie outside the pool.
    bool GetPoolString(int32_t offset, const uint8_t*& bytes, int32_t& length) const;

    String scriptDir;
    String scriptName;
    String saveDir;
    String title;
    // The common-data file could not be read: it is left as it is.
    bool keepCommonDataFile = false;
    StackValue stack[kStackSize];
    int32_t sp;
    CallFrame frames[kFrameCount];
    int32_t fp;
    int32_t instructionCount;
    uint32_t dataSize;
    std::unique_ptr<Instruction[]> code;
    std::unique_ptr<uint8_t[]> data;
    int32_t pc;
    // For a store that exists, its count is its allocated size.
    NecememHeader counts;
    std::unique_ptr<int32_t[]> GameInts;
    std::unique_ptr<uint8_t[]> GameFlags;
    std::unique_ptr<SizedBuffer[]> GameStrings;
    std::unique_ptr<int32_t[]> ConstInts;
    std::unique_ptr<uint8_t[]> ConstFlags;
    std::unique_ptr<SizedBuffer[]> ConstStrings;
    std::unique_ptr<int32_t[]> CommonInts;
    std::unique_ptr<uint8_t[]> CommonFlags;

    // A limit hit by a handler's Push, Pop, PushFrame or PopFrame (0 when none); the next Run
    // returns it before executing anything.
    int32_t fault;
    // Instructions one Run may execute before it yields the frame with RunYield.
    int32_t instructionBudget;

private:
    int32_t PushChecked(uint32_t type, int32_t value);
    int32_t PopChecked(StackValue& out);
    void RecordFault(int32_t code);
    void KeepUnreadableCommonData(const String& path);
    int32_t Assign(const StackValue& ref, const StackValue& value);
    int32_t CopyStringInto(SizedBuffer& dest, const StackValue& source);
};

// Shows a run error: "Error code is " and the code, caption "QRBError".
void ShowQRBError(int32_t code);

// Says on standard error which script and instruction the boxes shown while it lives come
// from: the machine's position when the note is made (a handler may move on before its box).
// Says nothing without a machine.
class ScriptPositionNote : public platform::BoxNote {
public:
    explicit ScriptPositionNote(const QRBMachine* machine);
    std::string Describe() const override;

private:
    bool known = false;
    char scriptName[128] = {};
    int32_t pc = 0;
};

extern QRBMachine* gQRBMachine;
