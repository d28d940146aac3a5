/*
 * Builds small game folders on disk and checks which module path a command-line argument turns
 * into, or the exact error text when no single choice can be made. One table drives the first
 * test: a row's loose files and packs are laid out in a new folder, the argument is resolved with
 * PackHoldsGame as the judge of pack contents, and path or error is compared. The second test
 * drops that judge and plants links to the running test program among the packs, to see that both
 * the folder search and ResolvePath pass over them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "pack/ScriptFinder.h"
#include "platform/GameArgument.h"
#include "support/HandPack.h"
#include "support/TempDir.h"

namespace {

// A pack of the game folder, built with another builder's keys: one that holds a game (the
// variable file, or only the first script) or a sound pack.
enum class Holds { Game, OnlyInit, Sound };
struct Pack {
    std::string name;
    Holds holds;
};

// Only one of result and message is compared, as ok decides. The packs come last with an empty
// default so that rows without real packs can leave them out.
struct Row {
    const char* what;
    // Each is written with the single byte "x", so a pair such as novel and novel.lst is a pack by
    // its names alone; its content shows no game.
    std::vector<std::string> files; // inside the game folder "g"
    std::string argument;           // relative to the test folder
    bool ok;
    std::string result;  // the module path, relative to the test folder, when ok
    std::string message; // the whole error, when not; % stands for the test folder
    std::vector<Pack> packs = {};
};

void WritePack(const TempDir& dir, const Pack& pack)
{
    std::vector<HandFile> files;
    if (pack.holds == Holds::Game)
        files.push_back({"NECEMEM", 1, std::string(64, '\x11')});
    // Game passes both tests and gets NECEMEM and INIT; OnlyInit gets INIT alone. The else belongs
    // to this test only, so Sound ends up with neither name.
    if (pack.holds != Holds::Sound)
        files.push_back({"INIT", 1, std::string(64, '\x22')});
    else
        files.push_back({"P", 4, "RIFF"});
    WriteHandPack(dir, "g/" + pack.name, 0xA7, 0x3C, files);
}

TEST(GameArgumentTest, FolderOrProgramPathGivesTheModulePath)
{
    // The expected path need not exist: novel with NOVEL.LST gives g/novel.exe, spelled after the
    // data file, and loose files take the folder's name, g/g.exe. Pack names match an .exe without
    // regard to case, so GAME.EXE pairs with game and GAME.lst and wins over Config.exe. A lone
    // .exe with no pack of its name gives way to a game pack, but not to a sound pack. Lists in
    // messages are in byte order, hence B.EXE before a.exe.
    const Row rows[] = {
        {"a program path, there", {"Novel.EXE"}, "g/Novel.EXE", true, "g/Novel.EXE", ""},
        {"a program path that is not there", {}, "g/GAME.EXE", true, "g/GAME.EXE", ""},
        {"a program path in a missing folder", {}, "nothere/GAME.EXE", false, "", "%nothere/: no such folder"},
        {"a mistyped folder", {}, "g/gmae", false, "", "%g/gmae: no such file or folder"},
        {"a mistyped folder in a missing folder", {}, "nothere/g", false, "", "%nothere/g: no such file or folder"},
        {"a folder with one .exe", {"Novel.exe", "novel", "novel.lst", "voice", "voice.lst"}, "g", true,
         "g/Novel.exe", ""},
        {"a folder with one pack", {"novel", "NOVEL.LST", "readme.txt"}, "g/", true, "g/novel.exe", ""},
        {"several .exe, one beside its pack",
         {"Config.exe", "GAME.EXE", "game", "GAME.lst", "se", "se.lst", "unins000.exe"}, "g", true, "g/GAME.EXE", ""},
        {"several .exe, none beside a pack", {"a.exe", "B.EXE", "se", "se.lst"}, "g", false, "",
         "%g: several .exe files (B.EXE, a.exe), none with a pack of its name beside it; name one of them: peliqa "
         "%g/NAME.exe"},
        {"several .exe, two beside their packs", {"a.exe", "a", "a.lst", "b.exe", "b", "b.lst"}, "g", false, "",
         "%g: several .exe files (a.exe, b.exe), several with a pack of its name (a.exe, b.exe); name one of "
         "them: peliqa %g/NAME.exe"},
        {"several .exe, the game's list without its data file", {"Config.exe", "GAME.EXE", "GAME.lst"}, "g", false, "",
         "%g: the pack of GAME.EXE is a list without its data file: GAME.lst without GAME"},
        {"one .exe, its list without its data file, beside a sound pack", {"GAME.EXE", "game.lst"}, "g", false, "",
         "%g: the pack of GAME.EXE is a list without its data file: game.lst without game", {{"se", Holds::Sound}}},
        {"several .exe, none beside a pack, one game pack", {"Config.exe", "unins000.exe"}, "g", true, "g/novel.exe",
         "", {{"novel", Holds::Game}, {"se", Holds::Sound}}},
        {"one setup .exe beside a game pack of another name", {"Config.exe"}, "g", true, "g/novel.exe", "",
         {{"novel", Holds::Game}}},
        {"one .exe, loose files and a sound pack", {"Novel.exe", "NECEMEM.QRD", "INIT.QRB"}, "g", true, "g/Novel.exe",
         "", {{"se", Holds::Sound}}},
        {"one .exe, two game packs", {"Config.exe"}, "g", false, "",
         "%g: Config.exe has no pack of its name, and several packs that hold a game (a, b); name one of them: "
         "peliqa %g/NAME.exe",
         {{"a", Holds::Game}, {"b", Holds::OnlyInit}}},
        {"no .exe, several packs", {"bgm", "bgm.lst", "novel", "novel.lst"}, "g", false, "",
         "%g: no .exe file, and several packs (bgm, novel); name one of them: peliqa %g/NAME.exe"},
        {"no .exe, a game pack and a sound pack", {}, "g", true, "g/novel.exe", "",
         {{"novel", Holds::Game}, {"se", Holds::Sound}}},
        {"no .exe, a pack holding only the first script and a sound pack", {}, "g", true, "g/novel.exe", "",
         {{"bgm", Holds::Sound}, {"novel", Holds::OnlyInit}}},
        {"no .exe, two game packs and a sound pack", {}, "g", false, "",
         "%g: no .exe file, and several packs that hold a game (a, b); name one of them: peliqa %g/NAME.exe",
         {{"a", Holds::Game}, {"b", Holds::Game}, {"se", Holds::Sound}}},
        {"a list without its data file", {"novel.lst"}, "g", false, "",
         "%g: no .exe file, and a list without its data file: novel.lst without novel"},
        {"a list without its data file beside a sound pack", {"GAME.lst", "se", "se.lst", "NECEMEM.QRD"}, "g", false,
         "", "%g: no .exe file, and a list without its data file: GAME.lst without GAME"},
        {"loose files, the variable file beside", {"NECEMEM.QRD", "INIT.QRB", "grp/bg.png"}, "g", true, "g/g.exe", ""},
        {"loose files in qrb", {"qrb/necemem.qrd", "qrb/INIT.QRB"}, "g/", true, "g/g.exe", ""},
        {"loose files, only the first script", {"init.qrb"}, "g", true, "g/g.exe", ""},
        {"nothing", {"readme.txt", "grp/bg.png"}, "g", false, "",
         "%g: no .exe file, no pack (a data file NAME with its list NAME.lst) and no NECEMEM.QRD: no game to start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row keeps one row's files from counting as candidates in the next.
        TempDir dir;
        // Made even when a row has no files: g/GAME.EXE is accepted although absent because its
        // folder is there, while nothere/GAME.EXE is refused.
        dir.MakeDir("g");
        for (const std::string& f : row.files)
            dir.Write("g/" + f, "x");
        for (const Pack& pack : row.packs)
            WritePack(dir, pack);
        std::string path, error;
        EXPECT_EQ(platform::ModulePathFromArgument(dir.Path() + row.argument, path, error, PackHoldsGame), row.ok)
            << error;
        if (row.ok) {
            EXPECT_EQ(path, dir.Path() + row.result);
        } else {
            std::string want = row.message;
            // A message may hold several marks, as in "%g: ... peliqa %g/NAME.exe". The search
            // resumes at the start of the text just put in, so the loop ends only if the test
            // folder's path has no % itself.
            for (size_t at = want.find('%'); at != std::string::npos; at = want.find('%', at))
                want.replace(at, 1, dir.Path());
            EXPECT_EQ(error, want);
        }
    }
}

// The running program is never the pack: a link to it named like the pack's data file is
// passed over, both when a folder is searched for its pack and when a path is resolved.
TEST(GameArgumentTest, TheRunningProgramIsNeverAPack)
{
    TempDir dir;
    dir.Write("novel", "data");
    dir.Write("novel.lst", "list");
    // NOVEL and novel differ only in case, so the folder must be on a case-sensitive file system.
    // The link leads to the test binary, since /proc/self/exe is the program of whichever process
    // follows it.
    ASSERT_EQ(::symlink("/proc/self/exe", (dir.Path() + "NOVEL").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/exe", (dir.Path() + "other").c_str()), 0);
    // Together with the link named other this looks like a second pack. If the link counted, the
    // folder would hold two packs and the choice below would be ambiguous.
    dir.Write("OTHER.lst", "list");
    EXPECT_TRUE(platform::IsRunningProgram(dir.Path() + "NOVEL"));
    EXPECT_FALSE(platform::IsRunningProgram(dir.Path() + "novel"));

    std::string path, error;
    // With other passed over, OTHER.lst is a list without its data file, and that does not stop
    // the one complete pack, novel, from being chosen.
    ASSERT_TRUE(platform::ModulePathFromArgument(dir.Path(), path, error)) << error << " (other is the program)";
    EXPECT_EQ(path, dir.Path() + "novel.exe");

    std::string real;
    // An exact name normally wins, but here it is the program, so the search goes on to the other
    // spelling.
    ASSERT_TRUE(platform::ResolvePath((dir.Path() + "NOVEL").c_str(), real));
    EXPECT_EQ(real, dir.Path() + "novel");
    // The link is the only entry that matches OTHER in any case, so nothing is left to resolve to.
    EXPECT_FALSE(platform::ResolvePath((dir.Path() + "OTHER").c_str(), real)) << real;
    EXPECT_TRUE(platform::FolderExists(dir.Path().c_str()));
    // The name exists but is a regular file, which does not count as a folder.
    EXPECT_FALSE(platform::FolderExists((dir.Path() + "novel").c_str()));
}

} // namespace
