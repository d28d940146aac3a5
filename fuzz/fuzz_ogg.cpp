// Ogg Vorbis sounds from outside: the input is the file. It is decoded in memory mode (as a
// static sound, into a channel buffer of the headless device when it is not too long for a
// quick run) and in stream mode, reading round the end a few times.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Sound.h"
#include "platform/headless/Headless.h"
#include "sound/OggReader.h"
#include "sound/SoundBuffer.h"

namespace {

char gFolder[] = "/tmp/fuzz-ogg-XXXXXX";

void RemoveFolder()
{
    ::unlink((std::string(gFolder) + "/IN.OGG").c_str());
    ::rmdir(gFolder);
}

// One file per process, rewritten for every input and removed at exit.
std::string InputPath()
{
    static const bool made = [] {
        if (!::mkdtemp(gFolder))
            std::abort();
        std::atexit(RemoveFolder);
        headless::Install();
        return true;
    }();
    (void)made;
    return std::string(gFolder) + "/IN.OGG";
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

// Longer sounds are decoded only this far, to keep each run short.
constexpr int32_t kMaxDecode = 1 << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = InputPath();
    WriteFile(path, data, size);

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
