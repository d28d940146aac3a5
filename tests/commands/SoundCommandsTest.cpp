/*
 * Runs small scripts of numbered commands through a whole headless game and checks the sound and
 * movie state they leave behind. A test writes its sound files first, starts the script, and uses
 * Stop, ReachStop and PassStop to halt the script where the state between two commands matters.
 * Commands fill the tables gChannelConfigs, gFades and gEngineState.volumeVars, while the sounds
 * themselves live in the buffers of gSoundManager, so many tests check that the two sides change
 * separately. The fixtures build on each other: voices and button sounds add a message window, and
 * movies add the period in which gSoundManager is null. The clock moves only by the frames a test
 * runs, which makes fade levels exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/SoundCommands.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "screens/MessageFlow.h"
#include "sound/SoundFinder.h"
#include "support/SoundGame.h"
#include "window/MainWindow.h"
#include "window/MovieDevice.h"

namespace {

using platform::DSBSTATUS_LOOPING;
using platform::DSBSTATUS_PLAYING;

// Entries of Boxes() have the form caption, colon, text, so this is a box with the caption err. It
// appears when a level is worked out from a volume variable that lies outside the common ints.
const char kAccess[] = "err: アクセスバイオレーションしてます＞＜";

// Sounds are told apart by their first sample: FirstSample gives 100 for A and 200 for B, so a
// test can see which file a channel really holds, whatever name its table row carries.
class SoundCommandsTest : public SoundGame {
protected:
    // A of a second (first sample 100) and B of two (200) beside the program.
    void Sounds()
    {
        H().Folder().Write("A.WAV", CounterWav(1000, 100));
        H().Folder().Write("B.WAV", CounterWav(2000, 200));
    }
    // The files are written before the script starts, because its first play command may already
    // look for them.
    void StartWithSounds(const std::string& script)
    {
        Sounds();
        Start(script);
    }
    // Moves the clock to ms after the channel's fade began and runs that frame.
    void FrameAtFadeTime(int32_t channel, uint32_t ms)
    {
        // Works from the fade's own start tick, which stays readable after the fade has ended, so
        // later steps can still be timed from it. With a start of 4000, ms of 500 and a clock at
        // 4100, the frame advances by 400.
        const uint32_t target = gFades[channel].start + ms;
        // Both values are unsigned: a target behind the clock would wrap to a huge step in the
        // subtraction below, so steps have to be given in rising order.
        ASSERT_GE(target, H().Platform().nowMs) << "the clock only goes forward";
        H().Frame(target - H().Platform().nowMs);
    }
    std::string Name(int32_t channel) { return gChannelConfigs[channel].name; }
};

// ---- volumes ------------------------------------------------------------------------------

TEST_F(SoundCommandsTest, TheChannelLevelComesFromItsVolumeSettingAndPercent)
{
    // Levels are in hundredths of a decibel: 2000 * log10(share), cut toward zero, with -10000 for
    // silence. The share is setting times percent: setting 50 at 100 percent and setting 100 at 50
    // percent both give 0.5 and so -602, and 1 percent gives -4000. Percents are clamped to 0..100
    // before they are stored, so 150 becomes 100 and -5 becomes 0.
    const struct {
        int32_t var; // common int 0 holds 100, 1 holds 50, 2 holds 0
        int32_t percent;
        int32_t storedPercent;
        int32_t level;
    } rows[] = {
        {0, 100, 100, 0},     {1, 100, 100, -602},  {0, 50, 50, -602},   {2, 100, 100, -10000},
        {0, 0, 0, -10000},    {0, 150, 100, 0},     {1, -5, 0, -10000},  {0, 1, 1, -4000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "setting " << row.var << ", percent " << row.percent);
        // Each row gets a new game, so no percent or buffer level from the row before can make
        // this one pass.
        Fresh();
        StartWithSounds("    cmd 45 2\n    cmd 65 0 " + std::to_string(row.var) + "\n    cmd 48 0 \"A\" 1\n" +
                        "    cmd 72 0 " + std::to_string(row.percent) + "\n");
        ASSERT_TRUE(Parked());
        EXPECT_EQ(gChannelConfigs[0].volumePercent, row.storedPercent);
        EXPECT_EQ(Buffer(0)->volume, row.level);
        EXPECT_EQ(Level(0), row.level);
        EXPECT_TRUE(Boxes().empty());
    }
}

// The level is worked out when a command applies it, not when the variable behind it changes. Here
// cmd 72 and cmd 67 apply it, while setting the common int or giving the channel another variable
// with cmd 65 leaves the buffer as it was.
TEST_F(SoundCommandsTest, AVolumeSettingChangesTheLevelOnlyWhenTheRuleIsApplied)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "A" 1
)" + Stop(1) + R"(
    cmd 72 0 50
    set cm:0 10
)" + Stop(2) + R"(
    cmd 67 0
)" + Stop(3) + R"(
    cmd 65 0 1
)" + Stop(4) + R"(
    cmd 67 0
)");
    ASSERT_TRUE(ReachStop(1));
    EXPECT_EQ(Level(0), 0);
    PassStop();
    ASSERT_TRUE(ReachStop(2));
    // The common int is already 10 here, but cmd 72 ran before that and used 100, so the share is
    // still 0.5.
    EXPECT_EQ(Level(0), -602) << "100 at 50 percent";
    PassStop();
    ASSERT_TRUE(ReachStop(3));
    // 10 at 50 percent is a share of 0.05, and 2000 * log10(0.05) is -2602.
    EXPECT_EQ(Level(0), -2602) << "10 at 50 percent";
    PassStop();
    ASSERT_TRUE(ReachStop(4));
    EXPECT_EQ(Level(0), -2602) << "a new variable counts from the next application";
    PassStop();
    ASSERT_TRUE(Parked());
    EXPECT_EQ(Level(0), -1204) << "50 at 50 percent";
    EXPECT_TRUE(Boxes().empty());
}

// A bad variable costs the level, not the sound: each channel still plays at the 0 of its new
// buffer. The percent of channel 1 is stored as well, although no level could be worked out from
// it.
TEST_F(SoundCommandsTest, AVolumeVariableOutsideTheCommonIntsIsReportedAndChangesNothing)
{
    // Channel 0 never gets a variable; channel 1 gets one past the store, channel 2 a negative one.
    StartWithSounds(R"(
    cmd 45 3
    cmd 65 1 8
    cmd 65 2 -3
    cmd 48 0 "A" 1
    cmd 48 1 "A" 1
    cmd 48 2 "A" 1
    cmd 72 1 50
    cmd 67 2
)");
    ASSERT_TRUE(Parked());
    for (int32_t channel : {0, 1, 2}) {
        EXPECT_EQ(Level(channel), 0) << channel << " plays at its new buffer's level";
        EXPECT_TRUE(Status(channel) & DSBSTATUS_PLAYING) << channel;
    }
    EXPECT_EQ(gChannelConfigs[1].volumePercent, 50);
    // Five applications of a level fail: one in each of the three plays, one in cmd 72 and one in
    // cmd 67.
    EXPECT_EQ(Boxes(), std::vector<std::string>(5, kAccess));
    EXPECT_EQ(H().Platform().boxes[0].owner, platform::MsgOwner::None);
}

// ---- play and stop ------------------------------------------------------------------------

TEST_F(SoundCommandsTest, PlayLoadsNamesAndStartsTheSoundOnceOrLooping)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 65 1 0
    cmd 48 0 "A" 0
    cmd 48 1 "B" 1
)");
    ASSERT_TRUE(Parked());
    EXPECT_EQ(Name(0), "A");
    EXPECT_EQ(Name(1), "B");
    EXPECT_EQ(FirstSample(0), 100);
    EXPECT_EQ(FirstSample(1), 200);
    EXPECT_EQ(Status(0), DSBSTATUS_PLAYING);
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // A second on, the single play has ended; the looping one goes on.
    H().Frame(1100);
    // The clock passed the one second of A, so its status drops to 0. Only the playing state ends;
    // the buffer is kept until a stop, another load or a fade-out removes it.
    EXPECT_EQ(Status(0), 0u);
    EXPECT_TRUE(Holds(0)) << "an ended sound stays in its channel";
    H().Frame(3000);
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

// Replacing a sound must free the old buffer, which the count of live buffers shows better than
// the channel itself. The second cmd 51 meets an already empty channel and has to pass without a
// message.
TEST_F(SoundCommandsTest, StopEmptiesTheChannelAndPlayReplacesItsSound)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "A" 1
)" + Stop(1) + R"(
    cmd 48 0 "B" 1
)" + Stop(2) + R"(
    cmd 51 0
    cmd 51 0
)");
    ASSERT_TRUE(ReachStop(1));
    EXPECT_EQ(FirstSample(0), 100);
    PassStop();
    ASSERT_TRUE(ReachStop(2));
    EXPECT_EQ(FirstSample(0), 200);
    EXPECT_EQ(Name(0), "B");
    EXPECT_EQ(headless::SoundBuffersAlive(), 1u) << "the first sound was released";
    PassStop();
    ASSERT_TRUE(Parked());
    EXPECT_FALSE(Holds(0));
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    EXPECT_EQ(Name(0), "B") << "the name stays for the movie's end and the save";
}

// A load that fails has already emptied the channel, so A is gone although nothing took its place.
// The name is written only after a successful load, which is why channel 0 keeps A and channel 1
// stays unnamed.
TEST_F(SoundCommandsTest, AFailedLoadEmptiesTheChannelAndKeepsItsName)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "A" 1
)" + Stop(1) + R"(
    cmd 48 0 "MISSING" 1
    cmd 124 1 "MISSING" 1 500
)");
    ASSERT_TRUE(ReachStop(1));
    ClearBoxes();
    PassStop();
    ASSERT_TRUE(Parked());
    EXPECT_FALSE(Holds(0));
    EXPECT_EQ(Name(0), "A");
    EXPECT_EQ(Name(1), "");
    EXPECT_FALSE(gFades[1].active) << "no fade without a sound";
    // Each failure gives two boxes, first from the search for the file and then from the command
    // that asked for it. The second one, at index 1, belongs to the main window.
    const std::vector<std::string> want = {
        "error: MISSING.OGG&WAVが見つかりません",
        "error: ファイルロードに失敗 in PlayDSB()",
        "error: MISSING.OGG&WAVが見つかりません",
        "error: ファイルロードに失敗 in FadeInPlayDSB()",
    };
    EXPECT_EQ(Boxes(), want);
    EXPECT_EQ(H().Platform().boxes[1].owner, platform::MsgOwner::MainWindow);
}

TEST_F(SoundCommandsTest, AWavClaimingMoreDataThanItHoldsPlaysWhatItHolds)
{
    WavSpec spec;
    spec.data = CounterPcm16(4410, 1, 700);
    // The header claims almost 2 GB, far more than the samples that follow it. Both ways of
    // loading are tried: channel 0 holds the sound whole, and channel 1 streams it because of cmd
    // 47.
    spec.dataSize = 0x7FFFFFF0;
    H().Folder().Write("C.WAV", MakeWav(spec));
    Start(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 65 1 0
    cmd 47 1 1
    cmd 48 0 "C" 0
    cmd 48 1 "C" 1
)");
    ASSERT_TRUE(Parked());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FirstSample(0), 700);
    // The buffer is sized by the bytes present in the file, not by the size in the header.
    EXPECT_EQ(Info(0).bytes.size(), spec.data.size());
    EXPECT_EQ(Status(0), DSBSTATUS_PLAYING);
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(SoundCommandsTest, ASoundThatDoesNotStartIsReportedAndStaysLoaded)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 65 1 0
)" + Stop(1) + R"(
    cmd 48 0 "A" 0
    cmd 124 1 "B" 0 500
)");
    ASSERT_TRUE(ReachStop(1));
    // Set while the script waits at its stop, so that both play commands below it run with the
    // failure on.
    H().Platform().failPlay = true;
    PassStop();
    ASSERT_TRUE(Parked());
    const std::vector<std::string> want = {"error: サウンド再生に失敗 in PlayDSB()",
                                           "error: サウンド再生に失敗 in FadeInPlayDSB()"};
    EXPECT_EQ(Boxes(), want);
    EXPECT_EQ(Name(0), "A");
    EXPECT_TRUE(Holds(0));
    EXPECT_EQ(Status(0), 0u);
    // Unlike a failed load, a failed start leaves a loaded buffer, so cmd 124 still sets up its
    // fade.
    EXPECT_TRUE(gFades[1].active) << "the fade-in goes on after the message";
}

// The flag set by cmd 47 must be there before the play, since it decides how the sound is loaded.
// A stream reports a duration of 0, which the automatic page wait of messages depends on.
TEST_F(SoundCommandsTest, AStreamedChannelPlaysItsSoundAsAStream)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 65 1 0
    cmd 47 0 1
    cmd 47 1 1
    cmd 48 0 "A" 0
    cmd 48 1 "B" 1
    cmd 72 1 50
)");
    ASSERT_TRUE(Parked());
    for (int32_t channel : {0, 1}) {
        EXPECT_EQ(Buffer(channel)->streamReady, 1) << channel;
        EXPECT_EQ(Buffer(channel)->durationMs, 0u) << channel;
        // Channel 0 was asked to play once and still shows the looping flag, so this flag cannot
        // tell whether a stream repeats. Its end is seen only when playing stops.
        EXPECT_EQ(Status(channel), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) << "a stream's buffer always loops";
    }
    EXPECT_EQ(Level(1), -602);
    // The sound of a second that does not loop ends by itself; the looping one goes on.
    for (int i = 0; i < 40; ++i)
        H().Frame(100);
    // The 40 frames cover 4 seconds, well past the one second of A and also past the two seconds
    // of B, which has started over by then.
    EXPECT_EQ(Status(0), 0u);
    EXPECT_TRUE(Holds(0));
    EXPECT_TRUE(Status(1) & DSBSTATUS_PLAYING);
    EXPECT_TRUE(Boxes().empty());
}

// A stream keeps its pack's data file open for as long as it is loaded. Until cmd 51 empties
// channel 0, another channel cannot load from the same pack, even though the entry exists.
TEST_F(SoundCommandsTest, StoppingAStreamFromAPackLetsThePackLoadAgain)
{
    H().Build().Pack("bgm", {{"M.WAV", CounterWav(3000, 300)}, {"N.WAV", CounterWav(500, 500)}});
    StartWithSounds(R"(
    cmd 45 2
    cmd 49 1
    cmd 50 0 "bgm"
    cmd 46 0 0
    cmd 46 1 0
    cmd 47 0 1
    cmd 65 0 0
    cmd 65 1 0
    cmd 48 0 "M" 1
    cmd 48 1 "N" 0
)" + Stop(1) + R"(
    cmd 51 0
    cmd 48 1 "N" 0
)");
    ASSERT_TRUE(ReachStop(1));
    EXPECT_TRUE(Status(0) & DSBSTATUS_PLAYING);
    EXPECT_FALSE(Holds(1)) << "the pack's data file is held by the stream";
    // There is a single box, from the command. The message that a file was not found is missing
    // because the pack does hold N and only reading it failed.
    const std::vector<std::string> held = {"error: ファイルロードに失敗 in PlayDSB()"};
    EXPECT_EQ(Boxes(), held);
    PassStop();
    ASSERT_TRUE(Parked());
    EXPECT_FALSE(Holds(0));
    EXPECT_EQ(FirstSample(1), 500);
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING);
    // The list is the same as before the stop, so the second attempt at N added no message.
    EXPECT_EQ(Boxes(), held);
}

// ---- sound packs --------------------------------------------------------------------------

TEST_F(SoundCommandsTest, APackIsOpenedBesideTheProgramOrReportedAsMissing)
{
    // A missing pack is only a warning: its slot stays in the table marked as not existing, and
    // the script goes on to play P from the pack that was found.
    H().Build().Pack("se", {{"P.WAV", CounterWav(100, 300)}});
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 49 2
    cmd 50 0 "se"
    cmd 50 1 "nothere"
    cmd 46 0 0
    cmd 48 0 "P" 0
)");
    ASSERT_TRUE(Parked());
    EXPECT_EQ(gEngineState.soundPackCount, 2);
    EXPECT_TRUE(gSoundPacks[0].exists);
    EXPECT_EQ(gSoundPacks[0].count, 1);
    EXPECT_FALSE(gSoundPacks[1].exists);
    EXPECT_EQ(FirstSample(0), 300);
    ASSERT_EQ(Boxes(), std::vector<std::string>{"warning: nothereパックファイルがみつかりません (非エラー) in SetPackFileName()"});
    EXPECT_EQ(H().Platform().boxes[0].owner, platform::MsgOwner::MainWindow);
}

// ---- fades --------------------------------------------------------------------------------

TEST_F(SoundCommandsTest, AFadeInRisesFromSilenceToTheChannelLevelAndStaysAtItsLastStep)
{
    // 100 at 50 percent: the fade rises to 50.
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 72 0 50
    cmd 124 0 "B" 1 1000
)");
    ASSERT_TRUE(Parked());
    ASSERT_TRUE(gFades[0].active);
    EXPECT_EQ(gFades[0].direction, 0);
    EXPECT_EQ(Name(0), "B");
    EXPECT_EQ(Status(0), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // The fade climbs to 50, the channel's own share, over 1000 ms. At 100 ms it stands at 5,
    // giving -2602; at 500 ms at 25, giving -1204; at 900 ms at 45, giving -693. A frame at or
    // after the end would have to set 50 to reach -602, and none does.
    const struct {
        uint32_t at;
        int32_t level;
        bool active;
    } steps[] = {
        {0, -10000, true}, {100, -2602, true}, {500, -1204, true}, {900, -693, true},
        // Over: the level of the last step stays, short of the channel level (-602).
        {1500, -693, false}, {3000, -693, false},
    };
    for (const auto& step : steps) {
        FrameAtFadeTime(0, step.at);
        EXPECT_EQ(Level(0), step.level) << step.at << " ms";
        EXPECT_EQ(gFades[0].active != 0, step.active) << step.at << " ms";
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SoundCommandsTest, AFadeOutFallsToSilenceAndReleasesTheChannelAfterItsTime)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "B" 1
    cmd 125 0 1000
)");
    ASSERT_TRUE(Parked());
    ASSERT_TRUE(gFades[0].active);
    EXPECT_EQ(gFades[0].direction, 1);
    // The share falls from 100 in proportion to time: 75 at 250 ms gives -249, 50 at 500 ms gives
    // -602, 10 at 900 ms gives -2000, and 0 at the deadline is silence.
    const struct {
        uint32_t at;
        int32_t level;
    } steps[] = {{250, -249}, {500, -602}, {900, -2000}, {1000, -10000}};
    for (const auto& step : steps) {
        FrameAtFadeTime(0, step.at);
        EXPECT_EQ(Level(0), step.level) << step.at << " ms";
    }
    EXPECT_TRUE(Holds(0)) << "the deadline itself still belongs to the fade";
    // The release takes a frame strictly later than start plus length, so 1000 ms still holds the
    // silent buffer and 1001 ms drops it. The name stays in the table.
    FrameAtFadeTime(0, 1001);
    EXPECT_FALSE(Holds(0));
    EXPECT_FALSE(gFades[0].active);
    EXPECT_EQ(Name(0), "B");
}

// A loop that sleeps as each pass asks (the clock moved to the moment it asked for) sets each
// level of a fade at the millisecond a loop that never sleeps does, one frame a millisecond,
// and lets the fade-out go at the same moment.
TEST_F(SoundCommandsTest, ALoopThatSleepsAsToldStepsEveryFadeAtItsTime)
{
    using Step = std::array<int32_t, 4>; // clock, level 0, level 1, channel 1 holds a sound
    // Plays the same script with either kind of loop and returns the moments at which something
    // audible changed. The number of passes goes out through the reference, so that the cost of
    // the two loops can be compared too.
    auto run = [&](bool sleeping, int& passes) -> std::vector<Step> {
        Fresh();
        // Both runs begin at the same clock value, because the recorded steps contain absolute
        // ticks and are compared as they are.
        H().Platform().nowMs = 4000;
        StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 1
    cmd 65 1 0
    cmd 124 0 "B" 1 700
    cmd 48 1 "A" 1
    cmd 125 1 300
)");
        std::vector<Step> steps;
        Step last{};
        EXPECT_TRUE(H().Frame(0));
        // The fades last 700 and 300 ms, so 4800 lies beyond both. The limit on passes ends the
        // run even if a sleeping loop asks for no time at all and the clock stands still.
        for (passes = 0; passes < 5000 && H().Platform().nowMs < 4800; ++passes) {
            // An empty channel is recorded with level 1, a value no real level can have since
            // levels are 0 or lower.
            const Step now{static_cast<int32_t>(H().Platform().nowMs), Holds(0) ? Level(0) : 1,
                           Holds(1) ? Level(1) : 1, Holds(1) ? 1 : 0};
            // The clock entry is left out of the comparison; otherwise each pass would count as a
            // change and the two loops could not give equal lists.
            if (now[1] != last[1] || now[2] != last[2] || now[3] != last[3])
                steps.push_back(now);
            last = now;
            if (!(sleeping ? H().SleepingFrame() : H().Frame(1)))
                break;
        }
        EXPECT_FALSE(gFades[0].active);
        EXPECT_FALSE(gFades[1].active);
        return steps;
    };
    int busyPasses = 0, sleepingPasses = 0;
    const std::vector<Step> busy = run(false, busyPasses);
    const std::vector<Step> sleeping = run(true, sleepingPasses);
    EXPECT_EQ(sleeping, busy);
    // Guards against two lists that agree only because they are almost empty.
    ASSERT_GE(busy.size(), 60u) << "a level for each step of 50 and of 100";
    EXPECT_EQ(busy.back()[3], 0) << "the faded-out channel is released";
    EXPECT_LT(sleepingPasses, busyPasses / 2) << "the sleeping loop spun";
    EXPECT_TRUE(Boxes().empty());
}

// Lengths of 0 and -50 are treated alike: the fade is over at the next frame without an
// intermediate step. A fade-in starts at silence and its end does not set the channel level, so it
// remains at -10000, while a fade-out releases its channel.
TEST_F(SoundCommandsTest, FadesOfNoLengthEndAtTheNextFrame)
{
    StartWithSounds(R"(
    cmd 45 4
    cmd 65 0 0
    cmd 65 1 0
    cmd 65 2 0
    cmd 65 3 0
    cmd 124 0 "A" 1 0
    cmd 48 1 "A" 1
    cmd 125 1 0
    cmd 124 2 "A" 1 -50
    cmd 48 3 "A" 1
    cmd 125 3 -50
)");
    ASSERT_TRUE(Parked());
    H().Frame(0);
    for (int32_t channel : {0, 1, 2, 3})
        EXPECT_FALSE(gFades[channel].active) << channel;
    EXPECT_EQ(Level(0), -10000) << "a fade-in of no length stays silent";
    EXPECT_EQ(Level(2), -10000);
    EXPECT_FALSE(Holds(1));
    EXPECT_FALSE(Holds(3));
}

TEST_F(SoundCommandsTest, PlayOnAFadingChannelCancelsTheFade)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "A" 1
    cmd 125 0 10000
)" + Stop(1) + R"(
    cmd 48 0 "B" 1
)");
    ASSERT_TRUE(ReachStop(1));
    H().Frame(500);
    EXPECT_LT(Level(0), 0) << "fading";
    PassStop();
    ASSERT_TRUE(Parked());
    EXPECT_FALSE(gFades[0].active);
    EXPECT_EQ(Level(0), 0);
    // Goes well past the 10000 ms of the old fade. Had that fade survived the play, this frame
    // would have released B.
    H().Frame(20000);
    EXPECT_EQ(FirstSample(0), 200) << "the new sound stays";
    EXPECT_EQ(Level(0), 0);
}

// Stop empties the channel but does not touch its fade, and the fade acts on whatever the channel
// holds when its time comes. The sound below is loaded directly and not with cmd 48, because a
// play command would cancel the fade.
TEST_F(SoundCommandsTest, StopDuringAFadeOutLeavesTheFadeWhichReleasesWhatTheChannelHoldsAtItsEnd)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "A" 1
    cmd 65 1 0
    cmd 125 0 3000
    cmd 51 0
    cmd 125 1 500
)");
    ASSERT_TRUE(Parked());
    EXPECT_FALSE(Holds(0));
    EXPECT_TRUE(gFades[0].active);
    // A sound another screen loads meanwhile goes at the fade's end.
    ASSERT_TRUE(FindAndLoadSound("B", 0));
    // B is playing normally here, which shows that the release at 3001 ms does not depend on how
    // or when the sound came in.
    ASSERT_TRUE(Buffer(0)->Play(true));
    FrameAtFadeTime(0, 1500);
    EXPECT_TRUE(Holds(0));
    FrameAtFadeTime(0, 3001);
    EXPECT_FALSE(Holds(0));
    EXPECT_FALSE(gFades[0].active);
    // An empty channel fading out is simply released when the time is up.
    EXPECT_FALSE(gFades[1].active);
    EXPECT_FALSE(Holds(1));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SoundCommandsTest, AFadeOnAChannelWithoutAVolumeSettingIsReportedEachFrameAndLeavesTheLevel)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 48 0 "A" 1
    cmd 125 0 1000
)");
    ASSERT_TRUE(Parked());
    // Drops the report that cmd 48 made for the missing setting, so that only those of the fade
    // frames are counted.
    ClearBoxes();
    FrameAtFadeTime(0, 300);
    FrameAtFadeTime(0, 600);
    // The two frames gave one report each. The channel has no variable, so the fade has no level
    // to set and the buffer stays at 0.
    EXPECT_EQ(Boxes(), std::vector<std::string>(2, kAccess));
    EXPECT_EQ(Level(0), 0);
    FrameAtFadeTime(0, 1001);
    EXPECT_FALSE(Holds(0)) << "the fade still ends on time";
}

// ---- without a sound manager, and out of range -------------------------------------------

TEST_F(SoundCommandsTest, WithoutASoundManagerOnlyTheTablesChange)
{
    // The commands after the first stop fall into two groups. Play, fade-in, percent, applying the
    // level and stop do nothing at all without a manager, not even to names and percents; pack,
    // streaming, variable and fade-out only write tables and take effect.
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "A" 1
)" + Stop(1) + R"(
    cmd 48 1 "B" 1
    cmd 124 1 "B" 1 100
    cmd 72 0 10
    cmd 67 0
    cmd 51 0
    cmd 46 1 5
    cmd 47 1 1
    cmd 65 1 1
    cmd 125 0 400
)" + Stop(2));
    ASSERT_TRUE(ReachStop(1));
    // As while a movie plays.
    SoundManager* manager = gSoundManager;
    // The manager is only put aside, with all its buffers, and comes back through the local
    // pointer before the channels are looked at.
    gSoundManager = nullptr;
    PassStop();
    ASSERT_TRUE(ReachStop(2));
    EXPECT_EQ(Name(1), "");
    EXPECT_EQ(gChannelConfigs[0].volumePercent, 100);
    EXPECT_EQ(gChannelConfigs[1].pack, 5);
    EXPECT_EQ(gChannelConfigs[1].streamed, 1);
    EXPECT_EQ(gEngineState.volumeVars[1], 1);
    EXPECT_TRUE(gFades[0].active);
    EXPECT_FALSE(gFades[1].active);
    // The frame is longer than the 400 ms fade, so with a manager the channel would have been
    // released here.
    H().Frame(600);
    EXPECT_TRUE(gFades[0].active) << "fades wait for the sound manager";
    gSoundManager = manager;
    EXPECT_TRUE(Holds(0)) << "nothing reached the channels";
    EXPECT_FALSE(Holds(1));
    // The fade's deadline passed while there was no manager, so the first frame with one releases
    // the channel without any further time.
    H().Frame(0);
    EXPECT_FALSE(gFades[0].active) << "the fade set meanwhile runs afterwards";
    EXPECT_FALSE(Holds(0));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SoundCommandsTest, ChannelsAndPacksOutsideTheTablesChangeNothing)
{
    // Every command before the tables exist, then with channels and packs out of range.
    std::string each;
    // The values lie just below the table, just past a table of two, and far beyond it. The same
    // commands run twice, once with no tables at all and once with two channels and one pack.
    for (const char* n : {"-1", "2", "100000"}) {
        const std::string c = n;
        each += "    cmd 46 " + c + " 0\n    cmd 47 " + c + " 1\n    cmd 48 " + c + " \"A\" 1\n    cmd 51 " + c +
                "\n    cmd 65 " + c + " 0\n    cmd 67 " + c + "\n    cmd 72 " + c + " 50\n    cmd 124 " + c +
                " \"A\" 1 100\n    cmd 125 " + c + " 100\n    cmd 50 " + c + " \"se\"\n";
    }
    StartWithSounds(each + R"(
    cmd 45 0
    cmd 45 -3
    cmd 49 0
    cmd 49 -2
)" + Stop(1) + R"(
    cmd 45 2
    cmd 49 1
)" + each);
    ASSERT_TRUE(ReachStop(1));
    // Counts of 0 and below leave both tables uncreated instead of storing the value.
    EXPECT_EQ(gEngineState.channelCount, 0);
    EXPECT_EQ(gEngineState.soundPackCount, 0);
    PassStop();
    ASSERT_TRUE(Parked());
    H().Frame(500);
    EXPECT_EQ(gEngineState.channelCount, 2);
    EXPECT_FALSE(Holds(0));
    EXPECT_FALSE(Holds(1));
    EXPECT_EQ(gChannelConfigs[0].pack, -1);
    EXPECT_EQ(gChannelConfigs[1].streamed, 0);
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    // An index that got through would show up here, for example as a warning about the pack se,
    // which does not exist.
    EXPECT_TRUE(Boxes().empty());
}

// The second cmd 45 resets the rows of all channels but does not rebuild the manager, which still
// has the two buffers of the first. Table size and buffer count may therefore differ: channel 2
// has a row but no buffer, and playing on it does nothing and reports nothing.
TEST_F(SoundCommandsTest, ASecondChannelCommandRemakesTheTablesAndKeepsTheBuffers)
{
    StartWithSounds(R"(
    cmd 45 2
    cmd 65 0 0
    cmd 48 0 "A" 1
    cmd 45 3
    cmd 65 2 0
    cmd 48 2 "A" 1
)");
    ASSERT_TRUE(Parked());
    EXPECT_EQ(gEngineState.channelCount, 3);
    EXPECT_EQ(gChannelConfigs[0].name[0], '\0');
    EXPECT_EQ(gEngineState.volumeVars[0], -1);
    EXPECT_EQ(gSoundManager->channelCount, 2);
    EXPECT_EQ(Name(2), "") << "no buffer, so nothing loaded";
    EXPECT_TRUE(Holds(0)) << "the first buffers keep their sounds";
    EXPECT_TRUE(Boxes().empty());
}

// ---- the message voice --------------------------------------------------------------------

class VoiceTest : public SoundCommandsTest {
protected:
    // Three channels, one message window with voice channel 1; auto mode waits 50 ms a character (common
    // int 3).
    void StartVoiced(const std::string& script)
    {
        H().Folder().Write("V.WAV", CounterWav(5000, 400));
        // The common int has to hold the 50 ms before cmd 119 and the message use it, and cmd 52
        // ties window 0 to channel 1 before any voice is played.
        Start("    cmd 126\n    cmd 45 3\n    cmd 65 1 0\n    cmd 52 0 1\n    set cm:3 50\n    cmd 119 3\n" + script);
        CreateMessageFlows(1);
        MessageFlow* w = GetMessageFlow(0);
        ASSERT_NE(w, nullptr);
        w->windowRect = Rect{0, 300, 640, 180};
        w->textArea = Rect{20, 310, 600, 150};
        // The pen starts at the top-left corner of the text area set above.
        w->penX = 20;
        w->penY = 310;
        w->instant = 1;
        w->CreateSurfaces();
        // A tick count of 0 would mean no voice was started.
        H().Platform().nowMs = 5000;
    }
    const int32_t* Scratch() { return gEngineState.command.scratch; }
    // State 2 of cmd 44 is the wait at the end of a page. In it, scratch 4 holds the tick at which
    // automatic mode goes on and scratch 5 the tick at which the voice began.
    bool InPageWait() { return gEngineState.command.command == 44 && gEngineState.command.state == 2; }
};

TEST_F(VoiceTest, AnAutoModePageWaitsForTheVoiceToEndAndASecondMore)
{
    StartVoiced(R"(
    cmd 121
    cmd 44 0 "V" "AB\{wait}" 3 0
)");
    ASSERT_TRUE(H().StepUntil([&] { return InPageWait(); }));
    EXPECT_EQ(FirstSample(1), 400);
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING);
    EXPECT_EQ(Level(1), 0);
    EXPECT_EQ(Buffer(1)->durationMs, 5000u);
    const uint32_t voiceStart = static_cast<uint32_t>(Scratch()[5]);
    EXPECT_NE(voiceStart, 0u);
    // The voice lasts 5000 ms and a second is added, so the page goes on at voiceStart + 6000. Two
    // characters at 50 ms would have given only 100.
    EXPECT_EQ(static_cast<uint32_t>(Scratch()[4]), voiceStart + 6000) << "not the 100 ms of two characters";
    EXPECT_EQ(Name(1), "") << "a voice does not name its channel";

    // At 5900 ms the voice has been silent for 900 ms, yet the added second is not over, so this
    // moment separates the end of the voice from the end of the wait.
    H().Frame(voiceStart + 5900 - H().Platform().nowMs);
    EXPECT_EQ(Status(1), 0u) << "the voice has ended";
    EXPECT_TRUE(InPageWait());
    ASSERT_TRUE(H().StepUntil([&] { return Mark() == 999; }, 50, 20));
    EXPECT_GE(H().Platform().nowMs, voiceStart + 6000);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(VoiceTest, TheVoiceStopsWhenTheTextEndsAndTheReplayPlaysItAgain)
{
    StartVoiced(R"(
    cmd 44 0 "V" "AB\{wait}" 3 0
)" + Stop(1) + R"(
    cmd 112 0
)");
    ASSERT_TRUE(H().StepUntil([&] { return InPageWait(); }));
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING);
    // The page is clicked away long before the voice ends.
    H().Click(0, 2);
    ASSERT_TRUE(ReachStop(1));
    EXPECT_EQ(Status(1), 0u) << "stopped with the text";
    // Ending the text only stops the voice; the buffer stays in its channel, unlike after cmd 51.
    EXPECT_TRUE(Holds(1));
    PassStop();
    ASSERT_TRUE(Parked());
    EXPECT_TRUE(Holds(1));
    EXPECT_EQ(FirstSample(1), 400);
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING) << "the replay started it again";
    // The window remembers the name of its last voice, and cmd 112 uses that name to find the
    // voice again.
    EXPECT_STREQ(GetMessageFlow(0)->voiceName.c_str(), "V");
    EXPECT_TRUE(Boxes().empty());
}

// A missing voice only gives warnings, and the script reaches its end. The name is kept although
// loading failed, so the replay searches again and produces a second pair of boxes.
TEST_F(VoiceTest, AVoiceThatIsNotThereIsReportedAndTheMessageGoesOn)
{
    StartVoiced(R"(
    cmd 121
    cmd 44 0 "NOVOICE" "AB" 3 0
    cmd 112 0
)");
    ASSERT_TRUE(H().StepUntil([&] { return Mark() == 999; }, 50, 100));
    const std::vector<std::string> want = {
        "error: NOVOICE.OGG&WAVが見つかりません",
        "Warning: Voiceファイルロードに失敗 in MessageFlowReady()",
        "error: NOVOICE.OGG&WAVが見つかりません",
        "Warning: Voiceファイルロードに失敗 in ReplayMsgBoxSound()",
    };
    EXPECT_EQ(Boxes(), want);
    EXPECT_FALSE(Holds(1));
    EXPECT_STREQ(GetMessageFlow(0)->voiceName.c_str(), "NOVOICE");
}

TEST_F(VoiceTest, AStreamedVoiceDoesNotLengthenTheAutoModeWait)
{
    StartVoiced(R"(
    cmd 47 1 1
    cmd 121
    cmd 44 0 "V" "AB\{wait}" 3 0
)");
    ASSERT_TRUE(H().StepUntil([&] { return InPageWait(); }));
    EXPECT_EQ(Buffer(1)->streamReady, 1);
    const uint32_t voiceStart = static_cast<uint32_t>(Scratch()[5]);
    EXPECT_NE(voiceStart, 0u);
    // A stream has a duration of 0, so the wait is counted from the characters alone: 2 * 50 ms
    // from now.
    EXPECT_EQ(static_cast<uint32_t>(Scratch()[4]), H().Platform().nowMs + 100) << "two characters of 50 ms";
    EXPECT_TRUE(Boxes().empty());
}

// V.WAV exists, so the one warning is due to the channel: 7 in a table of three. The text is shown
// and finished as usual.
TEST_F(VoiceTest, AVoiceOnAChannelThatDoesNotExistLoadsNothing)
{
    StartVoiced(R"(
    cmd 52 0 7
    cmd 121
    cmd 44 0 "V" "AB\{wait}" 3 0
)");
    ASSERT_TRUE(H().StepUntil([&] { return Mark() == 999; }, 50, 100));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: Voiceファイルロードに失敗 in MessageFlowReady()"});
    EXPECT_FALSE(Holds(1));
}


// ---- system button sounds ----------------------------------------------------------------

class ButtonSoundTest : public VoiceTest {
protected:
    // One button at 100,100 of 20 x 20 whose sounds go to channels 1 (hover) and 2 (click),
    // then a message that waits for a click.
    void StartButtons(const std::string& sounds)
    {
        Sounds();
        // The sound commands stand before the message, so the buttons have their sounds by the
        // time the page wait begins.
        StartVoiced("    cmd 54 1\n    cmd 58 0 100 100 0 0 20 20 \"BTN0\"\n    cmd 56 0 1\n    cmd 57 0 1\n" + sounds +
                    "    cmd 44 0 \"M\\{wait}\" 2 0\n");
    }
};

TEST_F(ButtonSoundTest, TheButtonSoundsLoadNamedAtTheirLevelAndTheHoverSoundPlays)
{
    StartButtons("    cmd 65 2 1\n    cmd 59 0 1 \"A\" 2 \"B\"\n");
    ASSERT_TRUE(H().StepUntil([&] { return InPageWait(); }));
    EXPECT_EQ(FirstSample(1), 100);
    EXPECT_EQ(FirstSample(2), 200);
    EXPECT_EQ(Name(1), "A");
    EXPECT_EQ(Name(2), "B");
    EXPECT_EQ(Level(1), 0);
    // Channel 2 takes its setting from common int 1, which holds 50; channel 1 got common int 0
    // from StartVoiced and plays at full level.
    EXPECT_EQ(Level(2), -602);
    EXPECT_EQ(Status(1), 0u);

    // The point is the middle of the button, which spans 100 to 119 in both directions. Until now
    // the sound was loaded but silent.
    H().MoveTo(110, 110);
    EXPECT_EQ(Status(1), DSBSTATUS_PLAYING) << "played once on entering the button";
    EXPECT_EQ(Status(2), 0u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ButtonSoundTest, AButtonSoundThatDoesNotLoadIsReported)
{
    StartButtons("    cmd 65 2 1\n    cmd 59 0 1 \"A\" 2 \"NONE\"\n");
    ASSERT_TRUE(H().StepUntil([&] { return InPageWait(); }));
    // The hover sound is loaded before the click sound, so a failure of the second leaves the
    // first usable and named.
    const std::vector<std::string> want = {"error: NONE.OGG&WAVが見つかりません",
                                           "error: ファイルロードに失敗 in SetSystemButtonSound()"};
    EXPECT_EQ(Boxes(), want);
    EXPECT_EQ(Name(1), "A") << "the hover sound loaded before stays";
    EXPECT_EQ(Name(2), "");
}

// ---- movies -------------------------------------------------------------------------------

class MovieCommandsTest : public SoundCommandsTest {
protected:
    // A sound (A, looping on channel 0) and a stream of a pack's WAV (M, looping on channel 2)
    // play when the movie starts; channel 1 never had a sound.
    void StartMovieGame(const std::string& script)
    {
        // The text is no real movie. The headless device needs only a file that exists, and the
        // length of the movie comes from the platform's settings.
        H().Folder().Write("OP.AVI", "RIFF movie");
        H().Build().Pack("bgm", {{"M.WAV", CounterWav(3000, 300)}});
        StartWithSounds(R"(
    cmd 126
    cmd 45 3
    cmd 65 0 0
    cmd 65 2 0
    cmd 49 1
    cmd 50 0 "bgm"
    cmd 46 2 0
    cmd 47 2 1
    cmd 48 0 "A" 1
    cmd 48 2 "M" 1
)" + script);
    }
    std::vector<std::string>& Calls() { return H().Platform().movieCalls; }
    std::string Path(const char* name) { return H().Folder().Path() + name; }
    // Command 103 is the wait for the movie, so it stays the current command for as long as the
    // wait lasts.
    bool Waiting() { return gEngineState.command.command == 103; }
};

// The movie and the sound manager take turns: cmd 101 destroys the manager and all buffers, and
// only cmd 102 builds it again. The end of the movie in between closes the device but brings back
// no sound. The channels are then reloaded by the names in the table, without being started.
TEST_F(MovieCommandsTest, AMovieTakesTheSoundDownAndItsEndBuildsTheChannelsAgainSilent)
{
    StartMovieGame("    cmd 101 \"OP\" 0\n" + Stop(1) + "    cmd 103\n" + Stop(2) + "    cmd 102\n");
    ASSERT_TRUE(ReachStop(1));
    EXPECT_EQ(gSoundManager, nullptr);
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u) << "every sound and stream is gone";
    ASSERT_NE(gMovie, nullptr);
    EXPECT_EQ(gMainWindow->movie, gMovie);
    EXPECT_TRUE(gMovie->playing);
    const std::vector<std::string> opened = {"open AVIVideo " + Path("OP.AVI"), "window 1", "put 1 0 0 640 480",
                                             "play 1"};
    EXPECT_EQ(Calls(), opened);

    PassStop();
    for (int i = 0; i < 20; ++i)
        H().Frame(100);
    EXPECT_TRUE(Waiting()) << "the movie plays on";
    H().Platform().EndMovie();
    ASSERT_TRUE(ReachStop(2));
    // The object outlives its device: gMovie is still set after the movie has ended and goes only
    // with cmd 102.
    EXPECT_FALSE(gMovie->playing) << "the end closed the device";
    EXPECT_EQ(gSoundManager, nullptr);

    PassStop();
    ASSERT_TRUE(Parked());
    EXPECT_EQ(gMovie, nullptr);
    EXPECT_EQ(gMainWindow->movie, nullptr);
    EXPECT_EQ(headless::MoviesOpen(), 0u);
    ASSERT_NE(gSoundManager, nullptr);
    EXPECT_EQ(gSoundManager->channelCount, 3);
    EXPECT_EQ(FirstSample(0), 100);
    EXPECT_EQ(Status(0), 0u) << "reloaded, not played";
    // Channel 1 has no name in the table, so there is nothing to load into it.
    EXPECT_FALSE(Holds(1));
    EXPECT_EQ(Buffer(2)->streamReady, 1) << "the pack's stream opens again";
    EXPECT_EQ(Status(2), 0u);
    EXPECT_TRUE(Boxes().empty());
}

// The play during the movie stores no name, so channel 1 is not filled afterwards. The fade-out of
// 500 ms is stored, and its time runs out during the 800 ms frame although nothing acts on it yet.
TEST_F(MovieCommandsTest, CommandsDuringAMovieTouchOnlyTheTablesAndTheFadeRunsAfterIt)
{
    StartMovieGame(R"(
    cmd 101 "OP" 1
    cmd 48 1 "B" 1
    cmd 72 0 10
    cmd 125 0 500
)" + Stop(1) + "    cmd 102\n");
    ASSERT_TRUE(ReachStop(1));
    H().Frame(800);
    EXPECT_TRUE(gFades[0].active) << "no fade runs without the sound manager";
    EXPECT_EQ(Name(1), "");
    EXPECT_EQ(gChannelConfigs[0].volumePercent, 100);
    ASSERT_TRUE(H().StepUntil([&] { return Mark() == 999; }, 100));
    // The fade set meanwhile is over: the reloaded channel is released at once.
    H().Frame(0);
    EXPECT_FALSE(gFades[0].active);
    EXPECT_FALSE(Holds(0));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MovieCommandsTest, ALoopingMovieRestartsUntilTheWaitIsEndedByTheDecisionOrCtrl)
{
    // A button of -1 marks a row that uses the key instead. The row for the left button has key 0,
    // which is cleared along with the button below.
    const struct {
        const char* name;
        uint8_t key;
        int button;
    } rows[] = {{"left button", 0, 0}, {"Return", DIK_RETURN, -1}, {"Ctrl", DIK_LCONTROL, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        // With 300 ms a movie ends about three times in the ten frames of 100 ms that follow,
        // which is where the three seeks come from.
        H().Platform().movieLengthMs = 300;
        StartMovieGame("    cmd 101 \"OP\" 1\n    cmd 103\n" + Stop(1) + "    cmd 102\n");
        ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }));
        for (int i = 0; i < 10; ++i)
            H().Frame(100);
        EXPECT_TRUE(Waiting());
        EXPECT_TRUE(gMovie->playing);
        const auto seeks = std::count(Calls().begin(), Calls().end(), "seek 1");
        EXPECT_GE(seeks, 3) << "started again at every end";
        // Press, then let go: a release ends the wait; Ctrl ends it while held.
        if (row.button >= 0)
            H().Platform().mouseButtons[row.button] = 0x80;
        else
            H().Platform().keys[row.key] = 0x80;
        H().Frame(0);
        // 0x1D is the DirectInput code of the left Ctrl key. Ctrl has already ended the wait while
        // held, so the check that the wait goes on and the release apply to the other two rows
        // only.
        if (row.key != 0x1D) {
            EXPECT_TRUE(Waiting()) << "held down";
            H().Platform().mouseButtons[0] = 0;
            H().Platform().keys[row.key] = 0;
            H().Frame(0);
        }
        ASSERT_TRUE(ReachStop(1));
        // Ctrl is still down at this point and is let go before the script continues.
        H().Platform().keys[row.key] = 0;
        EXPECT_TRUE(gMovie->playing) << "the wait does not stop the movie";
        PassStop();
        ASSERT_TRUE(Parked());
        ASSERT_GE(Calls().size(), 2u);
        // Only cmd 102 ends the device, and it stops the movie before closing it.
        EXPECT_EQ(std::vector<std::string>(Calls().end() - 2, Calls().end()),
                  (std::vector<std::string>{"stop 1", "close 1"}));
        EXPECT_EQ(gMovie, nullptr);
        EXPECT_TRUE(Boxes().empty());
    }
}

// The sound is taken down before the movie is opened, so a failed movie leaves the game without a
// manager. The script still needs its cmd 102, which rebuilds the channels even though gMovie is
// null.
TEST_F(MovieCommandsTest, AMovieThatDoesNotStartIsReportedAndTheSoundStaysDownUntilStop)
{
    const struct {
        const char* name;
        const char* movie;
        bool failPlay;
        const char* box;
    } rows[] = {
        {"no such file", "NONE", false, "error: DeviceOpenに失敗 in PlayAVI()"},
        {"the play refused", "OP", true, "error: AVI再生に失敗 in PlayAVI()"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        H().Platform().failMoviePlay = row.failPlay;
        StartMovieGame(std::string("    cmd 101 \"") + row.movie + "\" 0\n    cmd 103\n" + Stop(1) + "    cmd 102\n");
        ASSERT_TRUE(ReachStop(1)) << "the wait ends at once without a movie";
        EXPECT_EQ(gMovie, nullptr);
        EXPECT_EQ(gMainWindow->movie, nullptr);
        EXPECT_EQ(headless::MoviesOpen(), 0u);
        EXPECT_EQ(gSoundManager, nullptr);
        EXPECT_EQ(Boxes(), std::vector<std::string>{row.box});
        PassStop();
        ASSERT_TRUE(Parked());
        EXPECT_TRUE(Holds(0));
    }
}

TEST_F(MovieCommandsTest, ASoundThatDoesNotLoadAfterTheMovieIsReported)
{
    StartMovieGame("    cmd 101 \"OP\" 0\n" + Stop(1) + "    cmd 102\n");
    ASSERT_TRUE(ReachStop(1));
    // The file disappears while no buffer exists. The reload after the movie reads it from disk
    // again and so cannot find it.
    std::remove((H().Folder().Path() + "A.WAV").c_str());
    PassStop();
    ASSERT_TRUE(Parked());
    const std::vector<std::string> want = {"error: A.OGG&WAVが見つかりません",
                                           "error: Soundファイルロードに失敗 in LoadDataSet()"};
    EXPECT_EQ(Boxes(), want);
    EXPECT_FALSE(Holds(0));
    // A failed channel does not end the reload: channel 2 comes after channel 0 and still gets its
    // stream.
    EXPECT_EQ(Buffer(2)->streamReady, 1) << "the next channel still loads";
}

// Sound that cannot be rebuilt is fatal, unlike a single file that does not load. The script also
// leaves a fade pending on channel 0, so the game has to quit with that fade still set.
TEST_F(MovieCommandsTest, NoSoundAfterTheMovieEndsTheGame)
{
    const struct {
        const char* name;
        bool noDevice;
        bool noPrimary;
        const char* box;
    } rows[] = {
        {"no device", true, false, "error: DirectSoundマネージャ生成に失敗"},
        {"no primary buffer", false, true, "error: PrimaryDirectSoundBuffer生成に失敗"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartMovieGame("    cmd 101 \"OP\" 0\n    cmd 125 0 100\n" + Stop(1) + "    cmd 102\n");
        ASSERT_TRUE(ReachStop(1));
        // The failures are switched on only after the movie has removed the first manager, so the
        // game itself starts with working sound.
        H().Platform().noSoundDevice = row.noDevice;
        H().Platform().failPrimaryBuffer = row.noPrimary;
        ClearBoxes();
        PassStop();
        EXPECT_GT(H().RunToEnd(50, 0), 0) << "the game quits";
        ASSERT_FALSE(Boxes().empty());
        // Only the first box is compared, since more may follow while the game quits.
        EXPECT_EQ(Boxes()[0], row.box);
        EXPECT_EQ(H().Platform().boxes[0].owner, platform::MsgOwner::None);
        EXPECT_EQ(headless::MoviesOpen(), 0u);
    }
}

// With no movie and the manager in place, cmd 102 must not rebuild anything, as reloaded channels
// would be silent. The wait of cmd 103 ends at once.
TEST_F(MovieCommandsTest, StopWithoutAMovieKeepsTheSoundPlaying)
{
    StartMovieGame("    cmd 102\n    cmd 103\n");
    ASSERT_TRUE(Parked());
    EXPECT_TRUE(Status(0) & DSBSTATUS_PLAYING);
    EXPECT_TRUE(Status(2) & DSBSTATUS_PLAYING);
    EXPECT_TRUE(Calls().empty());
}

// The script quits without cmd 102, so ending the game has to close the movie itself. The sounds
// were already released when the movie started, and none may be left over.
TEST_F(MovieCommandsTest, QuittingDuringAMovieClosesIt)
{
    StartMovieGame("    cmd 101 \"OP\" 1\n    cmd 1\n");
    EXPECT_GT(H().RunToEnd(100, 10), 0);
    EXPECT_EQ(gMovie, nullptr);
    EXPECT_EQ(headless::MoviesOpen(), 0u);
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
}

} // namespace
