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

// The entry of f found by its name and kind and read back as f's own bytes.
void ExpectReadBack(PackFile& pack, const HandFile& f)
{
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(pack.Find(String(f.name.c_str()), static_cast<int>(f.kind)));
    std::string content(static_cast<size_t>(pack.GetEntrySize()), '\0');
    ASSERT_TRUE(pack.ReadEntry(content.data()));
    EXPECT_EQ(content, f.bytes);
}

TEST(PackKeysTest, BothKeysAreLearnedFromThePack)
{
    const std::string necemem = GameBuilder::AssembleNecemem(kNecemem);
    const std::string script = GameBuilder::AssembleScript(kScript);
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
        for (const HandFile& f : row.files)
            ExpectReadBack(pack, f);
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

// A list may hold more than its count's entries, as a builder that pads its lists writes
// them: the count word itself gives the key, so such a list reads with any keys.
TEST(PackKeysTest, PaddedListsReadWithAnyKeys)
{
    const std::string necemem = GameBuilder::AssembleNecemem(kNecemem);
    const std::string script = GameBuilder::AssembleScript(kScript);
    const std::vector<HandFile> files = {{"NECEMEM", 1, necemem}, {"INIT", 1, script}, {"BG", 3, "\x89PNG"}};
    const uint8_t keys[][2] = {{0xFD, 0x5A}, {0xA7, 0x3C}, {0x13, 0xFF}, {0x00, 0x00}, {0xFF, 0x80}, {0x5A, 0xFD}};
    struct Padding {
        const char* what;
        std::string (*bytes)(uint8_t listKey, size_t listSize);
    } paddings[] = {
        {"none", [](uint8_t, size_t) { return std::string(); }},
        {"zeros up to 2048 bytes", [](uint8_t, size_t size) { return std::string(2048 - size, '\0'); }},
        {"three zero entries", [](uint8_t, size_t) { return std::string(3 * 76, '\0'); }},
        {"two empty entries scrambled", [](uint8_t key, size_t) {
             const uint32_t word = key * 0x01010101u;
             const std::string entry = Le32(word) + Le32(word) + std::string(64, '\0') + Le32(0);
             return entry + entry;
         }},
        {"a few odd bytes", [](uint8_t, size_t) { return std::string("\x01\x02\x03", 3); }},
    };
    for (const auto& key : keys) {
        for (const Padding& padding : paddings) {
            SCOPED_TRACE(testing::Message() << "keys " << int(key[0]) << "," << int(key[1]) << ", padding "
                                            << padding.what);
            TempDir dir;
            WriteHandPack(dir, "GAME", key[0], key[1], files);
            const std::string list = dir.Read("GAME.lst");
            dir.Write("GAME.lst", list + padding.bytes(key[0], list.size()));
            PackFile pack(String((dir.Path() + "GAME").c_str()));
            ASSERT_TRUE(pack.ReadList()) << pack.refusal;
            EXPECT_EQ(pack.listKey, key[0]);
            EXPECT_EQ(pack.contentKey, key[1]);
            ASSERT_EQ(pack.count, 3);
            for (const HandFile& f : files)
                ExpectReadBack(pack, f);
        }
    }
}

// An entry of kind 1 that is no script (a text file the builder counted as one by its name,
// a run of one byte value) does not teach the content key, wherever it stands: the key is the
// one the variable file and the scripts read with.
TEST(PackKeysTest, TheContentKeyIsTheOneTheVariableFileAndTheScriptsAgreeOn)
{
    const std::string necemem = GameBuilder::AssembleNecemem(kNecemem);
    const std::string script = GameBuilder::AssembleScript(kScript);
    const std::string other = GameBuilder::AssembleScript("PushLiteral int 1\nPushLiteral int 2\nAdd\nPop\nEnd\n");
    const HandFile notes{"NOTES.QRB", 1, "These notes say how the game was made.\r\nNothing more.\r\n"};
    const HandFile run{"FILL", 1, std::string(64, '\x11')};
    const HandFile zeros{"ZERO", 1, std::string(64, '\0')};
    struct Row {
        const char* what;
        std::vector<HandFile> files;
    } rows[] = {
        {"notes first", {notes, {"NECEMEM", 1, necemem}, {"INIT", 1, script}}},
        {"a run of one value first", {run, {"NECEMEM", 1, necemem}, {"INIT", 1, script}}},
        {"zeros first", {zeros, {"INIT", 1, script}, {"NECEMEM", 1, necemem}}},
        {"several before the scripts", {notes, run, zeros, {"INIT", 1, script}, {"A01", 1, other}}},
        {"a script without the variable file", {run, {"INIT", 1, script}}},
        {"the variable file alone", {notes, run, {"NECEMEM", 1, necemem}}},
    };
    const uint8_t keys[][2] = {{0xFD, 0x5A}, {0xA7, 0x3C}, {0x13, 0x11}, {0x80, 0x00}};
    for (const auto& key : keys) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << ", keys " << int(key[0]) << "," << int(key[1]));
            TempDir dir;
            WriteHandPack(dir, "GAME", key[0], key[1], row.files);
            PackFile pack(String((dir.Path() + "GAME").c_str()));
            ASSERT_TRUE(pack.ReadList()) << pack.refusal;
            EXPECT_EQ(pack.contentKey, key[1]);
            for (const HandFile& f : row.files)
                if (f.name == "NECEMEM" || f.name == "INIT" || f.name == "A01")
                    ExpectReadBack(pack, f);
        }
    }
}

