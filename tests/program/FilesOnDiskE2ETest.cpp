#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProgramFixtures.h"
#include "support/GameBuilder.h"
#include "support/HandPack.h"
#include "support/Processes.h"
#include "support/TempDir.h"

// Game folders as players have them on disk, through the real program with SDL's dummy
// drivers (a box is written to standard error and answered at once).

namespace {

std::vector<std::string> Dummy(const TempDir& runtime)
{
    return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.Path(), "DISPLAY",
            "WAYLAND_DISPLAY"};
}

// Standard error is UTF-8; narrow literals here are Shift-JIS.
std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// A loose game in folder (relative to game, ending in '/'): INIT runs script and then keeps
// common int 1 and ends.
void LooseGame(const TempDir& game, const std::string& folder, const std::string& script)
{
    GameBuilder build(game);
    build.Necemem(folder + "NECEMEM.QRD", "commonInts 2\n");
    build.Script(folder + "qrb/INIT.QRB", script + "set cm:1 4321\nEnd\n");
    game.MakeDir(folder + "sav");
}

// A named pipe where the game looks for its picture is a missing picture: the boxes for one
// come at once and the game goes on to its end.
TEST(FilesOnDiskE2ETest, APipeInPlaceOfAPictureEndsInTheBoxOfAMissingFile)
{
    TempDir game, runtime;
    LooseGame(game, "", "cmd 16 1\ncmd 18 0 \"BG\"\n");
    ASSERT_EQ(::mkfifo((game.Path() + "BG.PNG").c_str(), 0644), 0);
    game.MakeDir("grp");
    ASSERT_EQ(::mkfifo((game.Path() + "grp/BG.PNG").c_str(), 0644), 0);

    const int64_t start = MonotonicMs();
    ChildProcess run({PELIQA_PROGRAM_PATH, game.Path() + "GAME.EXE"}, Dummy(runtime), runtime.Path() + "err");
    const std::string box = U8(u8"[error] BG.PNG&BMPが見つかりません");
    int64_t boxAt = -1;
    while (boxAt < 0 && MonotonicMs() - start < 10000) {
        if (runtime.Read("err").find(box) != std::string::npos)
            boxAt = MonotonicMs() - start;
        else
            ::usleep(10000);
    }
    EXPECT_GE(boxAt, 0) << "no box; stderr: " << runtime.Read("err");
    EXPECT_LT(boxAt, 1000);
    EXPECT_EQ(run.Wait(10000), 0);
    const std::string err = runtime.Read("err");
    EXPECT_EQ(BoxLines(err), std::vector<std::string>({box, U8(u8"[error] 画像読み込みに失敗 in LoadLayer()")}))
        << err;
    EXPECT_EQ(CommonIntOf(game.Read("sav/SAVE__.ZQV"), 2, 1), 4321u) << "the game reached its end";
}

// A game folder may have any name: a backslash in it, or raw Shift-JIS whose 0x5C follows a
// single-byte katakana. The game starts from its program path and plays to its end.
TEST(FilesOnDiskE2ETest, AGameFolderWithABackslashInItsNameStarts)
{
    for (const std::string& folder : {std::string("a\\b/"), std::string("\xB1\x5C/"), std::string("end\\/")}) {
        SCOPED_TRACE(folder);
        TempDir game, runtime;
        LooseGame(game, folder, "");
        ChildProcess run({PELIQA_PROGRAM_PATH, game.Path() + folder + "GAME.EXE"}, Dummy(runtime),
                         runtime.Path() + "err");
        EXPECT_EQ(run.Wait(20000), 0);
        EXPECT_EQ(runtime.Read("err"), "");
        EXPECT_EQ(CommonIntOf(game.Read(folder + "sav/SAVE__.ZQV"), 2, 1), 4321u);
    }
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The common data keeps its rights, a new one follows the player's umask, and one that is a
// link to a file elsewhere stays a link with the file it points to written.
TEST(FilesOnDiskE2ETest, TheSavedCommonDataKeepsItsRightsAndItsPlace)
{
    struct Row {
        const char* what;
        const char* umask;
        int existing; // the mode of a common data there before; -1: none
        bool linked;  // sav/SAVE__.ZQV is a link to keep/common
        mode_t expected;
    } rows[] = {
        {"a new file under umask 077", "077", -1, false, 0600},
        {"a new file under umask 022", "022", -1, false, 0644},
        {"a private file under umask 022", "022", 0600, false, 0600},
        {"a link to a private file", "022", 0600, true, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir game, runtime;
        LooseGame(game, "", "");
        const std::string file = game.Path() + (row.linked ? "keep/common" : "sav/SAVE__.ZQV");
        if (row.existing >= 0) {
            game.Write(row.linked ? "keep/common" : "sav/SAVE__.ZQV", std::string(16, '\0'));
            ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(row.existing)), 0);
        }
        if (row.linked) {
            ASSERT_EQ(::symlink("../keep/common", (game.Path() + "sav/SAVE__.ZQV").c_str()), 0);
        }
        ChildProcess run({"/bin/sh", "-c", std::string("umask ") + row.umask + " && exec \"$0\" \"$1\"",
                          PELIQA_PROGRAM_PATH, game.Path() + "GAME.EXE"},
                         Dummy(runtime), runtime.Path() + "err");
        EXPECT_EQ(run.Wait(20000), 0);
        EXPECT_EQ(runtime.Read("err"), "");
        EXPECT_EQ(CommonIntOf(game.Read(row.linked ? "keep/common" : "sav/SAVE__.ZQV"), 2, 1), 4321u);
        EXPECT_EQ(ModeOf(file), row.expected);
        struct stat st;
        ASSERT_EQ(::lstat((game.Path() + "sav/SAVE__.ZQV").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), row.linked);
    }
}

