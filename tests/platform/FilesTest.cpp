#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <iterator>

#include <string>
#include <utility>
#include <vector>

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

// A named pipe, a socket or a device in place of a file is absent, as a folder is, and no
// open waits for a writer to come.
TEST(FilesTest, PipesSocketsAndDevicesCountAsAbsentWithoutWaiting)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.Path() + "BG.PNG").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.Path() + "SE.WAV";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir.Path() + "NECEMEM.QRD").c_str()), 0);

    for (const char* name : {"bg.png", "se.wav", "necemem.qrd"}) {
        for (const File::Share share : {File::Share::None, File::Share::Read}) {
            SCOPED_TRACE(std::string(name) + (share == File::Share::None ? " exclusive" : " shared"));
            const std::string path = dir.Path() + name;
            std::atomic<bool> done{false};
            bool opened = true;
            std::thread opener([&] {
                File f;
                opened = f.OpenRead(path.c_str(), share);
                done = true;
            });
            for (int waited = 0; !done && waited < 200; ++waited)
                ::usleep(10000);
            const bool waitedTooLong = !done;
            if (waitedTooLong) {
                // Let the blocked open through so that the test can end.
                const int writer = ::open((dir.Path() + "BG.PNG").c_str(), O_WRONLY | O_NONBLOCK);
                opener.join();
                if (writer >= 0)
                    ::close(writer);
            } else {
                opener.join();
            }
            EXPECT_FALSE(waitedTooLong) << "the open waited";
            EXPECT_FALSE(opened);
            EXPECT_FALSE(platform::IsRegularFile(path.c_str()));
        }
    }
    ::close(sock);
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

// The game folder is set for one test and forgotten after it.
class GameFolderScope {
public:
    explicit GameFolderScope(const std::string& folder) { platform::SetGameFolder(folder); }
    ~GameFolderScope() { platform::SetGameFolder(std::string()); }
};

// A folder on disk may have any name: a backslash in it, or raw Shift-JIS whose 0x5C follows
// a single-byte katakana. Only what scripts add to the game folder is split at backslashes.
TEST(FilesTest, TheGameFolderIsTakenAsTheSystemGivesIt)
{
    TempDir dir;
    for (const std::string& folder : {std::string("a\\b"), std::string("\xB1\x5C\x83\x5C"), std::string("c\\")}) {
        SCOPED_TRACE(folder);
        dir.Write(folder + "/qrb/Init.qrb", "qrb");
        dir.MakeDir(folder + "/sav");
        const std::string game = dir.Path() + folder + "/";
        GameFolderScope scope(game);
        std::string out;
        ASSERT_TRUE(platform::ResolvePath((game + "QRB\\INIT.QRB").c_str(), out));
        EXPECT_EQ(out, game + "qrb/Init.qrb");
        ASSERT_TRUE(platform::ResolvePath((game + "sav").c_str(), out));
        EXPECT_EQ(out, game + "sav");
        File f;
        EXPECT_TRUE(f.OpenRead((game + "qrb\\init.QRB").c_str()));
        EXPECT_TRUE(platform::FolderExists((game + "SAV").c_str()));
        ASSERT_TRUE(platform::WriteFileAtomic((game + "sav\\SAVE__.ZQV").c_str(), "saved", 5));
        EXPECT_EQ(dir.Read(folder + "/sav/SAVE__.ZQV"), "saved");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game + "sav"), std::filesystem::directory_iterator()),
                  1);
        // A path outside the game folder is split whole, as before.
        EXPECT_FALSE(platform::ResolvePath((dir.Path() + "x\\" + folder.substr(folder.size() - 1)).c_str(), out));
    }
}

