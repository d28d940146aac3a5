/*
 * Turns a script or a variable file described as plain vectors into the bytes the interpreter
 * loads, and copies the machine's state back out for comparison. A test fills a Program or a
 * Necemem, and Load serialises it through Image and hands the bytes to the machine. The operators
 * at the end let assertions compare and print stack values.
 */
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "script/QRBMachine.h"

// Builders for the two images the interpreter loads, written byte by byte (little-endian) so
// the tests do not depend on the loader's own decoding.
namespace scripttest {

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Each cast keeps the low eight bits of its shift, so 0x0102 goes out as 02 01 00 00 whatever
    // the host's byte order.
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

inline Instruction Op(uint32_t opcode, int32_t a = 0, int32_t b = 0)
{
    return {opcode, a, b};
}
// In a literal, a chooses the kind (0 int, 1 bool, 2 pool string) and b carries the value or
// offset.
inline Instruction LitInt(int32_t v) { return Op(OpPushLiteral, 0, v); }
inline Instruction LitBool(int32_t v) { return Op(OpPushLiteral, 1, v); }
inline Instruction LitPool(int32_t offset) { return Op(OpPushLiteral, 2, offset); }

inline StackValue Val(ValueType t, int32_t v) { return {static_cast<uint32_t>(t), v}; }
inline StackValue Int(int32_t v) { return Val(ValueType::Int, v); }
inline StackValue Bool(int32_t v) { return Val(ValueType::Bool, v); }

// A script: instructions and a data pool of string constants.
struct Program {
    std::vector<Instruction> code;
    std::vector<uint8_t> pool;

    // Appends a {u32 length; bytes} constant and returns its pool offset.
    int32_t AddString(const std::string& bytes)
    {
        // Taken before appending, so it points at the length word: in an empty pool "P" gets 0 and
        // the next string 5.
        const int32_t offset = static_cast<int32_t>(pool.size());
        PutU32(pool, static_cast<uint32_t>(bytes.size()));
        pool.insert(pool.end(), bytes.begin(), bytes.end());
        return offset;
    }

    std::vector<uint8_t> Image() const
    {
        // The two counts take 8 bytes and each instruction 12, with no padding: one instruction
        // and a 5-byte pool make 25 bytes.
        std::vector<uint8_t> out;
        PutU32(out, static_cast<uint32_t>(code.size()));
        PutU32(out, static_cast<uint32_t>(pool.size()));
        for (const Instruction& ins : code) {
            PutU32(out, ins.opcode);
            PutU32(out, static_cast<uint32_t>(ins.a));
            PutU32(out, static_cast<uint32_t>(ins.b));
        }
        out.insert(out.end(), pool.begin(), pool.end());
        return out;
    }
};

// A variable file. The counts are written as given, so a test can make them disagree with
// the data that follows.
struct Necemem {
    NecememHeader counts{};
    std::vector<int32_t> constInts;
    std::vector<uint8_t> constFlags;
    std::vector<std::string> constStrings;

    std::vector<uint8_t> Image() const
    {
        std::vector<uint8_t> out;
        // This order is the order on disk. Only the constants have data after the counts; game and
        // common stores are given by count alone.
        const int32_t fields[8] = {counts.gameIntCount,   counts.gameFlagCount,  counts.gameStringCount,
                                   counts.constIntCount,  counts.constFlagCount, counts.constStringCount,
                                   counts.commonIntCount, counts.commonFlagCount};
        for (int32_t f : fields)
            PutU32(out, static_cast<uint32_t>(f));
        for (int32_t v : constInts)
            PutU32(out, static_cast<uint32_t>(v));
        out.insert(out.end(), constFlags.begin(), constFlags.end());
        for (const std::string& s : constStrings) {
            PutU32(out, static_cast<uint32_t>(s.size()));
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    }
};

inline bool Load(QRBMachine& m, const Program& p)
{
    const std::vector<uint8_t> image = p.Image();
    return m.LoadQRBImage(image.data(), image.size());
}

inline bool Load(QRBMachine& m, const Necemem& n)
{
    const std::vector<uint8_t> image = n.Image();
    return m.LoadNecememImage(image.data(), image.size());
}

inline std::vector<StackValue> StackOf(const QRBMachine& m)
{
    // sp is the index of the top value, so an sp of -1 gives an empty vector.
    return std::vector<StackValue>(m.stack, m.stack + m.sp + 1);
}

inline std::string BufferText(const SizedBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.bytes.get()), static_cast<size_t>(b.length));
}

} // namespace scripttest

// Kept outside scripttest, beside StackValue itself, so that argument-dependent lookup finds it
// from inside the test library's templates.
inline bool operator==(const StackValue& x, const StackValue& y)
{
    return x.type == y.type && x.value == y.value;
}

inline void PrintTo(const StackValue& v, std::ostream* os)
{
    *os << "{" << v.type << ", " << v.value << "}";
}
