// WAV sounds from outside. The first byte is a switch: bit 0 reads the sound through an open
// file as an entry at offset 16 with more bytes after it (as from a sound pack) instead of by
// path. The rest is the sound. Whatever opens is read whole and past its end, read looping, and
// loaded into a channel buffer of the headless device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Files.h"
#include "platform/Sound.h"
#include "platform/headless/Headless.h"
#include "sound/SoundBuffer.h"
#include "sound/WaveReader.h"

namespace {

// The headless platform comes with the folder, once per process.
const std::string& InputPath()
{
    static const std::string path = [] {
        std::string made = fuzz::TempFolder("/tmp/fuzz-wav-XXXXXX") + "/IN.WAV";
        headless::Install();
        return made;
    }();
    return path;
}

constexpr int32_t kOffset = 16;
constexpr size_t kAfter = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool viaHandle = (data[0] & 1) != 0;
    std::vector<uint8_t> file(viaHandle ? kOffset : 0, 0xAA);
    file.insert(file.end(), data + 1, data + size);
    // Where the sound ends: the next entry's bytes are never part of it.
    const uint64_t soundEnd = file.size();
    const uint32_t soundBytes = static_cast<uint32_t>(size - 1);
    if (viaHandle)
        file.insert(file.end(), kAfter, 0xAA);
    const std::string path = InputPath();
    if (!fuzz::WriteInputFile(path, file.data(), file.size()))
        std::abort();

    platform::File handle;
    WaveReader reader;
    bool opened;
    if (viaHandle) {
        if (!handle.OpenRead(path.c_str()))
            std::abort();
        opened = reader.OpenHandle(handle, kOffset, soundBytes);
    } else {
        opened = reader.OpenFile(path.c_str());
    }
    if (opened && reader.FindData()) {
        // Data the reader accepts lies inside the sound.
        if (uint64_t{reader.dataChunk.dwDataOffset} + reader.dataChunk.cksize > soundEnd)
            std::abort();
        // A read past the end of the sound succeeds and gives silence there.
        const uint32_t held = reader.dataChunk.cksize;
        std::vector<uint8_t> pcm(held + 64u, 0x55);
        if (!reader.Read(static_cast<int32_t>(pcm.size()), pcm.data()))
            std::abort();
        if (uint64_t{reader.dataChunk.dwDataOffset} + held == soundEnd) {
            const uint8_t silence = reader.GetFormat().wBitsPerSample == 8 ? 0x80 : 0;
            for (size_t i = held; i < pcm.size(); ++i)
                if (pcm[i] != silence)
                    std::abort();
        }
        std::vector<uint8_t> piece(3001);
        for (int i = 0; i < 4; ++i)
            if (!reader.ReadLooping(static_cast<int32_t>(piece.size()), piece.data()))
                break;
    }
    reader.Close();

    std::unique_ptr<platform::AudioDevice> device = platform::Sound().CreateDevice();
    SoundBuffer channel;
    if (viaHandle) {
        if (!handle.Seek(0))
            std::abort();
        channel.LoadWaveFromHandle(handle, kOffset, soundBytes, device.get());
    } else {
        channel.LoadWaveFile(path.c_str(), device.get());
    }
    channel.Play(false);
    channel.Release();
    return 0;
}