// Notes on standard error show the game folder as it is on disk (UTF-8 here) and what the
// script named converted from Shift-JIS once.
TEST(FilesTest, DisplayPathKeepsTheGameFolderAsItIsOnDisk)
{
    const std::string game = "/tmp/" + U8(u8"ゲーム") + "/";
    std::string sjis;
    ASSERT_TRUE(platform::Utf8ToCp932(U8(u8"grp\\背景.PNG"), sjis));
    {
        GameFolderScope scope(game);
        EXPECT_EQ(platform::DisplayPath(game + sjis), "/tmp/" + U8(u8"ゲーム/grp/背景.PNG"));
    }
    std::string sjisGame;
    ASSERT_TRUE(platform::Utf8ToCp932("/tmp/" + U8(u8"ゲーム") + "/", sjisGame));
    EXPECT_EQ(platform::DisplayPath(sjisGame + sjis), "/tmp/" + U8(u8"ゲーム/grp/背景.PNG"))
        << "outside the game folder the whole path is the engine's";
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A write keeps the mode of the file it replaces; a new file gets 0666 less the umask.
TEST(FilesTest, AtomicWriteKeepsTheModeAndHonoursTheUmask)
{
    TempDir dir;
    dir.MakeDir("sav");
    const std::string path = dir.Path() + "sav/SAVE__.ZQV";
    struct Row {
        mode_t umask;
        int existing; // -1: no file there
        mode_t expected;
    } rows[] = {
        {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {027, -1, 0640},
        {022, 0600, 0600}, {077, 0644, 0644}, {022, 0640, 0640}, {000, 0600, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("umask " + std::to_string(row.umask) + " existing " + std::to_string(row.existing));
        std::filesystem::remove(path);
        if (row.existing >= 0) {
            dir.Write("sav/SAVE__.ZQV", "old");
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(row.existing)), 0);
        }
        const mode_t saved = ::umask(row.umask);
        const bool written = platform::WriteFileAtomic((dir.Path() + "sav\\SAVE__.ZQV").c_str(), "new", 3);
        ::umask(saved);
        ASSERT_TRUE(written);
        EXPECT_EQ(ModeOf(path), row.expected);
        EXPECT_EQ(dir.Read("sav/SAVE__.ZQV"), "new");
    }
}

// A save that is a symbolic link stays one: the file it points to gets the bytes, replaced
// in its own folder, and a link that points nowhere yet makes its target.
TEST(FilesTest, AtomicWriteGoesThroughSymbolicLinks)
{
    struct Row {
        const char* what;
        std::string link;   // what sav/SAVE__.ZQV points to
        std::string target; // the file that must get the bytes, relative to the test folder
        bool exists;
    } rows[] = {
        {"relative link", "../keep/real.zqv", "keep/real.zqv", true},
        {"absolute link", "", "keep/real.zqv", true},
        {"link to a link", "../keep/second", "keep/real.zqv", true},
        {"link to a file not yet made", "../keep/new.zqv", "keep/new.zqv", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        dir.MakeDir("sav");
        dir.MakeDir("keep");
        if (row.exists)
            dir.Write("keep/real.zqv", "old");
        ASSERT_EQ(::symlink("real.zqv", (dir.Path() + "keep/second").c_str()), 0);
        const std::string link = row.link.empty() ? dir.Path() + row.target : row.link;
        ASSERT_EQ(::symlink(link.c_str(), (dir.Path() + "sav/SAVE__.ZQV").c_str()), 0);
        if (row.exists) {
            ASSERT_EQ(::chmod((dir.Path() + row.target).c_str(), 0600), 0);
        }

        ASSERT_TRUE(platform::WriteFileAtomic((dir.Path() + "sav\\save__.zqv").c_str(), "new", 3));
        struct stat st;
        ASSERT_EQ(::lstat((dir.Path() + "sav/SAVE__.ZQV").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        EXPECT_EQ(dir.Read(row.target), "new");
        EXPECT_EQ(dir.Read("sav/SAVE__.ZQV"), "new");
        if (row.exists) {
            EXPECT_EQ(ModeOf(dir.Path() + row.target), 0600u);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() + "sav"),
                                std::filesystem::directory_iterator()), 1);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() + "keep"),
                                std::filesystem::directory_iterator()), 2) << "a temporary file is left behind";
    }
}

