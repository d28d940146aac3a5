/*
 * Pins down the edge cases of the engine's String: empty and null text, positions that count from
 * 1 with 0 for not found, and double-byte characters. Most tests run a table of inputs against
 * expected text, read through one helper. Lengths and positions count bytes, not characters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/String.h"

namespace {

// Uses the stored length rather than the terminator, so a wrong length makes the comparison fail
// even if the characters are right.
std::string Text(const String& s)
{
    return std::string(s.c_str(), s.GetLength());
}

// Assigning nothing, in any of the three forms, keeps the old text. Only Clear empties the string,
// and Data() is null afterwards.
TEST(StringTest, EmptyTextOrEmptyStringNeverOverwrites)
{
    String s("ABC");
    s.Assign("");
    EXPECT_EQ(Text(s), "ABC");
    s.Assign(nullptr);
    EXPECT_EQ(Text(s), "ABC");
    s = String();
    EXPECT_EQ(Text(s), "ABC");
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(StringTest, AssignFromOwnBufferKeepsText)
{
    String s("HELLO");
    // The source lies inside the buffer being replaced, so the text must be copied before that
    // buffer is released or overwritten.
    s.Assign(s.Data() + 1);
    EXPECT_EQ(Text(s), "ELLO");
    s = s;
    EXPECT_EQ(Text(s), "ELLO");
}

TEST(StringTest, IntegerText)
{
    // INT_MIN has no positive counterpart in an int, so converting it by plain negation would
    // overflow.
    const struct { int value; const char* text; } rows[] = {
        {-12, "-12"}, {0, "0"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const String s(row.value);
        EXPECT_EQ(Text(s), row.text);
        EXPECT_EQ(s.GetLength(), static_cast<int32_t>(std::string(row.text).size()));
    }
}

TEST(StringTest, Mid)
{
    const String s("ABCDE");
    // Start 4 with count 10 is cut to the two bytes left, DE. Start 5 with INT_MAX checks that
    // start plus count is not added up in an int, where it would overflow.
    const struct { int start, count; const char* expected; } rows[] = {
        {2, 3, "BCD"}, {4, 10, "DE"}, {6, 2, ""}, {1, 0, ""}, {1, 5, "ABCDE"},
        // Outside the callers' range: empty, never a read past the text.
        {0, 3, ""}, {-5, 3, ""}, {7, 1, ""}, {3, -1, ""}, {5, INT_MAX, "E"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << "," << row.count);
        const String r = s.Mid(row.start, row.count);
        EXPECT_EQ(Text(r), row.expected);
        EXPECT_EQ(r.IsEmpty(), std::string(row.expected).empty());
    }
    EXPECT_TRUE(String().Mid(1, 3).IsEmpty());
}

TEST(StringTest, FindAndFindLast)
{
    EXPECT_EQ(String("A.QRB").Find(".QRB"), 2);
    EXPECT_EQ(String("A.QRB").Find("X"), 0);
    EXPECT_EQ(String("ABAB").Find("AB"), 1);
    EXPECT_EQ(String("ABAB").FindLast("AB"), 3);
    EXPECT_EQ(String().Find("A"), 0);
    EXPECT_EQ(String("A").Find(nullptr), 0);
    EXPECT_EQ(String("A").FindLast("AB"), 0);

    // The backslash after a lead byte is the trail of a katakana, not a separator.
    const struct { const char* bytes; int expected; } rows[] = {
        {"\x83\x5C", 0}, {"\x83\x5C\x5C", 3}, {"\x83\x83\x5C", 0}, {"A\\B\\C", 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(String(row.bytes).FindLast("\\"), row.expected);
    }
}

TEST(StringTest, ToUpperSkipsDoubleByteCharacters)
{
    EXPECT_EQ(Text(String("\x61\x83\x61").ToUpper()), "\x41\x83\x61");
    EXPECT_EQ(Text(String("bg01.png").ToUpper()), "BG01.PNG");
    // A lead byte at the end is not a pair: the byte stays, nothing past it is read.
    EXPECT_EQ(Text(String("a\x83").ToUpper()), "A\x83");
    EXPECT_TRUE(String().ToUpper().IsEmpty());
}

TEST(StringTest, Concatenation)
{
    EXPECT_EQ(Text(String("AB") + "CD"), "ABCD");
    EXPECT_EQ(Text(String() + "CD"), "CD");
    EXPECT_EQ(Text(String("AB") + String()), "AB");
    EXPECT_TRUE((String() + String()).IsEmpty());
    EXPECT_TRUE((String() + "").IsEmpty());
}

TEST(StringTest, Comparison)
{
    EXPECT_TRUE(String() == String());
    EXPECT_FALSE(String() == String("A"));
    EXPECT_FALSE(String("A") == String());
    EXPECT_TRUE(String("AB") == String("AB"));
    EXPECT_FALSE(String("AB") == String("ABC"));
    EXPECT_TRUE(String("AB") != String("AC"));
    EXPECT_FALSE(String() == "");
    EXPECT_TRUE(String() == static_cast<const char*>(nullptr));
    EXPECT_FALSE(String("A") == static_cast<const char*>(nullptr));
    EXPECT_TRUE(String("A") == "A");
    EXPECT_FALSE(String("A") == "AB");
}

TEST(StringTest, SjisDoubleByte)
{
    const struct { unsigned char a, b; bool pair; } rows[] = {
        {0x81, 0x40, true}, {0xFC, 0xFC, true}, {0x9F, 0x7E, true}, {0xE0, 0x80, true},
        {0x80, 0x40, false}, {0xA0, 0x40, false}, {0xFD, 0x40, false}, {0x81, 0x7F, false},
        {0x81, 0x3F, false}, {0x81, 0xFD, false}, {0x81, 0x00, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.a) << " " << int(row.b));
        const char bytes[2] = {static_cast<char>(row.a), static_cast<char>(row.b)};
        EXPECT_EQ(IsSjisDoubleByte(bytes), row.pair);
    }
}

} // namespace
