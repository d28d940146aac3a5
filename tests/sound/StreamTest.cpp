/*
 * Checks streamed sound by comparing what a simulated mixer plays, sample by sample, with the
 * source. A channel opens a WAV or Ogg file into a looping buffer of two one-second halves.
 * StartStream fills half 0 and starts a worker, which fills half 1 and from then on refills the
 * half that playback has just left. Time moves only when a test advances the headless platform, so
 * each refill falls at a known millisecond. Most sounds are counters, which makes a skipped,
 * repeated or stale second show as a mismatch.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Mixer.h"
#include "platform/Sound.h"
#include "platform/headless/Headless.h"
#include "sound/OggReader.h"
#include "sound/SoundManager.h"
#include "sound/StreamThread.h"
#include "sound/WaveReader.h"
#include "support/ReadFailures.h"
#include "support/SoundFixtures.h"
#include "support/TempDir.h"

namespace {

using platform::DSBSTATUS_LOOPING;
using platform::DSBSTATUS_PLAYING;

// One half of a stream at this rate holds exactly kRate frames, so second n of a sound starts at
// frame n * kRate.
constexpr uint32_t kRate = 44100;

// A 16-bit sound as frames of (left, right); mono plays on both sides.
struct Pcm {
    // Stereo samples are interleaved, left first, so frame 3 on the right is sample 3 * 2 + 1 = 7.
    // For mono the side is ignored.
    std::vector<int16_t> samples;
    uint16_t channels = 1;
    size_t Frames() const { return samples.size() / channels; }
    int16_t At(size_t frame, int side) const { return samples[frame * channels + (channels == 2 ? side : 0)]; }
};

// The first output frame that differs from expect(frame) (which gives left and right), or -1.
template <typename Expect>
int64_t FirstMismatch(const std::vector<int16_t>& out, size_t fromFrame, size_t frames, Expect expect)
{
    for (size_t f = 0; f < frames; ++f) {
        const size_t at = 2 * (fromFrame + f);
        // Output that ends too early counts as a mismatch at the first absent frame, so a capture
        // that is too short cannot pass.
        if (at + 1 >= out.size())
            return static_cast<int64_t>(f);
        const auto [left, right] = expect(f);
        if (out[at] != left || out[at + 1] != right)
            return static_cast<int64_t>(f);
    }
    return -1;
}

// What a looping sound plays at output frame f: pcm over and over, for FirstMismatch.
auto Looped(const Pcm& pcm)
{
    // Holds pcm by reference, so the sound must outlive the function returned. With 66150 frames,
    // output frame 66151 is expected to be frame 1 again.
    return [&pcm](size_t f) {
        const size_t at = f % pcm.Frames();
        return std::pair{pcm.At(at, 0), pcm.At(at, 1)};
    };
}

// Owns the platform, a folder for sound files and a manager with two channels. Most tests stream
// on channel 0; the second serves where two sounds are needed.
class StreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The platform comes first, because the manager creates its sound device on it.
        hp = &headless::Install();
        ASSERT_TRUE(manager.Create());
        ASSERT_TRUE(manager.CreatePrimary(44100));
        ASSERT_TRUE(manager.CreateChannels(2));
    }

    void TearDown() override
    {
        // The manager lets go of its buffers before the count, so each test also checks that none
        // is left over.
        manager.Release();
        EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    }

    SoundBuffer& Channel() { return *manager.channels[0]; }
    platform::AudioDevice* Device() { return manager.directSound.get(); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        dir.Write(name, bytes);
        return dir.Path() + name;
    }

    // A WAV of frames frames of 16-bit mono at 44100 Hz holding a counter; its samples in pcm.
    std::string CounterWav(uint32_t frames, Pcm& pcm, uint16_t start = 0)
    {
        WavSpec spec;
        // With start 0 the first sample equals silence. Tests that must tell sound from silence at
        // once pass 1.
        spec.data = CounterPcm16(frames, 1, start);
        pcm.samples = Samples16(spec.data);
        pcm.channels = 1;
        return Write("S.WAV", MakeWav(spec));
    }

    // A stereo Ogg Vorbis file of frames frames at 44100 Hz, and its whole decode.
    std::string StereoOgg(uint32_t frames, Pcm& pcm)
    {
        const std::string path = Write("S.OGG", MakeOgg(frames, 2, kRate));
        platform::File file;
        // The file is only borrowed for this decode and closes on return, before a channel opens
        // the same path.
        EXPECT_TRUE(file.OpenRead(path.c_str()));
        OggReader reader;
        EXPECT_TRUE(reader.LoadFromFile(file, static_cast<int32_t>(file.Size())));
        // Every frame the stream holds (the reader's own length is cut from its time).
        std::string decoded(static_cast<size_t>(ov_pcm_total(&reader.vf, -1)) * 4, '\0');
        // The buffer has 4 bytes for each frame: two channels of 16 bits. This whole decode is the
        // reference for what the stream must play.
        reader.Decode(decoded.data(), static_cast<int32_t>(decoded.size()));
        pcm.samples = Samples16(decoded);
        pcm.channels = 2;
        return path;
    }

    platform::MixerBufferInfo Info()
    {
        platform::MixerBufferInfo info;
        // A failed inspection is only reported, and the default info goes back to the caller,
        // since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(platform::Mixer::Inspect(*Channel().buffer, info));
        return info;
    }

    // The bytes of one half of the stream buffer as samples.
    std::vector<int16_t> Half(int half)
    {
        // Info holds the whole buffer, so half 1 starts at its middle byte. Bytes are read as
        // 16-bit samples, which makes this unfit for 8-bit sounds.
        const platform::MixerBufferInfo info = Info();
        const size_t bytes = info.bytes.size() / 2;
        return Samples16(std::string(info.bytes.begin() + half * bytes, info.bytes.begin() + (half + 1) * bytes));
    }

    static std::vector<int16_t> Slice(const Pcm& pcm, size_t fromFrame, size_t frames)
    {
        return std::vector<int16_t>(pcm.samples.begin() + fromFrame * pcm.channels,
                                    pcm.samples.begin() + (fromFrame + frames) * pcm.channels);
    }

    // Runs the clock for ms in steps of step ms.
    void Run(uint32_t ms, uint32_t step)
    {
        // The last step is shortened so that the total is exact: 7300 ms in steps of 137 makes 53
        // full steps (7261 ms) and one of 39.
        for (uint32_t done = 0; done < ms; done += step)
            hp->Advance(std::min(step, ms - done));
    }

    headless::HeadlessPlatform* hp = nullptr;
    TempDir dir;
    SoundManager manager;
};

// Opening only prepares the buffer. Sound data goes in at StartStream, so after the open the
// buffer must be silent and no worker may exist. The rows follow one another without a Release, so
// each open also has to replace the sound before it.
TEST_F(StreamTest, BufferHoldsTwoSecondsOfTheSoundsFormatAndStartsSilent)
{
    struct Row {
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
    };
    const Row rows[] = {{44100, 2, 16}, {22050, 1, 8}, {11025, 1, 16}, {48000, 2, 16}, {8000, 2, 8}};
    for (const Row& row : rows) {
        WavSpec spec;
        spec.rate = row.rate;
        spec.channels = row.channels;
        spec.bits = row.bits;
        // A tenth of a second of bytes that are silence in neither sample size, so data written by
        // the open would show.
        spec.data.assign(row.rate / 10 * row.channels * row.bits / 8, '\x33');
        ASSERT_TRUE(Channel().OpenWaveStreamFile(Write("F.WAV", MakeWav(spec)).c_str(), Device())) << row.rate;
        // Bytes per second, which is one half: 44100 * 2 * 16 / 8 = 176400, and 352800 for the
        // buffer.
        const uint32_t average = row.rate * row.channels * row.bits / 8;
        EXPECT_EQ(Channel().bufferBytes, static_cast<int32_t>(2 * average)) << row.rate;
        EXPECT_EQ(Channel().halfBytes, static_cast<int32_t>(average)) << row.rate;
        EXPECT_EQ(Channel().streamReady, 1);
        EXPECT_EQ(Channel().durationMs, 0u);
        EXPECT_EQ(Channel().frequency, row.rate);
        const platform::MixerBufferInfo info = Info();
        EXPECT_EQ(info.flags, 0x581E0u);
        EXPECT_EQ(info.bytes.size(), 2 * average);
        EXPECT_EQ(info.notifications, 3u);
        EXPECT_EQ(info.status, 0u);
        // 8-bit samples are unsigned with their middle at 0x80, while 16-bit ones are signed, so
        // silence has a different byte in each.
        EXPECT_EQ(info.bytes, std::vector<uint8_t>(2 * average, row.bits == 8 ? 0x80 : 0)) << row.rate;
        EXPECT_EQ(Channel().thread, nullptr);
    }
    Pcm pcm;
    ASSERT_TRUE(Channel().OpenOggStreamFile(StereoOgg(4410, pcm).c_str(), Device()));
    EXPECT_EQ(Channel().bufferBytes, 352800);
    EXPECT_EQ(Channel().halfBytes, 176400);
    // An Ogg stream must not keep the WAV reader of the last row.
    EXPECT_EQ(Channel().waveReader, nullptr);
}

TEST_F(StreamTest, FirstFillGoesToHalfOneWhileThePrefilledHalfZeroPlays)
{
    Pcm pcm;
    ASSERT_TRUE(Channel().OpenWaveStreamFile(CounterWav(4 * kRate, pcm).c_str(), Device()));
    ASSERT_TRUE(Channel().StartStream(false, true));
    // Moves no time but lets the worker do its first fill, so both halves can be checked before
    // anything has been played.
    hp->Advance(0);
    EXPECT_EQ(Half(0), Slice(pcm, 0, kRate));
    EXPECT_EQ(Half(1), Slice(pcm, kRate, kRate));
    EXPECT_EQ(Channel().GetStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

    // Entering half 1 refills half 0 with the third second.
    hp->Advance(999);
    EXPECT_EQ(Half(0), Slice(pcm, 0, kRate));
    hp->Advance(1);
    EXPECT_EQ(Half(0), Slice(pcm, 2 * kRate, kRate));
    EXPECT_EQ(Half(1), Slice(pcm, kRate, kRate));
    // Levels change while the worker runs.
    EXPECT_TRUE(Channel().SetVolume(-1200));
    // A volume set from outside reaches the buffer although the worker is using it.
    EXPECT_EQ(Info().volume, -1200);
}

TEST_F(StreamTest, LoopingStreamPlaysOnAcrossTheEndOfItsSoundWithoutAGap)
{
    Pcm pcm;
    // 2.5 s: a half holds 2-2.5 s and then 0-0.5 s.
    ASSERT_TRUE(Channel().OpenWaveStreamFile(CounterWav(kRate * 5 / 2, pcm).c_str(), Device()));
    hp->captureSound = true;
    ASSERT_TRUE(Channel().StartStream(false, true));
    // 7.3 s is nearly three rounds of the sound. Steps of 137 ms do not line up with the half
    // boundaries, so refills also happen in the middle of a step.
    Run(7300, 137);
    const size_t frames = kRate * 73 / 10;
    EXPECT_EQ(FirstMismatch(hp->mixedSound, 0, frames, Looped(pcm)), -1);
    EXPECT_EQ(Channel().GetStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(StreamTest, OggStreamLoopsAsTheWholeDecodeRepeated)
{
    Pcm pcm;
    ASSERT_TRUE(Channel().OpenOggStreamFile(StereoOgg(kRate * 3 / 2, pcm).c_str(), Device()));
    // The expected loop point depends on the decode having every frame that was encoded, here
    // 66150.
    ASSERT_EQ(pcm.Frames(), kRate * 3 / 2);
    hp->captureSound = true;
    ASSERT_TRUE(Channel().StartStream(false, true));
    // Passes the end of the sound at 1.5, 3 and 4.5 s, so the reader starts over three times.
    Run(5000, 250);
    EXPECT_EQ(FirstMismatch(hp->mixedSound, 0, 5 * kRate, Looped(pcm)), -1);
}

TEST_F(StreamTest, StreamWithoutLoopPlaysItsWholeSoundThenStopsByItself)
{
    struct Row {
        bool ogg;
        uint32_t ms;     // the sound's length
        // Playback stops only on a half boundary: a sound of 300 ms runs on in silence to 1000.
        // One of 2000 ms ends on a boundary and stops there, without another half of silence.
        uint32_t stopMs; // the start of the half after the one holding the end
    };
    // Shorter than a half, ending inside a half, exactly at a half's end, past the buffer.
    const Row rows[] = {{false, 300, 1000}, {false, 1500, 2000}, {false, 2000, 2000},
                        {false, 2300, 3000}, {true, 700, 1000},  {true, 1500, 2000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.ogg ? "ogg " : "wav ") << row.ms);
        Pcm pcm;
        const uint32_t frames = kRate * row.ms / 1000;
        // The WAV counter starts at 1, so its first sample differs from the silence expected after
        // the sound.
        const std::string path = row.ogg ? StereoOgg(frames, pcm) : CounterWav(frames, pcm, 1);
        ASSERT_TRUE(row.ogg ? Channel().OpenOggStreamFile(path.c_str(), Device())
                            : Channel().OpenWaveStreamFile(path.c_str(), Device()));
        hp->mixedSound.clear();
        hp->captureSound = true;
        ASSERT_TRUE(Channel().StartStream(false, false));
        // The device buffer loops, whatever the sound does.
        EXPECT_EQ(Channel().GetStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
        // Ten milliseconds before the boundary the stream must still play, and ten after it must
        // have stopped, which fixes the stop to that boundary.
        Run(row.stopMs - 10, 10);
        EXPECT_EQ(Channel().GetStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
        EXPECT_FALSE(Channel().thread->HasEnded());
        Run(20, 10);
        EXPECT_EQ(Channel().GetStatus(), 0u);
        EXPECT_TRUE(Channel().thread->HasEnded());
        // The whole sound, then silence until the stop.
        const size_t heard = hp->mixedSound.size() / 2;
        EXPECT_EQ(FirstMismatch(hp->mixedSound, 0, pcm.Frames(),
                                [&](size_t f) { return std::pair{pcm.At(f, 0), pcm.At(f, 1)}; }),
                  -1);
        EXPECT_EQ(FirstMismatch(hp->mixedSound, pcm.Frames(), heard - pcm.Frames(),
                                [](size_t) { return std::pair<int16_t, int16_t>{0, 0}; }),
                  -1);
        hp->captureSound = false;
        // Drops the ended worker and the reader, so the next row starts from an empty channel.
        Channel().Release();
    }
}

TEST_F(StreamTest, WavClaimingMoreDataThanItHoldsStreamsWhatItHolds)
{
    WavSpec spec;
    spec.data = CounterPcm16(kRate * 3 / 2, 1, 1); // 1.5 s
    // Far more than the 132300 bytes the file really holds, so the reader must find the end by
    // running out of data.
    spec.dataSize = 0x7FFFFFF0;
    const Pcm pcm{Samples16(spec.data), 1};
    const std::string path = Write("L.WAV", MakeWav(spec));
    for (bool looping : {true, false}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        ASSERT_TRUE(Channel().OpenWaveStreamFile(path.c_str(), Device()));
        hp->mixedSound.clear();
        hp->captureSound = true;
        ASSERT_TRUE(Channel().StartStream(false, looping));
        // Long enough to pass the real end at 1.5 and 3 s when looping, and when playing once to
        // reach the stop and stay silent.
        Run(4000, 100);
        // Looping goes round at the end the file gives; once, the sound is followed by silence
        // and stops, with nothing of it heard twice.
        EXPECT_EQ(FirstMismatch(hp->mixedSound, 0, 4 * kRate,
                                [&](size_t f) {
                                    const int16_t s = looping ? pcm.At(f % pcm.Frames(), 0)
                                                      : f < pcm.Frames() ? pcm.At(f, 0)
                                                                         : int16_t{0};
                                    return std::pair{s, s};
                                }),
                  -1);
        EXPECT_EQ(Channel().GetStatus(), looping ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0u);
        hp->captureSound = false;
        Channel().Release();
    }
}

// A WAV cut inside a sample frame, in its own file or in a pack entry, plays only its whole
// frames: a looping 16-bit stream goes round on a frame, mono or stereo, static or streamed.
TEST_F(StreamTest, AWavCutInsideAFrameLoopsOnWholeFrames)
{
    // An odd cut splits a 16-bit sample. A cut of 2 in stereo leaves a whole left sample without
    // its right one, which would swap the sides after the first round if it were played.
    struct Row {
        uint16_t channels;
        uint32_t cut;   // bytes of the frame after the last whole one
        bool inPack;    // the cut is the pack entry's end, not the file's
    } rows[] = {{1, 1, false}, {2, 1, false}, {2, 2, false}, {2, 3, false},
                {1, 1, true},  {2, 2, true},  {2, 3, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, " << row.cut << " bytes over"
                                        << (row.inPack ? ", in a pack" : ""));
        // The seven extra frames keep the loop point away from round times and half boundaries.
        const uint32_t frames = kRate * 3 / 2 + 7;
        WavSpec spec;
        spec.channels = row.channels;
        spec.data = CounterPcm16(frames, row.channels, 1);
        // Taken before the cut bytes are added, so the expected sound has whole frames only.
        const Pcm pcm{Samples16(spec.data), row.channels};
        // The bytes of one more frame are there in the header's count, some of them in the sound.
        spec.data += CounterPcm16(1, row.channels, 0x4000).substr(0, row.cut);
        // The header counts the extra frame in full. In stereo with 3 bytes over, 66157 * 4 + 3
        // bytes are there and 66158 * 4 are claimed.
        spec.dataSize = static_cast<int64_t>(spec.data.size()) + 2 * row.channels - row.cut;
        std::string wav = MakeWav(spec);
        // The sound ends where its bytes do: no pad byte behind an odd body.
        if (spec.data.size() & 1)
            wav.pop_back();
        // In a pack the sound starts at offset 4, and the bytes behind it would be heard as loud
        // samples if the entry's end were ignored.
        const std::string path = Write("CUT.WAV", row.inPack ? "head" + wav + std::string(64, '\x55') : wav);

        // Static: the buffer holds the whole frames only.
        SoundBuffer& still = *manager.channels[1];
        if (row.inPack) {
            // Local to this block, so it is closed before the stream opens the same path, which is
            // not shared.
            platform::File file;
            ASSERT_TRUE(file.OpenRead(path.c_str()));
            ASSERT_TRUE(still.LoadWaveFromHandle(file, 4, static_cast<uint32_t>(wav.size()), Device()));
        } else {
            ASSERT_TRUE(still.LoadWaveFile(path.c_str(), Device()));
        }
        platform::MixerBufferInfo info;
        ASSERT_TRUE(platform::Mixer::Inspect(*still.buffer, info));
        // Frames times two bytes times channels: the cut bytes must not make the buffer longer.
        EXPECT_EQ(info.bytes.size(), frames * 2u * row.channels);
        still.Release();

        if (row.inPack) {
            auto file = std::make_unique<platform::File>();
            ASSERT_TRUE(file->OpenRead(path.c_str()));
            ASSERT_TRUE(Channel().OpenWaveStreamHandle(file, 4, static_cast<uint32_t>(wav.size()), Device()));
        } else {
            ASSERT_TRUE(Channel().OpenWaveStreamFile(path.c_str(), Device()));
        }
        hp->mixedSound.clear();
        hp->captureSound = true;
        ASSERT_TRUE(Channel().StartStream(false, true));
        // Goes round at about 1.5 and 3 s. Were the cut bytes kept, every later round would be
        // shifted by them and the comparison would fail.
        Run(4000, 100);
        EXPECT_EQ(FirstMismatch(hp->mixedSound, 0, 4 * kRate, Looped(pcm)), -1);
        hp->captureSound = false;
        Channel().Release();
    }
}

TEST_F(StreamTest, AReadErrorInAFillGivesSilenceNotWhatTheHalfHeld)
{
    Pcm pcm;
    for (bool looping : {true, false}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        const std::string path = CounterWav(6 * kRate, pcm, 1);
        ASSERT_TRUE(Channel().OpenWaveStreamFile(path.c_str(), Device()));
        hp->mixedSound.clear();
        hp->captureSound = true;
        ASSERT_TRUE(Channel().StartStream(false, looping));
        // Still in half 0, with both halves filled and the next read due at 1000 ms.
        hp->Advance(500);
        // The first two seconds are in the buffer; every read after this one fails.
        ASSERT_EQ(BreakReads(path), 1);
        Run(3500, 100);
        EXPECT_EQ(FirstMismatch(hp->mixedSound, 0, 4 * kRate,
                                [&](size_t f) {
                                    // Seconds 3 and 4 must be silent. If a failed fill left its
                                    // half alone, seconds 1 and 2 would be heard again in their
                                    // place.
                                    const int16_t s = f < 2 * kRate ? pcm.At(f, 0) : int16_t{0};
                                    return std::pair{s, s};
                                }),
                  -1);
        hp->captureSound = false;
        Channel().Release();
    }
}

TEST_F(StreamTest, StopEndsTheWorkerAndTheStreamCanStartAgainWithOneWorker)
{
    Pcm pcm;
    ASSERT_TRUE(Channel().OpenWaveStreamFile(CounterWav(6 * kRate, pcm).c_str(), Device()));
    ASSERT_TRUE(Channel().StartStream(false, true));
    // Halfway through half 1, so the stop falls between two refills.
    hp->Advance(1500);
    // Read so far: 0-1 s (prefill), 1-2 s (start), 2-3 s (entering half 1).
    ASSERT_TRUE(Channel().Stop());
    // Gives the worker its turn to notice the stop without moving the clock.
    hp->Advance(0);
    EXPECT_TRUE(Channel().thread->HasEnded());
    EXPECT_EQ(Channel().GetStatus(), 0u);
    // 1.5 s at 2 bytes a frame is byte 132300: the position stays where playback stopped.
    EXPECT_EQ(Info().position, 2u * kRate * 3 / 2);
    hp->Advance(3000);
    // Three more seconds would have brought several refills, so an unchanged half proves that no
    // worker is left.
    EXPECT_EQ(Half(0), Slice(pcm, 2 * kRate, kRate));

    // A new start: the stop left behind takes nothing from the new worker.
    hp->captureSound = true;
    // Playback begins at half 0 again, but the reader goes on from where it was: the prefill takes
    // the fourth second, and the unplayed rest of the old buffer is lost.
    ASSERT_TRUE(Channel().StartStream(false, true));
    Run(2000, 100);
    EXPECT_FALSE(Channel().thread->HasEnded());
    EXPECT_EQ(FirstMismatch(hp->mixedSound, 0, 2 * kRate,
                            [&](size_t f) {
                                // Three seconds had been read before the stop, so the new start is
                                // heard from frame 3 * kRate.
                                const int16_t s = pcm.At(3 * kRate + f, 0);
                                return std::pair{s, s};
                            }),
              -1);
    // Entering half 1 brought exactly one refill, the sixth second. A second worker would have
    // read further ahead.
    EXPECT_EQ(Half(0), Slice(pcm, 5 * kRate, kRate));
}

TEST_F(StreamTest, ReleaseOfAPlayingStreamEndsItsWorkerAndFreesEverything)
{
    Pcm pcm;
    for (bool ogg : {false, true}) {
        const std::string path = ogg ? StereoOgg(3 * kRate, pcm) : CounterWav(3 * kRate, pcm);
        ASSERT_TRUE(ogg ? Channel().OpenOggStreamFile(path.c_str(), Device())
                        : Channel().OpenWaveStreamFile(path.c_str(), Device()));
        ASSERT_TRUE(Channel().StartStream(false, true));
        // In the middle of half 1, with the worker waiting for the next boundary.
        hp->Advance(1200);
        Channel().Release();
        SoundBuffer& c = Channel();
        EXPECT_EQ(c.buffer, nullptr);
        EXPECT_EQ(c.thread, nullptr);
        EXPECT_EQ(c.events, nullptr);
        EXPECT_EQ(c.notify, nullptr);
        EXPECT_EQ(c.waveReader, nullptr);
        EXPECT_EQ(c.oggReader, nullptr);
        EXPECT_EQ(c.streamReady, 0);
        // loop and nextHalf go back to 1 and not to 0: the first fill of a new stream belongs to
        // half 1, as half 0 is prefilled.
        EXPECT_EQ(c.loop, 1);
        EXPECT_EQ(c.nextHalf, 1);
        EXPECT_EQ(c.bufferBytes, 0);
        EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
        // The reader's file is closed: it opens without sharing again.
        platform::File again;
        EXPECT_TRUE(again.OpenRead(path.c_str()));
        // A second Release finds an empty channel and has to cope with null members.
        c.Release();
    }
}

TEST_F(StreamTest, StartIsRefusedForAnEmptyChannelAndAStaticSound)
{
    EXPECT_FALSE(Channel().StartStream(false, true));
    EXPECT_EQ(Channel().thread, nullptr);
    Pcm pcm;
    // A static sound has a buffer but is not set up as a stream, so having a buffer is not enough
    // for StartStream.
    ASSERT_TRUE(Channel().LoadWaveFile(CounterWav(kRate, pcm).c_str(), Device()));
    EXPECT_FALSE(Channel().StartStream(false, true));
    EXPECT_EQ(Channel().thread, nullptr);
    // The refusal must not leave the static buffer playing either.
    EXPECT_EQ(Channel().GetStatus(), 0u);
}

TEST_F(StreamTest, RefusalsOfTheDeviceLeaveNoWorkerBehind)
{
    struct Row {
        const char* name;
        // A pointer to the platform's switch that makes this one call fail, so one loop serves all
        // rows.
        bool headless::HeadlessPlatform::*fail;
        bool opens;
        bool starts;
    };
    // A buffer or its notifications are needed to open, so those failures show there. Position and
    // play are first used by StartStream, so the open succeeds and only the start is refused.
    const Row rows[] = {
        {"buffer", &headless::HeadlessPlatform::failSoundBuffer, false, false},
        {"notifications", &headless::HeadlessPlatform::failNotify, false, false},
        {"position", &headless::HeadlessPlatform::failSetPosition, true, false},
        {"play", &headless::HeadlessPlatform::failPlay, true, false},
    };
    Pcm pcm;
    const std::string path = CounterWav(3 * kRate, pcm);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hp->*row.fail = true;
        EXPECT_EQ(Channel().OpenWaveStreamFile(path.c_str(), Device()), row.opens);
        // Also tried after a failed open, where the channel must refuse it as it does when empty.
        EXPECT_EQ(Channel().StartStream(false, true), row.starts);
        EXPECT_EQ(Channel().thread, nullptr);
        EXPECT_EQ(Channel().GetStatus(), 0u);
        hp->*row.fail = false;
        // Time passes with the device working again, so a worker left behind would get the chance
        // to run.
        hp->Advance(2000);
        Channel().Release();
        EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    }
}

// A lost lock is answered by one restore and one more try. One loss is therefore invisible, while
// two in a row use up both tries and that fill is given up, though the start itself still
// succeeds.
TEST_F(StreamTest, LostBufferIsRestoredOnceAndAHalfThatStaysLostKeepsItsBytes)
{
    Pcm pcm;
    const std::string path = CounterWav(3 * kRate, pcm);
    ASSERT_TRUE(Channel().OpenWaveStreamFile(path.c_str(), Device()));
    hp->lostLocks = 1;
    ASSERT_TRUE(Channel().StartStream(false, true));
    hp->Advance(0);
    EXPECT_EQ(Half(0), Slice(pcm, 0, kRate));
    EXPECT_EQ(Half(1), Slice(pcm, kRate, kRate));

    // Opened again to get a silent buffer and a reader at the start of the file.
    ASSERT_TRUE(Channel().OpenWaveStreamFile(path.c_str(), Device()));
    hp->lostLocks = 2;
    ASSERT_TRUE(Channel().StartStream(false, true));
    hp->Advance(0);
    // The prefill is lost: half 0 stays silent and the reader has not moved.
    EXPECT_EQ(Half(0), std::vector<int16_t>(kRate, 0));
    // The lost prefill read nothing, so the worker's first fill gets the first second. The sound
    // is late by one half but no part of it is skipped.
    EXPECT_EQ(Half(1), Slice(pcm, 0, kRate));
    hp->Advance(1000);
    EXPECT_EQ(Half(0), Slice(pcm, kRate, kRate));
}

TEST_F(StreamTest, WavInsideAnotherFileStreamsThroughTheHandleTheChannelTakes)
{
    WavSpec spec;
    spec.data = CounterPcm16(3 * kRate, 1);
    const Pcm pcm{Samples16(spec.data), 1};
    const std::string wav = MakeWav(spec);
    const uint32_t size = static_cast<uint32_t>(wav.size());
    // The filler in front and the tail behind are not part of the sound; offset 4096 and size mark
    // it out.
    const std::string path = Write("PACK.DAT", std::string(4096, '\x7F') + wav + "tail");

    // Nothing there at that offset: the caller keeps its file.
    auto file = std::make_unique<platform::File>();
    ASSERT_TRUE(file->OpenRead(path.c_str()));
    // Offset 100 lies in the filler, where no WAV header can be found. The pointer is passed by
    // reference, so the channel can leave it with the caller on failure and empty it on success.
    EXPECT_FALSE(Channel().OpenWaveStreamHandle(file, 100, size, Device()));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsOpen());
    EXPECT_EQ(Channel().ownedHandle, nullptr);

    ASSERT_TRUE(Channel().OpenWaveStreamHandle(file, 4096, size, Device()));
    // From here the channel owns the file and has to keep it open as long as the worker reads from
    // it.
    EXPECT_EQ(file, nullptr);
    ASSERT_NE(Channel().ownedHandle, nullptr);
    ASSERT_TRUE(Channel().StartStream(false, true));
    hp->Advance(1000);
    // One refill has happened, so reading from the middle of a larger file gives the same seconds
    // as from a file of its own.
    EXPECT_EQ(Half(0), Slice(pcm, 2 * kRate, kRate));
    EXPECT_EQ(Half(1), Slice(pcm, kRate, kRate));
    platform::File other;
    // The file is held without sharing, so a refused second open shows that the channel still has
    // it, and the open after Release that it was closed.
    EXPECT_FALSE(other.OpenRead(path.c_str()));
    Channel().Release();
    EXPECT_TRUE(other.OpenRead(path.c_str()));
}

TEST_F(StreamTest, ManagerReleaseEndsEveryStreamsWorker)
{
    Pcm pcm;
    const std::string path = CounterWav(3 * kRate, pcm);
    for (int ch = 0; ch < 2; ++ch) {
        // Two channels may not hold one file without sharing; each gets its own.
        const std::string own = Write(std::string("S").append(std::to_string(ch)) + ".WAV", dir.Read("S.WAV"));
        ASSERT_TRUE(manager.channels[ch]->OpenWaveStreamFile(own.c_str(), Device()));
        // One stream loops and the other plays once, so both kinds of worker are running when the
        // manager is released.
        ASSERT_TRUE(manager.channels[ch]->StartStream(false, ch == 0));
    }
    hp->Advance(1500);
    // Called in the middle of playback with no Stop before it. TearDown releases the manager once
    // more, so a repeated Release has to work too.
    manager.Release();
    EXPECT_EQ(manager.channelCount, 0);
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
}

} // namespace