// A "sav" folder that may not be written, holding a common data that may: the game keeps its
// common data there as any other. The program runs as a user for whom rights count (nobody,
// when the test runs as root).
TEST(FilesOnDiskE2ETest, TheCommonDataIsKeptInASavFolderThatCannotBeWritten)
{
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "as root the program needs setpriv to run as another user";
    TempDir game, runtime;
    LooseGame(game, "", "");
    game.Write("sav/SAVE__.ZQV", std::string(16, '\0'));
    ASSERT_EQ(::chmod((game.Path() + "sav/SAVE__.ZQV").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(game.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(runtime.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((game.Path() + "sav").c_str(), 0555), 0);
    std::vector<std::string> argv{PELIQA_PROGRAM_PATH, game.Path() + "GAME.EXE"};
    if (::geteuid() == 0)
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ChildProcess run(argv, Dummy(runtime), runtime.Path() + "err");
    const int status = run.Wait(20000);
    ::chmod((game.Path() + "sav").c_str(), 0755);
    EXPECT_EQ(status, 0);
    // The start line says what is still kept, and no box follows.
    EXPECT_EQ(runtime.Read("err"), "peliqa: the folder \"sav\" cannot be written: no new save can be made in it; "
                                   "settings, read marks and the saves already there are kept where their files can "
                                   "be written\n");
    EXPECT_EQ(CommonIntOf(game.Read("sav/SAVE__.ZQV"), 2, 1), 4321u);
}

// In a packed game in a folder with a UTF-8 name, a missing picture is named on standard error
// with the pack it was looked for in, the folder readable; a list that cannot be read says so.
TEST(FilesOnDiskE2ETest, StandardErrorNamesWhatWasSearchedAndWhyAListIsRefused)
{
    TempDir game, runtime;
    const std::string folder = U8(u8"ゲーム/");
    game.MakeDir(folder + "sav");
    WriteHandPack(game, folder + "novel", 0xA7, 0x3C,
                  {{"NECEMEM", 1, GameBuilder::AssembleNecemem("commonInts 2\n")},
                   {"INIT", 1, GameBuilder::AssembleScript("cmd 16 1\ncmd 18 0 \"Gone\"\nset cm:1 4321\nEnd\n")}});
    // Padded as some builders pad their lists.
    game.Write(folder + "novel.lst", game.Read(folder + "novel.lst") + std::string(300, '\0'));
    ChildProcess run({PELIQA_PROGRAM_PATH, game.Path() + folder + "novel.exe"}, Dummy(runtime),
                     runtime.Path() + "err");
    EXPECT_EQ(run.Wait(20000), 0);
    const std::string dir = game.Path() + folder;
    const std::string err = runtime.Read("err");
    EXPECT_EQ(BoxLines(err), std::vector<std::string>{U8(u8"[error] 画像読み込みに失敗 in LoadLayer()")}) << err;
    EXPECT_NE(err.find("\n  searched " + dir + "Gone.PNG, " + dir + "Gone.BMP, GONE.PNG or GONE.BMP in the pack " + dir +
                       "novel\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(CommonIntOf(game.Read(folder + "sav/SAVE__.ZQV"), 2, 1), 4321u);

    // The list's count claims more entries than it holds.
    std::string list = game.Read(folder + "novel.lst");
    list[0] = static_cast<char>(list[0] ^ 0x40);
    game.Write(folder + "novel.lst", list);
    ChildProcess refused({PELIQA_PROGRAM_PATH, game.Path() + folder + "novel.exe"}, Dummy(runtime),
                         runtime.Path() + "err2");
    EXPECT_EQ(refused.Wait(20000), 1);
    EXPECT_EQ(runtime.Read("err2"), "peliqa: the pack " + dir + "novel is not read: its list " + dir +
                                        "novel.lst holds 456 bytes, too few for the 66 entries of its count (list "
                                        "key 0xA7)\n" +
                                        U8(u8"[error] NECEMEM.QRDセットに失敗\n") + "  searched " + dir +
                                        "NECEMEM.QRD; the pack " + dir + "novel is not read\n");
}

} // namespace
