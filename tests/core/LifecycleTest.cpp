/*
 * Runs the engine from start to end on a simulated platform and checks the boxes, the window and
 * the saved file it leaves behind. A test first builds the variable file and the script and sets
 * the platform's switches, then calls Start, which returns 0 or 1. Frames follow one at a time or
 * up to a limit, with window events and box answers queued beforehand. The global gQRBMachine can
 * be read and changed between a successful start and the end of the run, after which it is null.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "core/EngineState.h"
#include "pack/ScriptFinder.h"
#include "platform/InstanceLock.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

namespace {

// The counts fix the size of the saved file: 2 common ints at 8 bytes and 3 common flags at 2
// bytes make 22 bytes. The game ints and strings take no room in it.
const char* const kNecemem = R"(
gameInts 4
gameStrings 2
commonInts 2
commonFlags 3
)";

// A click wait without timeout: with no input it never ends.
const char* const kWaitForever = "cmd 15 0\nEnd\n";

// Sets common int 0 to 5 and common int 1 to -1, flags 0 and 2, then ends.
const char* const kSetCommonsAndEnd = R"(
    set cm:0 5
    set cm:1 -1
    End
)";

TEST(LifecycleTest, ScriptEndQuitsWithoutMessageAndWritesCommonData)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", kSetCommonsAndEnd);
    h.Folder().MakeDir("sav");
    ASSERT_EQ(h.Start(), 0);
    EXPECT_EQ(h.Platform().captions.front(), "Corvath ver1.0");
    EXPECT_EQ(h.Platform().windowWidth, 640);
    EXPECT_EQ(h.Platform().windowHeight, 480);
    EXPECT_GT(h.RunToEnd(10), 0);
    EXPECT_TRUE(h.Boxes().empty());
    EXPECT_TRUE(h.Platform().windowDestroyed);
    EXPECT_EQ(h.Folder().Read("sav/SAVE__.ZQV").size(), 2u * 8 + 3u * 2);
    EXPECT_EQ(gQRBMachine, nullptr);
}

TEST(LifecycleTest, CommonDataMatchesGoldenBytesForAFixedSeed)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    // Flags {1, 0, 1} through the store directly: scripts have no way to the common flags.
    h.Build().Script("INIT.QRB", kSetCommonsAndEnd);
    h.Folder().MakeDir("sav");
    // The generator is seeded with the time in seconds at start-up.
    h.Platform().seconds = 1;
    ASSERT_EQ(h.Start(), 0);
    // This has to sit between the two calls: the machine exists once Start has returned, and
    // RunToEnd writes its common data when the script ends.
    gQRBMachine->CommonFlags[0] = 1;
    gQRBMachine->CommonFlags[2] = 1;
    h.RunToEnd(10);
    // The length is given because the bytes hold zeros: a string built from the pointer alone
    // would stop after the first byte.
    const std::string expected("\x29\x00\x00\x00\x23\x48\x00\x00\x2c\x00\x00\x00\xdc\xb7\xff\xff"
                               "\xbe\x84\xe1\xbf\x84\xe0", 22);
    EXPECT_EQ(h.Folder().Read("sav/SAVE__.ZQV"), expected);
}

TEST(LifecycleTest, CommonDataComesBackOnTheNextRun)
{
    TempDir keep;
    std::string saved;
    {
        EngineHarness h;
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", kSetCommonsAndEnd);
        h.Folder().MakeDir("sav");
        ASSERT_EQ(h.Start(), 0);
        gQRBMachine->CommonFlags[1] = 1;
        h.RunToEnd(10);
        saved = h.Folder().Read("sav/SAVE__.ZQV");
    }
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    // This script sets no common data, so the 5 and -1 checked below can come from nowhere but the
    // saved file.
    h.Build().Script("INIT.QRB", kWaitForever);
    h.Folder().Write("sav/SAVE__.ZQV", saved);
    ASSERT_EQ(h.Start(), 0);
    EXPECT_EQ(gQRBMachine->CommonInts[0], 5);
    EXPECT_EQ(gQRBMachine->CommonInts[1], -1);
    EXPECT_EQ(gQRBMachine->CommonFlags[0], 0);
    EXPECT_EQ(gQRBMachine->CommonFlags[1], 1);
    EXPECT_EQ(gQRBMachine->CommonFlags[2], 0);
}

// The run starts and ends as usual. The failure shows as one box at the end, and the engine does
// not make the missing folder itself.
TEST(LifecycleTest, WithoutSaveFolderTheWriteFailsWithItsMessage)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", "End\n");
    ASSERT_EQ(h.Start(), 0);
    h.RunToEnd(10);
    ASSERT_EQ(h.Boxes().size(), 1u);
    EXPECT_EQ(h.Boxes()[0], "error: fail to save CommonData");
    EXPECT_FALSE(h.Folder().Exists("sav"));
}

// A missing file gives two boxes, first that it was not found and then that the step needing it
// failed. Their order is part of the check.
TEST(LifecycleTest, StartFailuresShowTheirMessagesAndWriteNothing)
{
    struct Case {
        const char* name;
        bool necemem, init;
        std::vector<std::string> boxes;
    } cases[] = {
        {"no variable file", false, true,
         {"error: NECEMEM.QRDが見つかりません", "error: NECEMEM.QRDセットに失敗"}},
        {"no INIT", true, false, {"error: INIT.QRBが見つかりません", "error: INIT.QRBの読み込みに失敗"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        if (c.necemem)
            h.Build().Necemem("NECEMEM.QRD", kNecemem);
        if (c.init)
            h.Build().Script("INIT.QRB", "End\n");
        h.Folder().MakeDir("sav");
        EXPECT_EQ(h.Start(), 1);
        EXPECT_EQ(h.Boxes(), c.boxes);
        EXPECT_FALSE(h.Folder().Exists("sav/SAVE__.ZQV"));
        EXPECT_EQ(gQRBMachine, nullptr);
    }
    // No file is built here, yet the MMX message is the only box: the processor check comes before
    // the search for files.
    EngineHarness h;
    h.Platform().hasMMX = false;
    EXPECT_EQ(h.Start(), 1);
    EXPECT_EQ(h.Boxes(), std::vector<std::string>{"error: MMX機能が搭載されていません。起動を中止します"});
}

TEST(LifecycleTest, VideoAndWindowFailuresShowTheirMessages)
{
    struct Case {
        const char* name;
        bool failVideo, failWindow;
        const char* box;
    } cases[] = {
        {"the video system does not start", true, false, "error: WindowClassレジストに失敗"},
        {"the window is not made", false, true, "error: Window生成に失敗"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", "End\n");
        h.Folder().MakeDir("sav");
        h.Platform().failVideoStart = c.failVideo;
        h.Platform().failWindowCreate = c.failWindow;
        EXPECT_EQ(h.Start(), 1);
        EXPECT_EQ(h.Boxes(), std::vector<std::string>{c.box});
        EXPECT_FALSE(h.Platform().windowCreated);
        EXPECT_FALSE(h.Folder().Exists("sav/SAVE__.ZQV"));
    }
}

TEST(LifecycleTest, SecondInstanceStartsNothing)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", kWaitForever);
    ASSERT_EQ(h.Start(), 0);
    // The child asks for the lock while the engine in the parent holds it, and turns the answer
    // into its exit status: 0 if it got the lock, 1 if it was refused.
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and the flush of buffers copied from the parent, so output
    // still waiting there is not written twice.
    if (pid == 0)
        ::_exit(platform::AcquireInstanceLock("Velkor Vantrel") ? 0 : 1);
    // Starts at 0, the status of a child that got the lock, so the check below also fails when
    // fork or waitpid fails.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// No lock file can be made anywhere: the game still starts, as on Windows when the mutex cannot
// be made, and one line says where the lock was tried and why it failed.
TEST(LifecycleTest, NoLockAtAllIsSaidAndTheGameStarts)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", kWaitForever);
    h.Folder().MakeDir("sav");
    platform::SetInstanceLockFolder("/proc", "/proc/no-such-folder");
    testing::internal::CaptureStderr();
    const int started = h.Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, 0);
    const std::string start = "peliqa: no lock file can be made (/proc/no-such-folder/Velkor Vantrel.lock: ";
    const std::string end = "), so a second game would not be stopped\n";
    EXPECT_EQ(err.rfind(start, 0), 0u) << err;
    // Strictly longer than both ends together, so some reason must stand between them.
    EXPECT_GT(err.size(), start.size() + end.size()) << err;
    EXPECT_EQ(err.substr(err.size() - end.size()), end) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_TRUE(h.Frame());
}

TEST(LifecycleTest, InactiveWindowStandsStill)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", R"(
        set gi:0 1
        Line 7
        set gi:0 2
        End
    )");
    ASSERT_EQ(h.Start(), 0);
    // The event is taken inside the next Frame, before the script gets a turn; otherwise gi:0
    // would already be 1 after the loop.
    h.Platform().events.push_back({platform::WindowEvent::Kind::ActivateApp, 0});
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(h.Frame());
    EXPECT_EQ(gQRBMachine->GameInts[0], 0);
    // One active frame runs the script as far as Line, which ends the frame's work: gi:0 is 1, and
    // the second set waits for a later frame.
    h.Platform().events.push_back({platform::WindowEvent::Kind::ActivateApp, 1});
    ASSERT_TRUE(h.Frame());
    EXPECT_EQ(gQRBMachine->GameInts[0], 1);
    EXPECT_EQ(h.Caption(), "Corvath ver1.0INIT.QRB=Line : 7");
    EXPECT_GT(h.RunToEnd(5), 0);
    EXPECT_EQ(h.Folder().Exists("sav"), false);
}

TEST(LifecycleTest, CloseBoxAsksAndYesEndsTheGame)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", kWaitForever);
    h.Folder().MakeDir("sav");
    ASSERT_EQ(h.Start(), 0);
    h.Platform().events.push_back({platform::WindowEvent::Kind::Close});
    h.Platform().answers.push_back(platform::MsgResult::No);
    ASSERT_TRUE(h.Frame());
    ASSERT_EQ(h.Platform().boxes.size(), 1u);
    EXPECT_EQ(h.Platform().boxes[0].text, "終了します。よろしいですか？");
    EXPECT_EQ(h.Platform().boxes[0].caption, "終了確認");
    EXPECT_EQ(h.Platform().boxes[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(h.Platform().boxes[0].owner, platform::MsgOwner::MainWindow);
    h.Platform().events.push_back({platform::WindowEvent::Kind::Close});
    h.Platform().answers.push_back(platform::MsgResult::Yes);
    // The quit that the destroyed window posts is taken in the same drain.
    EXPECT_FALSE(h.Frame());
    // The script is still waiting for its click, so common data is written on this way out too,
    // not just after End.
    EXPECT_TRUE(h.Folder().Exists("sav/SAVE__.ZQV"));
}

} // namespace
