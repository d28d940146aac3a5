// Pack lists from outside: the first byte sets the data file's size (4 bytes a step), the rest
// is the list file. Every entry is then found, read whole and reached through both modes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/PackFile.h"

namespace {

char gFolder[] = "/tmp/fuzz-pack-XXXXXX";

void RemoveFolder()
{
    const std::string f = gFolder;
    ::unlink((f + "/PACK").c_str());
    ::unlink((f + "/PACK.lst").c_str());
    ::rmdir(f.c_str());
}

// One folder per process, made on first use and removed at exit.
std::string Folder()
{
    static const bool made = [] {
        if (!::mkdtemp(gFolder))
            std::abort();
        std::atexit(RemoveFolder);
        return true;
    }();
    (void)made;
    return std::string(gFolder) + "/";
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
    if (size < 1)
        return 0;
    std::vector<uint8_t> content(static_cast<size_t>(data[0]) * 4);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7);
    const std::string path = Folder() + "PACK";
    WriteFile(path, content.data(), content.size());
    WriteFile(path + ".lst", data + 1, size - 1);

    PackFile pack(String(path.c_str()));
    if (!pack.exists)
        std::abort();
    if (!pack.ReadList())
        return 0;

    std::vector<uint8_t> buffer;
    const int32_t limit = pack.count < 64 ? pack.count : 64;
    for (int32_t i = 0; i < limit; ++i) {
        const PackEntry& e = pack.entries[i];
        const String name(e.name);
        const int kind = static_cast<int>(e.kind);
        if (!pack.Find(name, kind) && !pack.Find(name, kind, 3))
            continue;
        const int32_t entrySize = pack.GetEntrySize();
        if (entrySize >= 0 && entrySize <= 4096) {
            buffer.assign(static_cast<size_t>(entrySize), 0);
            pack.ReadEntry(buffer.data());
        }
        for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
            if (pack.OpenData(mode) && pack.SeekEntry()) {
                uint8_t head[16];
                platform::File& file = mode == 1 ? pack.handle : pack.stream;
                file.Read(head, sizeof head);
            }
            if (mode == 1 && (i & 1))
                pack.TakeHandle(); // a streamed WAV takes it and lets it go
            pack.CloseData();
        }
    }
    return 0;
}
