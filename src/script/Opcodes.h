#pragma once
#include <cstdint>

// The instruction set of compiled scripts; shared by the interpreter and the assembler.
enum Opcode : uint32_t {
    OpEnd = 0,
    OpAdd = 1,
    OpSub = 2,
    OpMul = 3,
    OpDiv = 4,
    OpMod = 5,
    OpNeg = 6,
    OpCompare = 7,
    OpJump = 8,
    OpJumpIfTrue = 9,
    OpJumpIfFalse = 10,
    OpAssign = 11,
    OpPop = 12,
    OpCommand = 13,
    OpReturn = 14,
    OpPushValue = 15,
    OpPushRef = 16,
    OpPushLiteral = 17,
    OpIncrement = 18,
    OpDecrement = 19,
    OpNopA = 20,
    OpNopB = 21,
    OpLine = 23,
};

constexpr uint32_t kOpcodeLimit = 24; // opcodes are 0..23, 22 is invalid

// Name of a valid opcode without its "Op" prefix ("Add", "PushLiteral"), or null for 22 and
// numbers above 23.
inline const char* OpcodeName(uint32_t op)
{
    static const char* const names[kOpcodeLimit] = {
        "End", "Add", "Sub", "Mul", "Div", "Mod", "Neg", "Compare", "Jump", "JumpIfTrue",
        "JumpIfFalse", "Assign", "Pop", "Command", "Return", "PushValue", "PushRef",
        "PushLiteral", "Increment", "Decrement", "NopA", "NopB", nullptr, "Line"};
    return op < kOpcodeLimit ? names[op] : nullptr;
}
