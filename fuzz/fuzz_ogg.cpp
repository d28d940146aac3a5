// Ogg Vorbis sounds from outside: the input is the file. It is decoded in memory mode (as a
// static sound, into a channel buffer of the headless device when it is not too long for a
// quick run) and in stream mode, reading round the end a few times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Files.h"
#include "platform/Sound.h"
#include "platform/headless/Headless.h"
#include "sound/OggReader.h"
#include "sound/SoundBuffer.h"

namespace {

// The headless platform comes with the folder, once per process.
const std::string& InputPath()
{
    static const std::string path = [] {
        std::string made = fuzz::TempFolder("/tmp/fuzz-ogg-XXXXXX") + "/IN.OGG";
        headless::Install();
        return made;
    }();
    return path;
}

// Longer sounds are decoded only this far, to keep each run short.
constexpr int32_t kMaxDecode = 1 << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = InputPath();
    if (!fuzz::WriteInputFile(path, data, size))
        std::abort();

    OggReader memory;
    if (memory.LoadFile(path.c_str())) {
        if (memory.totalBytes < 0)
            std::abort();
        const int32_t len = memory.totalBytes < kMaxDecode ? memory.totalBytes : kMaxDecode;
        std::vector<uint8_t> pcm(static_cast<size_t>(len) + 1);
        memory.Decode(pcm.data(), len);
        const bool shortSound = memory.totalBytes <= kMaxDecode;
        memory.Close();
        if (shortSound) {
            std::unique_ptr<platform::AudioDevice> device = platform::Sound().CreateDevice();
            SoundBuffer channel;
            channel.LoadOggFile(path.c_str(), device.get());
            channel.Play(true);
        }
    }

    OggReader stream;
    if (stream.OpenStream(path.c_str())) {
        std::vector<uint8_t> piece(20000);
        for (int i = 0; i < 4; ++i)
            stream.ReadStream(piece.data(), static_cast<int32_t>(piece.size()));
    }
    stream.Close();
    return 0;
}