// A refused list says which pack and why on standard error; so does a list read with no entry
// left in it.
TEST(PackKeysTest, ARefusedOrEmptyListSaysWhichPackAndWhy)
{
    // An entry named "A" of 100 bytes at 0, with the list key 0xA7: the data file holds 4.
    const std::string outside =
        Le32(0xA7A7A7A7u) + Le32(100 ^ 0xA7A7A7A7u) + std::string("\xE6") + std::string(63, '\0') + Le32(1);
    struct Row {
        const char* what;
        std::string list;
        const char* why;
        bool refused;
    } rows[] = {
        {"short", "\x01\x02", "holds 2 bytes, too few for its count", true},
        {"count too large", Le32(3 ^ 0xA7A7A7A7u) + std::string(76, '\0'),
         "holds 80 bytes, too few for the 3 entries of its count (list key 0xA7)", true},
        {"count of one too large", Le32(1 ^ 0xA7A7A7A7u) + std::string(60, '\0'),
         "holds 64 bytes, too few for the 1 entry of its count (list key 0xA7)", true},
        {"no name reads", Le32(1 ^ 0x42424242u) + Le32(0x42424242u) + Le32(0x42424242u) + std::string("\x43\x40") +
                              std::string(62, '\0') + Le32(2),
         "reads as one with the list key 0x42 of its count", true},
        {"a count of 0", Le32(0xA7A7A7A7u), "counts no entry", false},
        {"the one entry outside the data file", Le32(1 ^ 0xA7A7A7A7u) + outside,
         "lst lies outside its data file (4 bytes)", false},
        {"both entries outside the data file", Le32(2 ^ 0xA7A7A7A7u) + outside + outside,
         "the 2 entries of its list", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        dir.Write("VOICE", "data");
        dir.Write("VOICE.lst", row.list);
        PackFile pack(String((dir.Path() + "VOICE").c_str()));
        ASSERT_TRUE(pack.exists);
        testing::internal::CaptureStderr();
        EXPECT_EQ(pack.ReadList(), !row.refused);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string& why = row.refused ? pack.refusal : pack.emptiness;
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
        EXPECT_EQ(err, "peliqa: the pack " + dir.Path() + (row.refused ? "VOICE is not read: " : "VOICE holds nothing: ") +
                           why + "\n");
        EXPECT_NE(why.find(dir.Path() + "VOICE.lst"), std::string::npos) << why;
        EXPECT_EQ(pack.count, 0);
        // A look that the engine does not open says nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pack.ReadList(false), !row.refused);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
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