// Rights hold back only other users: as root, fn runs in a child process as user 65534 (with
// the given extra groups) and its result is the child's exit status; otherwise it runs here.
int AsUnprivilegedUser(const std::function<int()>& fn, const std::vector<gid_t>& groups = {})
{
    if (::geteuid() != 0)
        return fn();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(127);
        ::_exit(fn());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Whether the write succeeded (bit 0) and whether the file could be made (bit 1).
int WriteOutcome(const std::string& enginePath, const std::string& bytes)
{
    bool created = false;
    const bool written = platform::WriteFileAtomic(enginePath.c_str(), bytes.data(), bytes.size(), &created);
    return (written ? 1 : 0) | (created ? 2 : 0);
}

// Folders made read-only for a test are writable again before it removes them.
class FolderModeScope {
public:
    FolderModeScope(std::string folder, mode_t mode) : folder(std::move(folder)) { ::chmod(this->folder.c_str(), mode); }
    ~FolderModeScope() { ::chmod(folder.c_str(), 0755); }
    FolderModeScope(const FolderModeScope&) = delete;
    FolderModeScope& operator=(const FolderModeScope&) = delete;

private:
    std::string folder;
};

ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file that may be written in a folder where no temporary file can be made is written in
// place, as the game's own platform would; one that may not be written stays as it was.
TEST(FilesTest, AtomicWriteWritesInPlaceWhereNoFileCanBeMadeBesideIt)
{
    struct Row {
        const char* what;
        bool linked;   // sav/SAVE__.ZQV links to keep/real.zqv, whose folder is the read-only one
        mode_t mode;   // of the file there; 0: none
        bool written;
    } rows[] = {
        {"writable file", false, 0666, true},
        {"link to a writable file", true, 0666, true},
        {"file without write rights", false, 0444, false},
        {"no file", false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        dir.MakeDir("sav");
        dir.MakeDir("keep");
        const std::string file = row.linked ? "keep/real.zqv" : "sav/SAVE__.ZQV";
        if (row.linked) {
            ASSERT_EQ(::symlink("../keep/real.zqv", (dir.Path() + "sav/SAVE__.ZQV").c_str()), 0);
        }
        if (row.mode != 0) {
            dir.Write(file, "old bytes, longer than the new");
            ASSERT_EQ(::chmod((dir.Path() + file).c_str(), row.mode), 0);
        }
        const ino_t inode = InodeOf(dir.Path() + file);
        const std::string readOnly = dir.Path() + (row.linked ? "keep" : "sav");
        int outcome;
        {
            FolderModeScope scope(readOnly, 0555);
            outcome = AsUnprivilegedUser([&] { return WriteOutcome(dir.Path() + "sav\\SAVE__.ZQV", "new"); });
        }
        ASSERT_GE(outcome, 0) << "the child did not end";
        ASSERT_NE(outcome, 127) << "the child could not become another user";
        EXPECT_EQ((outcome & 1) != 0, row.written);
        EXPECT_EQ((outcome & 2) != 0, row.written) << "a file that cannot be opened for writing is not made";
        if (row.mode == 0) {
            EXPECT_FALSE(dir.Exists(file));
        } else {
            EXPECT_EQ(dir.Read(file), row.written ? "new" : "old bytes, longer than the new");
            EXPECT_EQ(InodeOf(dir.Path() + file), inode) << "written in place";
            EXPECT_EQ(ModeOf(dir.Path() + file), row.mode);
        }
        if (row.linked) {
            struct stat st;
            ASSERT_EQ(::lstat((dir.Path() + "sav/SAVE__.ZQV").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(readOnly), std::filesystem::directory_iterator()),
                  row.mode != 0 ? 1 : 0);
    }
}

// A replaced file keeps its owner and group where the writer may give them (root, or a group
// the writer is in); where it may not, the write still succeeds.
TEST(FilesTest, AtomicWriteKeepsTheOwnerWherePermitted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    struct Row {
        const char* what;
        bool asUser;               // written by user 65534
        std::vector<gid_t> groups; // the user's extra groups
        uid_t uid;
        gid_t gid;
        mode_t mode;
        uid_t expectedUid;
        gid_t expectedGid;
    } rows[] = {
        {"root, another owner", false, {}, 1234, 5678, 0640, 1234, 5678},
        {"root, a set-group-ID file", false, {}, 1234, 5678, 02660, 1234, 5678},
        {"user, a group of its own", true, {5678}, 65534, 5678, 0664, 65534, 5678},
        {"user, another owner in a group of its own", true, {5678}, 1234, 5678, 0666, 65534, 5678},
        {"user, another owner and group", true, {}, 1234, 5678, 0666, 65534, 65534},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        dir.MakeDir("sav");
        ASSERT_EQ(::chmod((dir.Path() + "sav").c_str(), 0777), 0);
        const std::string path = dir.Path() + "sav/SAVE__.ZQV";
        dir.Write("sav/SAVE__.ZQV", "old");
        ASSERT_EQ(::chown(path.c_str(), row.uid, row.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        const auto write = [&] { return WriteOutcome(dir.Path() + "sav\\SAVE__.ZQV", "new"); };
        const int outcome = row.asUser ? AsUnprivilegedUser(write, row.groups) : write();
        EXPECT_EQ(outcome, 3);
        EXPECT_EQ(dir.Read("sav/SAVE__.ZQV"), "new");
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, row.expectedUid);
        EXPECT_EQ(st.st_gid, row.expectedGid);
        EXPECT_EQ(st.st_mode & 07777, row.mode);
    }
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
