/*
 * Checks path lookup, file opening and reading, atomic replacement and the code page 932
 * conversions against real files. Each file test fills its own TempDir, then passes in paths
 * spelled as the engine may spell them, with backslashes, other letter case or Shift-JIS bytes,
 * and compares the outcome with what is on disk. The open and write tests rely on the same
 * forgiving lookup that the first tests pin down. The effective user id and the file-size limit
 * belong to the whole process, so the tests that change them restore them before checking results.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>

#include <string>

#include "platform/Files.h"
#include "platform/Text.h"
#include "support/ReadFailures.h"
#include "support/TempDir.h"

namespace {

using platform::File;

// Tests are compiled with Shift-JIS narrow literals; names on disk are UTF-8.
std::string U8(const char8_t* text)
{
    // A u8 literal is an array of char8_t in C++20 and does not convert to std::string. Reading it
    // through const char* is allowed by the aliasing rules and keeps the UTF-8 bytes unchanged.
    return reinterpret_cast<const char*>(text);
}

// The expected paths carry the spelling written to disk, so a result that only echoes the request
// fails. Folder names are matched as loosely as file names, and a missing part anywhere in the
// path makes the lookup fail.
TEST(FilesTest, ResolvesWindowsPathsWithoutRegardToAsciiCase)
{
    TempDir dir;
    dir.Write("qrb/Init.qrb", "x");
    dir.Write("grp/BG01.PNG", "x");
    const struct { std::string enginePath; std::string expected; } rows[] = {
        {dir.Path() + "qrb\\INIT.QRB", dir.Path() + "qrb/Init.qrb"},
        {dir.Path() + "QRB\\init.QRB", dir.Path() + "qrb/Init.qrb"},
        {dir.Path() + "grp/bg01.png", dir.Path() + "grp/BG01.PNG"},
        {dir.Path() + "GRP", dir.Path() + "grp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.enginePath);
        std::string out;
        ASSERT_TRUE(platform::ResolvePath(row.enginePath.c_str(), out));
        EXPECT_EQ(out, row.expected);
    }
    std::string out;
    EXPECT_FALSE(platform::ResolvePath((dir.Path() + "qrb\\MISSING.QRB").c_str(), out));
    EXPECT_FALSE(platform::ResolvePath((dir.Path() + "nofolder\\INIT.QRB").c_str(), out));
}

TEST(FilesTest, ExactNameWinsAndTiesResolveTheSameWay)
{
    TempDir dir;
    dir.Write("a.txt", "lower");
    dir.Write("A.TXT", "upper");
    dir.Write("A.txt", "mixed");
    std::string out;
    // No file is spelled a.TXT, so all three match only loosely. Byte order decides: 'A' (0x41)
    // sorts before 'a' (0x61), then 'T' (0x54) before 't' (0x74), which leaves A.TXT. Without a
    // fixed order the result would depend on how the folder happens to be listed.
    ASSERT_TRUE(platform::ResolvePath((dir.Path() + "a.TXT").c_str(), out));
    EXPECT_EQ(out, dir.Path() + "A.TXT"); // the smallest of the names that match
    ASSERT_TRUE(platform::ResolvePath((dir.Path() + "a.txt").c_str(), out));
    EXPECT_EQ(out, dir.Path() + "a.txt");
}

TEST(FilesTest, ShiftJisNameFindsUtf8FileOnDisk)
{
    TempDir dir;
    dir.Write(U8(u8"背景.png"), "pic");
    std::string sjis;
    // The extension also differs in case, so the open has to convert the name and ignore ASCII
    // case at once.
    ASSERT_TRUE(platform::Utf8ToCp932(U8(u8"背景.PNG"), sjis));
    File f;
    ASSERT_TRUE(f.OpenRead((dir.Path() + sjis).c_str()));
    char buf[3];
    EXPECT_TRUE(f.ReadAll(buf, 3));
    EXPECT_EQ(std::string(buf, 3), "pic");
}

TEST(FilesTest, ABackslashThatEndsAShiftJisCharacterIsNoSeparator)
{
    // "ソ" and "表" end in 0x5C; "が" in UTF-8 ends in a byte that leads a Shift-JIS character.
    TempDir dir;
    dir.Write(U8(u8"ソフト/表.png"), "pic");
    dir.Write(U8(u8"ゲームが/qrb/INIT.QRB"), "qrb");
    std::string sjis;
    // The converted name holds the byte 0x5C three times: as the second byte of the first
    // character, as the real separator, and as the second byte of the last character. Only the
    // middle one may split the path.
    ASSERT_TRUE(platform::Utf8ToCp932(U8(u8"ソフト\\表.PNG"), sjis));
    ASSERT_EQ(sjis.substr(0, 2), "\x83\x5C");
    // The second row joins a UTF-8 folder to an engine-style tail. Pairing bytes as Shift-JIS
    // there would swallow the slash after the folder name.
    const struct { std::string enginePath; std::string expected; } rows[] = {
        {dir.Path() + sjis, dir.Path() + U8(u8"ソフト/表.png")},
        {dir.Path() + U8(u8"ゲームが/") + "QRB\\init.qrb", dir.Path() + U8(u8"ゲームが/qrb/INIT.QRB")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        std::string out;
        ASSERT_TRUE(platform::ResolvePath(row.enginePath.c_str(), out));
        EXPECT_EQ(out, row.expected);
    }
}

// A plain POSIX open for reading succeeds on a directory, so the refusal has to come from File
// itself, whatever sharing is asked for.
TEST(FilesTest, FoldersCountAsAbsent)
{
    TempDir dir;
    dir.MakeDir("sav");
    File f;
    EXPECT_FALSE(f.OpenRead((dir.Path() + "sav").c_str()));
    EXPECT_FALSE(f.OpenRead((dir.Path() + "sav").c_str(), File::Share::Read));
}

TEST(FilesTest, OpenWithoutSharingExcludesEveryOtherOpen)
{
    TempDir dir;
    dir.Write("data", "0123456789");
    const std::string path = dir.Path() + "data";
    const std::string otherCase = dir.Path() + "DATA";
    {
        File exclusive;
        ASSERT_TRUE(exclusive.OpenRead(path.c_str(), File::Share::None));
        File other;
        // Sharing goes by the file found, not by the spelling of its path. The refused opens must
        // also leave the object usable, as it opens the file once the holder has closed.
        EXPECT_FALSE(other.OpenRead(otherCase.c_str(), File::Share::None));
        EXPECT_FALSE(other.OpenRead(path.c_str(), File::Share::Read));
        exclusive.Close();
        EXPECT_TRUE(other.OpenRead(path.c_str(), File::Share::None));
    }
    {
        File shared1, shared2, exclusive;
        ASSERT_TRUE(shared1.OpenRead(path.c_str(), File::Share::Read));
        EXPECT_TRUE(shared2.OpenRead(path.c_str(), File::Share::Read));
        EXPECT_FALSE(exclusive.OpenRead(path.c_str(), File::Share::None));
        shared1.Close();
        EXPECT_FALSE(exclusive.OpenRead(path.c_str(), File::Share::None));
        // A moved file still holds its open; the moved-from one holds nothing.
        File moved = std::move(shared2);
        // shared1 is closed and shared2 has given its open away, so moved alone causes this
        // refusal.
        EXPECT_FALSE(exclusive.OpenRead(path.c_str(), File::Share::None));
        moved.Close();
        EXPECT_TRUE(exclusive.OpenRead(path.c_str(), File::Share::None));
    }
}

TEST(FilesTest, ReadSeekAndSize)
{
    TempDir dir;
    dir.Write("data", "0123456789");
    File f;
    ASSERT_TRUE(f.OpenRead((dir.Path() + "data").c_str()));
    EXPECT_EQ(f.Size(), 10);
    char buf[8] = {};
    ASSERT_TRUE(f.Seek(7));
    // Three of the ten bytes remain after offset 7, so a request for eight comes back short.
    EXPECT_EQ(f.Read(buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_TRUE(f.Seek(20));
    EXPECT_EQ(f.Read(buf, 1), 0u);
    // The refused seek leaves the position at 20. Had it gone to the start, the ReadAll below
    // would find its byte.
    EXPECT_FALSE(f.Seek(-1));
    EXPECT_FALSE(f.ReadAll(buf, 1));
    f.Close();
    EXPECT_EQ(f.Size(), -1);
    EXPECT_EQ(f.Read(buf, 1), 0u);
}

TEST(FilesTest, ReadUpToTellsAReadErrorFromTheEndOfTheFile)
{
    TempDir dir;
    dir.Write("data", "0123456789");
    const std::string path = dir.Path() + "data";
    File f;
    ASSERT_TRUE(f.OpenRead(path.c_str()));
    char buf[8] = {};
    size_t got = 99;
    ASSERT_TRUE(f.Seek(6));
    EXPECT_TRUE(f.ReadUpTo(buf, 8, got));
    EXPECT_EQ(got, 4u);
    EXPECT_TRUE(f.ReadUpTo(buf, 8, got)) << "the end of the file is no error";
    EXPECT_EQ(got, 0u);

    // Eight bytes lie ahead of offset 2, so a count of 0 below cannot mean the end of the file.
    ASSERT_TRUE(f.Seek(2));
    ASSERT_EQ(BreakReads(path), 1);
    EXPECT_FALSE(f.ReadUpTo(buf, 8, got));
    EXPECT_EQ(got, 0u);
    // Read returns only a count, so a failure looks like the end of the file. Callers that must
    // tell the two apart need ReadUpTo.
    EXPECT_EQ(f.Read(buf, 8), 0u);
    EXPECT_EQ(f.Size(), 10) << "only reads fail";
    EXPECT_EQ(f.Tell(), 2);
    f.Close();
    EXPECT_FALSE(f.ReadUpTo(buf, 1, got));
}

TEST(FilesTest, AtomicWriteReplacesOnlyWhenComplete)
{
    TempDir dir;
    dir.MakeDir("sav");
    const std::string path = dir.Path() + "SAV\\SAVE__.ZQV";
    ASSERT_TRUE(platform::WriteFileAtomic(path.c_str(), "first", 5));
    EXPECT_EQ(dir.Read("sav/SAVE__.ZQV"), "first");
    // Other letter case: the existing file is replaced, not joined by a second one.
    ASSERT_TRUE(platform::WriteFileAtomic((dir.Path() + "sav\\save__.zqv").c_str(), "second", 6));
    EXPECT_EQ(dir.Read("sav/SAVE__.ZQV"), "second");
    EXPECT_FALSE(dir.Exists("sav/save__.zqv"));

    // A file held open without sharing cannot be replaced; the old bytes stay.
    bool created = true;
    {
        File held;
        ASSERT_TRUE(held.OpenRead(path.c_str()));
        // created is preset to the opposite of what is expected, here and below, which shows that
        // the call sets it on failure too.
        EXPECT_FALSE(platform::WriteFileAtomic(path.c_str(), "third", 5, &created));
        EXPECT_FALSE(created);
    }
    EXPECT_EQ(dir.Read("sav/SAVE__.ZQV"), "second");

    // The folder is never created.
    created = true;
    EXPECT_FALSE(platform::WriteFileAtomic((dir.Path() + "nosav\\SAVE__.ZQV").c_str(), "x", 1, &created));
    EXPECT_FALSE(created);
    EXPECT_FALSE(dir.Exists("nosav"));
    // A folder of the file's name is not replaced.
    dir.MakeDir("sav/SAVE01.ZQV");
    created = true;
    EXPECT_FALSE(platform::WriteFileAtomic((dir.Path() + "sav\\SAVE01.ZQV").c_str(), "x", 1, &created));
    EXPECT_FALSE(created);
    created = false;
    EXPECT_TRUE(platform::WriteFileAtomic(path.c_str(), "fourth", 6, &created));
    EXPECT_TRUE(created);
}

TEST(FilesTest, AtomicWriteLeavesAFileWithoutWriteRightsAsItIs)
{
    TempDir dir;
    dir.Write("sav/SAVE01.ZQV", "kept");
    // Replacing a file by rename needs rights to the folder only, so a read-only target has to be
    // refused by a check of its own.
    ASSERT_EQ(::chmod((dir.Path() + "sav/SAVE01.ZQV").c_str(), 0444), 0);
    // Rights do not hold back root: it writes as a user who has only the folder's.
    const bool root = ::geteuid() == 0;
    if (root) {
        // The other user must be able to reach and write the folder, so that the file's own mode
        // is the one obstacle left.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod((dir.Path() + "sav").c_str(), 0777), 0);
        // Only the effective id changes; the real id stays root, which lets the call below switch
        // back.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    bool created = true;
    const bool written = platform::WriteFileAtomic((dir.Path() + "sav\\SAVE01.ZQV").c_str(), "new", 3, &created);
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(created) << "a file that may not be written cannot be opened for writing";
    EXPECT_EQ(dir.Read("sav/SAVE01.ZQV"), "kept");
    // One entry in the folder means that no temporary file was left beside the save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() + "sav"),
                            std::filesystem::directory_iterator()), 1);
}

TEST(FilesTest, AtomicWriteFailureKeepsOldFile)
{
    TempDir dir;
    dir.Write("sav/SAVE__.ZQV", "old");
    // A file-size limit makes the write fail part way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit drops, so it can be raised again without privileges. At most two of the
    // four bytes fit.
    small.rlim_cur = 2;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return an error instead.
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool created = false;
    const bool written = platform::WriteFileAtomic((dir.Path() + "sav/SAVE__.ZQV").c_str(), "new!", 4, &created);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(created) << "the file was made; its write failed";
    EXPECT_EQ(dir.Read("sav/SAVE__.ZQV"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() + "sav"),
                            std::filesystem::directory_iterator()), 1) << "the temporary file is left behind";
}

TEST(TextTest, Cp932Conversions)
{
    std::string sjis, utf8;
    ASSERT_TRUE(platform::Utf8ToCp932(U8(u8"終了確認"), sjis));
    EXPECT_EQ(sjis, "\x8F\x49\x97\xB9\x8A\x6D\x94\x46");
    ASSERT_TRUE(platform::Cp932ToUtf8(sjis, utf8));
    EXPECT_EQ(utf8, U8(u8"終了確認"));
    EXPECT_EQ(sjis, "終了確認"); // the literal itself is Shift-JIS
    // Half-width katakana are single bytes in code page 932.
    ASSERT_TRUE(platform::Cp932ToUtf8("\xB1", utf8));
    EXPECT_EQ(utf8, U8(u8"ｱ"));
    // 0x81 begins a two-byte character and nothing follows it. The strict conversion fails, while
    // the lossy one keeps the A and puts a question mark for the stray byte.
    EXPECT_FALSE(platform::Cp932ToUtf8("\x81", utf8));
    EXPECT_EQ(platform::Cp932ToUtf8Lossy("A\x81"), "A?");
}

} // namespace
