/*
 * Checks the qrbasm library against results written out by hand. AssembleQrb turns script text
 * into an image of two header words, three-word instructions and a string pool; AssembleNecemem
 * turns a description of variables into eight counts followed by the constants; DecodeString is
 * tried on its own. Most tests walk a table of rows, with the source as the trace of a failure.
 * Words builds an expected image, while Code and Pool take an actual one apart, so a test can
 * compare just the part it is about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "qrbasm/QrbAsm.h"

// Test sources are UTF-8 (u8 literals), as script sources are; the expected Shift-JIS bytes are
// written out in hex.

namespace {


// One instruction as the image stores it: three 32-bit words, 12 bytes in all. What a and b mean
// depends on op; a jump, for instance, has its target in b.
struct Ins {
    uint32_t op;
    int32_t a;
    int32_t b;
    bool operator==(const Ins&) const = default;
};

// GoogleTest finds this through the type's namespace and prints instructions as (op,a,b) in
// failures instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const Ins& i)
{
    return os << "(" << i.op << "," << i.a << "," << i.b << ")";
}

inline void Le32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

inline uint32_t ReadLe32(const std::vector<uint8_t>& in, size_t at)
{
    // Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by
    // 24 would not fit an int. The caller checks that at + 3 lies inside.
    return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
}

// A script image in the engine's layout.
inline std::vector<uint8_t> Image(const std::vector<Ins>& code, const std::string& pool = {})
{
    std::vector<uint8_t> out;
    Le32(out, uint32_t(code.size()));
    Le32(out, uint32_t(pool.size()));
    for (const Ins& i : code) {
        Le32(out, i.op);
        Le32(out, uint32_t(i.a));
        Le32(out, uint32_t(i.b));
    }
    out.insert(out.end(), pool.begin(), pool.end());
    return out;
}

// One pool constant: u32 length, then the bytes.
inline std::string PoolEntry(const std::string& bytes)
{
    std::vector<uint8_t> len;
    Le32(len, uint32_t(bytes.size()));
    return std::string(len.begin(), len.end()) + bytes;
}

// The instructions of a well-formed image (empty when the header does not fit the size).
inline std::vector<Ins> Code(const std::vector<uint8_t>& image)
{
    std::vector<Ins> code;
    if (image.size() < 8)
        return code;
    const uint32_t n = ReadLe32(image, 0);
    // The three parts must fill the image exactly: 9 instructions and 7 pool bytes need 8 + 108 +
    // 7 = 123. The sum is done in 64 bits, so a garbled count cannot wrap around to a size that
    // fits.
    if (image.size() != 8 + 12 * uint64_t(n) + ReadLe32(image, 4))
        return code;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = 8 + 12 * size_t(i);
        code.push_back({ReadLe32(image, at), int32_t(ReadLe32(image, at + 4)), int32_t(ReadLe32(image, at + 8))});
    }
    return code;
}

inline std::string Pool(const std::vector<uint8_t>& image)
{
    if (image.size() < 8)
        return {};
    // Takes all that follows the instructions and leaves the pool size in the header unused; Code
    // is the one that checks it.
    const size_t start = 8 + 12 * size_t(ReadLe32(image, 0));
    return start <= image.size() ? std::string(image.begin() + start, image.end()) : std::string();
}

// In C++20 a u8 literal is made of char8_t and no longer converts to const char*, hence the cast.
inline std::string Utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Upper-case pairs with a space between: the bytes of "A\x01" give "41 01". Comparing this form
// keeps failures readable for text that is not UTF-8.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}


// Writes the words one after another and then the raw tail bytes, for images whose end is not made
// of whole words.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, const std::string& tail = {})
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        Le32(out, w);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<uint8_t> AssembleOk(const std::string& source)
{
    std::vector<uint8_t> image;
    std::string error;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to
    // return. After a failure the caller goes on with whatever image holds.
    EXPECT_TRUE(qrbasm::AssembleQrb(source, image, error)) << error;
    return image;
}

TEST(QrbAsm, SmallProgramGivesExactImage)
{
    const std::string source = Utf8(u8R"(; greeting
  Line 7
  cmd 20 "あ\{br}" 3
  Jump done
loop:
  PushValue gi 2
  JumpIfTrue push loop
done:
  End
)");
    const std::vector<uint8_t> expected = Words(
        {9, 7,          // instructions, pool bytes
         23, 7, 0,      // Line 7
         17, 2, 0,      // the text at pool offset 0
         17, 0, 3,      // Int 3
         13, 20, 0, 12, 0, 0,
         8, 0, 8,       // Jump done
         15, 2, 0,      // loop:
         9, 1, 6,
         0, 0, 0,       // done:
         3},            // the pool: length 3
        "\x82\xA0\x01");
    EXPECT_EQ(AssembleOk(source), expected);
}

// Covers each way to write an operand, with the exact instruction it must give. Instruction, store
// and comparison names are accepted in either case.
TEST(QrbAsm, OperandForms)
{
    struct Row {
        const char* source;
        std::vector<Ins> code;
    };
    // A variable has its index in a and its store in b: gi 0, gf 2, gs 4, ci 6, cf 8, cs 10, cm
    // 12, and "[]" adds 1, so cm[] 2 is {2, 13}. "push" on a conditional jump sets a to 1. cmd
    // expands to its arguments in order, then Command and Pop; set expands to PushRef, the value,
    // Assign and Pop. Integers run from -2147483648 to 0xFFFFFFFF, and the upper half wraps:
    // 0xFFFFFFFF is stored as -1.
    const Row rows[] = {
        {"End", {{0, 0, 0}}},
        {"add\nSUB\nMul\nDiv\nMod\nNeg", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}}},
        {"Assign\nPop\nReturn\nIncrement\nDecrement\nNopA\nNopB",
         {{11, 0, 0}, {12, 0, 0}, {14, 0, 0}, {18, 0, 0}, {19, 0, 0}, {20, 0, 0}, {21, 0, 0}}},
        {"Compare eq\nCompare ne\nCompare lt\nCompare le\nCompare GT\nCompare ge",
         {{7, 0, 0}, {7, 1, 0}, {7, 2, 0}, {7, 3, 0}, {7, 4, 0}, {7, 5, 0}}},
        {"Compare 9\nCompare -1", {{7, 9, 0}, {7, -1, 0}}},
        {"Jump 5\nJump -1", {{8, 0, 5}, {8, 0, -1}}},
        {"JumpIfTrue 3\nJumpIfTrue push 3\nJumpIfFalse 7 3\nJumpIfFalse PUSH 0x10",
         {{9, 0, 3}, {9, 1, 3}, {10, 7, 3}, {10, 1, 16}}},
        {"Command 130\nLine 0x10", {{13, 130, 0}, {23, 16, 0}}},
        {"PushValue gi 3\nPushValue gf 1\nPushValue gs 0\nPushValue ci 2\nPushValue cf 0\nPushValue cs 1\nPushValue CM 4",
         {{15, 3, 0}, {15, 1, 2}, {15, 0, 4}, {15, 2, 6}, {15, 0, 8}, {15, 1, 10}, {15, 4, 12}}},
        {"PushValue cm[] 2\nPushRef gs[] 0\nPushRef gi 9", {{15, 2, 13}, {16, 0, 5}, {16, 9, 0}}},
        {"PushRef 14 1\nPushValue -1 0", {{16, 1, 14}, {15, 0, -1}}},
        {"PushLiteral int -5\nPushLiteral int 0x7FFFFFFF\nPushLiteral int -2147483648\nPushLiteral int 0xFFFFFFFF",
         {{17, 0, -5}, {17, 0, 0x7FFFFFFF}, {17, 0, INT32_MIN}, {17, 0, -1}}},
        {"PushLiteral bool 1\nPushLiteral bool 2\nPushLiteral bool true\nPushLiteral bool false",
         {{17, 1, 1}, {17, 1, 2}, {17, 1, 1}, {17, 1, 0}}},
        {"PushLiteral 3 9\nPushLiteral 2 100", {{17, 3, 9}, {17, 2, 100}}},
        {"Raw 22 0 0\nRaw 0xFFFFFFFF -1 7\nRaw 99 1 2", {{22, 0, 0}, {0xFFFFFFFF, -1, 7}, {99, 1, 2}}},
        {"cmd 5", {{13, 5, 0}, {12, 0, 0}}},
        {"cmd 7 -1 true gi:3 &gs:2 cm:0",
         {{17, 0, -1}, {17, 1, 1}, {15, 3, 0}, {16, 2, 4}, {15, 0, 12}, {13, 7, 0}, {12, 0, 0}}},
        {"set gi:4 9", {{16, 4, 0}, {17, 0, 9}, {11, 0, 0}, {12, 0, 0}}},
        {"set cm:1 gi:2", {{16, 1, 12}, {15, 2, 0}, {11, 0, 0}, {12, 0, 0}}},
        {"  add ; comment\n# whole line\n\n\tSub # trailing\r\nPop;x", {{1, 0, 0}, {2, 0, 0}, {12, 0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        const std::vector<uint8_t> image = AssembleOk(row.source);
        EXPECT_EQ(Code(image), row.code);
        // None of these sources has a string, so anything in the pool would be an error.
        EXPECT_EQ(Pool(image), "");
    }
}

TEST(QrbAsm, LabelsResolveForwardAndBackward)
{
    struct Row {
        const char* source;
        std::vector<Ins> code;
    };
    // A label stands for the index of the instruction after it. In the second row x and y are both
    // 1, since they follow the single Pop, and z is 4; Raw takes a label as its third operand too.
    // In the third row loop is 1 and Loop is 0, and the label End does not get in the way of the
    // instruction End.
    const Row rows[] = {
        // A label behind the last instruction is the instruction count.
        {"a:\nJump b\nJump a\nb:", {{8, 0, 2}, {8, 0, 0}}},
        {"Pop\nx:\ny:\nRaw 9 1 y\nJumpIfFalse push x\nJumpIfTrue z\nz:\nEnd",
         {{12, 0, 0}, {9, 1, 1}, {10, 1, 1}, {9, 0, 4}, {0, 0, 0}}},
        // Names are case-sensitive and may look like instructions.
        {"Loop:\nEnd\nloop:\nJump loop\nJump Loop\nEnd:\nJump End",
         {{0, 0, 0}, {8, 0, 1}, {8, 0, 0}, {8, 0, 3}}},
        {"_a.1:   ; comment\nJump _a.1", {{8, 0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(Code(AssembleOk(row.source)), row.code);
    }
}

TEST(QrbAsm, PoolStringsAreLaidOutInOrderAndShared)
{
    // A literal's operand is the offset of its entry, and an entry is a length word plus the
    // bytes. "ab" lies at 0 and takes 6, "" at 6 takes 4, "c\0" at 10 takes 6, and the \{gi 3}
    // text lies at 16. The second "ab" and "c\0" add nothing and point back to 0 and 10. In this
    // raw literal the \0 reaches the assembler as an escape.
    const std::vector<uint8_t> image = AssembleOk(R"(PushLiteral str "ab"
PushLiteral str ""
cmd 1 "ab" "c\0"
PushLiteral str "c\0"
PushLiteral str "\{gi 3}"
)");
    const std::vector<Ins> code = {{17, 2, 0}, {17, 2, 6}, {17, 2, 0}, {17, 2, 10}, {13, 1, 0},
                                   {12, 0, 0}, {17, 2, 10}, {17, 2, 16}};
    EXPECT_EQ(Code(image), code);
    EXPECT_EQ(Hex(Pool(image)), "02 00 00 00 61 62 "
                                "00 00 00 00 "
                                "02 00 00 00 63 00 "
                                "05 00 00 00 04 03 00 00 00");
}

TEST(QrbAsm, StringEscapesAndShiftJisText)
{
    struct Row {
        const char8_t* body;
        const char* bytes;
    };
    // The control codes are single bytes, 01 for br, 02 for wait and 03 for page. A variable is a
    // tag, 04 for gi, 05 for gs or 06 for cm, with its index as a little-endian word behind it:
    // \{gi 0x1234} gives 04 34 12 00 00. Names may be in capitals and spaces inside the braces do
    // not count. \0 is one zero byte, and \x takes two hex digits.
    const Row rows[] = {
        {u8"", ""},
        {u8"A\\{gi 2}B", "41 04 02 00 00 00 42"},
        {u8"\\{gs 2}\\{cm 1}", "05 02 00 00 00 06 01 00 00 00"},
        {u8"\\{GI -1}\\{gi 0x1234}\\{ cm  7 }", "04 FF FF FF FF 04 34 12 00 00 06 07 00 00 00"},
        {u8"\\{br}\\{wait}\\{page}", "01 02 03"},
        {u8"\\x00\\xfF\\x7e", "00 FF 7E"},
        {u8"\\\\\\\"\\0", "5C 22 00"},
        {u8"a~ b", "61 7E 20 62"},
        {u8"あ漢字ア①～ｱ", "82 A0 8A BF 8E 9A 83 41 87 40 81 60 B1"},
        // Escaped bytes go in as they are, text around them is converted.
        {u8"\\x82\\xA0か\\{gi 1}き", "82 A0 82 A9 04 01 00 00 00 82 AB"},
    };
    for (const Row& row : rows) {
        // DecodeString gets the text between the quotes, without the quotes themselves.
        const std::string body = Utf8(row.body);
        SCOPED_TRACE(body);
        std::string bytes, error;
        ASSERT_TRUE(qrbasm::DecodeString(body, bytes, error)) << error;
        EXPECT_EQ(Hex(bytes), row.bytes);
    }
}

TEST(QrbAsm, ErrorsNameTheLine)
{
    struct Row {
        const char8_t* source;
        int line;
        const char* message; // a part of the message
    };
    // The line is the one where the fault stands, even if it shows later: an unknown label is
    // reported at the jump, though the label could still have come after it. A second definition
    // is reported at its own line and names the first. 4294967296 and -2147483649 lie one step
    // outside the accepted range. In the 0xFF row the byte is not valid UTF-8, so it has no
    // Shift-JIS form; the emoji is valid but has none either. "\r\n" counts as one line end.
    const Row rows[] = {
        {u8"End\nFrob", 2, "unknown instruction 'Frob'"},
        {u8"Jump nowhere\nEnd", 1, "unknown label 'nowhere'"},
        {u8"End\n\nJumpIfTrue push gone", 3, "unknown label"},
        {u8"a:\nEnd\na:", 3, "already defined on line 1"},
        {u8"1a:", 1, "bad label name"},
        {u8"a: End", 1, "alone"},
        {u8"End 1", 1, "takes 0 operands"},
        {u8"Jump", 1, "takes 1 operand"},
        {u8"JumpIfTrue 1 2 3", 1, "takes 1 or 2"},
        {u8"PushValue gi", 1, "takes 2"},
        {u8"Raw 1 2", 1, "takes 3"},
        {u8"Jump \"x\"", 1, "bad jump target"},
        {u8"Jump 12x", 1, "bad number"},
        {u8"Command 4294967296", 1, "out of range"},
        {u8"Line -2147483649", 1, "out of range"},
        {u8"Line 0x", 1, "bad number"},
        {u8"JumpIfFalse pop 3", 1, "expected a number"},
        {u8"PushValue gx 1", 1, "unknown store 'gx'"},
        {u8"PushValue cf[ 1", 1, "unknown store"},
        {u8"PushRef gi x", 1, "expected a number"},
        {u8"Compare same", 1, "unknown comparison"},
        {u8"PushLiteral float 1", 1, "unknown literal type"},
        {u8"PushLiteral str abc", 1, "in quotes"},
        {u8"PushLiteral int \"1\"", 1, "expected a number"},
        {u8"PushLiteral str \"abc", 1, "unterminated string"},
        {u8"PushLiteral str \"a\\\"", 1, "unterminated string"},
        {u8"PushLiteral str \"a\"b", 1, "space after the string"},
        {u8"\"End\"", 1, "got a string"},
        {u8"PushLiteral str \"\\q\"", 1, "bad escape \\q"},
        {u8"PushLiteral str \"\\n\"", 1, "\\{br}"},
        {u8"PushLiteral str \"\\x4\"", 1, "two hex digits"},
        {u8"PushLiteral str \"\\{foo 1}\"", 1, "bad escape"},
        {u8"PushLiteral str \"\\{gi}\"", 1, "takes one number"},
        {u8"PushLiteral str \"\\{gi x}\"", 1, "bad index"},
        {u8"PushLiteral str \"\\{br 1}\"", 1, "takes no number"},
        {u8"PushLiteral str \"\\{}\"", 1, "empty"},
        {u8"PushLiteral str \"\\{gi 1\"", 1, "unterminated \\{"},
        {u8"Pop\nPushLiteral str \"😀\"", 2, "Shift-JIS"},
        {u8"PushLiteral str \"\xff\"", 1, "Shift-JIS"},
        {u8"cmd", 1, "command number"},
        {u8"cmd x", 1, "expected a number"},
        {u8"cmd 1 gi", 1, "bad argument"},
        {u8"cmd 1 zz:1", 1, "unknown store"},
        {u8"cmd 1 &gi:q", 1, "bad index"},
        {u8"set \"a\" 1", 1, "variable"},
        {u8"set gi:1", 1, "takes 2"},
        {u8"End\r\n; note\r\nbogus\r\n", 3, "unknown instruction"},
    };
    for (const Row& row : rows) {
        const std::string source = Utf8(row.source);
        SCOPED_TRACE(source);
        // Filled beforehand, so the check for empty shows that a failure clears the image.
        std::vector<uint8_t> image{1, 2, 3};
        std::string error;
        EXPECT_FALSE(qrbasm::AssembleQrb(source, image, error));
        EXPECT_TRUE(image.empty());
        const std::string prefix = "line " + std::to_string(row.line) + ": ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
}

TEST(QrbAsm, NecememDescriptionGivesExactImage)
{
    const std::string source = R"(gameInts 16
gameFlags 8
gameStrings 4
constInts 3
constInt 0 100
constInt 2 -1
constFlags 2
constFlag 1 1
constStrings 3
constString 0 "ab"
constString 2 "\{gi 1}"
commonInts 4
commonFlags 200
)";
    // The pieces are split on purpose: a hex escape runs on over any hex digits, so "\x00ab" in
    // one piece would swallow the text "ab".
    const char tail[] = "\x00\x01"         // the flags
                        "\x02\x00\x00\x00" // string 0
                        "ab"
                        "\x00\x00\x00\x00" // string 1, unset
                        "\x05\x00\x00\x00" // string 2
                        "\x04\x01\x00\x00\x00";
    // The counts stand in a fixed order: game ints, flags and strings, constant ints, flags and
    // strings, common ints and flags. Then come the constant ints as words (100, the unset 0, -1),
    // the flags as one byte each, and the strings as length and bytes. The explicit length keeps
    // the zero bytes of tail, and the - 1 leaves out the literal's own terminator.
    const std::vector<uint8_t> expected =
        Words({16, 8, 4, 3, 2, 3, 4, 200, 100, 0, 0xFFFFFFFF}, std::string(tail, sizeof tail - 1));
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(qrbasm::AssembleNecemem(source, image, error)) << error;
    EXPECT_EQ(image, expected);
}

TEST(QrbAsm, NecememCountsAndDefaults)
{
    struct Row {
        const char* source;
        std::vector<uint8_t> image;
    };
    // An empty source still gives the eight counts, all 0. "constInt 1 5" makes the count 2 and
    // stores 0 for index 0. In the row with all three kinds the five zero bytes are one flag and
    // the length word of one empty string; the 5 is passed because the literal would otherwise end
    // at its first zero.
    const Row rows[] = {
        {"", Words({0, 0, 0, 0, 0, 0, 0, 0})},
        // Counts of constants left out cover the highest index given; unset ones are 0 or empty.
        {"constInt 1 5", Words({0, 0, 0, 2, 0, 0, 0, 0, 0, 5})},
        {"constFlag 2 255", Words({0, 0, 0, 0, 3, 0, 0, 0}, std::string("\0\0\xFF", 3))},
        {"constString 1 \"x\"", Words({0, 0, 0, 0, 0, 2, 0, 0, 0, 1}, "x")},
        {"constInts 2\nconstFlags 1\nconstStrings 1", Words({0, 0, 0, 2, 1, 1, 0, 0, 0, 0}, std::string("\0\0\0\0\0", 5))},
        // Counts are written as given, negative ones too; those stores get no constants.
        {"gameInts -1\ncommonFlags 0x80000000\nconstInts -3\nconstStrings -1",
         Words({0xFFFFFFFF, 0, 0, 0xFFFFFFFD, 0, 0xFFFFFFFF, 0, 0x80000000})},
        {"GAMEINTS 2 ; comment\n# note\nCommonInts 0x10", Words({2, 0, 0, 0, 0, 0, 16, 0})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(qrbasm::AssembleNecemem(row.source, image, error)) << error;
        EXPECT_EQ(image, row.image);
    }
}

TEST(QrbAsm, NecememErrorsNameTheLine)
{
    struct Row {
        const char* source;
        int line;
        const char* message;
    };
    // A given count is a limit: constInts 2 allows the indexes 0 and 1, so index 2 fails. Index
    // 2147483647 would need a count of 2147483648, beyond a signed 32-bit number, and 0x7FFFFFFF
    // ints are refused although that count itself fits. Keywords ignore case here as well, which
    // is why the gameints row fails at foo.
    const Row rows[] = {
        {"constInts 2\nconstInt 2 1", 2, "outside constInts 2"},
        {"constInt 0 1\nconstStrings -1\nconstString 0 \"a\"", 3, "outside constStrings -1"},
        {"constInt -1 0", 1, "below 0"},
        {"constFlag 0 256", 1, "0 to 255"},
        {"constFlag 0 -1", 1, "0 to 255"},
        {"gameInts 1\ngameInts 2", 2, "already given on line 1"},
        {"constInt 0 1\n\nconstInt 0 2", 3, "already given on line 1"},
        {"gameints 1\nfoo 1", 2, "unknown keyword 'foo'"},
        {"gameInts", 1, "one number"},
        {"gameInts x", 1, "expected a number"},
        {"constInt 0", 1, "an index and a value"},
        {"constString 0 abc", 1, "in quotes"},
        {"constString 0 \"\\q\"", 1, "bad escape"},
        {"\"gameInts\" 1", 1, "got a string"},
        {"constInt 2147483647 1", 1, "too large"},
        {"gameInts 1\nconstInts 0x7FFFFFFF\n", 2, "too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        // Not empty at first, so that the check below means something.
        std::vector<uint8_t> image{1};
        std::string error;
        EXPECT_FALSE(qrbasm::AssembleNecemem(row.source, image, error));
        EXPECT_TRUE(image.empty());
        const std::string prefix = "line " + std::to_string(row.line) + ": ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
}

// Garbled sources either assemble or fail with a line inside the source; nothing else.
TEST(QrbAsm, GarbledSourcesFailCleanly)
{
    // One valid source for each assembler, taken in turn by round. Both assemblers get each edited
    // text, so each one also meets the other's language.
    const std::string seeds[] = {
        Utf8(u8"a:\n cmd 3 \"テキスト\\{gi 2}\\{br}\" gi:1 &gs:0\n JumpIfFalse push a\n"
             u8"PushValue cm[] 0x10\nPushLiteral str \"\\x41\\0\"\nset gi:1 -5\nRaw 22 0 a\n"),
        "gameInts 4\nconstInt 1 -7\nconstFlag 0 1\nconstString 2 \"\\{gs 1}x\"\ncommonFlags 9\n",
    };
    // Mostly characters with a meaning in the syntax, plus a control byte and bytes that break
    // UTF-8 when they stand alone.
    const char alphabet[] = "\"\\{}[]:;#&x0123456789-aZ \t\n\r\x01\x80\xE3\xFF";
    // The fixed seed makes mt19937 give the same numbers on each run, so a failing source comes
    // back.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string source = seeds[round % 2];
        const int edits = 1 + int(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // May be the position just past the end, where an insert is valid; the other two edits
            // check for it. The erase takes 1 to 4 bytes, or fewer at the end.
            const size_t at = random() % (source.size() + 1);
            const char c = alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
            case 0: source.insert(source.begin() + at, c); break;
            case 1: if (at < source.size()) source[at] = c; break;
            default: if (at < source.size()) source.erase(at, 1 + random() % 4); break;
            }
        }
        // Text after the last newline is a line too: "a\nb" has 2.
        const int lines = 1 + int(std::count(source.begin(), source.end(), '\n'));
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<uint8_t> image;
            std::string error;
            const bool ok = kind == 0 ? qrbasm::AssembleQrb(source, image, error)
                                      : qrbasm::AssembleNecemem(source, image, error);
            if (ok) {
                // The least an image can hold: two header words for a script, eight counts for a
                // description.
                EXPECT_GE(image.size(), kind == 0 ? 8u : 32u);
                continue;
            }
            SCOPED_TRACE(source);
            EXPECT_TRUE(image.empty());
            int line = 0;
            // Stops the test when no line number can be read, since the range checks below depend
            // on it.
            ASSERT_EQ(std::sscanf(error.c_str(), "line %d: ", &line), 1) << error;
            EXPECT_GE(line, 1);
            EXPECT_LE(line, lines);
        }
    }
}

} // namespace
