#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramFixtures.h"
#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"

namespace {

constexpr int32_t kRate = 44100;

std::string Seconds(size_t frames)
{
    return std::to_string(static_cast<double>(frames) / kRate) + " s";
}

// The real program plays a short sound looping at half the player's volume, holds it, fades it
// out over a second and ends; SDL's disk driver keeps everything it was given to play.
TEST(SoundE2ETest, LoopingSoundPlaysAtItsLevelAndFadesOutToSilence)
{
    TempDir game, runtime;
    GameBuilder build(game);
    game.MakeDir("sav");
    game.Write("DC.WAV", ConstantWav(16000, 200));
    build.Necemem("NECEMEM.QRD", "commonInts 2\n");
    build.Script("INIT.QRB", R"(
        cmd 126
        cmd 45 1
        cmd 65 0 0                  ; channel 0's volume setting is common int 0
        set cm:0 50
        cmd 48 0 "DC" 1             ; looping
        cmd 13
        cmd 14 1500
        cmd 125 0 1000              ; fade out over a second
        cmd 13
        cmd 14 2000
        set cm:1 1
        End
    )");
    const std::string link = game.Path() + "sound";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.Path(), "DISPLAY"};
    for (const std::string& e : DiskAudio(game.Path() + "out.raw"))
        env.push_back(e);
    ChildProcess run({link}, env, game.Path() + "err");
    ASSERT_EQ(run.Wait(20000), 0);
    const std::string err = game.Read("err");
    EXPECT_TRUE(BoxLines(err).empty()) << err;
    EXPECT_EQ(CommonIntOf(game.Read("sav/SAVE__.ZQV"), 2, 1), 1u) << "the script ran to its end";

    // Half the setting is 20 log10(1/2) dB, in hundredths as the device takes them.
    const int32_t level = static_cast<int32_t>(2000 * std::log10(50 / 100.0));
    const int32_t plateau = static_cast<int32_t>(16000 * std::pow(10.0, level / 2000.0));
    const std::vector<int16_t> s = LeftSamples(game.Read("out.raw"));
    size_t i = 0;
    while (i < s.size() && s[i] == 0)
        ++i;
    ASSERT_LT(i, s.size()) << "nothing was heard";
    const size_t start = i;
    while (i < s.size() && std::abs(s[i] - plateau) <= 1)
        ++i;
    const size_t fadeStart = i;
    ASSERT_GT(fadeStart, start) << "first sample " << s[start] << " instead of " << plateau;
    // Held for a second and a half, far longer than the sound itself: it looped.
    EXPECT_GE(fadeStart - start, size_t{kRate}) << "held for " << Seconds(fadeStart - start);

    while (i + 1 < s.size() && s[i] != 0) {
        ASSERT_LE(s[i + 1], s[i]) << "the fade rose again " << Seconds(i - fadeStart) << " in";
        ++i;
    }
    const size_t silence = i;
    const size_t fade = silence - fadeStart;
    EXPECT_GE(fade, size_t{kRate * 6 / 10}) << "faded in " << Seconds(fade);
    EXPECT_LE(fade, size_t{kRate * 15 / 10}) << "faded in " << Seconds(fade);
    // The level falls in proportion to the time passed: half way, half the level.
    const int32_t middle = s[fadeStart + fade / 2];
    EXPECT_GE(middle, plateau * 35 / 100);
    EXPECT_LE(middle, plateau * 65 / 100);
    // Then the channel is released: nothing more until the end.
    for (size_t k = silence; k < s.size(); ++k)
        ASSERT_EQ(s[k], 0) << Seconds(k - silence) << " after the fade";
    EXPECT_GE(s.size() - silence, size_t{kRate / 2}) << "silent for " << Seconds(s.size() - silence);
}

} // namespace
