/*
 * Checks a WAV reader against small files that the tests build in a temporary folder. A WavSpec
 * describes the wanted file, MakeWav turns it into bytes, and the reader gets them either by path
 * or through an open handle with an offset and a size. The calls keep one order: open, FindData,
 * then Read or ReadLooping, whose output is compared with the spec's own data. Along the way
 * dataChunk.cksize shows how many data bytes are still unread, and wrapped shows whether the
 * latest looping read went past the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/Files.h"
#include "sound/WaveReader.h"
#include "support/ReadFailures.h"
#include "support/SoundFixtures.h"
#include "support/TempDir.h"

namespace {

// A stereo spec whose samples count upwards, so bytes read from a wrong place differ from the
// expected ones. Ten frames make 40 bytes of data.
WavSpec Stereo16(uint32_t frames)
{
    WavSpec s;
    s.channels = 2;
    s.rate = 22050;
    s.data = CounterPcm16(frames, 2);
    return s;
}

TEST(WaveReaderTest, HeadersOpenAndFindTheirDataOrAreRefused)
{
    using SpecChange = void (*)(WavSpec&);
    using FileChange = void (*)(std::string&);
    // One case of the table. The spec change acts on the description before the bytes are built,
    // the file change on the finished bytes, and a null pointer means no change. findsData counts
    // only in rows that open.
    struct Row {
        const char* name;
        SpecChange spec;
        FileChange file;
        bool opens;
        bool findsData;
    };
    // The byte edits rely on the plain layout: RIFF header at 0 to 11, fmt header at 12, its size
    // at 16, its body at 20, data header at 36, samples from 44. Setting byte 18 to 0x10 thus
    // turns the fmt size 16 into 0x100010. A cut at 30 keeps 10 of the 16 fmt bytes, and a cut at
    // 40 keeps the data id but loses its size, so the file opens and has no data to find.
    const Row rows[] = {
        {"16-byte fmt", nullptr, nullptr, true, true},
        {"14-byte fmt", [](WavSpec& s) { s.fmtBytes = 14; }, nullptr, false, false},
        {"18-byte fmt", [](WavSpec& s) { s.fmtBytes = 18; }, nullptr, true, true},
        {"40-byte fmt", [](WavSpec& s) { s.fmtBytes = 40; }, nullptr, true, true},
        {"data before fmt", [](WavSpec& s) { s.dataFirst = true; }, nullptr, true, true},
        {"odd chunk with its pad before", [](WavSpec& s) { s.junkBefore = true; }, nullptr, true, true},
        {"no fmt", [](WavSpec& s) { s.noFmt = true; }, nullptr, false, false},
        {"no data", [](WavSpec& s) { s.noData = true; }, nullptr, true, false},
        {"RIFX", [](WavSpec& s) { s.riffId = "RIFX"; }, nullptr, false, false},
        {"AVI form", [](WavSpec& s) { s.formType = "AVI "; }, nullptr, false, false},
        // A size past the file is cut to what the file holds.
        {"data size far past the file", [](WavSpec& s) { s.dataSize = 0x7FFFFFF0; }, nullptr, true, true},
        {"data size one past the file", [](WavSpec& s) { s.dataSize = static_cast<int64_t>(s.data.size()) + 1; },
         nullptr, true, true},
        {"data size 0xFFFFFFFF", [](WavSpec& s) { s.dataSize = 0xFFFFFFFF; }, nullptr, true, true},
        {"RIFF size past the file", nullptr, [](std::string& f) { f[5] = f[6] = '\xFF'; }, true, true},
        {"fmt size past the file", nullptr, [](std::string& f) { f[18] = '\x10'; }, false, false},
        {"cut inside fmt", nullptr, [](std::string& f) { f.resize(30); }, false, false},
        {"cut inside the RIFF header", nullptr, [](std::string& f) { f.resize(10); }, false, false},
        {"cut inside the data header", nullptr, [](std::string& f) { f.resize(40); }, true, false},
        {"empty file", nullptr, [](std::string& f) { f.clear(); }, false, false},
    };
    // In a pack the entry's end counts as the file's, however much the next entry holds.
    WavSpec next;
    // Long enough to show a wrong limit: with a data size one past the end, a reader bounded by
    // the pack would report 41 bytes where the entry holds 40.
    next.data = std::string(8000, 'q');
    const std::string nextEntry = MakeWav(next);
    TempDir dir;
    for (bool inPack : {false, true}) {
        SCOPED_TRACE(inPack ? "a pack entry" : "a file");
        for (const Row& row : rows) {
            // Built anew for each row, because the row may change it.
            WavSpec spec = Stereo16(10);
            if (row.spec)
                row.spec(spec);
            std::string file = MakeWav(spec);
            if (row.file)
                row.file(file);
            // The 64 bytes in front make the entry's offset differ from 0, so a position taken
            // from the start of the pack by mistake lands in the filler.
            dir.Write("T.WAV", inPack ? std::string(64, 'p') + file + nextEntry : file);
            // Declared before the reader so that it is destroyed after it; the reader works on
            // this handle without owning it.
            platform::File pack;
            ASSERT_TRUE(!inPack || pack.OpenRead((dir.Path() + "T.WAV").c_str()));
            WaveReader reader;
            // The size is taken after the row's file change, so a cut entry ends where the cut was
            // made.
            const bool opens = inPack ? reader.OpenHandle(pack, 64, static_cast<uint32_t>(file.size()))
                                      : reader.OpenFile((dir.Path() + "T.WAV").c_str());
            ASSERT_EQ(opens, row.opens) << row.name;
            // A refused file has nothing further to check, and FindData needs an open reader.
            if (!row.opens)
                continue;
            ASSERT_EQ(reader.FindData(), row.findsData) << row.name;
            if (!row.findsData)
                continue;
            // Compared with the bytes really present, not with the size the header claims: the row
            // claiming 0x7FFFFFF0 must still give 40.
            EXPECT_EQ(reader.dataChunk.cksize, spec.data.size()) << row.name;
            std::string got(spec.data.size(), '\0');
            ASSERT_TRUE(reader.Read(static_cast<int32_t>(got.size()), got.data())) << row.name;
            EXPECT_EQ(got, spec.data) << row.name;
        }
    }
}

// The format is ready straight after opening, without FindData. A 16-byte chunk ends before
// cbSize, so that field has to be set to zero by the reader and not left undefined.
TEST(WaveReaderTest, FormatRecordComesFromTheFmtChunkAndIsZeroPastA16ByteChunk)
{
    TempDir dir;
    WavSpec spec;
    spec.channels = 2;
    spec.rate = 11025;
    spec.bits = 8;
    spec.data = "abcd";
    dir.Write("T.WAV", MakeWav(spec));
    WaveReader reader;
    ASSERT_TRUE(reader.OpenFile((dir.Path() + "T.WAV").c_str()));
    const platform::WaveFormat f = reader.GetFormat();
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 11025u);
    // Two channels of one byte give a block of 2 bytes, and 11025 blocks a second give 22050.
    EXPECT_EQ(f.nAvgBytesPerSec, 22050u);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.wBitsPerSample, 8);
    EXPECT_EQ(f.cbSize, 0);
    // The 16 bytes of the chunk plus the two of cbSize: the record must have room for the full
    // structure even when the file gives less.
    EXPECT_GE(reader.formatBytes, 18u);
    // Opened by path, the reader owns the file; the pack test below expects 0 for a caller's
    // handle.
    EXPECT_EQ(reader.ownsFile, 1);
}

// Three reads follow one position through the data: one that stays inside, one that crosses the
// end, and one after the crossing. The flag describes the latest read, so it has to go back to 0.
TEST(WaveReaderTest, ReadLoopingGoesOnFromTheStartOfTheData)
{
    TempDir dir;
    WavSpec spec;
    spec.data = CounterPcm16(800, 1); // 1600 bytes
    dir.Write("T.WAV", MakeWav(spec));
    WaveReader reader;
    ASSERT_TRUE(reader.OpenFile((dir.Path() + "T.WAV").c_str()));
    ASSERT_TRUE(reader.FindData());

    // 1300 of 1600 bytes leave 300, so this read does not reach the end.
    std::string first(1300, '\0');
    ASSERT_TRUE(reader.ReadLooping(1300, first.data()));
    EXPECT_EQ(reader.wrapped, 0);
    EXPECT_EQ(reader.dataChunk.cksize, 300u);

    // The 300 bytes left come first, then 700 from the start, which leaves 900 for the next read.
    std::string second(1000, '\0');
    ASSERT_TRUE(reader.ReadLooping(1000, second.data()));
    EXPECT_EQ(second, spec.data.substr(1300) + spec.data.substr(0, 700));
    EXPECT_EQ(reader.wrapped, 1);
    EXPECT_EQ(reader.dataChunk.cksize, 1600u - 700u);

    // Goes on at byte 700 and fits in the 900 left, so wrapped is cleared again.
    std::string third(500, '\0');
    ASSERT_TRUE(reader.ReadLooping(500, third.data()));
    EXPECT_EQ(third, spec.data.substr(700, 500));
    EXPECT_EQ(reader.wrapped, 0);
}

// One request may go round several times, so the reader has to start over in a loop and not just
// once.
TEST(WaveReaderTest, ReadLoopingOverDataShorterThanTheRequestRepeatsItAndStaysInside)
{
    TempDir dir;
    WavSpec spec;
    spec.data = CounterPcm16(50, 1); // 100 bytes, followed by another chunk that must not be read
    std::string file = MakeWav(spec);
    // A well-formed chunk right behind the samples: its bytes would show up in the result if the
    // reader ran past the data before going back.
    file += "LIST";
    PutLe32(file, 4);
    file += "XXXX";
    dir.Write("T.WAV", file);
    WaveReader reader;
    ASSERT_TRUE(reader.OpenFile((dir.Path() + "T.WAV").c_str()));
    ASSERT_TRUE(reader.FindData());
    // 350 bytes are three full rounds of 100 and 50 more, so 50 stay unread.
    std::string got(350, '\0');
    ASSERT_TRUE(reader.ReadLooping(350, got.data()));
    EXPECT_EQ(got, spec.data + spec.data + spec.data + spec.data.substr(0, 50));
    EXPECT_EQ(reader.wrapped, 1);
    EXPECT_EQ(reader.dataChunk.cksize, 50u);
    // Takes exactly what is left, which shows that the position inside the data is right after
    // several rounds.
    std::string next(50, '\0');
    ASSERT_TRUE(reader.ReadLooping(50, next.data()));
    EXPECT_EQ(next, spec.data.substr(50));
}

// With no data, going back to the start brings no bytes, so a loop that waits for the request to
// be filled would not end. The call must succeed and fill the buffer itself.
TEST(WaveReaderTest, ReadLoopingOverEmptyDataReturnsSilence)
{
    TempDir dir;
    WavSpec spec;
    dir.Write("T.WAV", MakeWav(spec));
    WaveReader reader;
    ASSERT_TRUE(reader.OpenFile((dir.Path() + "T.WAV").c_str()));
    ASSERT_TRUE(reader.FindData());
    // Filled with a letter beforehand, so zeros in the result can only come from the reader.
    std::string got(64, 'k');
    EXPECT_TRUE(reader.ReadLooping(64, got.data()));
    EXPECT_EQ(got, std::string(64, '\0'));
}

TEST(WaveReaderTest, DataClaimingMoreThanTheFileHoldsIsReadAsWhatItHoldsThenSilence)
{
    // In a pack, what the entry holds: the next entry is never read.
    WavSpec next;
    next.data = std::string(400, 'q');
    const std::string nextEntry = MakeWav(next);
    TempDir dir;
    // Both sample widths are run from a file and from a pack, since the silent byte depends on the
    // width and the limit on how the reader was opened.
    for (const auto& [bits, inPack] : {std::pair<uint16_t, bool>{16, false}, {8, false}, {16, true}, {8, true}}) {
        SCOPED_TRACE(testing::Message() << bits << (inPack ? " bits, a pack entry" : " bits, a file"));
        WavSpec spec;
        spec.bits = bits;
        spec.data = CounterPcm16(50, 1); // 100 bytes
        spec.dataSize = 0x7FFFFFF0;
        const std::string wav = MakeWav(spec);
        dir.Write("T.WAV", inPack ? std::string(64, 'p') + wav + nextEntry : wav);
        // 8-bit WAV samples are unsigned with their middle at 0x80, while 16-bit samples are
        // signed with silence at 0.
        const char silence = bits == 8 ? '\x80' : '\0';

        platform::File pack;
        ASSERT_TRUE(!inPack || pack.OpenRead((dir.Path() + "T.WAV").c_str()));
        WaveReader reader;
        ASSERT_TRUE(inPack ? reader.OpenHandle(pack, 64, static_cast<uint32_t>(wav.size()))
                           : reader.OpenFile((dir.Path() + "T.WAV").c_str()));
        ASSERT_TRUE(reader.FindData());
        EXPECT_EQ(reader.dataChunk.cksize, 100u);
        // 160 bytes asked of 100 give the data and 60 silent bytes, and the call still succeeds.
        std::string got(160, 'k');
        EXPECT_TRUE(reader.Read(160, got.data()));
        EXPECT_EQ(got, spec.data + std::string(60, silence));

        // Looping goes round at the end the file gives.
        ASSERT_TRUE(reader.FindData());
        // The plain read used up the data; the second FindData puts the reader back at its start.
        // 250 bytes are then two rounds and 50 more, with no silence in between.
        std::string looped(250, 'k');
        EXPECT_TRUE(reader.ReadLooping(250, looped.data()));
        EXPECT_EQ(looped, spec.data + spec.data + spec.data.substr(0, 50));
        EXPECT_EQ(reader.wrapped, 1);
        EXPECT_EQ(reader.dataChunk.cksize, 50u);
    }
}

// Separates a failing read from a short one: both leave silence in the buffer, but a failure must
// return false.
TEST(WaveReaderTest, AReadErrorFailsTheReadAndLeavesSilence)
{
    TempDir dir;
    WavSpec spec;
    spec.data = CounterPcm16(100, 1);
    dir.Write("T.WAV", MakeWav(spec));
    const std::string path = dir.Path() + "T.WAV";
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "looping" : "plain");
        // A new reader each round, because the one before was left with failing reads.
        WaveReader reader;
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        ASSERT_TRUE(reader.FindData());
        // One good read comes before the break, so the failure hits the samples and not the
        // headers.
        std::string first(20, 'k');
        ASSERT_TRUE(reader.Read(20, first.data()));
        ASSERT_EQ(BreakReads(path), 1);
        // The whole buffer must be silent, including the part that the 180 bytes still unread
        // would have filled.
        std::string got(300, 'k');
        EXPECT_FALSE(looping ? reader.ReadLooping(300, got.data()) : reader.Read(300, got.data()));
        EXPECT_EQ(got, std::string(300, '\0'));
    }
}

TEST(WaveReaderTest, WaveInsideAPackIsReadInPlaceThroughTheHandle)
{
    TempDir dir;
    const WavSpec spec = Stereo16(40);
    const std::string wav = MakeWav(spec);
    // Filler on both sides, so reading too early or too late brings in letters that are not in the
    // wave.
    dir.Write("SE.DAT", std::string(4096, 'p') + wav + std::string(100, 'q'));
    platform::File pack;
    ASSERT_TRUE(pack.OpenRead((dir.Path() + "SE.DAT").c_str()));

    {
        // The inner scope ends the reader while the pack lives on, so that the handle can be
        // checked afterwards.
        WaveReader reader;
        ASSERT_TRUE(reader.OpenHandle(pack, 4096, static_cast<uint32_t>(wav.size())));
        EXPECT_EQ(reader.ownsFile, 0);
        ASSERT_TRUE(reader.FindData());
        // The offset counts from the start of the pack, not of the entry: 4096 plus the headers,
        // whose length is the wave's size less its data.
        EXPECT_EQ(reader.dataChunk.dwDataOffset, 4096u + wav.size() - spec.data.size());
        std::string got(spec.data.size(), '\0');
        ASSERT_TRUE(reader.Read(static_cast<int32_t>(got.size()), got.data()));
        EXPECT_EQ(got, spec.data);
    }
    // The reader's end leaves the caller's file open.
    ASSERT_TRUE(pack.IsOpen());

    // Offset 0: no seek, reading starts where the handle stands.
    ASSERT_TRUE(pack.Seek(4096));
    // Opened at the position set by the seek just before; without that seek the handle would stand
    // wherever the first reader left it.
    WaveReader reader;
    ASSERT_TRUE(reader.OpenHandle(pack, 0, static_cast<uint32_t>(wav.size())));
    ASSERT_TRUE(reader.FindData());
    std::string got(8, '\0');
    ASSERT_TRUE(reader.Read(8, got.data()));
    EXPECT_EQ(got, spec.data.substr(0, 8));

    // At 0 from the start of the pack there is no RIFF header.
    ASSERT_TRUE(pack.Seek(0));
    EXPECT_FALSE(WaveReader().OpenHandle(pack, 0, static_cast<uint32_t>(wav.size())));
    // A negative offset is refused and is not taken as a distance back from the current position.
    EXPECT_FALSE(WaveReader().OpenHandle(pack, -4, static_cast<uint32_t>(wav.size())));
}

// Four bytes against a request for ten: the end of the data is no error, so a caller cannot tell
// it from the return value.
TEST(WaveReaderTest, ReadCountsAShortReadAsSuccessAndFillsTheRestWithSilence)
{
    TempDir dir;
    WavSpec spec;
    spec.data = "0123";
    dir.Write("T.WAV", MakeWav(spec));
    WaveReader reader;
    ASSERT_TRUE(reader.OpenFile((dir.Path() + "T.WAV").c_str()));
    ASSERT_TRUE(reader.FindData());
    std::string got(10, '-');
    EXPECT_TRUE(reader.Read(10, got.data()));
    EXPECT_EQ(got, std::string("0123") + std::string(6, '\0'));
    // A negative count is refused.
    EXPECT_FALSE(reader.Read(-1, got.data()));
}

// Asks for the file with no sharing as a probe: that open fails while the reader holds the file
// and works once Close has let it go.
TEST(WaveReaderTest, FileOpenedByPathIsHeldUntilClose)
{
    TempDir dir;
    dir.Write("T.WAV", MakeWav(Stereo16(4)));
    const std::string path = dir.Path() + "T.WAV";
    WaveReader reader;
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    platform::File other;
    EXPECT_FALSE(other.OpenRead(path.c_str(), platform::File::Share::None));
    reader.Close();
    // Close also drops the format record, so a pointer to it must not be kept past this call.
    EXPECT_EQ(reader.format, nullptr);
    EXPECT_TRUE(other.OpenRead(path.c_str(), platform::File::Share::None));
    EXPECT_FALSE(WaveReader().OpenFile((dir.Path() + "MISSING.WAV").c_str()));
}

} // namespace
