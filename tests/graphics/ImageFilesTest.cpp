/*
 * Exercises reading of PNG and BMP pictures into a Surface and writing of PNG from one, with
 * inputs built in memory instead of stored samples. Pixel values come from a repeatable hash, so
 * the expected result for a pixel can be worked out again from its position without keeping the
 * picture. A PNG goes from spec through libpng to a byte string, may then have chunks changed, cut
 * or added, is written to a temporary folder, and is read back through an open file and compared.
 * BMP bytes take the same route from a hand-built header. The tests on cost measure the peak
 * memory of the whole process through the Linux proc files, so building the input has to stay
 * outside the measured call.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "graphics/ImageFiles.h"
#include "platform/Files.h"
#include "support/TempDir.h"

namespace {

// ---- PNG fixtures, written by libpng itself ----

struct PngSpec {
    const char* name;
    int colorType;
    int depth;
    bool interlaced;
    // For a palette this writes one alpha value per palette entry; for gray and RGB it marks a
    // single colour as transparent.
    bool trns;
};

constexpr int kW = 13; // odd, so surface rows carry fill bytes
constexpr int kH = 9;

// A raw sample for channel c of pixel (x, y), spread over the whole range of the depth.
uint32_t Sample(int x, int y, int c, int depth)
{
    // The c + 1 keeps the last term from being zero for channel 0, so pixel (0, 0) does not hash
    // to plain zero. The products wrap modulo 2^32, which is defined for unsigned values.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
        static_cast<uint32_t>(c + 1) * 83492791u;
    // The result keeps just the low bits, down to a single one at depth 1, so the high bits are
    // folded down first; otherwise shallow depths would depend on the low bits of x, y and c
    // alone.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h & ((1u << depth) - 1);
}

// Red and blue wrap at 256 (i = 255 gives red 1788 mod 256 = 252), but green 255 - i differs for
// each index from 0 to 255, so a wrongly looked up index shows in the comparison.
png_color PaletteColor(int i)
{
    return {static_cast<png_byte>(i * 7 + 3), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 13)};
}

int Channels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1; // palette index
    }
}

// What the reader must make of pixel (x, y): 8-bit R, G, B and, where there is one, alpha.
struct Rgba {
    uint8_t r, g, b, a;
};

// Repeats the calculation of MakePng() and then applies the conversion to 8 bits. A change to the
// samples, the palette or its alpha has to be made on both sides.
Rgba Expected(const PngSpec& s, int x, int y)
{
    auto to8 = [&](uint32_t v) -> uint8_t {
        // 16-bit samples keep their high byte without rounding: 0x12FF becomes 0x12.
        if (s.depth == 16)
            return static_cast<uint8_t>(v >> 8);
        // Stretches the range so that the largest sample becomes 255: at depth 4, 5 gives 5 * 255
        // / 15 = 85; at depth 2, 2 gives 170; at depth 8 the value stays as it is.
        return static_cast<uint8_t>(v * 255 / ((1u << s.depth) - 1));
    };
    switch (s.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const png_color c = PaletteColor(static_cast<int>(Sample(x, y, 0, s.depth)));
        // Alpha is index * 5, the same rule that MakePng() uses for the transparency list; index
        // 15 gives 75. ExpectPixels() looks at it just when alpha was asked for.
        return {c.red, c.green, c.blue, static_cast<uint8_t>(Sample(x, y, 0, s.depth) * 5)};
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const uint8_t v = to8(Sample(x, y, 0, s.depth));
        const uint8_t a = s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? to8(Sample(x, y, 1, s.depth)) : 255;
        return {v, v, v, a};
    }
    default: {
        const uint8_t a = s.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? to8(Sample(x, y, 3, s.depth)) : 255;
        return {to8(Sample(x, y, 0, s.depth)), to8(Sample(x, y, 1, s.depth)), to8(Sample(x, y, 2, s.depth)), a};
    }
    }
}

// Plain data for the writer below, which holds nothing with a destructor across its setjmp.
struct PngJob {
    PngSpec spec;
    int width;
    int height;
    // The pointers in this struct are borrowed: the caller's rows, palette, alpha list and output
    // string must outlive the call to RunPngJob().
    png_bytepp rows;
    const png_color* palette;
    // Serves as the length of the transparency list too, and is 0 for pictures without a palette.
    int paletteSize;
    const png_byte* trnsAlpha;
    png_color_16 trnsColor;
    size_t idatSize; // 0: the library's default
    bool textAfterImage;
    std::string* out;
};

// The output string arrives as libpng's untyped I/O pointer, set by png_set_write_fn(), so the
// cast here must match the type passed there.
void AppendTo(png_structp png, png_bytep data, size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// Has to exist although a string needs no flushing: given a null flush function, libpng falls back
// to its stdio one, which would treat the string as a FILE.
void NoFlush(png_structp) {}

// Does the libpng calls that can fail in one frame, because an error jumps back to the setjmp
// below and that frame must still be active. The jump skips destructors, so keep C++ objects that
// own something out of here. The caller frees png and info on both outcomes.
bool RunPngJob(png_structp png, png_infop info, PngJob* job)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, job->out, AppendTo, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height),
                 job->spec.depth, job->spec.colorType,
                 job->spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (job->palette)
        png_set_PLTE(png, info, job->palette, job->paletteSize);
    // libpng takes the alpha list for palette pictures and the single colour for gray and RGB; the
    // parts that do not apply are passed as null and 0.
    if (job->spec.trns)
        png_set_tRNS(png, info, job->trnsAlpha, job->paletteSize, &job->trnsColor);
    // This size also bounds the data of one IDAT chunk, so a small value splits the image into
    // many chunks. It must be set before the rows are compressed.
    if (job->idatSize)
        png_set_compression_buffer_size(png, job->idatSize);
    png_write_info(png, info);
    // The rows hold one byte per sample even at depths 1, 2 and 4, and this makes libpng pack
    // them. It follows png_write_info(), which sets the writer up for the depth in the header.
    if (job->spec.depth < 8)
        png_set_packing(png);
    if (job->spec.interlaced)
        png_set_interlace_handling(png);
    png_write_image(png, job->rows);
    // Text set after the rows and before png_write_end() is written between the last IDAT and
    // IEND. Set before png_write_info(), it would land in front of the image.
    if (job->textAfterImage) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>("after the image");
        png_set_text(png, info, &text, 1);
    }
    png_write_end(png, info);
    return true;
}

struct PngOptions {
    int width = kW;
    int height = kH;
    size_t idatSize = 0;
    bool textAfterImage = false;
};

// A PNG of the spec with the samples of Sample(), one byte per sample below 8 bits (packed by
// the library), two big-endian bytes at 16.
std::string MakePng(const PngSpec& spec, const PngOptions& opt = {})
{
    const int channels = Channels(spec.colorType);
    const int bytesPerSample = spec.depth == 16 ? 2 : 1;
    std::vector<std::vector<png_byte>> data(static_cast<size_t>(opt.height));
    std::vector<png_bytep> rows;
    for (int y = 0; y < opt.height; ++y) {
        std::vector<png_byte>& row = data[static_cast<size_t>(y)];
        for (int x = 0; x < opt.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = Sample(x, y, c, spec.depth);
                // At 16 bits the high byte goes first: 0x1234 is stored as 12 34. The push below
                // then adds the low byte, or the whole sample at smaller depths.
                if (bytesPerSample == 2)
                    row.push_back(static_cast<png_byte>(v >> 8));
                row.push_back(static_cast<png_byte>(v));
            }
        // Taken once the row is complete, since push_back may move the bytes while the row grows.
        rows.push_back(row.data());
    }
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    // The palette is filled to its full 2^depth entries, 16 at depth 4, so whatever index Sample()
    // gives has a colour.
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < (1 << spec.depth); ++i) {
            palette.push_back(PaletteColor(i));
            alpha.push_back(static_cast<png_byte>(i * 5));
        }
    std::string out;
    // A null palette is what tells RunPngJob() to write no PLTE chunk, hence the test for empty
    // instead of passing data() straight on.
    PngJob job{spec, opt.width, opt.height, rows.data(), palette.empty() ? nullptr : palette.data(),
               static_cast<int>(palette.size()), alpha.empty() ? nullptr : alpha.data(), {}, opt.idatSize,
               opt.textAfterImage, &out};
    job.trnsColor.gray = 1;
    job.trnsColor.red = job.trnsColor.green = job.trnsColor.blue = 1;
    // With null error functions libpng uses its own, which end in the jump that RunPngJob()
    // catches.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = RunPngJob(png, info, &job);
    png_destroy_write_struct(&png, &info);
    // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one. After a failure the caller gets whatever was written so far.
    EXPECT_TRUE(ok) << spec.name;
    return out;
}

// ---- reading helpers ----

// Writes bytes to a file of the folder and opens it shared, as the finder does.
bool OpenBytes(const TempDir& dir, const std::string& bytes, platform::File& file)
{
    dir.Write("pic.bin", bytes);
    // The name is simply added to the path, so Path() has to end in a separator.
    return file.OpenRead((dir.Path() + "pic.bin").c_str(), platform::File::Share::Read);
}

bool LoadPngBytes(const std::string& bytes, Surface& dst, bool requireAlpha = false)
{
    // Declared before the file so that it is destroyed after it: the file object is gone by the
    // time the folder is.
    TempDir dir;
    platform::File file;
    EXPECT_TRUE(OpenBytes(dir, bytes, file));
    return dst.LoadPNG(file, requireAlpha);
}

// Compares every pixel with Expected(); the first difference fails the test.
void ExpectPixels(const Surface& s, const PngSpec& spec, bool withAlpha)
{
    // The size and depth are checked first because the loop below computes addresses from kW and
    // kH. A failed ASSERT leaves just this helper, and the calling test goes on. Pictures of
    // another size cannot be checked here.
    ASSERT_EQ(s.GetWidth(), kW);
    ASSERT_EQ(s.GetHeight(), kH);
    ASSERT_EQ(s.GetBitCount(), withAlpha ? 32 : 24);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgba e = Expected(spec, x, y);
            // Rows lie bottom-up in memory: picture row 0 is at 8 * stride and row 8 at bits. The
            // address is worked out by hand instead of through Pixel(), so the layout itself is
            // tested, along with the B, G, R, A byte order.
            const uint8_t* p = s.bits + (kH - 1 - y) * s.stride + x * s.bytesPerPixel;
            const bool same = p[0] == e.b && p[1] == e.g && p[2] == e.r && (!withAlpha || p[3] == e.a);
            ASSERT_TRUE(same) << spec.name << " at (" << x << ", " << y << "): got " << int(p[2]) << ","
                              << int(p[1]) << "," << int(p[0]) << " want " << int(e.r) << "," << int(e.g)
                              << "," << int(e.b);
        }
}

// ---- chunk helpers for looking inside PNG bytes ----

uint32_t Be32(const std::string& s, size_t at)
{
    // The casts to uint8_t come first because char may be signed; a byte such as 0x89 would
    // otherwise spread its sign over the higher bits. The caller must make sure that four bytes
    // exist at this offset.
    return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
        uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

// A copy of one chunk together with its place in the string it came from. The offset no longer
// fits once something is inserted in front of it.
struct Chunk {
    std::string type;
    size_t at; // offset of the length field
    std::string data;
};

// Starts behind the 8-byte signature and steps by 12 + length: 4 bytes of length, 4 of type, the
// data and 4 of CRC. It stops when fewer than 12 bytes remain. CRCs are not checked, and data is
// cut short if the length runs past the end.
std::vector<Chunk> Chunks(const std::string& png)
{
    std::vector<Chunk> out;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = Be32(png, at);
        out.push_back({png.substr(at + 4, 4), at, png.substr(at + 8, len)});
        at += 12 + len;
    }
    return out;
}

// Computes the CRC from the bytes now in png; c supplies just the position and the data length, so
// a Chunk taken before the change still works if the length is the same. The CRC covers type and
// data but not the length field. For an IHDR at 8 it runs over 17 bytes from 12 and is stored at
// 29.
void FixCrc(std::string& png, const Chunk& c)
{
    const size_t crcAt = c.at + 8 + c.data.size();
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + c.at + 4), 4 + c.data.size());
    for (int i = 0; i < 4; ++i)
        png[crcAt + i] = static_cast<char>(crc >> (24 - 8 * i));
}

const PngSpec kRgb8{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false};

// ---- PNG reading ----

TEST(LoadPNG, EveryColourTypeDepthAndInterlace)
{
    const struct {
        PngSpec spec;
        bool loads;
    } rows[] = {
        {{"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false}, true},
        {{"gray2", PNG_COLOR_TYPE_GRAY, 2, false, false}, true},
        {{"gray4", PNG_COLOR_TYPE_GRAY, 4, false, false}, true},
        {{"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false}, true},
        {{"gray16", PNG_COLOR_TYPE_GRAY, 16, false, false}, true},
        {{"gray2 interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false}, true},
        {{"gray16 interlaced", PNG_COLOR_TYPE_GRAY, 16, true, false}, true},
        {{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false}, true},
        {{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false}, true},
        {{"rgb8 interlaced", PNG_COLOR_TYPE_RGB, 8, true, false}, true},
        {{"rgb16 interlaced", PNG_COLOR_TYPE_RGB, 16, true, false}, true},
        {{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, true},
        {{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, true},
        {{"rgba8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}, true},
        {{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false}, true},
        {{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false}, true},
        {{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false}, true},
        {{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false}, true},
        {{"palette4 interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, false}, true},
        // Gray with alpha gets no conversion to RGB, and transparency turns into an alpha
        // channel that is kept: both are refused.
        {{"gray+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}, false},
        {{"gray+alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false}, false},
        {{"gray8 tRNS", PNG_COLOR_TYPE_GRAY, 8, false, true}, false},
        {{"gray2 tRNS", PNG_COLOR_TYPE_GRAY, 2, false, true}, false},
        {{"rgb8 tRNS", PNG_COLOR_TYPE_RGB, 8, false, true}, false},
        {{"palette2 tRNS", PNG_COLOR_TYPE_PALETTE, 2, false, true}, false},
        {{"palette8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true}, false},
    };
    // The same table drives both outcomes: a refused picture needs only the false result, a loaded
    // one is also compared pixel by pixel as 24 bits.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.spec.name);
        Surface s;
        ASSERT_EQ(LoadPngBytes(MakePng(row.spec), s), row.loads);
        if (row.loads)
            ExpectPixels(s, row.spec, false);
    }
}

// With requireAlpha set the outcome turns round: pictures with an alpha channel or transparency
// load as 32 bits, gray with alpha included, and those without either are refused.
TEST(LoadPNG, RequireAlphaKeepsAlphaInThirtyTwoBits)
{
    const struct {
        PngSpec spec;
        bool loads;
    } rows[] = {
        {{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, true},
        {{"gray+alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false}, true},
        {{"palette4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, false, true}, true},
        {{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false}, false},
        {{"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.spec.name);
        Surface s;
        ASSERT_EQ(LoadPngBytes(MakePng(row.spec), s, true), row.loads);
        if (row.loads)
            ExpectPixels(s, row.spec, true);
    }
}

TEST(LoadPNG, LeavesTheFileJustBehindTheEndChunk)
{
    // Puts the picture at offset 8, so a reader that assumes it starts at the beginning of the
    // file fails.
    const std::string before = "SAVEHEAD";
    // The space ends the \x02 escape. With the b directly behind it, the compiler would read \x02b
    // as a single character.
    const std::string after = "\x01\x02 block that follows";
    PngOptions manyChunks;
    // The image is 9 rows of 1 + 39 bytes, 360 in all, of hashed samples that hardly compress, so
    // 64 bytes per chunk gives several IDATs.
    manyChunks.idatSize = 64;
    manyChunks.textAfterImage = true;
    const struct {
        const char* name;
        std::string png;
    } rows[] = {
        {"one IDAT", MakePng(kRgb8)},
        {"many IDATs and a text chunk after them", MakePng(kRgb8, manyChunks)},
        {"interlaced palette", MakePng({"p", PNG_COLOR_TYPE_PALETTE, 4, true, false}, manyChunks)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(Chunks(row.png).size(), 2u);
        TempDir dir;
        platform::File file;
        ASSERT_TRUE(OpenBytes(dir, before + row.png + after, file));
        ASSERT_TRUE(file.Seek(static_cast<int64_t>(before.size())));
        Surface s;
        ASSERT_TRUE(s.LoadPNG(file, false));
        // A reader that buffers ahead would leave the position somewhere in the following block;
        // one that stops at the last pixel would leave it before IEND.
        EXPECT_EQ(file.Tell(), static_cast<int64_t>(before.size() + row.png.size()));
        std::string rest(after.size(), '\0');
        ASSERT_TRUE(file.ReadAll(rest.data(), rest.size()));
        EXPECT_EQ(rest, after);
    }
}

TEST(LoadPNG, DamagedFilesFailCleanly)
{
    const std::string good = MakePng(kRgb8);
    const std::vector<Chunk> chunks = Chunks(good);
    ASSERT_EQ(chunks[1].type, "IDAT");
    const size_t idatData = chunks[1].at + 8;

    // The change is behind the two bytes of zlib header, so the stream still starts correctly.
    std::string idatFlipped = good; // CRC no longer matches
    idatFlipped[idatData + 2] = static_cast<char>(idatFlipped[idatData + 2] ^ 0x55);
    std::string idatGarbage = good; // CRC fixed, the compressed stream is nonsense
    // Keeps the two-byte zlib header and fills the rest with 0xFF. The first deflate block then
    // has the reserved type 3, so inflating must fail. With the CRC made right again, the checksum
    // cannot be what stops the reader.
    for (size_t i = 2; i < chunks[1].data.size(); ++i)
        idatGarbage[idatData + i] = static_cast<char>(0xFF);
    FixCrc(idatGarbage, chunks[1]);
    std::string badSignature = good;
    badSignature[1] = 'Q';
    std::string ihdrCrc = good;
    // IHDR has 13 bytes of data, so this is the first byte of its CRC; the header fields stay
    // valid.
    ihdrCrc[chunks[0].at + 8 + 13] = static_cast<char>(ihdrCrc[chunks[0].at + 8 + 13] ^ 1);
    std::string hugeChunk = good; // IDAT length far beyond the file
    // Changes the top byte of the length, which makes it a little over 0x7F000000. That is still a
    // length the format permits, so the failure has to come from the missing data.
    hugeChunk[chunks[1].at] = 0x7F;

    // The cuts end the file at successive stages. IEND has no data and is 12 bytes long, so taking
    // 12 off leaves the pixels complete and the file must still be refused; taking 2 off cuts into
    // its CRC.
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"signature only, cut", good.substr(0, 5)},
        {"cut after the signature", good.substr(0, 8)},
        {"cut inside IHDR", good.substr(0, 20)},
        {"cut inside IDAT", good.substr(0, idatData + chunks[1].data.size() / 2)},
        {"cut before IEND", good.substr(0, good.size() - 12)},
        {"cut inside IEND", good.substr(0, good.size() - 2)},
        {"bad signature", badSignature},
        {"IHDR CRC wrong", ihdrCrc},
        {"IDAT CRC wrong", idatFlipped},
        {"IDAT stream broken", idatGarbage},
        {"IDAT longer than the file", hugeChunk},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Surface s;
        EXPECT_FALSE(LoadPngBytes(row.bytes, s));
    }
}

// A small PNG whose header claims another size (with its CRC made right again): the reader
// must refuse it from the header alone.
std::string WithClaimedSize(uint32_t width, uint32_t height)
{
    std::string png = MakePng({"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false});
    const Chunk ihdr = Chunks(png).front();
    for (int i = 0; i < 4; ++i) {
        // Width and height are the first two fields of IHDR, big-endian: 4097 is stored as 00 00
        // 10 01.
        png[ihdr.at + 8 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[ihdr.at + 12 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    FixCrc(png, ihdr);
    return png;
}

TEST(LoadPNG, RefusesPicturesTooLargeBeforeMakingPixels)
{
    // A picture exactly at the limit has to load, which pins the limit as inclusive; a height of 1
    // keeps it small.
    PngOptions wideAtLimit;
    wideAtLimit.width = kMaxImageSide;
    wideAtLimit.height = 1;
    Surface atLimit;
    ASSERT_TRUE(LoadPngBytes(MakePng({"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false}, wideAtLimit), atLimit));
    EXPECT_EQ(atLimit.GetWidth(), kMaxImageSide);

    // 4097 x 4097 is 16,785,409 pixels, just above the 16,777,216 of 4096 x 4096, so it tests the
    // limit on the area and not the one on the sides. The last row's product does not fit in 32
    // bits.
    const struct {
        const char* name;
        uint32_t width, height;
    } rows[] = {
        {"width over", kMaxImageSide + 1, 1},
        {"height over", 1, kMaxImageSide + 1},
        {"each side allowed, too many pixels", 4097, 4097},
        {"largest the format allows", 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Surface s;
        EXPECT_FALSE(LoadPngBytes(WithClaimedSize(row.width, row.height), s));
        EXPECT_FALSE(s.HasPixels());
    }
}

// ---- what reading costs ----

// How far the peak of resident memory rose above where it stood while fn ran, in KiB.
long PeakGrowthKiB(const std::function<void()>& fn)
{
    // Lines look like "VmRSS:   1234 kB": atol skips the blanks after the key and stops at the
    // unit. A missing key gives -1.
    auto status = [](const char* key) {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key, 0) == 0)
                return std::atol(line.c_str() + std::strlen(key));
        return -1L;
    };
    {
        // The inner block closes the stream, which sends the 5 to the kernel before anything is
        // measured. Left open, the value would sit in the buffer while fn runs, and an earlier,
        // higher peak would be counted as growth.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5"; // the peak starts again from what is resident now
    }
    const long before = status("VmRSS:");
    fn();
    // Resident memory counts pages that were touched, so a large block that is reserved but not
    // written does not show here.
    return status("VmHWM:") - before;
}

// Builds a complete chunk. With declared given, the length field holds that number while data and
// CRC stay as they are: "hi" with 0x7FFFFFF0 makes a chunk of 14 bytes that claims nearly 2 GiB.
// The type must have four characters.
std::string MakeChunk(const std::string& type, const std::string& data, int64_t declared = -1)
{
    std::string out;
    const uint32_t length = declared < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(declared);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(length >> (24 - 8 * i));
    out += type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(4 + data.size()));
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(crc >> (24 - 8 * i));
    return out;
}

// The PNG with a chunk put in behind its header.
std::string WithChunkAfterHeader(const std::string& png, const std::string& chunk)
{
    std::string out = png;
    // The second chunk starts at 8 + 25 = 33, as the signature is 8 bytes long and IHDR 12 + 13.
    out.insert(Chunks(png)[1].at, chunk);
    return out;
}

std::string Deflated(const std::string& data)
{
    // compressBound() gives the largest size the result can have. compress2() then replaces it
    // with the real size, to which the string is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// Leaves room for the ordinary cost of reading, yet stays well below the 32, 48 and 64 MiB that
// the tests would see if such data were held.
constexpr long kSmallGrowthKiB = 8 * 1024;

TEST(LoadPNG, ChunksItDoesNotUseArePassedOverWithoutBeingHeld)
{
    const std::string good = MakePng(kRgb8);
    const std::string big(32 << 20, 'x');
    const std::string bomb = Deflated(std::string(64 << 20, 'z')); // 64 MiB in a few dozen KiB
    // The zero bytes end a keyword or name, give the compression method, or stand for empty
    // fields; in iTXt the \1 marks the text as compressed. They are added as std::string because a
    // zero inside a plain literal would end it. The small first letter of prVt marks a chunk that
    // a reader may skip.
    const struct {
        const char* name;
        std::string chunk;
    } rows[] = {
        {"32 MiB of text", MakeChunk("tEXt", "Comment" + std::string(1, '\0') + big)},
        {"compressed text unpacking to 64 MiB", MakeChunk("zTXt", "Comment" + std::string(2, '\0') + bomb)},
        {"international text unpacking to 64 MiB",
         MakeChunk("iTXt", "Comment" + std::string(1, '\0') + '\1' + std::string(3, '\0') + bomb)},
        {"a colour profile unpacking to 64 MiB", MakeChunk("iCCP", "icc" + std::string(2, '\0') + bomb)},
        {"32 MiB of a private chunk", MakeChunk("prVt", big)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string png = WithChunkAfterHeader(good, row.chunk);
        TempDir dir;
        platform::File file;
        ASSERT_TRUE(OpenBytes(dir, png, file));
        Surface s;
        bool loaded = false;
        // The file is written before the measurement begins, so the growth belongs to LoadPNG()
        // alone. The result leaves the lambda through a variable because the measured function
        // returns nothing.
        EXPECT_LT(PeakGrowthKiB([&] { loaded = s.LoadPNG(file, false); }), kSmallGrowthKiB);
        ASSERT_TRUE(loaded);
        ExpectPixels(s, kRgb8, false);
        EXPECT_EQ(file.Tell(), static_cast<int64_t>(png.size()));
    }
}

TEST(LoadPNG, SizesThatTheFileCannotHoldAreRefusedBeforeAnythingIsMade)
{
    const std::string good = MakePng(kRgb8);
    // 4096 x 4096 is within the limits but 48 MiB of pixels, from a file of a few hundred bytes.
    std::string tall = good;
    const Chunk ihdr = Chunks(tall).front();
    for (int i = 0; i < 4; ++i) {
        tall[ihdr.at + 8 + i] = static_cast<char>(4096u >> (24 - 8 * i));
        tall[ihdr.at + 12 + i] = static_cast<char>(4096u >> (24 - 8 * i));
    }
    // With the CRC right, the header is valid in itself. What gives it away is the file size:
    // deflate shrinks data about 1032 to 1 at best, so 512 bytes can hold roughly half a MiB of
    // rows, not 48.
    FixCrc(tall, ihdr);
    const struct {
        const char* name;
        std::string png;
    } rows[] = {
        {"a 2 GiB text chunk in a small file",
         WithChunkAfterHeader(good, MakeChunk("tEXt", "Comment" + std::string(1, '\0') + "hi", 0x7FFFFFF0))},
        {"a 2 GiB private chunk in a small file", WithChunkAfterHeader(good, MakeChunk("prVt", "hi", 0x7FFFFFF0))},
        {"48 MiB of rows in a small file", tall},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LT(row.png.size(), 512u);
        TempDir dir;
        platform::File file;
        ASSERT_TRUE(OpenBytes(dir, row.png, file));
        Surface s;
        // Starts as true, the opposite of the expected result, so the check below also proves that
        // the call took place.
        bool loaded = true;
        EXPECT_LT(PeakGrowthKiB([&] { loaded = s.LoadPNG(file, false); }), kSmallGrowthKiB);
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(s.HasPixels());
    }
}

// ---- PNG writing ----

void FillPattern(Surface& s)
{
    // For 24-bit surfaces. The values wrap at 256, and the three channels follow different
    // formulas, so swapped channels or rows show up; pixel (0, 0) is 0, 17, 200.
    for (int y = 0; y < s.GetHeight(); ++y)
        for (int x = 0; x < s.GetWidth(); ++x) {
            uint8_t* p = s.Pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 3 + y);      // blue
            p[1] = static_cast<uint8_t>(y * 5 + 17);     // green
            p[2] = static_cast<uint8_t>(x * y + 200);    // red
        }
}

TEST(SavePNGFile, WritesRgb8SubFilteredAndReadsBackByteForByte)
{
    // The widths cover different row fills: 480 bytes need none, 15 are followed by 1 and 6 by 2.
    const struct {
        int w, h;
    } sizes[] = {{160, 120}, {5, 3}, {2, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        Surface src;
        ASSERT_TRUE(src.Create(size.w, size.h, 24));
        FillPattern(src);
        std::vector<uint8_t> out{'H', 'E', 'A', 'D'};
        ASSERT_TRUE(src.SavePNGFile(out));
        const std::string all(out.begin(), out.end());
        ASSERT_EQ(all.substr(0, 4), "HEAD"); // appended behind what was there
        const std::string png = all.substr(4);
        ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");

        const std::vector<Chunk> chunks = Chunks(png);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        // Nothing may follow IEND: its 12 bytes are the last ones.
        EXPECT_EQ(chunks.back().at + 12, png.size());
        std::string idat;
        for (size_t i = 1; i + 1 < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].type, "IDAT"); // no other chunk
            // The data of successive IDAT chunks is one zlib stream, so it has to be joined before
            // it can be unpacked.
            idat += chunks[i].data;
        }
        const std::string& ihdr = chunks.front().data;
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(Be32(ihdr, 0), static_cast<uint32_t>(size.w));
        EXPECT_EQ(Be32(ihdr, 4), static_cast<uint32_t>(size.h));
        // The length 5 is given because the literal contains zero bytes and would otherwise end
        // after the second one.
        EXPECT_EQ(ihdr.substr(8), std::string("\x08\x02\x00\x00\x00", 5)); // depth, RGB, deflate, filter, no interlace

        // Every row Sub-filtered; undoing the filter gives R, G, B from the top row down.
        const size_t rowBytes = 1 + 3 * static_cast<size_t>(size.w);
        // One byte more than the rows need, so a stream that is a byte too long shows in rawSize.
        // For 5x3 that is 3 * 16 + 1 = 49.
        std::vector<Bytef> raw(rowBytes * static_cast<size_t>(size.h) + 1);
        uLongf rawSize = static_cast<uLongf>(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                             static_cast<uLong>(idat.size())), Z_OK);
        ASSERT_EQ(rawSize, rowBytes * static_cast<size_t>(size.h));
        for (int y = 0; y < size.h; ++y) {
            Bytef* row = raw.data() + static_cast<size_t>(y) * rowBytes;
            ASSERT_EQ(row[0], 1) << "row " << y;
            // Sub stores the difference from the byte three places to the left, modulo 256. Bytes
            // 1 to 3 have no left neighbour and stand as they are, so the loop starts at 4. It
            // must run upwards, because row[i - 3] has to be restored already: 10 followed by a
            // stored 5 gives 15.
            for (size_t i = 4; i < rowBytes; ++i)
                row[i] = static_cast<Bytef>(row[i] + row[i - 3]);
            for (int x = 0; x < size.w; ++x) {
                const uint8_t* p = src.Pixel(x, y);
                const Bytef* q = row + 1 + 3 * x;
                ASSERT_TRUE(q[0] == p[2] && q[1] == p[1] && q[2] == p[0]) << "(" << x << ", " << y << ")";
            }
        }

        Surface back;
        ASSERT_TRUE(LoadPngBytes(png, back));
        ASSERT_EQ(back.GetWidth(), size.w);
        ASSERT_EQ(back.GetHeight(), size.h);
        ASSERT_EQ(back.stride, src.stride);
        // Compares 3 * width bytes per row and leaves out the fill bytes, which are not part of
        // the picture.
        for (int y = 0; y < size.h; ++y)
            ASSERT_EQ(std::memcmp(back.Row(y), src.Row(y), 3 * static_cast<size_t>(size.w)), 0) << "row " << y;
    }
}

TEST(SavePNGFile, RefusesSurfacesThatAreNotTwentyFourBit)
{
    const struct {
        const char* name;
        int bitCount; // 0: no pixels
    } rows[] = {{"empty", 0}, {"16 bits", 16}, {"32 bits", 32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Surface s;
        if (row.bitCount) {
            ASSERT_TRUE(s.Create(4, 4, row.bitCount));
        }
        // The byte already in the vector shows whether a refused save left the caller's output at
        // its old length.
        std::vector<uint8_t> out{'x'};
        EXPECT_FALSE(s.SavePNGFile(out));
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST(SavePNGToFile, WritesTheSameBytesToAFile)
{
    TempDir dir;
    Surface src;
    ASSERT_TRUE(src.Create(7, 4, 24));
    FillPattern(src);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(src.SavePNGFile(bytes));
    ASSERT_TRUE(SavePNGToFile(src, (dir.Path() + "THUMB.PNG").c_str()));
    EXPECT_EQ(dir.Read("THUMB.PNG"), std::string(bytes.begin(), bytes.end()));
    // A folder that does not exist has to give false.
    EXPECT_FALSE(SavePNGToFile(src, (dir.Path() + "missing/THUMB.PNG").c_str()));
}

// ---- BMP reading ----

struct BmpSpec {
    std::string magic = "BM";
    // 54 is the 14 bytes of file header plus the 40 of info header.
    uint32_t offBits = 54;
    uint32_t infoSize = 40;
    int32_t width = 3;
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    int64_t pixelBytes = -1; // -1: exactly height x stride
    size_t cutAt = 0;        // non-zero: the file ends here
};

// The n lowest bytes of v, lowest first: Le(54, 4) gives 36 00 00 00. Higher bytes are dropped.
std::string Le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Rounds the row up to a multiple of 4: 3 pixels of 24 bits are 9 bytes and take 12; 33 are 99 and
// take 100. It is done in 64 bits because the tests use widths up to 0x7FFFFFFF.
int64_t BmpStride(const BmpSpec& b)
{
    return (int64_t{b.width} * (b.bitCount / 8) + 3) & ~int64_t{3};
}

std::string MakeBmp(const BmpSpec& b)
{
    int64_t pixels = b.pixelBytes;
    // A negative height stands for rows stored top-down, so its absolute value counts.
    if (pixels < 0)
        pixels = BmpStride(b) * (b.height < 0 ? -int64_t{b.height} : b.height);
    std::string out = b.magic + Le(static_cast<uint32_t>(54 + pixels), 4) + Le(0, 4) + Le(b.offBits, 4);
    // These fields take 40 bytes whatever infoSize claims, so a changed infoSize alters just that
    // number and not the layout.
    out += Le(b.infoSize, 4) + Le(static_cast<uint32_t>(b.width), 4) + Le(static_cast<uint32_t>(b.height), 4) +
        Le(1, 2) + Le(b.bitCount, 2) + Le(b.compression, 4) + Le(static_cast<uint32_t>(pixels), 4) +
        Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4);
    // As 37 is odd, the pattern runs through all 256 byte values before it repeats, so rows read
    // from a wrong offset do not match.
    for (int64_t i = 0; i < pixels; ++i)
        out += static_cast<char>(i * 37 + 11);
    // Cutting comes last, so the header fields still describe the complete file.
    if (b.cutAt)
        out.resize(b.cutAt);
    return out;
}

TEST(LoadBMP, AcceptsPlainBottomUpFilesAtTheirOwnDepth)
{
    BmpSpec at16;
    at16.bitCount = 16;
    BmpSpec at32;
    at32.bitCount = 32;
    BmpSpec oddOffset; // the offset field is not used: the rows follow the headers
    oddOffset.offBits = 0xFFFFFFFFu;
    BmpSpec wide;
    wide.width = 33;
    wide.height = 5;
    const struct {
        const char* name;
        BmpSpec spec;
    } rows[] = {{"24 bits", {}}, {"16 bits", at16}, {"32 bits", at32}, {"offset field nonsense", oddOffset},
                {"33x5", wide}};
    // Unrelated bytes on both sides show that reading starts at the current position and ends
    // right behind the rows.
    const std::string before = "pack";
    const std::string after = "NEXT";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bmp = MakeBmp(row.spec);
        TempDir dir;
        platform::File file;
        ASSERT_TRUE(OpenBytes(dir, before + bmp + after, file));
        ASSERT_TRUE(file.Seek(static_cast<int64_t>(before.size())));
        Surface s;
        ASSERT_TRUE(s.LoadBMP(file));
        EXPECT_EQ(file.Tell(), static_cast<int64_t>(before.size() + bmp.size()));
        ASSERT_EQ(s.GetWidth(), row.spec.width);
        ASSERT_EQ(s.GetHeight(), row.spec.height);
        ASSERT_EQ(s.GetBitCount(), row.spec.bitCount);
        // Surface rows and file rows need the same length, 8 bytes for 3 pixels of 16 bits, for
        // the block comparison below to hold.
        ASSERT_EQ(s.stride, BmpStride(row.spec));
        // The file's rows are the memory rows as they stand: its first row is the bottom one.
        EXPECT_EQ(std::memcmp(s.bits, bmp.data() + 54, bmp.size() - 54), 0);
        EXPECT_EQ(s.Pixel(0, row.spec.height - 1), s.bits);
    }
}

TEST(LoadBMP, RefusesWhatTheFormatDoesNotAllowAndLeavesTheSurfaceEmpty)
{
    // Starts each row from the valid default spec and changes what is named, so a refusal can be
    // traced to that change.
    auto with = [](auto change) {
        BmpSpec b;
        change(b);
        return b;
    };
    // Where the claimed size is huge, pixelBytes is set to 64, since MakeBmp() would otherwise
    // build the rows in full.
    const struct {
        const char* name;
        BmpSpec spec;
    } rows[] = {
        {"magic BA", with([](BmpSpec& b) { b.magic = "BA"; })},
        {"core header (12)", with([](BmpSpec& b) { b.infoSize = 12; })},
        {"v4 header (108)", with([](BmpSpec& b) { b.infoSize = 108; })},
        {"v5 header (124)", with([](BmpSpec& b) { b.infoSize = 124; })},
        {"8 bits", with([](BmpSpec& b) { b.bitCount = 8; })},
        {"4 bits", with([](BmpSpec& b) { b.bitCount = 4; })},
        {"1 bit", with([](BmpSpec& b) { b.bitCount = 1; })},
        {"0 bits", with([](BmpSpec& b) { b.bitCount = 0; })},
        {"48 bits", with([](BmpSpec& b) { b.bitCount = 48; })},
        {"RLE8", with([](BmpSpec& b) { b.compression = 1; })},
        {"bit fields", with([](BmpSpec& b) { b.compression = 3; })},
        {"top-down rows", with([](BmpSpec& b) { b.height = -2; })},
        {"width 0", with([](BmpSpec& b) { b.width = 0; })},
        {"height 0", with([](BmpSpec& b) { b.height = 0; })},
        {"negative width", with([](BmpSpec& b) { b.width = -3; })},
        {"width over the limit", with([](BmpSpec& b) { b.width = kMaxImageSide + 1; b.pixelBytes = 64; })},
        {"size overflowing 32 bits", with([](BmpSpec& b) { b.width = 0x7FFFFFFF; b.height = 0x7FFFFFFF; b.pixelBytes = 64; })},
        {"pixels one byte short", with([](BmpSpec& b) { b.pixelBytes = 15; })},
        {"48 MiB of rows in a small file", with([](BmpSpec& b) { b.width = 4096; b.height = 4096; b.pixelBytes = 64; })},
        {"no pixels", with([](BmpSpec& b) { b.pixelBytes = 0; })},
        {"file header cut", with([](BmpSpec& b) { b.cutAt = 10; })},
        {"info header cut", with([](BmpSpec& b) { b.cutAt = 30; })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        platform::File file;
        ASSERT_TRUE(OpenBytes(dir, MakeBmp(row.spec), file));
        Surface s;
        ASSERT_TRUE(s.Create(4, 4, 24)); // a picture from before goes in any case
        bool loaded = true;
        // The file is made before the measurement, so memory taken for the claimed rows would show
        // as growth of LoadBMP().
        EXPECT_LT(PeakGrowthKiB([&] { loaded = s.LoadBMP(file); }), kSmallGrowthKiB);
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(s.HasPixels());
        // The size has to be cleared along with the pixels; otherwise the 4 x 4 of the earlier
        // picture would remain and describe memory that is gone.
        EXPECT_EQ(s.GetWidth(), 0);
        EXPECT_EQ(s.GetHeight(), 0);
    }
}

} // namespace
