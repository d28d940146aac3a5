// PNG pictures from outside. The first byte is a switch: bit 0 recomputes every chunk's CRC
// (so mutations reach the decoder instead of stopping at the checksum), bit 1 asks for alpha.
// The rest is the file. A picture that loads is written back and read again. Run with a small
// -malloc_limit_mb: no chunk may make the reader allocate what the file does not hold.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "graphics/Surface.h"
#include "platform/Files.h"

namespace {

std::string InputPath()
{
    return fuzz::TempFolder("/tmp/fuzz-png-XXXXXX") + "/IN.PNG";
}

uint32_t Be32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void FixCrcs(std::vector<uint8_t>& png)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = Be32(&png[at]);
        if (len > png.size() - at - 12)
            break;
        const uLong crc = crc32(0, &png[at + 4], static_cast<uInt>(4 + len));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + len + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + len;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> png(data + 1, data + size);
    if (data[0] & 1)
        FixCrcs(png);
    const bool requireAlpha = (data[0] & 2) != 0;
    const std::string path = InputPath();
    if (!fuzz::WriteInputFile(path, png.data(), png.size()))
        std::abort();

    platform::File file;
    if (!file.OpenRead(path.c_str(), platform::File::Share::Read))
        std::abort();
    Surface picture;
    const bool loaded = picture.LoadPNG(file, requireAlpha);
    if (file.Tell() < 0 || file.Tell() > static_cast<int64_t>(png.size()))
        std::abort();
    // No picture is bigger than its file could hold at deflate's best ratio, with pixels of one
    // bit (an eighth of a byte) each.
    if (loaded && uint64_t(picture.GetWidth()) * uint64_t(picture.GetHeight()) > uint64_t{png.size()} * 1032 * 8)
        std::abort();
    if (!loaded || picture.GetBitCount() != 24)
        return 0;

    std::vector<uint8_t> out;
    if (!picture.SavePNGFile(out))
        std::abort();
    if (!fuzz::WriteInputFile(path, out.data(), out.size()))
        std::abort();
    platform::File again;
    Surface back;
    if (!again.OpenRead(path.c_str(), platform::File::Share::Read) || !back.LoadPNG(again, false) ||
        back.GetWidth() != picture.GetWidth() || back.GetHeight() != picture.GetHeight() ||
        again.Tell() != static_cast<int64_t>(out.size()))
        std::abort();
    return 0;
}
