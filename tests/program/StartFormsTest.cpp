#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
         "peliqa: %: no .exe file, no pack (a data file NAME with its list NAME.lst) and no NECEMEM.QRD: no game to "
         "start\n"},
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
    // Why, in a line of ours before the box.
    EXPECT_EQ(err.rfind("peliqa: no video: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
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
    // The entry is left out, as it does not lie inside the data file.
    EXPECT_EQ(runtime.Read("err"), U8(u8"[error] INIT.QRBの読み込みに失敗\n") + "  searched " + game.Path() +
                                       "INIT.QRB, INIT.QRB in the pack " + game.Path() + "NOVEL\n");
    EXPECT_FALSE(game.Exists("sav/SAVE__.ZQV"));
}

TEST(StartFormsTest, HelpPrintsTheUsage)
{
    const std::string out = RunAndRead(std::string("'") + PELIQA_PROGRAM_PATH + "' --help; echo \"exit $?\"");
    EXPECT_EQ(out.rfind("usage: peliqa [PATH/GAME.EXE | FOLDER]\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nexit 0\n"), std::string::npos) << out;
}

// A game of loose files that keeps common int 1 and ends.
void LooseGame(const TempDir& game)
{
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "commonInts 2\n");
    build.Script("qrb/INIT.QRB", "set cm:1 4321\nEnd\n");
    game.MakeDir("sav");
}

// A sound pack "se" beside the game.
void SoundPack(const TempDir& game)
{
    WriteHandPack(game, "se", kListKey, kContentKey, {{"P", 4, "RIFF"}});
}

void Link(const TempDir& game, const std::string& name)
{
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, (game.Path() + name).c_str()), 0);
}

