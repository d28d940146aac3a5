#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/GameArgument.h"
#include "support/TempDir.h"

namespace {

struct Row {
    const char* what;
    std::vector<std::string> files; // inside the game folder "g"
    std::string argument;           // relative to the test folder
    bool ok;
    std::string result;  // the module path, relative to the test folder, when ok
    std::string message; // the whole error, when not; % stands for the test folder
};

TEST(GameArgumentTest, FolderOrProgramPathGivesTheModulePath)
{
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
         "%g: several .exe files (B.EXE, a.exe), none with a pack of its name beside it; name the game's program: "
         "peliqa %g/GAME.EXE"},
        {"several .exe, two beside their packs", {"a.exe", "a", "a.lst", "b.exe", "b", "b.lst"}, "g", false, "",
         "%g: several .exe files (a.exe, b.exe), several with a pack of its name (a.exe, b.exe); name the game's "
         "program: peliqa %g/GAME.EXE"},
        {"several .exe, the game's list without its data file", {"Config.exe", "GAME.EXE", "GAME.lst"}, "g", false, "",
         "%g: several .exe files (Config.exe, GAME.EXE), none with a pack of its name beside it; a list without its "
         "data file: GAME.lst without GAME; name the game's program: peliqa %g/GAME.EXE"},
        {"no .exe, several packs", {"bgm", "bgm.lst", "novel", "novel.lst"}, "g", false, "",
         "%g: no .exe file, and several packs (bgm, novel); name the game's program: peliqa %g/GAME.EXE"},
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
        TempDir dir;
        dir.MakeDir("g");
        for (const std::string& f : row.files)
            dir.Write("g/" + f, "x");
        std::string path, error;
        EXPECT_EQ(platform::ModulePathFromArgument(dir.Path() + row.argument, path, error), row.ok) << error;
        if (row.ok) {
            EXPECT_EQ(path, dir.Path() + row.result);
        } else {
            std::string want = row.message;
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
    ASSERT_EQ(::symlink("/proc/self/exe", (dir.Path() + "NOVEL").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/exe", (dir.Path() + "other").c_str()), 0);
    dir.Write("OTHER.lst", "list");
    EXPECT_TRUE(platform::IsRunningProgram(dir.Path() + "NOVEL"));
    EXPECT_FALSE(platform::IsRunningProgram(dir.Path() + "novel"));

    std::string path, error;
    ASSERT_TRUE(platform::ModulePathFromArgument(dir.Path(), path, error)) << error << " (other is the program)";
    EXPECT_EQ(path, dir.Path() + "novel.exe");

    std::string real;
    ASSERT_TRUE(platform::ResolvePath((dir.Path() + "NOVEL").c_str(), real));
    EXPECT_EQ(real, dir.Path() + "novel");
    EXPECT_FALSE(platform::ResolvePath((dir.Path() + "OTHER").c_str(), real)) << real;
    EXPECT_TRUE(platform::FolderExists(dir.Path().c_str()));
    EXPECT_FALSE(platform::FolderExists((dir.Path() + "novel").c_str()));
}

} // namespace
