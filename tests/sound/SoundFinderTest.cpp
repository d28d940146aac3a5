/*
 * Runs FindAndLoadSound inside a started game and checks which copy of a sound ends up in a
 * channel. The search looks beside the program first, then in the channel's pack if that is open,
 * or else in the snd folder. StartWith puts files and a pack on disk and starts the game with the
 * channels of kChannels; Holding then tells the copies apart. Later tests cover streamed channels,
 * which can keep a pack's data file to themselves, and packs whose sizes do not add up.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sound/SoundFinder.h"
#include "support/SoundGame.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Channels: 0 without a pack, 1 with pack 0 ("voice" beside the program), 2 with pack 1, which
// is never opened, 3 with pack 0 and streamed.
const char kChannels[] = R"(
    cmd 45 4
    cmd 49 2
    cmd 50 0 "voice"
    cmd 46 1 0
    cmd 46 2 1
    cmd 46 3 0
    cmd 47 3 1
)";

// Each place holds its own version of a sound, told apart by rate (Ogg) or first sample (WAV).
const std::string kLooseOgg = MakeOgg(2205, 1, 22050);
const std::string kSndOgg = MakeOgg(1600, 1, 16000);
const std::string kPackOgg = MakeOgg(1102, 1, 11025);
const std::string kLooseWav = CounterWav(10, 100);
const std::string kSndWav = CounterWav(10, 200);
const std::string kPackWav = CounterWav(10, 300);

class SoundFinderTest : public SoundGame {
protected:
    // The files and the pack are written before Start, because the start script names the pack. An
    // empty pack list writes no pack at all, which leaves a test free to put its own there first.
    void StartWith(const Files& files, const Files& pack)
    {
        for (const auto& [path, bytes] : files)
            H().Folder().Write(path, bytes);
        if (!pack.empty())
            H().Build().Pack("voice", pack);
        Start(kChannels);
        ASSERT_TRUE(Parked());
    }

    // Which version the channel holds.
    std::string Holding(int32_t channel)
    {
        if (!Holds(channel))
            return "nothing";
        // Ogg Vorbis is lossy, so an Ogg's samples make a poor mark and its rate serves instead.
        // The WAVs share the rate 44100 and go on to the exact first sample below.
        switch (Buffer(channel)->frequency) {
        case 22050:
            return "loose ogg";
        case 16000:
            return "snd ogg";
        case 11025:
            return "pack ogg";
        case 44100:
            break;
        default:
            return "an unknown sound";
        }
        switch (FirstSample(channel)) {
        case 100:
            return "loose wav";
        case 200:
            return "snd wav";
        case 300:
            return "pack wav";
        default:
            return "an unknown wav";
        }
    }
};

TEST_F(SoundFinderTest, SearchOrderBesideTheProgramThenThePackOrElseSnd)
{
    // This box appears when the name is in neither loose place and the channel has no open pack. A
    // miss inside an open pack stays silent.
    const char kMissing[] = "error: X.OGG&WAVが見つかりません";
    const struct {
        const char* name;
        Files files;
        Files pack;
        const char* sound;
        int32_t channel;
        bool loaded;
        const char* holding;
        // The texts of the boxes that the search itself puts up, in order; an empty list means
        // that it stays silent.
        std::vector<std::string> boxes;
    } rows[] = {
        {"Ogg before WAV beside the program", {{"X.OGG", kLooseOgg}, {"X.WAV", kLooseWav}}, {}, "X", 0, true,
         "loose ogg", {}},
        {"a loose WAV before the pack", {{"X.WAV", kLooseWav}}, {{"X.WAV", kPackWav}}, "X", 1, true, "loose wav", {}},
        {"the pack, and snd not looked at", {{"snd/X.WAV", kSndWav}}, {{"X.WAV", kPackWav}}, "X", 1, true,
         "pack wav", {}},
        {"a whole Ogg from the pack", {}, {{"X.OGG", kPackOgg}}, "X", 1, true, "pack ogg", {}},
        {"a miss in the pack says nothing and snd is not looked at", {{"snd/X.WAV", kSndWav}},
         {{"Y.WAV", kPackWav}}, "X", 1, false, "nothing", {}},
        {"snd for a channel without a pack", {{"snd/X.WAV", kSndWav}}, {{"X.WAV", kPackWav}}, "X", 0, true,
         "snd wav", {}},
        {"Ogg before WAV in snd", {{"snd/X.WAV", kSndWav}, {"snd/X.OGG", kSndOgg}}, {}, "X", 0, true, "snd ogg", {}},
        {"a pack that is not there counts as none", {{"snd/X.WAV", kSndWav}}, {{"X.WAV", kPackWav}}, "X", 2, true,
         "snd wav", {}},
        {"a folder part in the name finds the sub-folder of snd", {{"snd/sub/X.WAV", kSndWav}}, {}, "sub\\X", 0,
         true, "snd wav", {}},
        {"a name in other letter case, loose", {{"X.WAV", kLooseWav}}, {}, "x", 0, true, "loose wav", {}},
        {"a name in other letter case, in the pack", {}, {{"X.WAV", kPackWav}}, "x", 1, true, "pack wav", {}},
        {"found nowhere", {}, {}, "X", 0, false, "nothing", {kMissing}},
        {"found nowhere, a pack that is not there", {}, {}, "X", 2, false, "nothing", {kMissing}},
        {"a file that does not load ends the search", {{"X.OGG", "not an Ogg file"}, {"X.WAV", kLooseWav}}, {},
         "X", 0, false, "nothing", {}},
        {"a WAV in snd that does not load", {{"snd/X.WAV", "RIFF"}}, {}, "X", 0, false, "nothing", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a clean start: an X.OGG left by the first row would win over the X.WAV of
        // the second.
        Fresh();
        StartWith(row.files, row.pack);
        // Drops whatever the start may have shown, so that the boxes compared below come from the
        // search.
        ClearBoxes();
        EXPECT_EQ(FindAndLoadSound(row.sound, row.channel), row.loaded);
        EXPECT_EQ(Holding(row.channel), row.holding);
        EXPECT_EQ(Boxes(), row.boxes);
        if (row.loaded) {
            EXPECT_EQ(Status(row.channel), 0u) << "a loaded sound waits to be played";
        }
    }
}

TEST_F(SoundFinderTest, TheMissingMessageHasNoOwnerWindow)
{
    StartWith({}, {});
    ClearBoxes();
    EXPECT_FALSE(FindAndLoadSound("NONE", 0));
    ASSERT_EQ(H().Platform().boxes.size(), 1u);
    EXPECT_EQ(H().Platform().boxes[0].owner, platform::MsgOwner::None);
    EXPECT_EQ(H().Platform().boxes[0].text, "NONE.OGG&WAVが見つかりません");
}

TEST_F(SoundFinderTest, AStreamedPackOggIsRefusedAndLoadsWholeAfterwards)
{
    StartWith({}, {{"X.OGG", kPackOgg}, {"Y.WAV", kPackWav}});
    ClearBoxes();
    // Channel 3 is set to stream from pack 0. An Ogg there cannot be streamed, so the load fails
    // with a box instead of falling back to a whole load.
    EXPECT_FALSE(FindAndLoadSound("X", 3));
    ASSERT_EQ(H().Platform().boxes.size(), 1u);
    EXPECT_EQ(H().Platform().boxes[0].owner, platform::MsgOwner::MainWindow);
    EXPECT_EQ(Boxes()[0], "err: Packfile中のOggのストリーミング再生はできません");
    EXPECT_FALSE(Holds(3));

    // The pack's data file was closed again: other channels load from it.
    EXPECT_TRUE(FindAndLoadSound("X", 1));
    EXPECT_EQ(Holding(1), "pack ogg");
    EXPECT_TRUE(FindAndLoadSound("Y", 1));
    EXPECT_EQ(Holding(1), "pack wav");
    // With streaming off, the same channel takes the same Ogg, so the refusal hung on this setting
    // alone.
    gChannelConfigs[3].streamed = 0;
    EXPECT_TRUE(FindAndLoadSound("X", 3));
    EXPECT_EQ(Holding(3), "pack ogg");
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(SoundFinderTest, AStreamedChannelGetsAPreparedStreamFromEveryPlace)
{
    const struct {
        const char* name;
        Files files;
        Files pack;
        int32_t pack0Channel; // 0 without a pack, 3 with pack 0
        const char* holding;
    } rows[] = {
        {"a loose WAV", {{"X.WAV", kLooseWav}}, {}, 0, "loose wav"},
        {"a loose Ogg", {{"X.OGG", kLooseOgg}}, {}, 0, "loose ogg"},
        {"a WAV in snd", {{"snd/X.WAV", kSndWav}}, {}, 0, "snd wav"},
        {"an Ogg in snd", {{"snd/X.OGG", kSndOgg}}, {}, 0, "snd ogg"},
        {"a WAV in the pack", {}, {{"X.WAV", kPackWav}}, 3, "pack wav"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        StartWith(row.files, row.pack);
        ClearBoxes();
        // Channel 3 already streams by the start script, but channel 0 needs the switch. It is set
        // after the start, because the script is what sets the channels up.
        gChannelConfigs[0].streamed = 1;
        ASSERT_TRUE(FindAndLoadSound("X", row.pack0Channel));
        SoundBuffer& b = *Buffer(row.pack0Channel);
        EXPECT_EQ(b.streamReady, 1);
        EXPECT_EQ(b.durationMs, 0u);
        EXPECT_EQ(Status(row.pack0Channel), 0u) << "prepared, not started";
        ASSERT_TRUE(b.StartStream(false, true));
        // The prefilled first half holds the sound's start.
        H().Frame(10);
        EXPECT_EQ(Holding(row.pack0Channel), row.holding);
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(SoundFinderTest, AWavStreamedFromAPackHoldsThePackUntilItsChannelIsReleased)
{
    StartWith({}, {{"X.WAV", kPackWav}, {"Y.WAV", kPackWav}, {"Z.OGG", kPackOgg}});
    gChannelConfigs[1].streamed = 1;
    // Channel 2 is moved to pack 0 so that two channels compete for one data file.
    gChannelConfigs[2].pack = 0;
    gChannelConfigs[2].streamed = 1;
    ASSERT_TRUE(FindAndLoadSound("X", 1));
    EXPECT_TRUE(Buffer(1)->ownedHandle);
    EXPECT_FALSE(gSoundPacks[0].handle.IsOpen()) << "the channel holds the data file, not the pack";
    ASSERT_TRUE(Buffer(1)->StartStream(false, true));
    H().Frame(100);

    // Whatever else the pack holds does not load meanwhile, streamed or whole.
    EXPECT_FALSE(FindAndLoadSound("Y", 2));
    gChannelConfigs[2].streamed = 0;
    EXPECT_FALSE(FindAndLoadSound("Y", 2));
    // Z would load whole, but its bytes too come from the data file that the stream has taken.
    EXPECT_FALSE(FindAndLoadSound("Z", 2));
    EXPECT_TRUE(Status(1) & platform::DSBSTATUS_PLAYING) << "the stream plays on";

    // Releasing the channel gives up the handle it owned, and channel 2 can then take the data
    // file for itself.
    ReleaseChannel(1);
    EXPECT_FALSE(Holds(1));
    gChannelConfigs[2].streamed = 1;
    EXPECT_TRUE(FindAndLoadSound("Y", 2));
    EXPECT_TRUE(Buffer(2)->ownedHandle);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SoundFinderTest, ASoundInAPackEndsWhereItsEntryEnds)
{
    // X's data claims far more than its entry holds; the entries after it are other sounds.
    WavSpec claiming;
    claiming.data = CounterPcm16(1000, 1, 300);
    // The header claims 2147483632 bytes where 2000 follow, so a load that went by it would run on
    // into Y and the Oggs.
    claiming.dataSize = 0x7FFFFFF0;
    const std::string& x = claiming.data;
    const std::string oneSecond = MakeOgg(11025, 1, 11025);
    const std::string twoSeconds = MakeOgg(22050, 1, 11025);
    StartWith({}, {{"X.WAV", MakeWav(claiming)}, {"Y.WAV", CounterWav(100, 5000)}, {"O.OGG", oneSecond},
                   {"P.OGG", twoSeconds}});
    ClearBoxes();

    ASSERT_TRUE(FindAndLoadSound("X", 1));
    platform::MixerBufferInfo info = Info(1);
    EXPECT_EQ(std::string(info.bytes.begin(), info.bytes.end()), x) << "X's own samples, no more";
    // 2000 bytes are 1000 frames, which is 22 ms at 44100 after rounding down. The claimed size
    // would give hours.
    EXPECT_EQ(Buffer(1)->durationMs, 1000u * 1000 / 44100);
    // An Ogg is read whole from its entry alone: the Ogg after it is no part of it.
    ASSERT_TRUE(FindAndLoadSound("O", 1));
    EXPECT_EQ(Buffer(1)->durationMs, 1000u);

    // Streamed: X then silence once, or X again from its start at its real end.
    const size_t half = 44100 * 2;
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        ASSERT_TRUE(FindAndLoadSound("X", 3));
        ASSERT_TRUE(Buffer(3)->StartStream(false, looping));
        H().Frame(10);
        // X is 2000 bytes, so the loop stops at 90000, and the cut to 88200 leaves 44 whole rounds
        // and a tenth of another. Without looping, the rounds after the first are silence.
        std::string expected = x;
        while (expected.size() < half)
            expected += looping ? x : std::string(x.size(), '\0');
        expected.resize(half);
        info = Info(3);
        ASSERT_GE(info.bytes.size(), half);
        EXPECT_EQ(std::string(info.bytes.begin(), info.bytes.begin() + half), expected);
        // The stream owns the pack's data file, so it has to go before the next round loads from
        // the pack.
        ReleaseChannel(3);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SoundFinderTest, PackEntriesOutsideTheDataFileFailQuietly)
{
    H().Build().Pack("voice", {{"X.WAV", kPackWav}, {"Y.OGG", kPackOgg}});
    // The list still names both entries; the data file now ends inside the first one.
    H().Folder().Write("voice", kPackWav.substr(0, 30));
    // The empty pack list matters here: a list with entries would write the pack again and undo
    // the cut.
    StartWith({}, {});
    ClearBoxes();
    EXPECT_FALSE(FindAndLoadSound("X", 1));
    EXPECT_FALSE(FindAndLoadSound("Y", 1));
    EXPECT_FALSE(Holds(1));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SoundFinderTest, NoChannelOrNoSoundManagerLoadsNothing)
{
    StartWith({{"X.WAV", kLooseWav}}, {});
    // Channels 0 to 3 exist, so -1 and 4 are the nearest numbers outside.
    for (int32_t channel : {-1, 4, 1000})
        EXPECT_FALSE(FindAndLoadSound("X", channel)) << channel;
    // While a movie plays there is no sound manager.
    SoundManager* manager = gSoundManager;
    gSoundManager = nullptr;
    EXPECT_FALSE(FindAndLoadSound("X", 0));
    // The same call succeeds once the manager is back, so the failure came from the null pointer
    // and not from the file.
    gSoundManager = manager;
    EXPECT_TRUE(FindAndLoadSound("X", 0));
}

} // namespace