TEST(StartFormsTest, APathOrAStartThatNamesNoGameSaysSo)
{
    const std::string usage = RunAndRead(std::string("'") + PELIQA_PROGRAM_PATH + "' --help");
    struct Row {
        const char* what;
        std::function<void(const TempDir&)> make;
        std::string start; // "/NAME": the link NAME inside the game folder; else the argument, % the folder
        int status;
        std::string err; // % stands for the game folder without its final slash
        bool played;
    } rows[] = {
        {"a mistyped folder", [](const TempDir& g) { ShippedGame(g, true); }, "%/Nvoel", 1,
         "peliqa: %/Nvoel: no such file or folder\n", false},
        {"peliqa by its own name, no game beside it", [](const TempDir& g) { Link(g, "peliqa"); }, "/peliqa", 2,
         usage, false},
        {"peliqa by its own name beside a game", [](const TempDir& g) { LooseGame(g), Link(g, "peliqa"); }, "/peliqa",
         0, "", true},
        {"a link named after a game, no game beside it", [](const TempDir& g) { Link(g, "NOVEL"); }, "/NOVEL", 1,
         U8(u8"[error] NECEMEM.QRDが見つかりません\n  searched %/NECEMEM.QRD, %/qrb/NECEMEM.QRD\n"
            u8"[error] NECEMEM.QRDセットに失敗\n"),
         false},
        {"the folder of a game as it ships, with a setup and an uninstall program",
         [](const TempDir& g) { ShippedGame(g, true), g.Write("Config.exe", "MZ"), g.Write("unins000.exe", "MZ"); },
         "%", 0, "", true},
        {"a folder of several .exe, none beside its pack",
         [](const TempDir& g) { LooseGame(g), g.Write("Config.exe", "MZ"), g.Write("Setup.exe", "MZ"); }, "%", 1,
         "peliqa: %: several .exe files (Config.exe, Setup.exe), none with a pack of its name beside it; name one "
         "of them: peliqa %/NAME.exe\n",
         false},
        {"a folder whose game pack lost its data file, beside a sound pack",
         [](const TempDir& g) { ShippedGame(g, false), std::filesystem::remove(g.Path() + "novel"), SoundPack(g); },
         "%", 1, "peliqa: %: no .exe file, and a list without its data file: novel.lst without novel\n", false},
        {"a folder whose .exe has a list without its data file",
         [](const TempDir& g) { ShippedGame(g, true), std::filesystem::remove(g.Path() + "novel"); }, "%", 1,
         "peliqa: %: the pack of Novel.exe is a list without its data file: novel.lst without novel\n", false},
        {"the program path of a list without its data file: the game's boxes, after one line",
         [](const TempDir& g) { ShippedGame(g, true), std::filesystem::remove(g.Path() + "novel"); },
         "%/Novel.exe", 1,
         U8(u8"peliqa: the pack %/Novel is not read: a list without its data file, novel.lst without novel\n"
            u8"[error] NECEMEM.QRDが見つかりません\n  searched %/NECEMEM.QRD, %/qrb/NECEMEM.QRD\n"
            u8"[error] NECEMEM.QRDセットに失敗\n"),
         false},
        {"a folder with one setup .exe beside a game pack of another name",
         [](const TempDir& g) { ShippedGame(g, false), g.Write("Config.exe", "MZ"); }, "%", 0, "", true},
        {"a folder with no .exe, a game pack and a sound pack",
         [](const TempDir& g) { ShippedGame(g, false), SoundPack(g); }, "%", 0, "", true},
        {"a packed game without its variable file",
         [](const TempDir& g) {
             WriteHandPack(g, "novel", kListKey, kContentKey,
                           {{"INIT", 1, GameBuilder::AssembleScript("End\n")}});
             g.MakeDir("sav");
         },
         "%", 1, U8(u8"[error] NECEMEM.QRDセットに失敗\n  searched %/NECEMEM.QRD, NECEMEM.QRD in the pack %/novel\n"),
         false},
        {"the folder of a game of loose files", LooseGame, "%", 0, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir game, runtime;
        row.make(game);
        const std::string folder = game.Path().substr(0, game.Path().size() - 1);
        auto placed = [&](std::string text) {
            for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + folder.size()))
                text.replace(at, 1, folder);
            return text;
        };
        const std::vector<std::string> argv = row.start[0] == '/'
                                                  ? std::vector<std::string>{folder + row.start}
                                                  : std::vector<std::string>{PELIQA_PROGRAM_PATH, placed(row.start)};
        ChildProcess run(argv, Dummy(runtime), runtime.Path() + "err");
        EXPECT_EQ(run.Wait(20000), row.status);
        EXPECT_EQ(runtime.Read("err"), placed(row.err));
        if (row.played) {
            EXPECT_EQ(KeptCommonInt1(game), 4321u) << "the game reached its end";
        }
    }
}

// The sample game is a folder of loose files: named by its folder, it starts and waits for the
// player's first click.
TEST(StartFormsTest, TheSampleGameStartsFromItsFolder)
{
    TempDir game, runtime;
    std::filesystem::copy(PELIQA_DEMO_DIR, game.Path(), std::filesystem::copy_options::recursive);
    ChildProcess run({PELIQA_PROGRAM_PATH, game.Path()}, Dummy(runtime), runtime.Path() + "err");
    ::usleep(2000000);
    EXPECT_EQ(run.Poll(), -1) << "still playing";
    EXPECT_EQ(runtime.Read("err"), "");
}

// Whether the X library reaches the server by this DISPLAY, waiting a while for it to take
// clients.
bool XLibraryReaches(const std::string& display, int64_t waitMs = 10000)
{
    const int64_t end = MonotonicMs() + waitMs;
    do {
        if (::system(("xwininfo -root -display '" + display + "' >/dev/null 2>&1").c_str()) == 0)
            return true;
        ::usleep(100000);
    } while (MonotonicMs() < end);
    return false;
}

