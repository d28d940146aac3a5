// BMP pictures from outside: the input is the file. After a load the file must stand right
// behind the pixel rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "graphics/Surface.h"
#include "platform/Files.h"

namespace {

std::string InputPath()
{
    return fuzz::TempFolder("/tmp/fuzz-bmp-XXXXXX") + "/IN.BMP";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = InputPath();
    if (!fuzz::WriteInputFile(path, data, size))
        std::abort();
    platform::File file;
    if (!file.OpenRead(path.c_str(), platform::File::Share::Read))
        std::abort();
    Surface picture;
    if (!picture.LoadBMP(file))
        return 0;
    const int64_t end = 54 + int64_t{picture.stride} * picture.GetHeight();
    if (file.Tell() != end || end > static_cast<int64_t>(size))
        std::abort();
    // Every pixel row is there to read.
    volatile uint8_t sum = 0;
    for (int32_t y = 0; y < picture.GetHeight(); ++y)
        sum = static_cast<uint8_t>(sum + picture.Row(y)[picture.stride - 1]);
    return 0;
}
