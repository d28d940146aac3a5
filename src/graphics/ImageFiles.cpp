#include "graphics/ImageFiles.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/LittleEndian.h"
#include "platform/Files.h"

// libpng reports errors by longjmp. Every function below that calls setjmp holds only plain
// values in its frame, so a jump out of the library never skips a destructor; the handles and
// row tables live in the callers, whose destructors run on every way out.

namespace {

// What a debugger would show; there is no debugger here, so it goes to standard error.
void DebugOutput(const char* prefix, const char* message)
{
    std::fprintf(stderr, "%s%s\n", prefix, message ? message : "");
}

bool WithinImageLimits(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
        width * height <= kMaxImagePixels;
}

} // namespace

void OnPngError(png_structp png, png_const_charp message)
{
    DebugOutput("libpng error:", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp message)
{
    DebugOutput("libpng warning:", message);
}

// The library's two structures, destroyed with the handle whichever way a read or write ends.
class PngHandle {
public:
    virtual ~PngHandle() = default;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

class PngReadHandle : public PngHandle {
public:
    PngReadHandle()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnPngError, OnPngWarning);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngReadHandle() override
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

class PngWriteHandle : public PngHandle {
public:
    PngWriteHandle()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnPngError, OnPngWarning);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngWriteHandle() override
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

namespace {

// Byte-exact reads straight from the file: the library asks for exactly the bytes of each
// chunk, so after the end chunk the file stands on the first byte behind the PNG.
void ReadFromFile(png_structp png, png_bytep data, size_t length)
{
    auto* file = static_cast<platform::File*>(png_get_io_ptr(png));
    if (!file->ReadAll(data, length))
        png_error(png, "Read Error");
}

void AppendToBuffer(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored)
        png_error(png, "Write Error");
}

void FlushNothing(png_structp) {}

struct PngLayout {
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    uint64_t rawBytes; // the decompressed rows the header asks for, filter bytes included
};

// The most a deflate stream can grow: one byte becomes at most 1032.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Reads the header and sets up the conversions; out gets the picture as it will be decoded.
// held is what the file holds from the PNG's start on.
bool ReadPngInfo(png_structp png, png_infop info, platform::File* file, bool requireAlpha, int64_t held,
                 PngLayout* out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, file, ReadFromFile);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Only the critical chunks and tRNS are used. Every other chunk (text, profiles, unknown
    // ones) is passed over unread into any buffer, however large it says it is, and what
    // little the library would still buffer is held to what the file holds.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(held));
    png_set_chunk_cache_max(png, 1);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    out->rawBytes = (uint64_t{png_get_rowbytes(png, info)} + 1) * height;
    if (!requireAlpha && (colorType & PNG_COLOR_MASK_ALPHA))
        png_set_strip_alpha(png);
    // Transparency becomes an alpha channel that is not stripped: such pictures end up refused
    // below unless alpha was asked for.
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    if (depth > 8)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || (requireAlpha && colorType == PNG_COLOR_TYPE_GRAY_ALPHA))
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Decode interlaced pictures whole; without this the library warns and does it anyway.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    out->width = width;
    out->height = height;
    out->colorType = colorType;
    return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

bool WritePng(png_structp png, png_infop info, std::vector<uint8_t>* out, png_uint_32 width,
              png_uint_32 height, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, AppendToBuffer, FlushNothing);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Row pointers top of the picture first, over bottom-up memory.
std::vector<png_bytep> TopDownRows(Surface& surface)
{
    std::vector<png_bytep> rows(static_cast<size_t>(surface.GetHeight()));
    for (int32_t i = 0; i < surface.GetHeight(); ++i)
        rows[static_cast<size_t>(i)] = surface.Row(i);
    return rows;
}

} // namespace

bool Surface::LoadBMP(platform::File& file)
{
    Release();
    uint8_t fileHeader[14];
    uint8_t infoHeader[sizeof(BitmapInfoHeader)];
    if (!file.ReadAll(fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return false;
    if (!file.ReadAll(infoHeader, sizeof infoHeader))
        return false;
    // Only a plain 40-byte header directly followed by bottom-up rows: no palette, masks or
    // gap is skipped, so any header that would need one is refused rather than misread.
    const uint32_t size = ReadLe32(infoHeader);
    const int32_t width = static_cast<int32_t>(ReadLe32(infoHeader + 4));
    const int32_t height = static_cast<int32_t>(ReadLe32(infoHeader + 8));
    const uint16_t bitCount = ReadLe16(infoHeader + 14);
    const uint32_t compression = ReadLe32(infoHeader + 16);
    if (size != sizeof(BitmapInfoHeader) || compression != kBiRgb)
        return false;
    if (bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    if (!WithinImageLimits(width, height))
        return false;
    const int64_t rowBytes = (int64_t{width} * (bitCount / 8) + 3) & ~int64_t{3};
    const int64_t pixelBytes = rowBytes * height;
    const int64_t here = file.Tell();
    if (here < 0 || file.Size() - here < pixelBytes)
        return false;
    if (!Create(width, height, bitCount))
        return false;
    return file.ReadAll(bits, static_cast<size_t>(stride) * static_cast<size_t>(GetHeight()));
}

bool Surface::LoadPNG(platform::File& file, bool requireAlpha)
{
    PngReadHandle handle;
    if (!handle.png || !handle.info)
        return false;
    png_byte signature[8];
    if (!file.ReadAll(signature, sizeof signature) || !png_check_sig(signature, sizeof signature))
        return false;
    const int64_t here = file.Tell();
    const int64_t held = here < 0 ? 0 : std::max<int64_t>(file.Size() - here + 8, 0);
    PngLayout layout{};
    if (!ReadPngInfo(handle.png, handle.info, &file, requireAlpha, held, &layout))
        return false;
    const int wantedType = requireAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    if (layout.colorType != wantedType || !WithinImageLimits(layout.width, layout.height))
        return false;
    // Rows that the rest of the file could not hold even at deflate's best are refused before
    // any pixel memory is made.
    if (layout.rawBytes > static_cast<uint64_t>(held) * kMaxDeflateRatio)
        return false;
    if (!Create(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height),
                requireAlpha ? 32 : 24))
        return false;
    std::vector<png_bytep> rows = TopDownRows(*this);
    return ReadPngRows(handle.png, rows.data());
}

bool Surface::SavePNGFile(std::vector<uint8_t>& out)
{
    if (!HasPixels() || GetBitCount() != 24)
        return false;
    PngWriteHandle handle;
    if (!handle.png || !handle.info)
        return false;
    std::vector<png_bytep> rows = TopDownRows(*this);
    return WritePng(handle.png, handle.info, &out, static_cast<png_uint_32>(GetWidth()),
                    static_cast<png_uint_32>(GetHeight()), rows.data());
}

bool SavePNGToFile(Surface& src, const char* enginePath)
{
    std::vector<uint8_t> bytes;
    if (!src.SavePNGFile(bytes))
        return false;
    return platform::WriteFileAtomic(enginePath, bytes.data(), bytes.size());
}
