/*
 * Drives SoundManager and its SoundBuffer channels on the headless platform, where Advance moves
 * time on by hand and the mixed output can be captured as samples. A typical test writes a WAV or
 * an Ogg to a temporary folder, loads it into a channel, and compares the channel's own fields
 * with what Info reads from the mixer's buffer. Switches on the headless platform make locks,
 * buffers, playing or the device fail on demand. The two startup tests at the end go through
 * EngineHarness instead and look at the global gSoundManager.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/Files.h"
#include "platform/Mixer.h"
#include "platform/Sound.h"
#include "platform/headless/Headless.h"
#include "sound/OggReader.h"
#include "sound/SoundManager.h"
#include "sound/WaveReader.h"
#include "support/EngineHarness.h"
#include "support/ReadFailures.h"
#include "support/SoundFixtures.h"
#include "support/TempDir.h"

namespace {

using platform::DSBSTATUS_LOOPING;
using platform::DSBSTATUS_PLAYING;

// Gives each test a manager with its device, its primary buffer and four empty channels, numbered
// 0 to 3. The headless platform is installed before the manager asks for a device, so that the
// test can steer that device through hp.
class SoundManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        hp = &headless::Install();
        ASSERT_TRUE(manager.Create());
        ASSERT_TRUE(manager.CreatePrimary(44100));
        ASSERT_TRUE(manager.CreateChannels(4));
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        dir.Write(name, bytes);
        return dir.Path() + name;
    }

    // Neither the index nor the channel array is checked, so i must be 0 to 3 and the manager must
    // not have been released.
    SoundBuffer& Channel(int i) { return *manager.channels[i]; }

    platform::MixerBufferInfo Info(int i)
    {
        platform::MixerBufferInfo info;
        // The buffer pointer is dereferenced here, so the channel must hold a buffer. Tests that
        // expect an empty channel look at the pointer itself instead.
        EXPECT_TRUE(platform::Mixer::Inspect(*Channel(i).buffer, info));
        return info;
    }

    // A WAV of ms milliseconds, 16-bit mono at 44100 Hz, holding a counter.
    std::string CounterWav(uint32_t ms)
    {
        WavSpec spec;
        // 20 ms gives 882 frames. The file name is the same at each call, so a new sound
        // overwrites the last one.
        spec.data = CounterPcm16(44100 * ms / 1000, 1);
        return Write("C.WAV", MakeWav(spec));
    }

    headless::HeadlessPlatform* hp = nullptr;
    TempDir dir;
    // Declared after dir, so it is destroyed first, while the folder still exists.
    SoundManager manager;
};

TEST(VolumeToDecibelsTest, ValuesGiveTheirLevels)
{
    struct Row {
        int32_t value;
        int32_t level;
    };
    // Levels are hundredths of a decibel, 2000 * log10(value / 100): 50 gives -602.06, and 99
    // gives -8.7, which the cast cuts to -8. Zero has no logarithm and gets the floor of -10000.
    // 200 comes out positive, because the conversion sets no upper limit and leaves the refusal to
    // SetVolume.
    const Row rows[] = {{100, 0}, {50, -602}, {10, -2000}, {1, -4000}, {0, -10000}, {200, 602}, {99, -8}};
    for (const Row& row : rows)
        EXPECT_EQ(static_cast<int32_t>(VolumeToDecibels(row.value, 100)), row.level) << row.value;
    EXPECT_NEAR(VolumeToDecibels(50, 100), -602.06, 0.001);
    // No logarithm: a finite level that no buffer takes.
    for (int32_t value : {-1, -100, INT32_MIN}) {
        const double level = VolumeToDecibels(value, 100);
        EXPECT_TRUE(std::isfinite(level)) << value;
        // A positive level works as the mark of a bad value, because SetVolume takes nothing above
        // 0.
        EXPECT_GT(level, 0) << value;
    }
}

TEST_F(SoundManagerTest, VolumeOutsideTheScaleIsRefusedAndTheLastLevelStays)
{
    ASSERT_TRUE(Channel(0).LoadWaveFile(CounterWav(10).c_str(), manager.directSound.get()));
    struct Row {
        double value; // as VolumeToDecibels gives it
        bool accepted;
        int32_t volumeAfter;
    };
    // The rows build on one another: a refused level must leave the level of the row before.
    // -10000 and 0 are the ends of the accepted range, and 602, -10001 and 1 lie outside it.
    const Row rows[] = {
        {VolumeToDecibels(50, 100), true, -602},  {VolumeToDecibels(200, 100), false, -602},
        {VolumeToDecibels(0, 100), true, -10000}, {VolumeToDecibels(-5, 100), false, -10000},
        {-10001, false, -10000},                  {VolumeToDecibels(100, 100), true, 0},
        {1, false, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Channel(0).SetVolume(static_cast<int32_t>(row.value)), row.accepted) << row.value;
        EXPECT_EQ(Channel(0).volume, row.volumeAfter) << row.value;
        EXPECT_EQ(Info(0).volume, row.volumeAfter) << row.value;
    }
}

TEST_F(SoundManagerTest, DurationIsTheSoundsLengthWhateverItsFormat)
{
    struct Row {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t seconds;
    };
    // The last row tests the arithmetic as well: 30 seconds are 5292000 bytes, and 1000 times that
    // no longer fits in 32 bits. The mixed widths and channel counts would show a length worked
    // out from samples or bytes instead of frames.
    const Row rows[] = {{1, 8000, 8, 2}, {2, 22050, 16, 2}, {1, 44100, 16, 2}, {2, 11025, 8, 2}, {2, 44100, 16, 30}};
    for (const Row& row : rows) {
        WavSpec spec;
        spec.channels = row.channels;
        spec.rate = row.rate;
        spec.bits = row.bits;
        spec.data.assign(row.rate * row.channels * row.bits / 8 * row.seconds, '\0');
        ASSERT_TRUE(Channel(1).LoadWaveFile(Write("D.WAV", MakeWav(spec)).c_str(), manager.directSound.get()))
            << row.rate;
        EXPECT_EQ(Channel(1).durationMs, row.seconds * 1000) << row.rate << " " << row.channels << " " << row.bits;
        EXPECT_EQ(Channel(1).frequency, row.rate);
        EXPECT_EQ(Info(1).bytes.size(), spec.data.size());
    }
}

TEST_F(SoundManagerTest, FormatsNoBufferTakesFailTheLoadWithoutALength)
{
    struct Row {
        const char* name;
        uint16_t tag;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t duration; // set before the buffer is made
    };
    // The first three rows fail before a length is worked out, so the duration stays 0. The other
    // four get their 100 ms and fail afterwards, when no buffer can be made for them.
    const Row rows[] = {
        {"ADPCM", 0x11, 1, 22050, 4, 0},   {"no channels", 1, 0, 22050, 16, 0},
        {"no rate", 1, 1, 0, 16, 0},       {"six channels", 1, 6, 22050, 16, 100},
        {"24-bit", 1, 2, 44100, 24, 100},  {"rate of a million", 1, 1, 1000000, 16, 100},
        {"12-bit", 1, 1, 22050, 12, 100},
    };
    for (const Row& row : rows) {
        WavSpec spec;
        spec.tag = row.tag;
        spec.channels = row.channels;
        spec.rate = row.rate;
        spec.bits = row.bits;
        // The data is a tenth of a second: 24-bit stereo has 6 bytes to a frame, so 4410 frames
        // are 26460 bytes. Where the division comes to 0, as 4 / 8 does in the 4-bit row, 64 bytes
        // are used. With a rate of 0 the data is empty.
        const uint32_t align = row.channels * row.bits / 8u;
        spec.data.assign(align ? static_cast<size_t>(row.rate / 10) * align : 64u, '\0');
        EXPECT_FALSE(Channel(2).LoadWaveFile(Write("F.WAV", MakeWav(spec)).c_str(), manager.directSound.get()))
            << row.name;
        EXPECT_EQ(Channel(2).durationMs, row.duration) << row.name;
        EXPECT_EQ(Channel(2).buffer, nullptr) << row.name;
    }
}

TEST_F(SoundManagerTest, EmptyChannelPlaysNothingAndRefusesTheRest)
{
    SoundBuffer& empty = Channel(3);
    // Playing an empty channel counts as done, so true from Play does not mean that anything
    // sounds; GetStatus tells that.
    EXPECT_TRUE(empty.Play(false));
    EXPECT_TRUE(empty.Play(true));
    EXPECT_FALSE(empty.Stop());
    EXPECT_FALSE(empty.SetVolume(-100));
    EXPECT_EQ(empty.GetStatus(), 0u);
    // The primary buffer exists by now too, so this count covers the channels' buffers alone.
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
}

TEST_F(SoundManagerTest, ReleaseEmptiesTheChannelAndASecondFindsNothing)
{
    ASSERT_TRUE(Channel(0).LoadWaveFile(CounterWav(100).c_str(), manager.directSound.get()));
    ASSERT_TRUE(Channel(0).Play(true));
    ASSERT_TRUE(Channel(0).SetVolume(-300));
    EXPECT_EQ(headless::SoundBuffersAlive(), 1u);
    Channel(0).Release();
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    EXPECT_EQ(Channel(0).buffer, nullptr);
    EXPECT_EQ(Channel(0).durationMs, 0u);
    EXPECT_EQ(Channel(0).volume, 0);
    EXPECT_EQ(Channel(0).frequency, 0u);
    // loop and nextHalf go back to 1, not to 0 like the fields above.
    EXPECT_EQ(Channel(0).loop, 1);
    EXPECT_EQ(Channel(0).nextHalf, 1);
    Channel(0).Release();
    EXPECT_EQ(Channel(0).buffer, nullptr);
}

TEST_F(SoundManagerTest, ChannelsAreMadeOnce)
{
    SoundBuffer* first = manager.channels[0].get();
    // A second call is refused and the array stays as it is. Replacing it would leave pointers
    // that GetChannel gave out earlier dangling.
    EXPECT_FALSE(manager.CreateChannels(8));
    EXPECT_EQ(manager.channelCount, 4);
    EXPECT_EQ(manager.channels[0].get(), first);
    EXPECT_FALSE(manager.CreatePrimary(44100));

    SoundManager other;
    EXPECT_FALSE(other.CreateChannels(-1));
    EXPECT_EQ(other.channelCount, 0);
    EXPECT_EQ(other.GetChannel(0), nullptr);
    EXPECT_EQ(manager.GetChannel(4), nullptr);
    EXPECT_EQ(manager.GetChannel(-1), nullptr);
    EXPECT_EQ(manager.GetChannel(3), manager.channels[3].get());
    EXPECT_FALSE(manager.LoadWave(4, CounterWav(10).c_str()));
}

TEST_F(SoundManagerTest, WaveLoadsWholeIntoAStoppedBufferWithItsSettings)
{
    WavSpec spec;
    spec.channels = 2;
    spec.rate = 22050;
    spec.data = CounterPcm16(3000, 2);
    ASSERT_TRUE(manager.LoadWave(1, Write("W.WAV", MakeWav(spec)).c_str()));
    const platform::MixerBufferInfo info = Info(1);
    EXPECT_EQ(info.flags, 0x181E0u);
    EXPECT_EQ(info.format.nChannels, 2);
    EXPECT_EQ(info.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(std::string(info.bytes.begin(), info.bytes.end()), spec.data);
    EXPECT_EQ(info.status, 0u);
    EXPECT_EQ(info.position, 0u);
    EXPECT_EQ(Channel(1).frequency, 22050u);
    EXPECT_EQ(Channel(1).volume, 0);
    EXPECT_EQ(Channel(1).pan, 0);
    EXPECT_EQ(Channel(1).streamReady, 0);

    // Loading again replaces the sound.
    ASSERT_TRUE(manager.LoadWave(1, CounterWav(20).c_str()));
    EXPECT_EQ(headless::SoundBuffersAlive(), 1u);
    EXPECT_EQ(Info(1).format.nChannels, 1);
}

TEST_F(SoundManagerTest, WaveClaimingMoreDataThanItHoldsPlaysWhatItHolds)
{
    WavSpec spec;
    spec.data = CounterPcm16(4410, 1, 1); // 100 ms
    spec.dataSize = 0x7FFFFFF0;
    hp->captureSound = true;
    ASSERT_TRUE(Channel(0).LoadWaveFile(Write("W.WAV", MakeWav(spec)).c_str(), manager.directSound.get()));
    const platform::MixerBufferInfo info = Info(0);
    EXPECT_EQ(std::string(info.bytes.begin(), info.bytes.end()), spec.data);
    EXPECT_EQ(Channel(0).durationMs, 100u);
    ASSERT_TRUE(Channel(0).Play(false));
    // 150 ms are 6615 output frames of two values each, while the sound has 4410. The last 2205
    // must be zero in spite of the size that the header claims.
    hp->Advance(150);
    EXPECT_EQ(Channel(0).GetStatus(), 0u);
    // Its samples, then nothing.
    const std::vector<int16_t> samples = Samples16(spec.data);
    ASSERT_EQ(hp->mixedSound.size(), 2u * 6615);
    for (size_t f = 0; f < 6615; ++f) {
        const int16_t want = f < samples.size() ? samples[f] : 0;
        ASSERT_EQ(hp->mixedSound[2 * f], want) << f;
        ASSERT_EQ(hp->mixedSound[2 * f + 1], want) << f;
    }
}

TEST_F(SoundManagerTest, AReadErrorFailsTheLoad)
{
    WavSpec spec;
    spec.data = CounterPcm16(1000, 1, 1);
    const std::string path = Write("W.WAV", MakeWav(spec));
    WaveReader reader;
    // The header is read while reads still work. They break just before the samples are copied, so
    // the failure falls after the buffer is made.
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    ASSERT_TRUE(reader.FindData());
    ASSERT_EQ(BreakReads(path), 1);
    EXPECT_FALSE(Channel(0).CreateFromWave(&reader, manager.directSound.get()));
    // The buffer made stays until the next load, silent.
    ASSERT_NE(Channel(0).buffer, nullptr);
    EXPECT_EQ(Info(0).bytes, std::vector<uint8_t>(2000, 0));
}

TEST_F(SoundManagerTest, OggLoadsItsWholeDecodedSound)
{
    const std::string path = Write("O.OGG", MakeOgg(30000, 2, 44100));
    OggReader reference;
    ASSERT_TRUE(reference.LoadFile(path.c_str()));
    std::string pcm(static_cast<size_t>(reference.totalBytes), '\0');
    reference.Decode(pcm.data(), reference.totalBytes);

    ASSERT_TRUE(Channel(2).LoadOggFile(path.c_str(), manager.directSound.get()));
    const platform::MixerBufferInfo info = Info(2);
    EXPECT_EQ(std::string(info.bytes.begin(), info.bytes.end()), pcm);
    EXPECT_EQ(info.format.wBitsPerSample, 16);
    EXPECT_EQ(Channel(2).durationMs, 30000u * 1000 / 44100);

    // A file that does not open as Ogg Vorbis leaves the channel's sound in place.
    EXPECT_FALSE(Channel(2).LoadOggFile(Write("X.OGG", "junk").c_str(), manager.directSound.get()));
    EXPECT_EQ(Info(2).bytes.size(), pcm.size());
}

TEST_F(SoundManagerTest, SoundsInsideAPackLoadFromTheirOffsets)
{
    WavSpec spec;
    spec.data = CounterPcm16(500, 1);
    const std::string wav = MakeWav(spec);
    const std::string ogg = MakeOgg(8000, 1, 22050);
    // The WAV starts at 4096, the Ogg right after it, and 4 bytes that belong to neither close the
    // file.
    const std::string path = Write("SE.DAT", std::string(4096, 'p') + wav + ogg + "tail");
    platform::File handle;
    ASSERT_TRUE(handle.OpenRead(path.c_str()));
    ASSERT_TRUE(Channel(0).LoadWaveFromHandle(handle, 4096, static_cast<uint32_t>(wav.size()), manager.directSound.get()));
    const platform::MixerBufferInfo info = Info(0);
    EXPECT_EQ(std::string(info.bytes.begin(), info.bytes.end()), spec.data);
    // A whole load borrows the handle: it is still open afterwards, and the caller closes it.
    EXPECT_TRUE(handle.IsOpen());
    handle.Close();

    platform::File stream;
    ASSERT_TRUE(stream.OpenRead(path.c_str(), platform::File::Share::Read));
    // Unlike the WAV loader, which is given the offset, LoadOggFromFile starts where the file
    // stands.
    ASSERT_TRUE(stream.Seek(static_cast<int64_t>(4096 + wav.size())));
    ASSERT_TRUE(Channel(1).LoadOggFromFile(stream, static_cast<int32_t>(ogg.size()), manager.directSound.get()));
    EXPECT_EQ(Info(1).format.nSamplesPerSec, 22050u);
    EXPECT_EQ(Channel(1).durationMs, 8000u * 1000 / 22050);
    // A size reaching past the pack is refused.
    ASSERT_TRUE(stream.Seek(static_cast<int64_t>(4096 + wav.size())));
    // 4 more bytes stand behind the Ogg, so 5 is the smallest excess that runs out of the file.
    EXPECT_FALSE(Channel(1).LoadOggFromFile(stream, static_cast<int32_t>(ogg.size()) + 5, manager.directSound.get()));
}

TEST_F(SoundManagerTest, StaticSoundPlaysToItsEndAndStandsAtItsStartAgain)
{
    ASSERT_TRUE(Channel(0).LoadWaveFile(CounterWav(1000).c_str(), manager.directSound.get()));
    ASSERT_TRUE(Channel(0).Play(false));
    EXPECT_EQ(Channel(0).GetStatus(), DSBSTATUS_PLAYING);
    hp->Advance(500);
    EXPECT_EQ(Channel(0).GetStatus(), DSBSTATUS_PLAYING);
    // Positions count bytes: 500 ms are 22050 frames of 2 bytes.
    EXPECT_EQ(Info(0).position, 22050u * 2);

    // Stop keeps the place, Play goes on from it.
    ASSERT_TRUE(Channel(0).Stop());
    hp->Advance(200);
    EXPECT_EQ(Info(0).position, 22050u * 2);
    ASSERT_TRUE(Channel(0).Play(false));
    hp->Advance(250);
    EXPECT_EQ(Info(0).position, 33075u * 2);
    // Play while playing goes on.
    ASSERT_TRUE(Channel(0).Play(false));
    EXPECT_EQ(Info(0).position, 33075u * 2);

    // 250 ms are left, so the sound ends within these 300 and its position goes back to 0.
    hp->Advance(300);
    EXPECT_EQ(Channel(0).GetStatus(), 0u);
    EXPECT_EQ(Info(0).position, 0u);
    ASSERT_TRUE(Channel(0).Play(true));
    EXPECT_EQ(Channel(0).GetStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // One and a half rounds of a one-second sound end at its middle.
    hp->Advance(1500);
    EXPECT_EQ(Channel(0).GetStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(Info(0).position, 22050u * 2);
}

TEST_F(SoundManagerTest, MixPlaysTheSamplesOnBothSidesAtTheirLevel)
{
    ASSERT_TRUE(Channel(0).LoadWaveFile(CounterWav(100).c_str(), manager.directSound.get()));
    hp->captureSound = true;
    ASSERT_TRUE(Channel(0).Play(false));
    hp->Advance(50);
    // 50 ms are 2205 frames, and a mono sound goes to both sides, so the values stand in equal
    // pairs.
    ASSERT_EQ(hp->mixedSound.size(), 2u * 2205);
    for (size_t i = 0; i < 2205; ++i) {
        ASSERT_EQ(hp->mixedSound[2 * i], static_cast<int16_t>(i)) << i;
        ASSERT_EQ(hp->mixedSound[2 * i + 1], static_cast<int16_t>(i)) << i;
    }
    // -602 is half the amplitude.
    ASSERT_TRUE(Channel(0).SetVolume(-602));
    // Cleared so that index 0 is the next frame mixed. The sound has reached frame 2205 by then,
    // so the first pair is about 1102, and i / 2 turns an index into a frame.
    hp->mixedSound.clear();
    hp->Advance(10);
    for (size_t i = 0; i < hp->mixedSound.size(); ++i)
        ASSERT_NEAR(hp->mixedSound[i], (2205 + static_cast<int>(i / 2)) / 2, 1) << i;
    // The lowest level gives exact zeros, though the sound still has 40 ms to go.
    ASSERT_TRUE(Channel(0).SetVolume(-10000));
    hp->mixedSound.clear();
    hp->Advance(10);
    EXPECT_EQ(hp->mixedSound, std::vector<int16_t>(hp->mixedSound.size(), 0));
}

TEST_F(SoundManagerTest, EightBitAndSlowerSoundsAreConvertedAndResampled)
{
    WavSpec spec;
    spec.bits = 8;
    spec.channels = 2;
    spec.rate = 22050;
    // 8-bit samples are unsigned, with 0x80 as silence. The length 4 is given because the zero
    // byte would otherwise end the string early. The 400 bytes after it keep the sound playing
    // past the frames checked.
    spec.data = std::string("\x80\xFF\x00\x80", 4) + std::string(400, '\x80');
    ASSERT_TRUE(Channel(0).LoadWaveFile(Write("E.WAV", MakeWav(spec)).c_str(), manager.directSound.get()));
    hp->captureSound = true;
    ASSERT_TRUE(Channel(0).Play(false));
    hp->Advance(1);
    ASSERT_GE(hp->mixedSound.size(), 8u);
    // Frame 0 (0, +127) and frame 1 (-128, 0) on even output frames, halfway between on odd.
    EXPECT_EQ(hp->mixedSound[0], 0);
    EXPECT_EQ(hp->mixedSound[1], 127 * 256);
    // On the left, halfway from 0 to -128 is -64. On the right, halfway from 127 to 0 is 63.5, and
    // 256 times that is 16256.
    EXPECT_EQ(hp->mixedSound[2], -64 * 256);
    EXPECT_NEAR(hp->mixedSound[3], 127 * 128, 1);
    EXPECT_EQ(hp->mixedSound[4], -128 * 256);
    EXPECT_EQ(hp->mixedSound[5], 0);
    EXPECT_EQ(Info(0).position, 2u * 22); // 44 output frames, 22 source frames of 2 bytes
}

TEST_F(SoundManagerTest, TwoSoundsAreSummedAndClipped)
{
    WavSpec loud;
    loud.data.clear();
    // 100 frames last a little over 2 ms, enough for the two steps of 1 ms below.
    for (int i = 0; i < 100; ++i)
        PutLe16(loud.data, 30000);
    ASSERT_TRUE(Channel(0).LoadWaveFile(Write("A.WAV", MakeWav(loud)).c_str(), manager.directSound.get()));
    ASSERT_TRUE(Channel(1).LoadWaveFile(Write("B.WAV", MakeWav(loud)).c_str(), manager.directSound.get()));
    hp->captureSound = true;
    ASSERT_TRUE(Channel(0).Play(false));
    ASSERT_TRUE(Channel(1).Play(false));
    hp->Advance(1);
    // 30000 + 30000 is 60000, which is cut to the 16-bit maximum instead of wrapping round to a
    // negative value.
    EXPECT_EQ(hp->mixedSound[0], 32767);
    ASSERT_TRUE(Channel(1).SetVolume(-10000));
    hp->mixedSound.clear();
    hp->Advance(1);
    EXPECT_EQ(hp->mixedSound[0], 30000);
}

TEST_F(SoundManagerTest, LostBufferIsRestoredOnceThenTheLoadFails)
{
    const std::string path = CounterWav(50);
    // One lost lock is met by restoring the buffer and locking it again. With two, the second lock
    // is lost as well and the load gives up.
    hp->lostLocks = 1;
    ASSERT_TRUE(Channel(0).LoadWaveFile(path.c_str(), manager.directSound.get()));
    EXPECT_EQ(Info(0).bytes[2], 1);
    hp->lostLocks = 2;
    EXPECT_FALSE(Channel(0).LoadWaveFile(path.c_str(), manager.directSound.get()));
    // The length is known before the buffer is made; the unfilled buffer stays until the next load.
    EXPECT_EQ(Channel(0).durationMs, 50u);
    EXPECT_NE(Channel(0).buffer, nullptr);
    // Locks work again, so the next failure comes from making the buffer alone. The old buffer is
    // gone by then, and the channel ends up empty.
    hp->lostLocks = 0;
    hp->failSoundBuffer = true;
    EXPECT_FALSE(Channel(0).LoadWaveFile(path.c_str(), manager.directSound.get()));
    EXPECT_EQ(Channel(0).durationMs, 50u);
    EXPECT_EQ(Channel(0).buffer, nullptr);
    hp->failSoundBuffer = false;
    hp->failPlay = true;
    ASSERT_TRUE(Channel(0).LoadWaveFile(path.c_str(), manager.directSound.get()));
    EXPECT_FALSE(Channel(0).Play(false));
}

TEST_F(SoundManagerTest, ReleaseFreesEveryChannelThePrimaryAndTheDevice)
{
    ASSERT_TRUE(Channel(0).LoadWaveFile(CounterWav(30).c_str(), manager.directSound.get()));
    ASSERT_TRUE(Channel(3).LoadWaveFile(CounterWav(30).c_str(), manager.directSound.get()));
    ASSERT_TRUE(Channel(3).Play(true));
    EXPECT_EQ(hp->soundDevices, 1);
    manager.Release();
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    EXPECT_EQ(hp->soundDevices, 0);
    EXPECT_EQ(manager.channelCount, 0);
    EXPECT_EQ(manager.channels, nullptr);
    EXPECT_EQ(manager.primary, nullptr);
    EXPECT_EQ(manager.directSound, nullptr);
    // Made again, as after a movie.
    ASSERT_TRUE(manager.Create());
    ASSERT_TRUE(manager.CreatePrimary(44100));
    ASSERT_TRUE(manager.CreateChannels(2));
    EXPECT_EQ(manager.primary->frequency, 44100u);
}

TEST(SoundStartupTest, StartUpMakesTheDeviceAndShutdownReleasesIt)
{
    EngineHarness h;
    h.Build().Necemem("NECEMEM.QRD", "gameInts 1\n");
    h.Build().Script("INIT.QRB", "End\n");
    h.Folder().MakeDir("sav");
    ASSERT_EQ(h.Start(), 0);
    ASSERT_NE(gSoundManager, nullptr);
    ASSERT_NE(gSoundManager->directSound, nullptr);
    ASSERT_NE(gSoundManager->primary, nullptr);
    EXPECT_EQ(gSoundManager->primary->frequency, 44100u);
    EXPECT_EQ(gSoundManager->channelCount, 0);
    EXPECT_EQ(h.Platform().soundDevices, 1);
    // Running to the end also shuts the engine down, which clears the global manager and gives the
    // device back.
    EXPECT_GT(h.RunToEnd(10), 0);
    EXPECT_EQ(gSoundManager, nullptr);
    EXPECT_EQ(h.Platform().soundDevices, 0);
}

TEST(SoundStartupTest, NoDeviceOrNoPrimaryBufferEndsTheStartWithItsMessage)
{
    struct Row {
        bool noDevice;
        bool noPrimary;
        const char* box;
    };
    const Row rows[] = {
        {true, false, "error: DirectSoundマネージャ生成に失敗"},
        {false, true, "error: PrimaryDirectSoundBuffer生成に失敗"},
    };
    for (const Row& row : rows) {
        EngineHarness h;
        h.Build().Necemem("NECEMEM.QRD", "gameInts 1\n");
        h.Build().Script("INIT.QRB", "cmd 15 0\nEnd\n");
        h.Folder().MakeDir("sav");
        // Both switches must be set before Start, because that is where the device and the primary
        // buffer are made.
        h.Platform().noSoundDevice = row.noDevice;
        h.Platform().failPrimaryBuffer = row.noPrimary;
        EXPECT_EQ(h.Start(), 1) << row.box;
        EXPECT_EQ(h.Boxes(), std::vector<std::string>{row.box});
        EXPECT_EQ(gSoundManager, nullptr);
        // In the second row the device already existed when the primary buffer failed, so 0 shows
        // that the failed start released it again.
        EXPECT_EQ(h.Platform().soundDevices, 0);
        EXPECT_TRUE(h.Platform().windowDestroyed);
    }
}

} // namespace
