#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ProgramFixtures.h"
#include "graphics/Surface.h"
#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

constexpr uint32_t kFirstPicture = 0xC83232;
constexpr uint32_t kSecondPicture = 0x3264C8;
constexpr int16_t kFirstMusic = 6000;
constexpr int16_t kSecondMusic = -9000;

// Where the pictures show: above the message window (y 300 on) and clear of the button.
constexpr int32_t kProbes[][2] = {{20, 20}, {620, 20}, {320, 150}, {600, 280}};

bool Shows(const XPicture& p, uint32_t rgb)
{
    for (const auto& probe : kProbes)
        if (p.At(probe[0], probe[1]) != rgb)
            return false;
    return true;
}

// One run of the game in the X server, with the sound going to a file of its own.
class GameRun {
public:
    GameRun(const VirtualDisplay& x, const TempDir& game, const TempDir& runtime, const std::string& name)
        : x(x), game(game), name(name)
    {
        std::vector<std::string> env = XProgramEnvironment(x.Display(), runtime.Path());
        for (const std::string& e : DiskAudio(game.Path() + name + ".raw"))
            env.push_back(e);
        process = std::make_unique<ChildProcess>(std::vector<std::string>{game.Path() + "saves"}, env,
                                                 game.Path() + name + ".err");
        window = FindWindowByName(x.Display(), "Save E2E", 10000);
    }

    const std::string& Window() const { return window; }
    std::string Err() const { return game.Read(name + ".err"); }

    // Grabs until the picture shows everywhere the probes look.
    bool WaitForPicture(uint32_t rgb)
    {
        XPicture p;
        std::string error;
        const int64_t end = MonotonicMs() + 15000;
        while (MonotonicMs() < end) {
            if (GrabWindow(x.Display(), window, p, error) && Shows(p, rgb))
                return true;
            ::usleep(20000);
        }
        KeepPicture(p, name + "-not-" + std::to_string(rgb));
        return false;
    }

    bool WaitForFile(const std::string& relative)
    {
        const int64_t end = MonotonicMs() + 10000;
        while (MonotonicMs() < end && !game.Exists(relative))
            ::usleep(20000);
        return game.Exists(relative);
    }

    // Whether the last quarter second the sound device took was the music's value throughout.
    bool Hears(int16_t value, std::string& heard)
    {
        const std::vector<int16_t> s = LeftSamples(game.Read(name + ".raw"));
        const size_t n = 44100 / 4;
        if (s.size() < n) {
            heard = "only " + std::to_string(s.size()) + " samples";
            return false;
        }
        for (size_t i = s.size() - n; i < s.size(); ++i)
            if (s[i] != value) {
                heard = std::to_string(s[i]) + " at sample " + std::to_string(i) + " of " + std::to_string(s.size());
                return false;
            }
        return true;
    }

    void Click(int32_t px, int32_t py) { ClickWindow(x.Display(), window, px, py); }
    int Wait() { return process->Wait(15000); }

private:
    const VirtualDisplay& x;
    const TempDir& game;
    std::string name;
    std::unique_ptr<ChildProcess> process;
    std::string window;
};

