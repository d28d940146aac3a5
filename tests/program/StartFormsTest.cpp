#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProgramFixtures.h"
#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "support/GameBuilder.h"
#include "support/HandPack.h"
#include "support/Processes.h"
#include "support/TempDir.h"

namespace {

// Another builder's keys, not peliqa's.
constexpr uint8_t kListKey = 0xA7;
constexpr uint8_t kContentKey = 0x3C;

// The real program with SDL's dummy drivers: no X server is needed to start a game.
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

std::string Png()
{
    TempDir dir;
    Surface s;
    EXPECT_TRUE(s.Create(16, 16, 24));
    EXPECT_TRUE(SavePNGToFile(s, (dir.Path() + "bg.png").c_str()));
    return dir.Read("bg.png");
}

// A game as it ships: its program (never read), its primary pack "novel" built with keys not
// ours holding the variable file, two scripts and a picture, and a "sav" folder. INIT shows
// the picture and goes on in NEXT, which keeps common int 1 and ends the game.
void ShippedGame(const TempDir& game, bool withProgram)
{
    const std::vector<HandFile> files = {
        {"NECEMEM", 1, GameBuilder::AssembleNecemem("commonInts 2\n")},
        {"INIT", 1, GameBuilder::AssembleScript(R"(
            cmd 16 1
            cmd 18 0 "BG"
            cmd 22 0 0 0 -1 -1
            cmd 20 0 1
            cmd 26 -1 1
            cmd 10 "NEXT"
        )")},
        {"BG", 3, Png()},
        {"NEXT", 1, GameBuilder::AssembleScript("set cm:1 4321\nEnd\n")},
    };
    WriteHandPack(game, "novel", kListKey, kContentKey, files);
    if (withProgram)
        game.Write("Novel.exe", "MZ not a program for this system");
    game.MakeDir("sav");
}

uint32_t KeptCommonInt1(const TempDir& game)
{
    return CommonIntOf(game.Read("sav/SAVE__.ZQV"), 2, 1);
}

TEST(StartFormsTest, AShippedGameStartsFromItsProgramPathItsFolderOrALink)
{
    struct Row {
        const char* what;
        bool withProgram;
        const char* argument; // relative to the game folder; null for the link form
    } rows[] = {
        {"the program path", true, "Novel.exe"},
        {"a program path in another letter case, no file there", false, "NOVEL.EXE"},
        {"the folder, named by its .exe", true, ""},
        {"the folder, named by its one pack", false, ""},
        {"a link NOVEL beside the pack novel", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir game, runtime;
        ShippedGame(game, row.withProgram);
        std::vector<std::string> argv;
        if (row.argument) {
            argv = {PELIQA_PROGRAM_PATH, game.Path() + row.argument};
        } else {
            ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, (game.Path() + "NOVEL").c_str()), 0);
            argv = {game.Path() + "NOVEL"};
        }
        ChildProcess run(argv, Dummy(runtime), runtime.Path() + "err");
        EXPECT_EQ(run.Wait(20000), 0);
        EXPECT_EQ(runtime.Read("err"), "") << "no box, no complaint";
        EXPECT_EQ(KeptCommonInt1(game), 4321u) << "the game reached its end";
    }
}

TEST(StartFormsTest, WhatAPlayerMeetsWhenTheGameCannotStart)
{
    struct Row {
        const char* what;
        std::vector<std::string> env; // on top of the dummy drivers
        bool folderArgument;          // start with the game folder instead of the program path
        int status;
        std::string err;
    } rows[] = {
        {"no display", {"SDL_VIDEODRIVER"}, false, 1, "peliqa: no display\n"},
        {"a folder holding no game", {}, true, 1,
         "peliqa: %: no .exe file and no pack (a data file NAME with its list NAME.lst): no game to start\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir game, runtime;
        game.Write("readme.txt", "x");
        std::vector<std::string> env = Dummy(runtime);
        env.insert(env.end(), row.env.begin(), row.env.end());
        const std::string folder = game.Path().substr(0, game.Path().size() - 1);
        ChildProcess run({PELIQA_PROGRAM_PATH, row.folderArgument ? folder : game.Path() + "GAME.EXE"}, env,
                         runtime.Path() + "err");
        EXPECT_EQ(run.Wait(10000), row.status);
        std::string want = row.err;
        if (const size_t at = want.find('%'); at != std::string::npos)
            want.replace(at, 1, folder);
        EXPECT_EQ(runtime.Read("err"), want);
    }
}

TEST(StartFormsTest, AVideoSystemThatFailsShowsItsBox)
{
    TempDir game, runtime;
    ShippedGame(game, true);
    std::vector<std::string> env = Dummy(runtime);
    env.push_back("SDL_VIDEODRIVER=no-such-driver");
    ChildProcess run({PELIQA_PROGRAM_PATH, game.Path() + "Novel.exe"}, env, runtime.Path() + "err");
    EXPECT_EQ(run.Wait(10000), 1);
    const std::string err = runtime.Read("err");
    EXPECT_EQ(BoxLines(err), std::vector<std::string>{U8(u8"[error] WindowClassレジストに失敗")}) << err;
}

// A sound device that cannot be opened (ALSA with no configuration at all): one line of ours,
// none of the audio library's, and the game plays on silently to its end.
TEST(StartFormsTest, NoSoundDeviceSaysSoInOneLine)
{
    TempDir game, runtime;
    ShippedGame(game, true);
    runtime.Write("alsa.conf", "");
    std::vector<std::string> env = Dummy(runtime);
    env.push_back("SDL_AUDIODRIVER=alsa");
    env.push_back("ALSA_CONFIG_PATH=" + runtime.Path() + "alsa.conf");
    ChildProcess run({PELIQA_PROGRAM_PATH, game.Path() + "Novel.exe"}, env, runtime.Path() + "err");
    EXPECT_EQ(run.Wait(20000), 0);
    const std::string err = runtime.Read("err");
    EXPECT_EQ(err.rfind("peliqa: no sound output", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(KeptCommonInt1(game), 4321u);
}

// An INIT entry claiming 0x7FFFFFF0 bytes in a small data file: with the address space held
// to 1.5 GB the start ends in order with the message of a script that did not load. (The
// sanitizers reserve more than that, so their build runs it without the limit.)
TEST(StartFormsTest, AnEntryClaimingMoreThanThePackHoldsEndsTheStartInOrder)
{
    TempDir game, runtime;
    WriteHandPack(game, "novel", kListKey, kContentKey,
                  {{"NECEMEM", 1, GameBuilder::AssembleNecemem("commonInts 2\n")},
                   {"INIT", 1, GameBuilder::AssembleScript("End\n")}});
    std::string list = game.Read("novel.lst");
    const uint32_t claimed = 0x7FFFFFF0u ^ (kListKey * 0x01010101u);
    for (int i = 0; i < 4; ++i)
        list[4 + 76 + 4 + i] = static_cast<char>(claimed >> (8 * i));
    game.Write("novel.lst", list);
    game.MakeDir("sav");
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "";
#else
    const std::string limit = "ulimit -v 1500000 && ";
#endif
    ChildProcess run({"/bin/sh", "-c", limit + "exec \"$0\" \"$1\"", PELIQA_PROGRAM_PATH, game.Path() + "NOVEL.EXE"},
                     Dummy(runtime), runtime.Path() + "err");
    EXPECT_EQ(run.Wait(10000), 1);
    EXPECT_EQ(runtime.Read("err"), U8(u8"[error] INIT.QRBの読み込みに失敗\n"));
    EXPECT_FALSE(game.Exists("sav/SAVE__.ZQV"));
}

TEST(StartFormsTest, HelpPrintsTheUsage)
{
    const std::string out = RunAndRead(std::string("'") + PELIQA_PROGRAM_PATH + "' --help; echo \"exit $?\"");
    EXPECT_EQ(out.rfind("usage: peliqa [PATH/GAME.EXE | FOLDER]\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nexit 0\n"), std::string::npos) << out;
}

} // namespace
