// Pack lists from outside: the first byte sets the data file's size (4 bytes a step), which
// the next bytes fill (a fixed pattern where the input runs out), so the keys are learned from
// heads the fuzzer writes; the rest is the list file. Every entry is then found, read whole
// and reached through both modes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pack/PackFile.h"

namespace {

std::string Folder()
{
    return fuzz::TempFolder("/tmp/fuzz-pack-XXXXXX") + "/";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> content(static_cast<size_t>(data[0]) * 4);
    const size_t taken = std::min(content.size(), size - 1);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = i < taken ? data[1 + i] : static_cast<uint8_t>(i * 7);
    data += taken;
    size -= taken;
    const std::string path = Folder() + "PACK";
    if (!fuzz::WriteInputFile(path, content.data(), content.size()))
        std::abort();
    if (!fuzz::WriteInputFile(path + ".lst", data + 1, size - 1))
        std::abort();

    PackFile pack(String(path.c_str()));
    if (!pack.exists)
        std::abort();
    if (!pack.ReadList())
        return 0;
    // What the list kept lies inside the data file.
    for (int32_t i = 0; i < pack.count; ++i)
        if (static_cast<uint64_t>(pack.entries[i].offset) + pack.entries[i].size > content.size())
            std::abort();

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
