/*
 * Checks that a reader recovers a pack's two XOR keys from the pack itself, and that the builder
 * writes with the keys its caller chooses. Packs are made by hand with known keys, PackFile goes
 * through ReadList, Find and ReadEntry, and the learned keys and decoded contents are compared
 * with what went in. The list key comes from the list, while the content key needs a kind-1 entry.
 * Where nothing can be learned, PackListKey and PackContentKey stay in force.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack/PackFile.h"
#include "qrbpack/QrbPack.h"
#include "support/GameBuilder.h"
#include "support/HandPack.h"
#include "support/TempDir.h"

namespace {

const char* const kNecemem = "gameInts 3\nconstInts 2\nconstStrings 1\n";
const char* const kScript = "PushLiteral int 7\nPop\nEnd\n";

TEST(PackKeysTest, BothKeysAreLearnedFromThePack)
{
    const std::string necemem = GameBuilder::AssembleNecemem(kNecemem);
    const std::string script = GameBuilder::AssembleScript(kScript);
    // Zero is a real key value, not a sign that learning failed: XOR with 0 leaves bytes
    // unchanged, and the last row must still read back. The JUNK row puts a kind-1 entry without
    // usable content first, so a reader that stopped there would miss the key.
    struct Row {
        const char* what;
        uint8_t listKey, contentKey;
        std::vector<HandFile> files;
    } rows[] = {
        {"ours", 0xFD, 0x5A, {{"NECEMEM", 1, necemem}, {"INIT", 1, script}}},
        {"another builder's, from the variable file", 0xA7, 0x3C,
         {{"BG", 3, "\x89PNG"}, {"NECEMEM", 1, necemem}, {"INIT", 1, script}}},
        {"from a script when the variable file comes later", 0x13, 0xFF,
         {{"INIT", 1, script}, {"NECEMEM", 1, necemem}}},
        {"a kind-1 entry that proves nothing is passed over", 0x80, 0x01,
         {{"JUNK", 1, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"}, {"INIT", 1, script}}},
        {"zero keys", 0x00, 0x00, {{"NECEMEM", 1, necemem}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        WriteHandPack(dir, "GAME", row.listKey, row.contentKey, row.files);
        PackFile pack(String((dir.Path() + "GAME").c_str()));
        ASSERT_TRUE(pack.exists);
        ASSERT_TRUE(pack.ReadList());
        EXPECT_EQ(pack.listKey, row.listKey);
        EXPECT_EQ(pack.contentKey, row.contentKey);
        ASSERT_EQ(pack.count, static_cast<int32_t>(row.files.size()));
        for (const HandFile& f : row.files) {
            SCOPED_TRACE(f.name);
            ASSERT_TRUE(pack.Find(String(f.name.c_str()), static_cast<int>(f.kind)));
            // Find selects the entry that GetEntrySize and ReadEntry work on, so it has to succeed
            // first.
            std::string content(static_cast<size_t>(pack.GetEntrySize()), '\0');
            ASSERT_TRUE(pack.ReadEntry(content.data()));
            EXPECT_EQ(content, f.bytes);
        }
    }
}

TEST(PackKeysTest, SoundPackNeedsOnlyTheListKey)
{
    TempDir dir;
    // Kinds 4 and 5 are stored plain, so 0x99 leaves no mark on the bytes and OggS reads back
    // although the reader holds a different content key.
    WriteHandPack(dir, "VOICE", 0x42, 0x99, {{"V0001", 4, "RIFF...."}, {"V0002", 5, "OggS"}});
    PackFile pack(String((dir.Path() + "VOICE").c_str()));
    ASSERT_TRUE(pack.ReadList());
    EXPECT_EQ(pack.listKey, 0x42);
    EXPECT_EQ(pack.contentKey, PackContentKey) << "no kind-1 entry: ours";
    ASSERT_TRUE(pack.Find("v0002", 5, 4));
    std::string content(4, '\0');
    ASSERT_TRUE(pack.ReadEntry(content.data()));
    EXPECT_EQ(content, "OggS");
}

// A list whose size does not give its count (bytes behind the entries) teaches nothing: it is
// read with our keys, so another builder's list is refused and ours still reads.
TEST(PackKeysTest, KeysThatCannotBeLearnedAreOurs)
{
    const std::string script = GameBuilder::AssembleScript(kScript);
    // Exactly one entry's worth of bytes: the list grows to 4 + 76 + 76 = 156, which suits two
    // entries, while its count word says one.
    const std::string trailing(76, 'T');
    for (const uint8_t listKey : {uint8_t(0xFD), uint8_t(0xA7)}) {
        SCOPED_TRACE(int(listKey));
        TempDir dir;
        WriteHandPack(dir, "GAME", listKey, 0x5A, {{"INIT", 1, script}});
        dir.Write("GAME.lst", dir.Read("GAME.lst") + trailing);
        PackFile pack(String((dir.Path() + "GAME").c_str()));
        // Under our key the foreign count word 0xA7A7A7A6 turns into 0xA7A7A7A6 ^ 0xFDFDFDFD =
        // 0x5A5A5A5B, far more entries than 156 bytes can hold.
        EXPECT_EQ(pack.ReadList(), listKey == PackListKey);
        EXPECT_EQ(pack.listKey, PackListKey);
        EXPECT_EQ(pack.Find("init", 1), listKey == PackListKey);
    }
}

TEST(PackKeysTest, QrbPackWritesTheKeysItIsGiven)
{
    const std::string necemem = GameBuilder::AssembleNecemem(kNecemem);
    qrbpack::PackBytes built;
    std::string error;
    ASSERT_TRUE(qrbpack::BuildPack({{"NECEMEM.QRD", necemem}, {"grp/bg.png", "PNG"}}, built, error, {0xA7, 0x3C}))
        << error;
    TempDir dir;
    WriteHandPack(dir, "HAND", 0xA7, 0x3C, {{"NECEMEM", 1, necemem}, {"BG", 3, "PNG"}});
    EXPECT_EQ(built.list, dir.Read("HAND.lst"));
    EXPECT_EQ(built.data, dir.Read("HAND"));

    // 0xA7 ^ 0xA7 is 0, the value that pads a stored name, so such a name would seem to end at
    // that byte.
    EXPECT_FALSE(qrbpack::BuildPack({{"\xA7x.png", "x"}}, built, error, {0xA7, 0x3C}))
        << "a name holding the list key byte";

    qrbpack::Keys keys;
    EXPECT_TRUE(qrbpack::ParseKeys("0xA7,60", keys));
    EXPECT_EQ(keys.list, 0xA7);
    EXPECT_EQ(keys.content, 60);
    for (const char* bad : {"", "1", "1,", ",1", "256,1", "1,-1", "0x,1", "1,2,3", "a,b", "1 ,2"})
        EXPECT_FALSE(qrbpack::ParseKeys(bad, keys)) << bad;
}

} // namespace
