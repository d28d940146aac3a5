/*
 * Runs small scripts through the engine on a headless platform and checks what system commands
 * leave in the engine state, the game ints and the platform's records of switches, boxes and
 * opened targets. An engine test writes NECEMEM.QRD and INIT.QRB, starts the harness, and steps
 * frames until the script sets a mark in game int 15. Where state must be read or changed midway,
 * the script stands at a numbered stop, which the test passes by moving the clock. The globals
 * gEngineState and gQRBMachine are read only after a successful start. The last tests need no
 * engine: they start real processes and look at the files those leave.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "platform/Shell.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"
#include "window/DisplayMode.h"

namespace {

// These sizes set the edges the tests probe: with 16 game ints gi:15 is the last and 16 is
// refused, and with 4 common ints cm:3 is the last and 4 is refused.
const char kNecemem[] = R"(
gameInts 16
gameFlags 4
gameStrings 4
commonInts 4
commonFlags 2
)";

// The last of the 16 game ints, so that loops over the others can simply run from 0 up to it.
constexpr int32_t kMarkVar = 15;
const char kAccess[] = "アクセスバイオレーションしてます＞＜";

// A stop in the script the test can look at: the mark is set, then a timer wait of a second
// that only a second of the clock ends.
std::string Stop(int n)
{
    // Stop(2) sets gi:15 to 2 and then waits 1000 ms; AtStop looks for this wait, and PassStop
    // moves the clock by the same 1000, so the three must change together.
    return "    set gi:" + std::to_string(kMarkVar) + " " + std::to_string(n) + "\n    cmd 13\n    cmd 14 1000\n";
}

// The end of the script: the mark, then a loop that nothing ends.
std::string Park()
{
    // The self-jump keeps the script running, so the engine's state can still be read after its
    // last command. 999 is larger than any stop number used here.
    return "    set gi:" + std::to_string(kMarkVar) + " 999\npark:\n    Jump park\n";
}

// The mark alone is not enough, because it is written before the wait begins. Command 14 in state
// 1 shows that the wait is under way, so a jump of the clock can end it.
bool AtStop(int n)
{
    const CommandContext& c = gEngineState.command;
    return gQRBMachine->GameInts[kMarkVar] == n && c.command == 14 && c.state == 1;
}

// The mark comes after the commands under test, so once it reads 999 they have all run.
bool Parked() { return gQRBMachine->GameInts[kMarkVar] == 999; }

// Runs to stop n and lets the script go on past it.
::testing::AssertionResult PassStop(EngineHarness& h, int n)
{
    // Tests often wait for the same stop themselves first, to check state there. That does no
    // harm, since the script stands still until the clock moves.
    if (!h.StepUntil([n] { return AtStop(n); }))
        return ::testing::AssertionFailure() << "the script never reached stop " << n;
    // One frame that moves the clock by the whole length of the wait.
    h.Frame(1000);
    return ::testing::AssertionSuccess();
}

// Given a null buffer, realpath allocates the result, which must be freed here. A path that cannot
// be resolved gives an empty string, and freeing null does nothing.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    std::string result = real ? real : "";
    std::free(real);
    return result;
}

// In C++20 a u8 literal is made of char8_t and does not convert to std::string. The cast keeps the
// bytes as they are; the text must end in a zero.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// ---- the setting numbers -----------------------------------------------------------------

using SettingField = int32_t EngineState::*;

// Every row of the setter test is checked against all six fields, so a command that also writes a
// neighbour's field is caught.
const struct {
    const char* name;
    SettingField field;
} kSettingFields[] = {
    {"fullScreenVar", &EngineState::fullScreenVar},   {"effectsVar", &EngineState::effectsVar},
    {"instantTextVar", &EngineState::instantTextVar}, {"skipUnreadVar", &EngineState::skipUnreadVar},
    {"windowFrameVar", &EngineState::windowFrameVar}, {"buttonLayoutVar", &EngineState::buttonLayoutVar},
};

TEST(SystemCommandsTest, SettersStoreTheNumberAsPoppedInTheirOwnFieldOnly)
{
    struct Want {
        SettingField field;
        int32_t value;
    };
    const struct {
        const char* name;
        std::string pushes; // the arguments, pushed in order
        int command;
        // A field not listed here is expected to hold 0 after the command.
        std::vector<Want> wants;
    } rows[] = {
        {"62", "PushLiteral int 3", 62, {{&EngineState::fullScreenVar, 3}}},
        {"63", "PushLiteral int 2", 63, {{&EngineState::effectsVar, 2}}},
        {"64", "PushLiteral int 1", 64, {{&EngineState::instantTextVar, 1}}},
        {"74", "PushLiteral int 5", 74, {{&EngineState::skipUnreadVar, 5}}},
        // Stored without a test: the readers check against the common ints.
        {"62 outside the store", "PushLiteral int -7", 62, {{&EngineState::fullScreenVar, -7}}},
        {"74 outside the store", "PushLiteral int 100000", 74, {{&EngineState::skipUnreadVar, 100000}}},
        {"129 frame then layout", "PushLiteral int 7\n PushLiteral int -2", 129,
         {{&EngineState::windowFrameVar, 7}, {&EngineState::buttonLayoutVar, -2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new engine for each row, so that a number stored by one row cannot show up in the
        // next.
        EngineHarness h;
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        // The command's result lands in gi:0; then the script goes on.
        h.Build().Script("INIT.QRB", "    set gi:0 99\n    PushRef gi 0\n    " + row.pushes + "\n    Command " +
                                         std::to_string(row.command) + "\n    Assign\n    Pop\n" + Park());
        ASSERT_EQ(h.Start(), 0);
        ASSERT_TRUE(h.StepUntil(Parked));
        // The script put 99 here first, so a 0 can only have come from assigning the command's
        // result.
        EXPECT_EQ(gQRBMachine->GameInts[0], 0);
        for (const auto& f : kSettingFields) {
            int32_t want = 0;
            for (const Want& w : row.wants)
                if (w.field == f.field)
                    want = w.value;
            // The member access f.field binds tighter than .*, so this reads the field of
            // gEngineState that the table entry points to.
            EXPECT_EQ(gEngineState.*f.field, want) << f.name;
        }
        EXPECT_TRUE(h.Boxes().empty());
    }
}

// ---- full screen ---------------------------------------------------------------------------

TEST(SystemCommandsTest, ApplyFullScreenFollowsTheCommonIntAndChecksItsNumber)
{
    EngineHarness h;
    headless::HeadlessPlatform& hp = h.Platform();
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    // Command 62 stores 2, so command 66 reads cm:2, which goes through 1, 1 again, 0 and -5. Then
    // come the refused numbers 4 and -1. cm:0 is set to 0 before the last one: if -1 were clamped
    // to 0, the display would leave full screen and the final checks would fail.
    h.Build().Script("INIT.QRB", "    cmd 62 2\n    set cm:2 1\n    cmd 66\n" + Stop(1) +
                                     "    cmd 66\n" + Stop(2) +
                                     "    set cm:2 0\n    cmd 66\n" + Stop(3) +
                                     "    set cm:2 -5\n    cmd 66\n" + Stop(4) +
                                     "    cmd 62 4\n    cmd 66\n" + Stop(5) +
                                     "    cmd 62 -1\n    set cm:0 0\n    cmd 66\n" + Park());
    ASSERT_EQ(h.Start(), 0);
    EXPECT_FALSE(hp.fullScreen);

    ASSERT_TRUE(h.StepUntil([] { return AtStop(1); }));
    EXPECT_TRUE(hp.fullScreen);
    EXPECT_TRUE(gDisplayMode->changed);
    // The platform lists its switches in order, so the list also shows a needless switch that the
    // final state would hide.
    EXPECT_EQ(hp.fullScreenSwitches, std::vector<bool>{true});
    ASSERT_TRUE(PassStop(h, 1));

    // Already in full screen: nothing changes.
    ASSERT_TRUE(h.StepUntil([] { return AtStop(2); }));
    EXPECT_TRUE(hp.fullScreen);
    EXPECT_TRUE(gDisplayMode->changed);
    EXPECT_EQ(hp.fullScreenSwitches, std::vector<bool>{true}) << "no second switch";
    ASSERT_TRUE(PassStop(h, 2));

    ASSERT_TRUE(h.StepUntil([] { return AtStop(3); }));
    EXPECT_FALSE(hp.fullScreen);
    EXPECT_FALSE(gDisplayMode->changed);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(hp.fullScreenSwitches, (std::vector<bool>{true, false}));
    ASSERT_TRUE(PassStop(h, 3));

    // Any value but 0 means full screen.
    ASSERT_TRUE(h.StepUntil([] { return AtStop(4); }));
    EXPECT_TRUE(hp.fullScreen);
    EXPECT_TRUE(gDisplayMode->changed);
    EXPECT_TRUE(h.Boxes().empty());
    EXPECT_EQ(hp.fullScreenSwitches, (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(PassStop(h, 4));

    // A number outside the common ints (4 of them): the message, and the display stays.
    ASSERT_TRUE(h.StepUntil([] { return AtStop(5); }));
    EXPECT_TRUE(hp.fullScreen);
    ASSERT_EQ(hp.boxes.size(), 1u);
    EXPECT_EQ(hp.boxes[0].text, kAccess);
    EXPECT_EQ(hp.boxes[0].caption, "err");
    EXPECT_EQ(hp.boxes[0].owner, platform::MsgOwner::None);
    ASSERT_TRUE(PassStop(h, 5));

    ASSERT_TRUE(h.StepUntil(Parked));
    EXPECT_TRUE(hp.fullScreen);
    EXPECT_TRUE(gDisplayMode->changed);
    // One box for the number 4 and one more for -1.
    EXPECT_EQ(hp.boxes.size(), 2u);
    EXPECT_EQ(hp.fullScreenSwitches, (std::vector<bool>{true, false, true})) << "the refused numbers switch nothing";
}

// ---- message box -----------------------------------------------------------------------------

TEST(SystemCommandsTest, ShowMessageBoxAsksAndWritesTheAnswerWithSkipAndAutoOff)
{
    using platform::MsgButtons;
    using platform::MsgResult;
    const struct {
        const char* name;
        int32_t yesNo;
        // An answer is queued for OK boxes too. The -1 row queues No and still expects 1, so the
        // answer does not matter there.
        bool answerYes; // for a Yes/No box
        MsgButtons buttons;
        int32_t written;
    } rows[] = {
        {"yes/no answered yes", 1, true, MsgButtons::YesNo, 1},
        {"yes/no answered no", 1, false, MsgButtons::YesNo, 0},
        {"0 is an OK box", 0, true, MsgButtons::Ok, 1},
        {"2 is an OK box", 2, true, MsgButtons::Ok, 1},
        {"-1 is an OK box", -1, false, MsgButtons::Ok, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        headless::HeadlessPlatform& hp = h.Platform();
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        // gi:3 holds 5, so the text \{gi 3} must appear in the box as 5. The answer goes to gi:4,
        // which starts at 77 so that a written 0 and a written 1 both show.
        h.Build().Script("INIT.QRB", "    set gi:3 5\n    set gi:4 77\n" + Stop(1) +
                                         Utf8(u8"    cmd 77 \"残り\\{gi 3}回です\\0\" \"確認\\0\" ") + std::to_string(row.yesNo) +
                                         " 4\n" + Park());
        ASSERT_EQ(h.Start(), 0);
        ASSERT_TRUE(h.StepUntil([] { return AtStop(1); }));
        // Both modes are switched on while the script stands at the stop, so the message box
        // command finds them on and has something to clear.
        gEngineState.skipMode = 1;
        gEngineState.autoMode = 1;
        // The answer must be queued before the stop is passed, because the box may come up in the
        // very next frame.
        hp.answers.push_back(row.answerYes ? MsgResult::Yes : MsgResult::No);
        ASSERT_TRUE(PassStop(h, 1));
        ASSERT_TRUE(h.StepUntil(Parked));

        ASSERT_EQ(hp.boxes.size(), 1u);
        EXPECT_EQ(hp.boxes[0].owner, platform::MsgOwner::MainWindow);
        EXPECT_EQ(hp.boxes[0].text, "残り5回です");
        EXPECT_EQ(hp.boxes[0].caption, "確認");
        EXPECT_EQ(hp.boxes[0].buttons, row.buttons);
        EXPECT_EQ(gQRBMachine->GameInts[4], row.written);
        EXPECT_EQ(gEngineState.skipMode, 0);
        EXPECT_EQ(gEngineState.autoMode, 0);
    }
}

TEST(SystemCommandsTest, ShowMessageBoxWithAResultOutsideTheGameIntsAsksThenReportsAndWritesNothing)
{
    // The first index past the 16 game ints, the one just below 0, and the lowest int.
    for (const int32_t result : {16, -1, INT_MIN}) {
        SCOPED_TRACE(result);
        EngineHarness h;
        headless::HeadlessPlatform& hp = h.Platform();
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", Stop(1) + Utf8(u8"    cmd 77 \"終わりますか\\0\" \"確認\\0\" 1 ") + std::to_string(result) +
                                         "\n" + Park());
        ASSERT_EQ(h.Start(), 0);
        ASSERT_TRUE(h.StepUntil([] { return AtStop(1); }));
        // Fills gi:0 to gi:14 with 40 to 54, a different value in each, so a stray write shows. It
        // must leave out gi:15: without the mark there, PassStop would no longer find stop 1.
        for (int32_t i = 0; i < kMarkVar; ++i)
            gQRBMachine->GameInts[i] = 40 + i;
        hp.answers.push_back(platform::MsgResult::Yes);
        ASSERT_TRUE(PassStop(h, 1));
        ASSERT_TRUE(h.StepUntil(Parked));

        // The question comes first and the error second, so the bad index is not reported until
        // the user has been asked.
        ASSERT_EQ(hp.boxes.size(), 2u);
        EXPECT_EQ(hp.boxes[0].text, "終わりますか");
        EXPECT_EQ(hp.boxes[0].buttons, platform::MsgButtons::YesNo);
        EXPECT_EQ(hp.boxes[1].text, kAccess);
        EXPECT_EQ(hp.boxes[1].caption, "err");
        EXPECT_EQ(hp.boxes[1].owner, platform::MsgOwner::None);
        // gi:15 is left out because Park has written 999 to it by now.
        for (int32_t i = 0; i < kMarkVar; ++i)
            EXPECT_EQ(gQRBMachine->GameInts[i], 40 + i) << "gi:" << i;
    }
}

// ---- opening a file or an address ----------------------------------------------------------

TEST(SystemCommandsTest, ShellOpenPassesAddressesAndOpensOnlyFilesInsideTheGameFolder)
{
    // The longest name that is still opened; the last row adds .txt to it and must be refused.
    const std::string name63(63, 'a');
    const struct {
        const char* name;
        std::string target; // qrbasm text; {root} is the folder above the game folder
        // The second argument of command 113. With 0 the target is looked up beside the program,
        // so even a web address is refused; with 1 an address is passed on unchanged.
        int32_t asIs;
        std::string opens;  // what the opener gets; {game} is the game folder's real path; empty: refused
    } rows[] = {
        {"a file beside the program", "readme.txt", 0, "{game}/readme.txt"},
        {"another letter case", "README.TXT", 0, "{game}/readme.txt"},
        {"a Windows path in a folder", "docs\\\\manual.html", 0, "{game}/docs/Manual.html"},
        {"a Japanese name", Utf8(u8"説明書.txt"), 0, Utf8(u8"{game}/説明書.txt")},
        {"a relative path given as is", "docs/Manual.html", 1, "{game}/docs/Manual.html"},
        {"an absolute path inside", "{root}game/readme.txt", 1, "{game}/readme.txt"},
        {"the game folder itself", "", 0, "{game}"},
        {"a name of 63 bytes", name63, 0, "{game}/" + name63},
        {"a web address", "https://example.com/a?b=1&c=2;d", 1, "https://example.com/a?b=1&c=2;d"},
        {"a web address a shell would act on", "HTTP://example.com/$(reboot)`id` 'x'", 1,
         "HTTP://example.com/$(reboot)`id` 'x'"},
        {"a web address with Japanese", Utf8(u8"https://example.com/検索"), 1, Utf8(u8"https://example.com/検索")},
        {"a mail address", "mailto:team@example.com?subject=Hello%20there", 1, "mailto:team@example.com?subject=Hello%20there"},
        {"a mail address a shell would act on", "MailTo:a@example.com;$(reboot) `id`", 1,
         "MailTo:a@example.com;$(reboot) `id`"},
        {"a mail address is no file beside the program", "mailto:team@example.com", 0, ""},
        {"a scheme that only starts like mail", "mail:team@example.com", 1, ""},
        {"up and out", "..\\\\secret.txt", 0, ""},
        {"up and out given as is", "../secret.txt", 1, ""},
        {"down, then up and out", "docs\\\\..\\\\..\\\\secret.txt", 0, ""},
        {"up and back in", "docs/../readme.txt", 0, ""},
        {"an absolute path outside", "{root}secret.txt", 1, ""},
        {"a system file", "/etc/passwd", 1, ""},
        {"a drive path", "C:\\\\Windows\\\\notepad.exe", 1, ""},
        {"another scheme", "file:///etc/passwd", 1, ""},
        {"a link leading out", "link.txt", 0, ""},
        {"a missing file", "missing.txt", 0, ""},
        {"an address is no file beside the program", "https://example.com/", 0, ""},
        {"an empty target given as is", "", 1, ""},
        // Both names exist: cut to 63 bytes it would name the other file.
        {"a name longer than 63 bytes", name63 + ".txt", 0, ""},
    };
    // Takes the text by value, so the table row stays as it is. The search starts over after each
    // replacement, so the value must not contain the key or the loop would never end.
    auto fill = [](std::string text, const std::string& key, const std::string& value) {
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
        return text;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        headless::HeadlessPlatform& hp = h.Platform();
        // The path ends in a slash, since names are joined straight onto it.
        const std::string root = h.Folder().Path();
        // This file really exists above the game folder, so the rows that reach for it are refused
        // for where it lies and not because it is missing.
        h.Folder().Write("secret.txt", "outside");
        h.Folder().Write("game/readme.txt", "inside");
        h.Folder().Write("game/docs/Manual.html", "inside");
        h.Folder().Write(Utf8(u8"game/説明書.txt"), "inside");
        h.Folder().Write("game/" + name63, "inside");
        h.Folder().Write("game/" + name63 + ".txt", "inside");
        // A link's relative target counts from the folder that holds the link, so this one leads
        // from game/ up to secret.txt in the root.
        std::filesystem::create_symlink("../secret.txt", root + "game/link.txt");
        h.Build().Necemem("game/NECEMEM.QRD", kNecemem);
        h.Build().Script("game/INIT.QRB", "    set gi:0 99\n    PushRef gi 0\n    PushLiteral str \"" +
                                              fill(row.target, "{root}", root) + "\\0\"\n    PushLiteral int " +
                                              std::to_string(row.asIs) + "\n    Command 113\n    Assign\n    Pop\n" +
                                              Park());
        // Starting as game/GAME makes game/ the game folder and leaves the root outside it.
        ASSERT_EQ(h.Start("game/GAME"), 0);
        ASSERT_TRUE(h.StepUntil(Parked));
        // The command gives 0 whether the target was opened or refused, so a script cannot tell
        // the two apart.
        EXPECT_EQ(gQRBMachine->GameInts[0], 0);
        EXPECT_TRUE(h.Boxes().empty());
        if (row.opens.empty()) {
            // The streamed part is evaluated only when the check fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(hp.desktopOpens.empty()) << hp.desktopOpens.front();
        } else {
            ASSERT_EQ(hp.desktopOpens.size(), 1u);
            // The opener gets a resolved path, so the expected folder is resolved too; the
            // temporary folder may itself be reached through a link.
            EXPECT_EQ(hp.desktopOpens[0], fill(row.opens, "{game}", RealPath(root + "game")));
        }
    }
}

TEST(SystemCommandsTest, ShellOpenOfAValueThatIsNoTextOpensNothing)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    // A plain number and a game int, one with each value of the second argument.
    h.Build().Script("INIT.QRB", "    cmd 113 5 0\n    cmd 113 gi:1 1\n" + Park());
    ASSERT_EQ(h.Start(), 0);
    ASSERT_TRUE(h.StepUntil(Parked));
    EXPECT_TRUE(h.Platform().desktopOpens.empty());
}

// ---- starting the opener ----------------------------------------------------------------------

bool WaitForFile(const std::string& path)
{
    // Up to 500 tries 10 ms apart, about five seconds. The started program runs on its own, so its
    // file may appear some time after StartDetached has returned.
    for (int i = 0; i < 500; ++i) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        ::usleep(10000);
    }
    return false;
}

// No child of ours is left, running or finished.
bool NoChildLeft()
{
    errno = 0;
    // With WNOHANG, waitpid gives 0 for a child still running and its process id for a finished
    // one; both make this false. Only -1 with ECHILD means there is no child at all. errno is
    // cleared first so that an old value cannot pass for it.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(DesktopOpenerTest, StartsTheProgramWithItsArgumentsAsTheyAreAndLeavesNoChild)
{
    TempDir dir;
    // Each of these would mean something to a shell.
    const std::string made = dir.Path() + "a;b $(touch x) `id` 'c' \"d\" *.txt";
    ASSERT_TRUE(platform::StartDetached({"touch", made}));
    // Checked before waiting for the file, so the program must already be detached when
    // StartDetached returns, even if it is still running.
    EXPECT_TRUE(NoChildLeft());
    ASSERT_TRUE(WaitForFile(made));
    // A shell would have run $(touch x) and left a file x, either in the temporary folder or in
    // the current one.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "x"));
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(DesktopOpenerTest, AMissingProgramIsReported)
{
    // A bare name, a full path and an empty list: each must give false to the caller, and the
    // failed starts must leave no child behind either.
    EXPECT_FALSE(platform::StartDetached({"peliqa-no-such-opener"}));
    EXPECT_FALSE(platform::StartDetached({"/nonexistent/opener"}));
    EXPECT_FALSE(platform::StartDetached({}));
    EXPECT_TRUE(NoChildLeft());
}

TEST(DesktopOpenerTest, TheProgramInheritsNoFilesButTheStandardOnes)
{
    TempDir dir;
    // A file open without close-on-exec, as a library might leave one.
    const int fd = ::open((dir.Path() + "held").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    constexpr int kHeld = 50;
    // dup2 gives the file a number the test can name, and the copy never carries close-on-exec,
    // whatever the first descriptor had.
    ASSERT_EQ(::dup2(fd, kHeld), kHeld);
    ::close(fd);
    // cp copies its sources in order: once the second has arrived, the first was tried.
    dir.MakeDir("out");
    // /proc/self is the process that reads it, here cp, so fdinfo/50 exists only if cp inherited
    // descriptor 50. Its standard error, 2, is there in any case, so out/2 arrives even when the
    // first source fails.
    ASSERT_TRUE(platform::StartDetached(
        {"cp", "/proc/self/fdinfo/" + std::to_string(kHeld), "/proc/self/fdinfo/2", dir.Path() + "out/"}));
    ASSERT_TRUE(WaitForFile(dir.Path() + "out/2"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "out/" + std::to_string(kHeld)));
    ::close(kHeld);
}

} // namespace
