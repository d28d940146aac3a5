// BMP pictures from outside: the input is the file. After a load the file must stand right
// behind the pixel rows.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graphics/Surface.h"
#include "platform/Files.h"

namespace {

char gFolder[] = "/tmp/fuzz-bmp-XXXXXX";

void RemoveFolder()
{
    ::unlink((std::string(gFolder) + "/IN.BMP").c_str());
    ::rmdir(gFolder);
}

// One file per process, rewritten for every input and removed at exit.
std::string InputPath()
{
    static const bool made = [] {
        if (!::mkdtemp(gFolder))
            std::abort();
        std::atexit(RemoveFolder);
        return true;
    }();
    (void)made;
    return std::string(gFolder) + "/IN.BMP";
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0)
            std::abort();
        done += static_cast<size_t>(w);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = InputPath();
    WriteFile(path, data, size);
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