// An X server of the test's own that takes clients over TCP too, with the listening options
// given. Its number is one that no server holds in any way (lock file, socket file, port), so
// that it never takes another server's socket.
class TcpDisplay {
public:
    explicit TcpDisplay(const std::vector<std::string>& listen)
    {
        for (int n = 200 + ::getpid() % 500, tries = 0; tries < 50 && number.empty(); ++n, ++tries) {
            const std::string candidate = std::to_string(n);
            if (std::filesystem::exists("/tmp/.X" + candidate + "-lock") ||
                std::filesystem::exists("/tmp/.X11-unix/X" + candidate) ||
                XLibraryReaches("localhost:" + candidate, 0) || XLibraryReaches(":" + candidate, 0))
                continue;
            pid = ::fork();
            if (pid == 0) {
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
                std::vector<std::string> args = {"Xvfb", ":" + candidate, "-screen", "0", "1024x768x24", "-noreset"};
                args.insert(args.end(), listen.begin(), listen.end());
                std::vector<char*> argv;
                for (std::string& a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execvp("Xvfb", argv.data());
                ::_exit(127);
            }
            if (XLibraryReaches("localhost:" + candidate))
                number = candidate;
            else
                Stop();
        }
    }
    ~TcpDisplay() { Stop(); }
    const std::string& Number() const { return number; }

private:
    void Stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    pid_t pid = -1;
    std::string number;
};

TEST(StartFormsTest, EveryDisplayFormThatReachesTheServerPlays)
{
    TcpDisplay both({"-listen", "tcp"});
    // The socket file is taken away once the server holds its number, so that no other server
    // answers there in its place.
    TcpDisplay tcpOnly({"-nolisten", "local", "-listen", "tcp"});
    ASSERT_FALSE(both.Number().empty()) << "Xvfb did not start (scripts/test installs it)";
    ASSERT_FALSE(tcpOnly.Number().empty());
    ASSERT_TRUE(XLibraryReaches(":" + tcpOnly.Number()));
    ASSERT_EQ(::unlink(("/tmp/.X11-unix/X" + tcpOnly.Number()).c_str()), 0);
    ASSERT_FALSE(XLibraryReaches("unix/:" + tcpOnly.Number(), 0)) << "only TCP is left";
    const struct {
        std::string display;
        bool mayBeMissing; // a machine without IPv6 has no [::1]
    } rows[] = {
        {":" + tcpOnly.Number(), false},       {"unix/:" + both.Number(), false},
        {"tcp/localhost:" + both.Number(), false}, {"localhost:" + both.Number(), false},
        {"[::1]:" + both.Number(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.display);
        if (!XLibraryReaches(row.display)) {
            EXPECT_TRUE(row.mayBeMissing) << "the X library does not reach the server this way";
            continue;
        }
        TempDir game, runtime;
        ShippedGame(game, true);
        ChildProcess run({PELIQA_PROGRAM_PATH, game.Path() + "Novel.exe"},
                         {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.Path(),
                          "WAYLAND_DISPLAY", "DISPLAY=" + row.display},
                         runtime.Path() + "err");
        EXPECT_EQ(run.Wait(20000), 0);
        EXPECT_EQ(runtime.Read("err"), "");
        EXPECT_EQ(KeptCommonInt1(game), 4321u) << "the game reached its end";
    }
}

// Folders that cannot be written, as after su or sudo -u: the program runs as a user who may not
// write in them (nobody, when the test runs as root, for whom every folder is writable).
std::vector<std::string> AsPlainUser(std::vector<std::string> argv)
{
    if (::geteuid() == 0)
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

TEST(StartFormsTest, FoldersThatCannotBeWrittenAreSaidOrPassedBy)
{
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "as root the program needs setpriv to run as another user";
    struct Row {
        const char* what;
        bool runtimeWritable;
        bool savWritable;
        std::string err;
    } rows[] = {
        {"a runtime folder that cannot be written: the lock goes to the temporary folder", false, true, ""},
        {"a \"sav\" that cannot be written", true, false,
         "peliqa: the folder \"sav\" cannot be written: settings, read marks and saves will not be kept\n"
         "[error] fail to save CommonData\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir game, runtime, logs;
        LooseGame(game);
        ::chmod(game.Path().c_str(), 0755);
        ::chmod((game.Path() + "sav").c_str(), row.savWritable ? 0777 : 0555);
        ::chmod(runtime.Path().c_str(), row.runtimeWritable ? 0777 : 0500);
        std::vector<std::string> env = Dummy(runtime);
        ChildProcess run(AsPlainUser({PELIQA_PROGRAM_PATH, game.Path()}), env, logs.Path() + "err");
        EXPECT_EQ(run.Wait(20000), 0);
        EXPECT_EQ(logs.Read("err"), row.err);
        if (row.savWritable) {
            EXPECT_EQ(KeptCommonInt1(game), 4321u) << "the game reached its end";
        }
    }
}

// The lock taken in the temporary folder in place of a runtime folder that cannot be written
// still keeps a second game from starting.
TEST(StartFormsTest, TheLockInTheTemporaryFolderKeepsOneGame)
{
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "as root the program needs setpriv to run as another user";
    TempDir game, runtime, logs;
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "gameInts 1\n");
    build.Script("INIT.QRB", "cmd 15 0\nEnd\n");
    ::chmod(game.Path().c_str(), 0755);
    ::chmod(runtime.Path().c_str(), 0500);
    ChildProcess first(AsPlainUser({PELIQA_PROGRAM_PATH, game.Path()}), Dummy(runtime), logs.Path() + "first");
    ::usleep(1000000);
    ASSERT_EQ(first.Poll(), -1) << logs.Read("first");
    ChildProcess second(AsPlainUser({PELIQA_PROGRAM_PATH, game.Path()}), Dummy(runtime), logs.Path() + "second");
    EXPECT_EQ(second.Wait(10000), 1);
    EXPECT_EQ(logs.Read("second"), "peliqa: a game is already running\n");
    EXPECT_EQ(logs.Read("first"), "peliqa: no folder \"sav\" beside the game: settings, read marks and saves will "
                                  "not be kept\n");
}

// fontconfig is the one that knows the faces: with a configuration that hides IPA Gothic, another
// Japanese face serves and nothing is said; with none that covers Japanese, one line says so.
TEST(StartFormsTest, NoJapaneseFontIsSaidAtStart)
{
    const struct {
        const char* what;
        std::string fonts; // the configuration's fonts
        std::string err;
    } rows[] = {
        {"IPA Gothic hidden, IPA P Gothic left",
         "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>"
         "<selectfont><rejectfont><pattern><patelt name=\"family\"><string>IPAGothic</string></patelt></pattern>"
         "</rejectfont></selectfont>",
         ""},
        {"no Japanese face", "<dir>/usr/share/fonts/truetype/dejavu</dir>",
         "peliqa: no font with Japanese glyphs: Japanese text cannot be shown (the package fonts-ipafont-gothic "
         "gives it)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir game, runtime;
        ShippedGame(game, true);
        runtime.Write("fonts.conf", "<?xml version=\"1.0\"?><fontconfig>" + row.fonts + "<cachedir>" +
                                        runtime.Path() + "cache</cachedir></fontconfig>\n");
        std::vector<std::string> env = Dummy(runtime);
        env.push_back("FONTCONFIG_FILE=" + runtime.Path() + "fonts.conf");
        ChildProcess run({PELIQA_PROGRAM_PATH, game.Path() + "Novel.exe"}, env, runtime.Path() + "err");
        EXPECT_EQ(run.Wait(20000), 0);
        EXPECT_EQ(runtime.Read("err"), row.err);
        EXPECT_EQ(KeptCommonInt1(game), 4321u) << "the game reached its end";
    }
}

} // namespace