// The real program saves twice, with command 117 in its own script and with command 95 in a
// system button's script while a message waits; a second run loads both saves in turn and goes
// on from each, with the variables, the picture and the looping music of that save.
TEST(SaveLoadE2ETest, SavesOfOneRunComeBackInTheNextWithPictureMusicAndVariables)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("sav");
    WritePlainPicture(game, "BG1.PNG", kFirstPicture);
    WritePlainPicture(game, "BG2.PNG", kSecondPicture);
    Surface sheet;
    ASSERT_TRUE(sheet.Create(60, 20, 24));
    sheet.FillRect(0, 0, 60, 20, 0, 200, 0);
    std::vector<uint8_t> png;
    ASSERT_TRUE(sheet.SavePNGFile(png));
    game.Write("SHEET.PNG", std::string(png.begin(), png.end()));
    // Shorter than any wait below: music still heard later is music that loops.
    game.Write("BGM1.WAV", ConstantWav(kFirstMusic, 200));
    game.Write("BGM2.WAV", ConstantWav(kSecondMusic, 200));
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "gameInts 2\ncommonInts 8\ncommonFlags 4\n");
    // Common int 0 is the button layout (0: button 0 at 3, 291 after a load), 1 the music's
    // volume, 2 the number of the run; 3 and 4 report what the second run found.
    build.Script("SAVEBTN.QRB", "    cmd 95 2\n    Return\n");
    build.Script("INIT.QRB", R"(
        cmd 126
        cmd 12 "Save E2E"
        cmd 45 1
        cmd 65 0 1
        set cm:1 100
        cmd 16 2
        cmd 17 1
        cmd 18 1 "SHEET"
        cmd 55 1
        cmd 54 1
        cmd 58 0 3 291 0 0 20 20 "SAVEBTN"
        cmd 56 0 1
        cmd 57 0 1
        cmd 29 1
        cmd 38 0 0 300 640 180 20 310 600 150
        cmd 130 0
        PushValue cm 2
        PushLiteral int 0
        Compare eq
        JumpIfFalse second_run

        set cm:2 1
        cmd 18 0 "BG1"
        cmd 22 0 0 0 -1 -1
        cmd 20 0 1
        cmd 26 -1 1
        cmd 48 0 "BGM1" 1
        set gi:0 11
        cmd 117 1
        PushValue cm 2              ; the second run's load of slot 1 comes back here
        PushLiteral int 2
        Compare eq
        JumpIfTrue back_at_117

        cmd 18 0 "BG2"
        cmd 22 0 0 0 -1 -1
        cmd 20 0 1
        cmd 26 -1 1
        cmd 48 0 "BGM2" 1
        set gi:0 22
        cmd 44 0 "\x81\xA1\x81\xA1\{wait}\x81\xA1" 2 1
        PushValue cm 2              ; and its load of slot 2 into this wait
        PushLiteral int 2
        Compare eq
        JumpIfTrue back_at_message
        End

    second_run:
        set cm:2 2
        cmd 96 2
        End
    back_at_message:
        set cm:3 gi:0
        cmd 96 1
        End
    back_at_117:
        set cm:4 gi:0
        PushRef cm 5
        PushLiteral int 0
        Command 15                  ; a click ends the game
        Assign
        Pop
        End
    )");
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, (game.Path() + "saves").c_str()), 0);

    {
        GameRun first(x, game, runtime, "first");
        ASSERT_FALSE(first.Window().empty()) << first.Err();
        ASSERT_TRUE(first.WaitForPicture(kSecondPicture)) << first.Err();
        ASSERT_TRUE(game.Exists("sav/SAVE01.ZQV")) << "command 117 saved before the second picture";
        // The message stands in its click wait; the button's script saves.
        ::usleep(300000);
        first.Click(13, 301);
        ASSERT_TRUE(first.WaitForFile("sav/SAVE02.ZQV")) << first.Err();
        ::usleep(300000);
        first.Click(300, 50);
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_TRUE(BoxLines(first.Err()).empty()) << first.Err();
    }

    GameRun second(x, game, runtime, "second");
    ASSERT_FALSE(second.Window().empty()) << second.Err();
    std::string heard;
    // Slot 2 first: the message wait comes back with what the button's save held.
    ASSERT_TRUE(second.WaitForPicture(kSecondPicture)) << second.Err();
    ::usleep(800000);
    EXPECT_TRUE(second.Hears(kSecondMusic, heard)) << heard;
    second.Click(300, 50);
    // Behind the message the script loads slot 1 and goes on behind command 117.
    ASSERT_TRUE(second.WaitForPicture(kFirstPicture)) << second.Err();
    ::usleep(800000);
    EXPECT_TRUE(second.Hears(kFirstMusic, heard)) << heard;
    second.Click(300, 50);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(BoxLines(second.Err()).empty()) << second.Err();

    const std::string data = game.Read("sav/SAVE__.ZQV");
    EXPECT_EQ(CommonIntOf(data, 8, 2), 2u);
    EXPECT_EQ(CommonIntOf(data, 8, 3), 22u) << "the variables of the button's save";
    EXPECT_EQ(CommonIntOf(data, 8, 4), 11u) << "the variables of command 117's save";
}

} // namespace
