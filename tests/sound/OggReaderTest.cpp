/*
 * Checks OggReader's two ways of giving PCM on sounds written to a temporary folder. Memory mode
 * reads a whole Ogg image, from a path or from an open file's current position, and Decode then
 * fills the caller's buffer. Stream mode opens a path with OpenStream and hands out the sound
 * piece by piece through ReadStream, wrapping at the end. The streaming tests take their expected
 * bytes from DecodeAll, so a stream counts as right when it matches a whole decode.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "sound/OggReader.h"
#include "support/SoundFixtures.h"
#include "support/TempDir.h"

namespace {

// The whole decoded sound, as memory mode gives it.
std::string DecodeAll(const std::string& path)
{
    OggReader reader;
    // A failed load gives an empty string, so a comparison with the result means something only if
    // the sound is known not to be empty.
    if (!reader.LoadFile(path.c_str()))
        return std::string();
    std::string pcm(static_cast<size_t>(reader.totalBytes), '\0');
    reader.Decode(pcm.data(), reader.totalBytes);
    return pcm;
}

TEST(OggReaderTest, MemoryModeGivesTheStreamsFormatAndItsWholeLength)
{
    struct Row {
        uint16_t channels;
        uint32_t rate;
        uint32_t frames;
    };
    // The second row lasts one and a half seconds, 33075 frames at 22050, so a length counted in
    // whole seconds would show.
    const Row rows[] = {{1, 44100, 44100}, {2, 22050, 33075}, {2, 44100, 1000}};
    TempDir dir;
    for (const Row& row : rows) {
        dir.Write("S.OGG", MakeOgg(row.frames, row.channels, row.rate));
        OggReader reader;
        ASSERT_TRUE(reader.LoadFile((dir.Path() + "S.OGG").c_str())) << row.channels << " " << row.rate;
        EXPECT_EQ(reader.format.wFormatTag, 1);
        EXPECT_EQ(reader.format.nChannels, row.channels);
        EXPECT_EQ(reader.format.nSamplesPerSec, row.rate);
        EXPECT_EQ(reader.format.nBlockAlign, 2 * row.channels);
        EXPECT_EQ(reader.format.wBitsPerSample, 16);
        EXPECT_EQ(reader.format.nAvgBytesPerSec, row.rate * 2 * row.channels);
        EXPECT_EQ(reader.format.cbSize, 0);
        const int32_t bytes = static_cast<int32_t>(row.frames * 2 * row.channels);
        // The length may be off by one frame, which is 2 bytes for mono and 4 for stereo.
        EXPECT_NEAR(reader.totalBytes, bytes, 2 * row.channels) << row.frames;

        // Decoding stops at the sound's end; what lies beyond keeps its bytes.
        std::string pcm(static_cast<size_t>(bytes) + 64, '\x55');
        EXPECT_TRUE(reader.Decode(pcm.data(), static_cast<int32_t>(pcm.size())));
        EXPECT_EQ(pcm.substr(static_cast<size_t>(bytes)), std::string(64, '\x55'));
        EXPECT_NE(pcm.substr(0, 64), std::string(64, '\x55'));
    }
}

TEST(OggReaderTest, MemoryModeReadsAnEntryInsideALargerFile)
{
    TempDir dir;
    const std::string ogg = MakeOgg(5000, 2, 22050);
    dir.Write("S.OGG", ogg);
    // The entry starts at offset 777 and 300 foreign bytes follow it, so a read from the file's
    // beginning, or one that runs to its end, cannot pass for the loose copy.
    dir.Write("SE.DAT", std::string(777, 'p') + ogg + std::string(300, 'q'));
    const std::string whole = DecodeAll(dir.Path() + "S.OGG");
    ASSERT_FALSE(whole.empty());

    platform::File pack;
    ASSERT_TRUE(pack.OpenRead((dir.Path() + "SE.DAT").c_str()));
    // LoadFromFile takes no offset: it reads from where the file stands, so the seek has to come
    // first.
    ASSERT_TRUE(pack.Seek(777));
    OggReader reader;
    ASSERT_TRUE(reader.LoadFromFile(pack, static_cast<int32_t>(ogg.size())));
    EXPECT_EQ(reader.imageSize, static_cast<int32_t>(ogg.size()));
    ASSERT_EQ(reader.totalBytes, static_cast<int32_t>(whole.size()));
    std::string pcm(whole.size(), '\0');
    reader.Decode(pcm.data(), reader.totalBytes);
    EXPECT_EQ(pcm, whole);
    reader.Close();
    EXPECT_EQ(reader.image, nullptr);
    EXPECT_EQ(reader.imageSize, 0);
    EXPECT_TRUE(pack.IsOpen());

    // Sizes that are not there.
    for (int32_t size : {0, -1, static_cast<int32_t>(ogg.size()) + 301}) {
        // From 777 on, the file holds the Ogg's size plus 300 bytes, so the last size asks for one
        // byte too many. Seeking again gives each size the same starting place.
        ASSERT_TRUE(pack.Seek(777));
        EXPECT_FALSE(reader.LoadFromFile(pack, size)) << size;
        EXPECT_EQ(reader.image, nullptr);
    }
}

TEST(OggReaderTest, FilesThatAreNotOggVorbisAreRefused)
{
    TempDir dir;
    const std::string ogg = MakeOgg(4000, 1, 22050);
    WavSpec wav;
    wav.data = CounterPcm16(100, 1);
    std::string flipped = ogg;
    flipped[0] = 'X';
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"text", "not a sound at all"},
        {"WAV", MakeWav(wav)},
        {"first page only", ogg.substr(0, 58)},
        {"cut in the headers", ogg.substr(0, 200)},
        {"capture pattern broken", flipped},
    };
    for (const auto& [name, bytes] : files) {
        dir.Write("S.OGG", bytes);
        OggReader memory;
        EXPECT_FALSE(memory.LoadFile((dir.Path() + "S.OGG").c_str())) << name;
        EXPECT_EQ(memory.image, nullptr) << name;
        OggReader stream;
        EXPECT_FALSE(stream.OpenStream((dir.Path() + "S.OGG").c_str())) << name;
        EXPECT_EQ(stream.streamOpen, 0) << name;
        // A failed open holds no file.
        platform::File again;
        // Share::None is refused while another handle to the file is open. Both readers are still
        // alive here, so it is the failed open that let go of the file and not a destructor.
        EXPECT_TRUE(again.OpenRead((dir.Path() + "S.OGG").c_str(), platform::File::Share::None)) << name;
    }
    EXPECT_FALSE(OggReader().LoadFile((dir.Path() + "NONE.OGG").c_str()));
    EXPECT_FALSE(OggReader().OpenStream((dir.Path() + "NONE.OGG").c_str()));
}

TEST(OggReaderTest, ReadStreamGoesOnFromTheStartAtTheEnd)
{
    TempDir dir;
    constexpr uint32_t kRate = 22050;
    constexpr int32_t kSecond = kRate * 4; // bytes per second, stereo
    dir.Write("S.OGG", MakeOgg(kRate * 3 / 2, 2, kRate));
    const std::string path = dir.Path() + "S.OGG";
    const std::string whole = DecodeAll(path);
    ASSERT_EQ(whole.size(), static_cast<size_t>(kSecond * 3 / 2));

    OggReader reader;
    ASSERT_TRUE(reader.OpenStream(path.c_str()));
    EXPECT_EQ(reader.streamOpen, 1);
    EXPECT_EQ(reader.format.nAvgBytesPerSec, static_cast<uint32_t>(kSecond));
    EXPECT_FALSE(reader.OpenStream(path.c_str()));

    // Two seconds are 176400 bytes: the whole sound of 132300, then its first 44100 again. eof
    // tells that this read passed the end.
    std::string two(2 * kSecond, '\0');
    ASSERT_TRUE(reader.ReadStream(two.data(), 2 * kSecond));
    EXPECT_EQ(reader.eof, 1);
    EXPECT_EQ(two, whole + whole.substr(0, kSecond / 2));

    // This read goes on at byte 44100 of the second pass and stops at 88200, short of the end, so
    // eof falls back to 0.
    std::string half(kSecond / 2, '\0');
    ASSERT_TRUE(reader.ReadStream(half.data(), kSecond / 2));
    EXPECT_EQ(reader.eof, 0);
    EXPECT_EQ(half, whole.substr(kSecond / 2, kSecond / 2));
}

TEST(OggReaderTest, ClosingAStreamClosesItsFile)
{
    TempDir dir;
    dir.Write("S.OGG", MakeOgg(3000, 1, 22050));
    const std::string path = dir.Path() + "S.OGG";
    const std::string whole = DecodeAll(path);
    OggReader reader;
    ASSERT_TRUE(reader.OpenStream(path.c_str()));
    platform::File other;
    EXPECT_FALSE(other.OpenRead(path.c_str(), platform::File::Share::None));
    // While it streams, the file has no size for a whole load.
    EXPECT_FALSE(OggReader().LoadFile(path.c_str()));
    reader.Close();
    EXPECT_EQ(reader.stream, nullptr);
    EXPECT_EQ(reader.streamOpen, 0);
    EXPECT_TRUE(other.OpenRead(path.c_str(), platform::File::Share::None));
    // This handle shares the file with nobody, so it must go before the reader can open the path
    // again.
    other.Close();
    // Closed and opened again: the reader starts over.
    ASSERT_TRUE(reader.OpenStream(path.c_str()));
    std::string start(400, '\0');
    ASSERT_TRUE(reader.ReadStream(start.data(), 400));
    EXPECT_EQ(start, whole.substr(0, 400));
}

TEST(OggReaderTest, StreamWithoutSamplesEndsTheFillInsteadOfLooping)
{
    TempDir dir;
    dir.Write("S.OGG", MakeOgg(0, 1, 22050));
    OggReader reader;
    if (!reader.OpenStream((dir.Path() + "S.OGG").c_str()))
        GTEST_SKIP() << "the decoder refuses a sound without samples";
    // The fill letter shows that a stream with nothing to give leaves the buffer as it was and
    // still reports success. A reader that was never opened reports failure instead.
    std::string pcm(4000, 'k');
    EXPECT_TRUE(reader.ReadStream(pcm.data(), 4000));
    EXPECT_EQ(pcm, std::string(4000, 'k'));
    EXPECT_FALSE(OggReader().ReadStream(pcm.data(), 4000));
}

} // namespace
