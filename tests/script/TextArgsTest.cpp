/*
 * Checks how text with embedded variable escapes is expanded into a destination of limited size,
 * and how string arguments and guarded reads treat bad types and indexes. The fixture loads a
 * small variable file into its own machine and makes it the global one, since the expansion is
 * given no machine to read from. Tests set variables, expand into a Dest with guard bytes, then
 * compare the text, the return value and the message boxes that the headless platform recorded.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/Headless.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "support/GameBuilder.h"

namespace {

// Caption and text joined with a colon, the form in which Boxes() returns them.
const char kAccess[] = "err: アクセスバイオレーションしてます＞＜";

// An escape: its kind byte and the index as little-endian i32.
std::string Esc(uint8_t kind, int32_t index)
{
    std::string out(1, static_cast<char>(kind));
    // Unsigned, so a negative index is shifted as plain bits: -1 becomes four FF bytes.
    const uint32_t u = static_cast<uint32_t>(index);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(u >> (8 * i)));
    return out;
}

// Texts and escapes in a row. Appended one by one: GCC 12 warns falsely (-Wrestrict) on a
// literal put in front of a temporary string.
template <typename... Parts>
std::string Join(const Parts&... parts)
{
    std::string out;
    (out.append(parts), ...);
    return out;
}

// The destination with guard bytes behind dstSize, so a write past it shows.
struct Dest {
    // The fill is not zero, so a missing terminator shows up as well as a write into the 16 bytes
    // past size.
    explicit Dest(int32_t size) : size(size), bytes(static_cast<size_t>(size) + 16, '\x7E') {}
    char* data() { return bytes.data(); }
    // The text up to the first zero inside dstSize bytes; "<unterminated>" when there is none.
    std::string Text() const
    {
        // The search stops at size: a terminator written into the guard bytes does not count.
        const void* zero = std::memchr(bytes.data(), 0, static_cast<size_t>(size));
        if (!zero)
            return "<unterminated>";
        return std::string(bytes.data(), static_cast<const char*>(zero) - bytes.data());
    }
    bool GuardIntact() const
    {
        for (size_t i = static_cast<size_t>(size); i < bytes.size(); ++i)
            if (bytes[i] != '\x7E')
                return false;
        return true;
    }
    int32_t size;
    std::string bytes;
};

// The stores are small so that the first index outside is easy to name: 4 for game ints and game
// strings, 2 for common ints, 1 for constant strings.
class TextArgsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Installed anew for each test, which starts it with a recorder of its own for the boxes.
        platform = &headless::Install();
        const std::string image = GameBuilder::AssembleNecemem(R"(
            gameInts 4
            gameStrings 4
            commonInts 2
            constString 0 "K\{gi 1}"
        )");
        ASSERT_TRUE(machine.LoadNecememImage(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
        gQRBMachine = &machine;
    }
    // The machine is a member of the fixture, so the global pointer is cleared before the machine
    // goes away.
    void TearDown() override { gQRBMachine = nullptr; }

    void SetGameString(int32_t index, const std::string& bytes)
    {
        // The length comes from the string object, so zero bytes inside it are counted and stored.
        machine.SetGameString(index, static_cast<int32_t>(bytes.size()), bytes.data());
    }
    // A source of exactly these bytes: an escape cut off at its end lies at the end of the
    // allocation, where a read past it is caught by the sanitizer.
    bool Expand(const std::string& source, Dest& dst)
    {
        SizedBuffer src;
        src.Assign(source.data(), static_cast<int32_t>(source.size()));
        return ExpandEmbeddedVars(src, dst.data(), dst.size);
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const headless::RecordedBox& box : platform->boxes)
            out.push_back(box.caption + ": " + box.text);
        return out;
    }

    headless::HeadlessPlatform* platform = nullptr;
    QRBMachine machine;
};

// The result tells whether everything fitted. When it did not, the destination still holds as much
// as fits and a terminator: "AB" and 12345 in 5 bytes give "AB12" and false, while 8 bytes hold
// all seven characters and the zero. An escape cut off by the end of the source is dropped and
// still counts as success.
TEST_F(TextArgsTest, ExpandsTextAndEscapesWithinTheDestination)
{
    machine.GameInts[0] = 12345;
    machine.GameInts[2] = -5;
    machine.GameInts[3] = INT_MIN;
    machine.CommonInts[1] = 7;
    // The stored length is 3, yet the "!" after the escape lands right behind "XY": an embedded
    // game string ends at its first zero.
    SetGameString(1, std::string("XY\0", 3));
    // A string with an escape of its own, so that expanding it needs a second level.
    SetGameString(2, Join("n", Esc(4, 2), "m"));
    struct Row {
        const char* name;
        std::string source;
        int32_t dstSize;
        bool result;
        std::string text;
    } rows[] = {
        {"game int", Join("A", Esc(4, 2), "B"), 64, true, "A-5B"},
        {"smallest int", Esc(4, 3), 64, true, "-2147483648"},
        {"common int", Join("c", Esc(6, 1)), 64, true, "c7"},
        {"game string with a counted zero", Esc(5, 1) + "!", 64, true, "XY!"},
        {"nested escapes", Join("<", Esc(5, 2), ">"), 64, true, "<n-5m>"},
        {"exact fit", "ABC", 4, true, "ABC"},
        {"one over", "ABCD", 4, false, "ABC"},
        {"empty source", "", 1, true, ""},
        {"no room at all", "A", 1, false, ""},
        {"number crossing the end", Join("AB", Esc(4, 0)), 5, false, "AB12"},
        {"number filling the end exactly", Join("AB", Esc(4, 0)), 8, true, "AB12345"},
        {"nested string crossing the end", Join("ab", Esc(5, 2)), 4, false, "abn"},
        {"escape index cut off", "AB" + std::string("\x04\x01", 2), 64, true, "AB"},
        {"escape byte last", "AB\x06", 64, true, "AB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dest dst(row.dstSize);
        EXPECT_EQ(Expand(row.source, dst), row.result);
        EXPECT_EQ(dst.Text(), row.text);
        EXPECT_TRUE(dst.GuardIntact());
    }
    // Checked once for all rows: neither running out of room nor a cut escape shows a box.
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TextArgsTest, CountedZeroBytesAreCopiedLikeAnyByte)
{
    Dest dst(8);
    ASSERT_TRUE(Expand(std::string("A\0B", 3), dst));
    // Compared as raw bytes because Text() would stop at the first zero. Unlike the zero in an
    // embedded game string, one in the source itself is copied and does not end the text.
    EXPECT_EQ(dst.bytes.substr(0, 4), std::string("A\0B\0", 4));
}

TEST_F(TextArgsTest, IndexOutsideItsStoreShowsOneMessageAndExpansionGoesOn)
{
    // An int that cannot be read is written as 0 and a string as nothing. The "Z" behind each
    // escape proves that expansion went on, and the result stays true.
    struct Row {
        const char* name;
        std::string source;
        std::string text;
    } rows[] = {
        {"game int past the end", Esc(4, 4) + "Z", "0Z"},
        {"negative game int", Join("a", Esc(4, -1), "Z"), "a0Z"},
        {"common int past the end", Esc(6, 2) + "Z", "0Z"},
        {"game string past the end", Join("a", Esc(5, 4), "Z"), "aZ"},
        {"negative game string", Esc(5, INT_MIN) + "Z", "Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The platform lasts for the whole test, so boxes of the row before would be counted
        // again.
        platform->boxes.clear();
        Dest dst(64);
        EXPECT_TRUE(Expand(row.source, dst));
        EXPECT_EQ(dst.Text(), row.text);
        EXPECT_EQ(Boxes(), std::vector<std::string>{kAccess});
    }
}

TEST_F(TextArgsTest, StringsReferringToThemselvesTerminate)
{
    // The reference stands before the letter, so the letters come out only as the nested levels
    // return, and the text is nothing but "a". Strings 1 and 2 put their letter first and
    // alternate on the way down.
    SetGameString(0, Esc(5, 0) + "a");
    SetGameString(1, Join("b", Esc(5, 2)));
    SetGameString(2, Join("c", Esc(5, 1)));
    struct Row {
        const char* name;
        std::string source;
        char fill;
    } rows[] = {
        {"itself", Esc(5, 0), 'a'},
        {"through another", Esc(5, 1), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dest dst(1024);
        // True means the nesting was ended before the 1024 bytes were full. How deep it goes is
        // left open, so the checks below look at the pattern and not at the length.
        EXPECT_TRUE(Expand(row.source, dst));
        const std::string text = dst.Text();
        ASSERT_NE(text, "<unterminated>");
        EXPECT_FALSE(text.empty());
        if (row.fill) {
            EXPECT_EQ(text, std::string(text.size(), row.fill));
        } else {
            EXPECT_EQ(text.substr(0, 4), "bcbc");
        }
        EXPECT_TRUE(dst.GuardIntact());
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TextArgsTest, StackValuesByType)
{
    machine.GameInts[1] = 9;
    SetGameString(3, Join("G", Esc(4, 1)));
    // A pool of "P" and of a constant whose length runs past the pool's end.
    const uint8_t image[] = {0, 0, 0, 0, 14, 0, 0, 0, 1, 0, 0, 0, 'P', 100, 0, 0, 0, 'x', 'y', 'z', 5, 0};
    // No instructions and a pool of 14 bytes: "P" at offset 0, a length word of 100 at offset 5
    // with three bytes behind it, and at offset 12 two bytes that are too few for a length word.
    ASSERT_TRUE(machine.LoadQRBImage(image, sizeof image));
    auto T = [](ValueType t) { return static_cast<uint32_t>(t); };
    struct Row {
        const char* name;
        StackValue value;
        bool result;
        std::string text; // "<untouched>" when dst keeps its old bytes
        int boxes;
    } rows[] = {
        {"pool string", {T(ValueType::PoolString), 0}, true, "P", 0},
        {"game string", {T(ValueType::GameStringRef), 3}, true, "G9", 0},
        {"constant string", {T(ValueType::ConstStringRef), 0}, true, "K9", 0},
        {"pool length past the pool", {T(ValueType::PoolString), 5}, true, "", 0},
        {"pool offset past the pool", {T(ValueType::PoolString), 14}, true, "", 0},
        {"pool length word cut by the end", {T(ValueType::PoolString), 12}, true, "", 0},
        {"negative pool offset", {T(ValueType::PoolString), -1}, true, "", 0},
        {"game string out of range", {T(ValueType::GameStringRef), 4}, true, "", 1},
        {"constant string out of range", {T(ValueType::ConstStringRef), -1}, true, "", 1},
        {"int", {T(ValueType::Int), 0}, false, "<untouched>", 0},
        {"bool", {T(ValueType::Bool), 1}, false, "<untouched>", 0},
        {"game int reference", {T(ValueType::GameIntRef), 1}, false, "<untouched>", 0},
        {"unknown type", {77, 0}, false, "<untouched>", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform->boxes.clear();
        Dest dst(16);
        // Only the 16 usable bytes are overwritten, so the guard stays intact while a refused type
        // can be seen to write nothing, not even a terminator.
        std::memset(dst.data(), 'Q', 16);
        // Every string type gives true, even when its offset or index is bad and the text is
        // empty. A bad pool offset is silent; a bad game or constant string index shows one box.
        EXPECT_EQ(ExpandStringArg(row.value, dst.data(), dst.size), row.result);
        if (row.text == "<untouched>") {
            EXPECT_EQ(dst.bytes.substr(0, 16), std::string(16, 'Q'));
        } else {
            EXPECT_EQ(dst.Text(), row.text);
        }
        EXPECT_EQ(static_cast<int>(platform->boxes.size()), row.boxes);
        EXPECT_TRUE(dst.GuardIntact());
    }
}

TEST_F(TextArgsTest, GuardedReads)
{
    machine.GameInts[3] = 31;
    machine.CommonInts[0] = -8;
    struct Row {
        const char* name;
        bool common;
        int32_t index;
        int32_t value;
        int boxes;
    } rows[] = {
        {"game int inside", false, 3, 31, 0},  {"game int past the end", false, 4, 0, 1},
        {"game int negative", false, -1, 0, 1}, {"common int inside", true, 0, -8, 0},
        {"common int past the end", true, 2, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform->boxes.clear();
        // An index outside the store reads as 0 and shows one box, so a real 0 and a refused read
        // differ only in the box.
        EXPECT_EQ(row.common ? machine.GetCommonInt(row.index) : machine.GetGameInt(row.index), row.value);
        EXPECT_EQ(static_cast<int>(platform->boxes.size()), row.boxes);
    }
}

} // namespace
