/*
 * Covers what the program asks of its surroundings at start: its own folder and name, file
 * lookups, seeded random numbers and the lock that keeps a second instance out. The AppInfo and
 * lock tests run on the headless platform, so headless::Install() comes before the calls under
 * test. The lock is tried from the same process, from a forked child and from a fresh run of this
 * test program, because each shows a different part of its lifetime.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/AppInfo.h"
#include "core/Random.h"
#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/headless/Headless.h"
#include "support/Processes.h"
#include "support/TempDir.h"

namespace {

TEST(AppInfoTest, FolderAndNameFromTheStartingPath)
{
    // The name loses only what follows its last dot, so "my.game.bin" gives "my.game", and a dot
    // at the very start begins no extension, so ".hidden" stays whole. A path without a slash
    // gives "./" as its folder.
    const struct { const char* path; const char* dir; const char* name; } rows[] = {
        {"/games/novel/NOVEL.EXE", "/games/novel/", "NOVEL"},
        {"/games/novel/novel", "/games/novel/", "novel"},
        {"/games/novel/my.game.bin", "/games/novel/", "my.game"},
        {"./GAME", "./", "GAME"},
        {"peliqa", "./", "peliqa"},
        {"/g/.hidden", "/g/", ".hidden"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        headless::HeadlessPlatform& hp = headless::Install();
        hp.modulePath = row.path;
        hp.hasMMX = false;
        const AppInfo info;
        EXPECT_EQ(std::string(info.GetExeDir().c_str()), row.dir);
        EXPECT_EQ(std::string(info.GetExeName().c_str()), row.name);
        EXPECT_FALSE(info.hasMMX);
    }
}

TEST(AppInfoTest, FileSizeAndExistence)
{
    headless::Install();
    TempDir dir;
    dir.Write("empty", "");
    dir.Write("five", "12345");
    dir.MakeDir("folder");
    EXPECT_EQ(GetFileSizeByName((dir.Path() + "missing").c_str()), -1);
    EXPECT_EQ(GetFileSizeByName((dir.Path() + "empty").c_str()), 0);
    // Written as "five" and asked for as "FIVE": the lookup ignores case even where the file
    // system does not.
    EXPECT_EQ(GetFileSizeByName((dir.Path() + "FIVE").c_str()), 5);
    EXPECT_EQ(GetFileSizeByName((dir.Path() + "folder").c_str()), -1);
    EXPECT_TRUE(FileExists((dir.Path() + "five").c_str()));
    EXPECT_FALSE(FileExists((dir.Path() + "folder").c_str()));
    // A file held open through File counts as absent for both lookups, even within the same
    // process: the size goes from 5 to -1.
    platform::File held;
    ASSERT_TRUE(held.OpenRead((dir.Path() + "five").c_str()));
    EXPECT_FALSE(FileExists((dir.Path() + "five").c_str()));
    EXPECT_EQ(GetFileSizeByName((dir.Path() + "five").c_str()), -1);
}

TEST(RandomTest, SequenceOfTheStoredFiles)
{
    SeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Random(), value);
    // Seeding again restarts the sequence: the sixth draw is 41, the first value once more.
    SeedRandom(1);
    EXPECT_EQ(Random(), 41);
}

TEST(InstanceLockTest, SecondHolderIsRefusedUntilRelease)
{
    headless::Install();
    TempDir dir;
    platform::SetInstanceLockFolder(dir.Path());
    ASSERT_TRUE(platform::AcquireInstanceLock("Velkor Vantrel"));
    EXPECT_FALSE(platform::AcquireInstanceLock("Velkor Vantrel"));

    auto otherProcessGetsLock = [] {
        const pid_t pid = ::fork();
        // The child reports through its exit status, 0 when it got the lock. _exit skips the exit
        // handlers and static destructors inherited from the parent.
        if (pid == 0)
            ::_exit(platform::AcquireInstanceLock("Velkor Vantrel") ? 0 : 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(otherProcessGetsLock());
    platform::ReleaseInstanceLock();
    EXPECT_TRUE(otherProcessGetsLock());
    headless::Install();
}

// A folder where no file can be made (as /proc, even for root): the fallback folder holds the
// lock, made when missing; with no folder that can hold one, the path and the reason are told.
TEST(InstanceLockTest, AFolderThatCannotHoldTheLockFallsBackOrSaysWhy)
{
    headless::Install();
    TempDir dir;
    platform::SetInstanceLockFolder("/proc", dir.Path() + "fallback");
    // A non-empty start value proves that success clears the text. A refusal with empty text then
    // means the lock is held, one with text that no folder could hold it.
    std::string unavailable = "stale";
    ASSERT_TRUE(platform::AcquireInstanceLock("Velkor Vantrel", &unavailable));
    EXPECT_EQ(unavailable, "");
    EXPECT_TRUE(dir.Exists("fallback/Velkor Vantrel.lock"));
    EXPECT_FALSE(platform::AcquireInstanceLock("Velkor Vantrel", &unavailable));
    EXPECT_EQ(unavailable, "") << "held, not unavailable";
    platform::ReleaseInstanceLock();

    platform::SetInstanceLockFolder("/proc", "/proc/no-such-folder");
    EXPECT_FALSE(platform::AcquireInstanceLock("Velkor Vantrel", &unavailable));
    // rfind from position 0 can match only at the start, so this is a prefix test; the path named
    // is the fallback's.
    EXPECT_EQ(unavailable.rfind("/proc/no-such-folder/Velkor Vantrel.lock: ", 0), 0u) << unavailable;
    EXPECT_GT(unavailable.size(), std::string("/proc/no-such-folder/Velkor Vantrel.lock: ").size()) << "a reason";
    headless::Install();
}

// Each test program has a lock folder of its own; it goes, lock file and all, when the program
// ends. The test runs itself as that program, which holds a lock and tells where.
TEST(InstanceLockTest, TheTestProgramsLockFolderGoesWithIt)
{
    // Set only for the child run below; returning from this branch keeps the child from starting
    // another child.
    if (const char* told = std::getenv("PELIQA_TELL_LOCK_FOLDER")) {
        ASSERT_TRUE(platform::AcquireInstanceLock("Velkor Vantrel"));
        FILE* out = std::fopen(told, "w");
        ASSERT_NE(out, nullptr);
        std::fputs(headless::LockFolder().c_str(), out);
        std::fclose(out);
        return;
    }
    TempDir dir;
    ChildProcess run({"/proc/self/exe", "--gtest_filter=InstanceLockTest.TheTestProgramsLockFolderGoesWithIt"},
                     {"PELIQA_TELL_LOCK_FOLDER=" + dir.Path() + "folder"});
    ASSERT_EQ(run.Wait(10000), 0);
    const std::string folder = dir.Read("folder");
    // Without this check an empty answer would pass the test below, since stat fails on an empty
    // path too.
    ASSERT_EQ(folder.rfind("/tmp/peliqa-lock-", 0), 0u) << folder;
    struct stat st;
    EXPECT_NE(::stat(folder.c_str(), &st), 0) << folder << " is left behind";
}

} // namespace
