/*
 * Checks PackFile against list and data files laid out by hand, so that the reader is not tested
 * with its own idea of the format. The usual path is Open, ReadList, then Find, which sets
 * current; ReadEntry then copies the entry out, or OpenData and SeekEntry place an open file at
 * its start. Two pieces of state tie the calls together: current, which a miss leaves alone and
 * ReadList resets, and the data file itself, which one exclusive handle can block for everyone,
 * the pack's own reads included.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pack/PackFile.h"
#include "support/HandPack.h"
#include "support/TempDir.h"

namespace {

// Holds the plain values an entry should read back as; HandList scrambles them. On disk an entry
// takes 4 + 4 + 64 + 4 = 76 bytes, the stride behind the offsets used in the tests.
struct RawEntry {
    uint32_t offset;
    uint32_t size;
    std::string name; // 64 bytes or more: stored without a terminator
    uint32_t kind;
};

// A list file laid out by hand with the format's key bytes written out (0xFD for name bytes,
// 0xFDFDFDFD for the count, offsets and sizes), independent of the builder.
std::string HandList(uint32_t count, const std::vector<RawEntry>& entries)
{
    // The count is passed apart from the entries so that a test can claim a number the list does
    // not hold.
    std::string out = Le32(count ^ 0xFDFDFDFDu);
    for (const RawEntry& e : entries) {
        out += Le32(e.offset ^ 0xFDFDFDFDu);
        out += Le32(e.size ^ 0xFDFDFDFDu);
        std::string name;
        // The padding stays plain zero and is not combined with the key, so a zero byte in the
        // file ends the name as it stands. A name of 64 bytes fills the field and leaves no such
        // zero.
        for (size_t i = 0; i < 64; ++i)
            name += i < e.name.size() ? static_cast<char>(static_cast<uint8_t>(e.name[i]) ^ 0xFD) : '\0';
        out += name;
        // The kind is the one field stored without a key.
        out += Le32(e.kind);
    }
    return out;
}

std::string HandList(const std::vector<RawEntry>& entries)
{
    return HandList(static_cast<uint32_t>(entries.size()), entries);
}

std::string Xor(const std::string& bytes, uint8_t key)
{
    std::string out = bytes;
    for (char& c : out)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
    return out;
}

// A pack of the given list and data files in a fresh folder, opened and listed.
class PackTest : public ::testing::Test {
protected:
    String DataPath() const { return String((dir.Path() + "GAME").c_str()); }

    void WritePack(const std::string& list, const std::string& data)
    {
        dir.Write("GAME", data);
        dir.Write("GAME.lst", list);
    }

    // Opens the pack and reads its list; false when either fails.
    bool Load(PackFile& pack)
    {
        // Open has to come first, as it sets the paths that ReadList works from and leaves the
        // list unread.
        pack.Open(DataPath());
        return pack.exists && pack.ReadList();
    }

    TempDir dir;
};

std::string ReadCurrent(PackFile& pack)
{
    // The size is tested before the cast: -1 turned into size_t would ask for an enormous string.
    // The two marker texts let a failed comparison show which step went wrong.
    const int32_t size = pack.GetEntrySize();
    if (size < 0)
        return "<no entry>";
    std::string out(static_cast<size_t>(size), '\0');
    if (!pack.ReadEntry(out.data()))
        return "<read failed>";
    return out;
}

// The list below, byte for byte:
//   count 2          -> 2 ^ 0xFDFDFDFD = 0xFDFDFDFF
//   BG01  kind 3 at 0, size 5: offset 0xFDFDFDFD, size 5 ^ W = 0xFDFDFDF8,
//         'B' 0x42^0xFD = 0xBF, 'G' 0x47^0xFD = 0xBA, '0' 0x30^0xFD = 0xCD, '1' 0x31^0xFD = 0xCC
//   START kind 1 at 5, size 3: offset 0xFDFDFDF8, size 0xFDFDFDFE,
//         'S' 0xAE, 'T' 0xA9, 'A' 0xBC, 'R' 0xAF, 'T' 0xA9
// and the data "PIXEL" followed by "abc" ^ 0x5A = 3B 38 39.
TEST_F(PackTest, ReadsListWrittenByteByByte)
{
    const unsigned char head[] = {0xFF, 0xFD, 0xFD, 0xFD};
    const unsigned char e0[] = {0xFD, 0xFD, 0xFD, 0xFD, 0xF8, 0xFD, 0xFD, 0xFD, 0xBF, 0xBA, 0xCD, 0xCC};
    const unsigned char e0kind[] = {0x03, 0x00, 0x00, 0x00};
    const unsigned char e1[] = {0xF8, 0xFD, 0xFD, 0xFD, 0xFE, 0xFD, 0xFD, 0xFD, 0xAE, 0xA9, 0xBC, 0xAF, 0xA9};
    const unsigned char e1kind[] = {0x01, 0x00, 0x00, 0x00};
    std::string list(reinterpret_cast<const char*>(head), sizeof head);
    list.append(reinterpret_cast<const char*>(e0), sizeof e0);
    // BG01 fills 4 of the 64 name bytes, leaving 60 zeros; START fills 5 and leaves 59.
    list.append(60, '\0');
    list.append(reinterpret_cast<const char*>(e0kind), sizeof e0kind);
    list.append(reinterpret_cast<const char*>(e1), sizeof e1);
    list.append(59, '\0');
    list.append(reinterpret_cast<const char*>(e1kind), sizeof e1kind);
    ASSERT_EQ(list.size(), 4u + 2 * 76);
    WritePack(list, std::string("PIXEL") + "\x3B\x38\x39");

    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_EQ(pack.count, 2);
    EXPECT_STREQ(pack.entries[0].name, "BG01");
    EXPECT_EQ(pack.entries[0].offset, 0u);
    EXPECT_EQ(pack.entries[0].size, 5u);
    EXPECT_EQ(pack.entries[0].kind, 3u);
    EXPECT_STREQ(pack.entries[1].name, "START");
    EXPECT_EQ(pack.entries[1].offset, 5u);
    EXPECT_EQ(pack.entries[1].size, 3u);
    EXPECT_EQ(pack.entries[1].kind, 1u);

    ASSERT_TRUE(pack.Find("bg01", 3));
    EXPECT_EQ(ReadCurrent(pack), "PIXEL");
    ASSERT_TRUE(pack.Find("start", 1));
    EXPECT_EQ(ReadCurrent(pack), "abc");
}

TEST_F(PackTest, FindComparesUpperCaseNameAndKind)
{
    std::string list = HandList({{0, 1, "BG01", 3}, {1, 1, "bg02", 3}, {2, 1, "?A", 2}, {3, 1, "SE", 4}});
    // 4 bytes of count, two entries of 76 and 8 bytes of offset and size lead to the first name
    // byte of the third entry, where the '?' held the place. Combined with the key, 0xFD would
    // give 0 and end the name at once, so the reader has to keep it unchanged.
    list[4 + 2 * 76 + 8] = '\xFD'; // a stored key byte, which reads back as itself
    WritePack(list, "abcd");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    struct Row {
        // The name starting with the key byte is written as two literals because 'a' is a hex
        // digit and would otherwise be taken into the escape.
        const char* name;
        int kind;
        bool found;
        int32_t index;
    } rows[] = {
        {"bg01", 3, true, 0},
        {"BG01", 3, true, 0},
        {"Bg01", 3, true, 0},
        {"bg01", 1, false, -1},
        {"BG01", 2, false, -1},
        {"bg02", 3, false, -1}, // stored in lower case: never found
        {"BG02", 3, false, -1},
        {"BG0", 3, false, -1},
        {"BG011", 3, false, -1},
        {"", 3, false, -1},
        {"\xFD" "a", 2, true, 2},
        {"se", 4, true, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " kind " + std::to_string(row.kind));
        // A miss leaves current as it was, so without this reset a row that finds nothing would
        // show the index of an earlier one.
        pack.current = -1;
        EXPECT_EQ(pack.Find(row.name, row.kind), row.found);
        EXPECT_EQ(pack.current, row.index);
    }
}

// An entry of either kind matches, and the first one in the list wins; the order of the two kind
// arguments gives no preference. That is why (3, 2) and (2, 3) both give entry 0 for bg01.
TEST_F(PackTest, FindOfTwoKindsTakesFirstEntryInListOrder)
{
    WritePack(HandList({{0, 1, "BG01", 2}, {1, 2, "BG01", 3}, {3, 3, "BG02", 3}, {6, 4, "BG02", 2}}),
              "0123456789");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.Find("bg01", 3, 2));
    EXPECT_EQ(pack.current, 0);
    EXPECT_EQ(pack.entries[pack.current].kind, 2u);
    ASSERT_TRUE(pack.Find("bg01", 2, 3));
    EXPECT_EQ(pack.current, 0);
    ASSERT_TRUE(pack.Find("bg02", 3, 2));
    EXPECT_EQ(pack.current, 2);
    // Entry 0 has the right name but kind 2, so it is passed over for entry 1. The miss that
    // follows leaves current there.
    ASSERT_TRUE(pack.Find("bg01", 3, 5));
    EXPECT_EQ(pack.current, 1);
    EXPECT_FALSE(pack.Find("bg01", 4, 5));
    EXPECT_EQ(pack.current, 1);
}

// A caller cannot tell a miss from the size: after the failed search for "c" it is still the 3
// bytes of B. The result of Find has to be checked.
TEST_F(PackTest, EntrySizeIsMinusOneBeforeFindAndStaysAfterMiss)
{
    WritePack(HandList({{0, 7, "A", 1}, {7, 3, "B", 1}}), "0123456789");
    PackFile pack;
    EXPECT_EQ(pack.GetEntrySize(), -1);
    ASSERT_TRUE(Load(pack));
    EXPECT_EQ(pack.GetEntrySize(), -1);
    ASSERT_TRUE(pack.Find("b", 1));
    EXPECT_EQ(pack.GetEntrySize(), 3);
    EXPECT_FALSE(pack.Find("c", 1));
    EXPECT_EQ(pack.GetEntrySize(), 3);
    EXPECT_EQ(pack.current, 1);
}

TEST_F(PackTest, ReadEntryUnscramblesOnlyKindOne)
{
    // Contains a zero and the key byte itself, which names treat specially but data does not: for
    // kind 1, 00 5A FF 10 reads back as 5A 00 A5 4A. The explicit length keeps the leading zero
    // from ending the string.
    const std::string stored = std::string("\x00\x5A\xFF\x10", 4);
    std::string data;
    std::vector<RawEntry> list;
    for (uint32_t kind = 0; kind <= 5; ++kind) {
        // The offset is taken before the bytes are appended, so the entries start at 0, 4, 8 and
        // so on.
        list.push_back({static_cast<uint32_t>(data.size()), 4, std::string("E").append(std::to_string(kind)), kind});
        data += stored;
    }
    WritePack(HandList(list), data);
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    for (int kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(std::string("kind ").append(std::to_string(kind)));
        ASSERT_TRUE(pack.Find(std::string("e").append(std::to_string(kind)).c_str(), kind));
        EXPECT_EQ(ReadCurrent(pack), kind == 1 ? Xor(stored, 0x5A) : stored);
    }
}

// Offset 2 is the very end of the two-byte data file, which is allowed for an entry of size 0.
// Nothing is copied, so a null buffer will do.
TEST_F(PackTest, ReadEntryOfEmptyEntrySucceeds)
{
    WritePack(HandList({{2, 0, "NONE", 1}}), "ab");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.Find("none", 1));
    EXPECT_EQ(pack.GetEntrySize(), 0);
    EXPECT_TRUE(pack.ReadEntry(nullptr));
}

// A count of 0 is stored as the bare key. Such a list loads successfully, unlike a broken one, but
// with no current entry ReadEntry fails, where an entry of size 0 would succeed.
TEST_F(PackTest, ListOfCountZeroFindsNothing)
{
    WritePack(Le32(0xFDFDFDFDu), "");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    EXPECT_EQ(pack.count, 0);
    EXPECT_FALSE(pack.Find("a", 0));
    EXPECT_FALSE(pack.Find("a", 1, 2));
    EXPECT_EQ(pack.GetEntrySize(), -1);
    EXPECT_FALSE(pack.ReadEntry(nullptr));
}

TEST_F(PackTest, OpenNeedsBothFiles)
{
    struct Row {
        bool data;
        bool list;
        bool exists;
    } rows[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("data ") + (row.data ? "yes" : "no") + ", list " + (row.list ? "yes" : "no"));
        TempDir here;
        if (row.data)
            here.Write("GAME", "x");
        if (row.list)
            here.Write("GAME.lst", Le32(0xFDFDFDFDu));
        const String path((here.Path() + "GAME").c_str());
        PackFile pack(path);
        EXPECT_EQ(pack.exists, row.exists);
        EXPECT_EQ(pack.count, 0); // opening never reads the list
        // The paths are taken over only when both files are there; a new pack whose open failed
        // does not hold the path it was given.
        EXPECT_EQ(pack.dataPath == path, row.exists);
        EXPECT_EQ(pack.listPath == path + ".lst", row.exists);
    }
}

// After a failed open the pack still describes the earlier one, with its paths and its entry
// count, so exists is the member that tells the two apart.
TEST_F(PackTest, FailedOpenKeepsPathsAndClearsExists)
{
    WritePack(HandList({{0, 1, "A", 1}}), "x");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    pack.Open(String((dir.Path() + "MISSING").c_str()));
    EXPECT_FALSE(pack.exists);
    EXPECT_TRUE(pack.dataPath == DataPath());
    EXPECT_EQ(pack.count, 1);
}

TEST_F(PackTest, OpenFailsWhileDataFileIsHeldExclusively)
{
    WritePack(HandList({}), "x");
    platform::File holder;
    ASSERT_TRUE(holder.OpenRead((dir.Path() + "GAME").c_str()));
    PackFile pack(DataPath());
    EXPECT_FALSE(pack.exists);
    holder.Close();
    pack.Open(DataPath());
    EXPECT_TRUE(pack.exists);
}

TEST_F(PackTest, SecondOpenOfSameModeFailsUntilClosed)
{
    WritePack(HandList({{0, 1, "A", 2}}), "x");
    // Mode 7 shows that values other than 0 and 1 follow the same rule: a second open fails until
    // CloseData has run, while the mode stays recorded.
    for (uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(7)}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        PackFile pack;
        ASSERT_TRUE(Load(pack));
        EXPECT_TRUE(pack.OpenData(mode));
        EXPECT_FALSE(pack.OpenData(mode));
        EXPECT_EQ(pack.mode, mode);
        pack.CloseData();
        EXPECT_FALSE(pack.stream.IsOpen());
        EXPECT_FALSE(pack.handle.IsOpen());
        EXPECT_TRUE(pack.OpenData(mode));
        pack.CloseData();
    }
}

// CloseData goes by the recorded mode, and even a failed OpenData changes it. After the failed
// open of mode 0, closing looks at the stream and leaves the handle open. The next OpenData(1)
// fails because the handle is still open, but it sets the mode back to 1, and so the second
// CloseData reaches the handle.
TEST_F(PackTest, CloseDataClosesOnlyTheLastModesFile)
{
    WritePack(HandList({{0, 1, "A", 2}}), "x");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.OpenData(1));
    // The exclusive handle keeps the shared stream from opening; the mode is recorded anyway.
    EXPECT_FALSE(pack.OpenData(0));
    EXPECT_EQ(pack.mode, 0);
    pack.CloseData();
    EXPECT_TRUE(pack.handle.IsOpen());
    EXPECT_FALSE(pack.OpenData(1));
    EXPECT_EQ(pack.mode, 1);
    pack.CloseData();
    EXPECT_FALSE(pack.handle.IsOpen());
    EXPECT_TRUE(pack.OpenData(0));
    EXPECT_TRUE(pack.stream.IsOpen());
}

TEST_F(PackTest, OpenDataOneDropsAnOpenStream)
{
    WritePack(HandList({{0, 1, "A", 2}}), "x");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.OpenData(0));
    // This direction works, unlike mode 0 after mode 1: the pack lets go of its own stream, which
    // would otherwise keep the exclusive handle from opening.
    EXPECT_TRUE(pack.OpenData(1));
    EXPECT_FALSE(pack.stream.IsOpen());
    EXPECT_TRUE(pack.handle.IsOpen());
    pack.CloseData();
    // Nothing of the data file stays open.
    platform::File probe;
    EXPECT_TRUE(probe.OpenRead((dir.Path() + "GAME").c_str()));
}

TEST_F(PackTest, SeekEntryPositionsEitherModeAtTheEntry)
{
    WritePack(HandList({{0, 3, "A", 2}, {3, 4, "B", 4}}), "abcWAVE");
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        PackFile pack;
        ASSERT_TRUE(Load(pack));
        ASSERT_TRUE(pack.OpenData(mode));
        EXPECT_FALSE(pack.SeekEntry()); // nothing found yet
        ASSERT_TRUE(pack.Find("b", 4));
        ASSERT_TRUE(pack.SeekEntry());
        // The mode decides which of the two files SeekEntry moves, so the bytes must be read from
        // that same one.
        platform::File& file = mode == 1 ? pack.handle : pack.stream;
        char buf[4];
        ASSERT_TRUE(file.ReadAll(buf, 4));
        EXPECT_EQ(std::string(buf, 4), "WAVE");
        pack.CloseData();
        // The entry is still current here; it is the missing open file that makes the seek fail.
        EXPECT_FALSE(pack.SeekEntry()); // closed
    }
}

// ReadEntry needs its own access to the data file, so the pack's own exclusive handle blocks it.
// CloseData has to come before it.
TEST_F(PackTest, ReadEntryFailsWhileDataIsHeldExclusively)
{
    WritePack(HandList({{0, 1, "A", 1}}), "x");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.Find("a", 1));
    ASSERT_TRUE(pack.OpenData(1));
    char c;
    EXPECT_FALSE(pack.ReadEntry(&c));
    pack.CloseData();
    EXPECT_TRUE(pack.ReadEntry(&c));
    EXPECT_EQ(c, static_cast<char>('x' ^ 0x5A));
}

TEST_F(PackTest, TakenHandleStaysOpenAndIsNeverClosedByThePack)
{
    WritePack(HandList({{0, 2, "A", 1}, {2, 4, "VOICE", 4}}), "xxRIFF");
    auto pack = std::make_unique<PackFile>();
    ASSERT_TRUE(Load(*pack));
    EXPECT_EQ(pack->TakeHandle(), nullptr);
    ASSERT_TRUE(pack->Find("voice", 5, 4));
    ASSERT_TRUE(pack->OpenData(1));
    // Seeking comes before taking, since the position travels with the handle: VOICE starts at 2,
    // and the taker reads from there without knowing the offset.
    ASSERT_TRUE(pack->SeekEntry());
    std::unique_ptr<platform::File> taken = pack->TakeHandle();
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(pack->handle.IsOpen());
    EXPECT_EQ(taken->Tell(), 2);
    // While the channel holds it, the data file cannot be opened in any way.
    EXPECT_FALSE(pack->OpenData(1));
    EXPECT_FALSE(pack->OpenData(0));
    char c;
    EXPECT_FALSE(pack->ReadEntry(&c));
    // The pack has given up ownership, so closing its data no longer touches the taken file.
    pack->CloseData();
    EXPECT_TRUE(taken->IsOpen());

    // The pack is gone; the channel still reads through its handle.
    pack.reset();
    char buf[4];
    ASSERT_TRUE(taken->ReadAll(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "RIFF");

    // Once the channel closes it, the data file opens again.
    taken.reset();
    PackFile again;
    ASSERT_TRUE(Load(again));
    EXPECT_TRUE(again.OpenData(1));
}

TEST_F(PackTest, HandleOpensAgainOnceTheTakerClosesIt)
{
    WritePack(HandList({{0, 1, "A", 4}}), "x");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.OpenData(1));
    std::unique_ptr<platform::File> taken = pack.TakeHandle();
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(pack.OpenData(1));
    // Closing is enough; the taker may keep the File object itself.
    taken->Close();
    EXPECT_TRUE(pack.OpenData(1));
    EXPECT_TRUE(pack.handle.IsOpen());
}

TEST_F(PackTest, BadListsAreRefusedAndLeaveNoEntries)
{
    // Drops the 4 count bytes, leaving one bare entry of 76 bytes to put behind other counts.
    const std::string goodEntry = HandList({{0, 1, "A", 1}}).substr(4);
    struct Row {
        const char* what;
        // The counts aim at the size check. One entry with a byte missing must fail as surely as a
        // count of 2 with one entry behind it. INT_MIN times 76 comes to 0 in 32 bits, so a
        // product taken in that width would seem to fit.
        std::string list;
    } rows[] = {
        {"empty file", ""},
        {"short count", std::string("\xFD\xFD\xFD", 3)},
        {"entry cut short", Le32(1 ^ 0xFDFDFDFDu) + goodEntry.substr(0, 75)},
        {"count above entries", Le32(2 ^ 0xFDFDFDFDu) + goodEntry},
        {"no name that reads", Le32(1 ^ 0xFDFDFDFDu) + goodEntry.substr(0, 8) + "\xFC\xFF\xFE" + std::string(61, '\0') +
                                   Le32(1)},
        {"count of another key too large for the list", Le32(0x00000100u ^ 0x42424242u) + goodEntry},
        {"count INT_MIN", Le32(0x80000000u ^ 0xFDFDFDFDu) + goodEntry},
        {"count INT_MAX", Le32(0x7FFFFFFFu ^ 0xFDFDFDFDu) + goodEntry},
        {"count of a 80 GB list", Le32(0x3FFFFFFFu ^ 0xFDFDFDFDu) + goodEntry},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A good list is loaded and an entry found first, so that the refused list has something
        // to clear: count, entries and current must all be gone afterwards.
        WritePack(HandList({{0, 1, "A", 1}, {1, 1, "B", 1}}), "xy");
        PackFile pack;
        ASSERT_TRUE(Load(pack));
        ASSERT_TRUE(pack.Find("b", 1));

        dir.Write("GAME.lst", row.list);
        EXPECT_FALSE(pack.ReadList());
        EXPECT_FALSE(pack.refusal.empty());
        EXPECT_EQ(pack.count, 0);
        EXPECT_EQ(pack.entries, nullptr);
        EXPECT_EQ(pack.current, -1);
        EXPECT_EQ(pack.GetEntrySize(), -1);
        EXPECT_FALSE(pack.Find("a", 1));
        EXPECT_FALSE(pack.SeekEntry());
        char c;
        EXPECT_FALSE(pack.ReadEntry(&c));
    }
}

TEST_F(PackTest, ListWithBytesBeyondItsEntriesIsRead)
{
    // The count rules: of the two entries in the file just the first is read, and the bytes after
    // it are ignored rather than refused.
    WritePack(HandList(1, {{0, 1, "A", 1}, {1, 1, "B", 1}}), "xy");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    EXPECT_EQ(pack.count, 1);
    EXPECT_TRUE(pack.Find("a", 1));
    EXPECT_FALSE(pack.Find("b", 1));
}

// Failing to open the list clears the entries just as a broken list does, in contrast to a failed
// Open, which keeps them.
TEST_F(PackTest, MissingListFileFailsReadList)
{
    WritePack(HandList({{0, 1, "A", 1}}), "x");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.Find("a", 1));
    std::remove((dir.Path() + "GAME.lst").c_str());
    EXPECT_FALSE(pack.ReadList());
    EXPECT_EQ(pack.count, 0);
    EXPECT_EQ(pack.current, -1);
}

// Current was 1, which lies outside the new list of one entry. A successful read therefore has to
// reset it as well.
TEST_F(PackTest, ReadListForgetsTheEntryFoundBefore)
{
    WritePack(HandList({{0, 1, "A", 1}, {1, 1, "B", 1}}), "xy");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.Find("b", 1));
    dir.Write("GAME.lst", HandList({{0, 1, "A", 1}}));
    ASSERT_TRUE(pack.ReadList());
    EXPECT_EQ(pack.current, -1);
    EXPECT_EQ(pack.CurrentEntry(), nullptr);
    EXPECT_EQ(pack.GetEntrySize(), -1);
}

// An entry is held against the data file when the list is read: one that claims bytes the
// file does not hold is left out, so it is never found and no caller sizes a buffer by it.
TEST_F(PackTest, EntriesOutsideTheDataFileAreLeftOutOfTheList)
{
    struct Row {
        // The data file has 10 bytes, and an entry is inside when offset plus size is at most 10,
        // summed without wrapping: 0xFFFFFFFF plus 2 would be 1 in 32 bits and seem to fit. An
        // empty entry may start at 10, the end of the file, but not at 11.
        uint32_t offset;
        uint32_t size;
        bool inside;
    } rows[] = {
        {0, 10, true},          {10, 0, true},          {9, 1, true},          {0, 11, false},
        {11, 0, false},         {10, 1, false},         {0xFFFFFFFFu, 2, false}, // wraps in 32 bits
        {5, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 0xFFFFFFFFu, false}, {0, 0x7FFFFFF0u, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("offset " + std::to_string(row.offset) + " size " + std::to_string(row.size));
        // The entry under test stands between two good ones, so leaving it out must also close the
        // gap: B is still found, at index 1 instead of 2.
        WritePack(HandList({{0, 1, "A", 2}, {row.offset, row.size, "E", 2}, {1, 2, "B", 2}}), "0123456789");
        PackFile pack;
        ASSERT_TRUE(Load(pack));
        ASSERT_EQ(pack.count, row.inside ? 3 : 2);
        EXPECT_TRUE(pack.Find("a", 2));
        EXPECT_EQ(pack.Find("e", 2), row.inside);
        if (row.inside) {
            EXPECT_EQ(ReadCurrent(pack), std::string("0123456789").substr(row.offset, row.size));
            for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
                ASSERT_TRUE(pack.OpenData(mode));
                EXPECT_TRUE(pack.SeekEntry()) << "mode " << int(mode);
                pack.CloseData();
            }
        }
        ASSERT_TRUE(pack.Find("b", 2));
        EXPECT_EQ(ReadCurrent(pack), "12");
    }
}

TEST_F(PackTest, DataFileShorterNowThanWhenListedFailsRead)
{
    WritePack(HandList({{0, 6, "E", 1}}), "abcdef");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_TRUE(pack.Find("e", 1));
    // The bounds were checked when the list was read, and the entry still claims 6 bytes. The read
    // itself has to notice that just 3 are left.
    dir.Write("GAME", "abc");
    char buf[6];
    EXPECT_FALSE(pack.ReadEntry(buf));
}

TEST_F(PackTest, NameWithoutTerminatorNeverMatches)
{
    const std::string full(64, 'N');
    const std::string longest(63, 'L');
    WritePack(HandList({{0, 1, full, 2}, {0, 1, longest, 2}, {0, 1, "OK", 2}}), "x");
    PackFile pack;
    ASSERT_TRUE(Load(pack));
    ASSERT_EQ(pack.count, 3);
    // The 64-byte name has become an empty one: its first zero is at the very start. The entry
    // keeps its place in the list, which is why the count is 3 and the next one has index 1.
    EXPECT_EQ(std::memchr(pack.entries[0].name, '\0', 64), pack.entries[0].name);
    EXPECT_FALSE(pack.Find(full.c_str(), 2));
    // Nor is the name cut to 63 characters to make room for a terminator, as this search would
    // then find it.
    EXPECT_FALSE(pack.Find(full.substr(0, 63).c_str(), 2));
    // 63 characters and the terminator fill the field exactly, so this is the longest name that
    // can be found.
    EXPECT_TRUE(pack.Find(longest.c_str(), 2));
    EXPECT_EQ(pack.current, 1);
    EXPECT_TRUE(pack.Find("ok", 2));
    EXPECT_EQ(pack.current, 2);
}

TEST(PackKind, FirstSuffixInOrderAnywhereInTheName)
{
    struct Row {
        const char* name;
        uint32_t kind;
    } rows[] = {
        {"START.QRB", 1}, {"BG.BMP", 2}, {"BG.PNG", 3}, {"SE.WAV", 4}, {"BGM.OGG", 5},
        {"bg.png", 0},    // case-sensitive
        {"A.PNG.BMP", 2}, // .BMP comes before .PNG in the order
        {"A.OGG.QRB", 1}, {"X.QRBZ", 1}, {"NECEMEM.QRD", 0}, {"README", 0}, {"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetFileKind(row.name), row.kind);
    }
}

} // namespace
