#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/TempDir.h"

namespace {

struct Row {
    const char* what;
    std::vector<std::string> files; // inside the game folder "g"
    std::string argument;           // relative to the test folder
    bool ok;
    std::string result;   // the module path, relative to the test folder, when ok
    std::string message;  // a part of the error, when not
};

TEST(GameArgumentTest, FolderOrProgramPathGivesTheModulePath)
{
    const Row rows[] = {
        {"a program path, there", {"Novel.EXE"}, "g/Novel.EXE", true, "g/Novel.EXE", ""},
        {"a program path that is not there", {}, "g/GAME.EXE", true, "g/GAME.EXE", ""},
        {"a program path in a missing folder", {}, "nothere/GAME.EXE", false, "", "nothere/: no such folder"},
        {"a folder with one .exe", {"Novel.exe", "novel", "novel.lst", "voice", "voice.lst"}, "g", true,
         "g/Novel.exe", ""},
        {"a folder with one pack", {"novel", "NOVEL.LST", "readme.txt"}, "g/", true, "g/novel.exe", ""},
        {"several .exe", {"a.exe", "B.EXE"}, "g", false, "", "several .exe files (B.EXE, a.exe)"},
        {"no .exe, several packs", {"bgm", "bgm.lst", "novel", "novel.lst"}, "g", false, "",
         "no .exe file, and several packs (bgm, novel)"},
        {"a list without its data file", {"novel.lst"}, "g", false, "", "no .exe file and no pack"},
        {"nothing", {"readme.txt"}, "g", false, "", "no .exe file and no pack"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        dir.MakeDir("g");
        for (const std::string& f : row.files)
            dir.Write("g/" + f, "x");
        std::string path, error;
        EXPECT_EQ(platform::ModulePathFromArgument(dir.Path() + row.argument, path, error), row.ok) << error;
        if (row.ok)
            EXPECT_EQ(path, dir.Path() + row.result);
        else
            EXPECT_NE(error.find(row.message), std::string::npos) << error;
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
