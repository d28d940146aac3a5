/*
 * Feeds Ogg Vorbis data to the vorbisfile decoder through callbacks and takes 16-bit PCM back. In
 * memory mode LoadFromFile copies the compressed bytes into image and opens the decoder with the
 * reader itself as the source; Decode then fills a buffer in one call. In stream mode OpenStream
 * hands the decoder an open file, and each ReadStream goes on where the last one stopped, wrapping
 * to the start at the end. Both modes share vf and format, so a reader serves one of them at a
 * time.
 */
#include "sound/OggReader.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "core/AppInfo.h"

namespace {

// Errors in a row after which a fill gives up: a stream that only fails would loop forever.
constexpr int kMaxErrorsInRow = 64;

size_t FileRead(void* ptr, size_t size, size_t count, void* source)
{
    if (!source || size == 0)
        return 0;
    auto* file = static_cast<platform::File*>(source);
    // Like fread, the result counts whole items, not bytes. A product too large for size_t becomes
    // a read of 0 bytes instead of a wrapped, smaller count.
    const size_t bytes = count > std::numeric_limits<size_t>::max() / size ? 0 : size * count;
    return file->Read(ptr, bytes) / size;
}

int FileSeek(void* source, ogg_int64_t offset, int whence)
{
    if (!source)
        return -1;
    auto* file = static_cast<platform::File*>(source);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->Tell();
    else if (whence == SEEK_END)
        base = file->Size();
    else if (whence != SEEK_SET)
        return -1;
    if (base < 0 || offset > std::numeric_limits<int64_t>::max() - base)
        return -1;
    return file->Seek(base + offset) ? 0 : -1;
}

// Closes the file but does not delete it: the File object belongs to stream, which Reset frees
// after ov_clear has made this call.
int FileClose(void* source)
{
    if (source)
        static_cast<platform::File*>(source)->Close();
    return 0;
}

long FileTell(void* source)
{
    return source ? static_cast<long>(static_cast<platform::File*>(source)->Tell()) : -1;
}

const ov_callbacks kMemoryCallbacks = {OggMemRead, OggMemSeek, OggMemClose, OggMemTell};
const ov_callbacks kFileCallbacks = {FileRead, FileSeek, FileClose, FileTell};

} // namespace

size_t OggMemRead(void* ptr, size_t size, size_t count, void* source)
{
    if (!source || size == 0)
        return 0;
    auto* reader = static_cast<OggReader*>(source);
    size_t bytes = count > std::numeric_limits<size_t>::max() / size ? 0 : size * count;
    if (!reader->image || reader->imagePos >= reader->imageSize)
        return 0;
    // With 100 bytes in the image and imagePos at 90, a request for 4096 is cut to 10; the next
    // call returns 0, which the decoder takes as the end.
    const size_t left = static_cast<size_t>(reader->imageSize - reader->imagePos);
    if (bytes > left)
        bytes = left;
    if (bytes)
        std::memcpy(ptr, reader->image.get() + reader->imagePos, bytes);
    reader->imagePos += static_cast<int32_t>(bytes);
    return bytes / size;
}

int OggMemSeek(void* source, ogg_int64_t offset, int whence)
{
    if (!source)
        return -1;
    auto* reader = static_cast<OggReader*>(source);
    int64_t base;
    if (whence == SEEK_SET)
        base = 0;
    else if (whence == SEEK_CUR)
        base = reader->imagePos;
    else if (whence == SEEK_END)
        base = reader->imageSize;
    else
        return -1;
    // Only positions inside the image, so a read never starts outside it.
    if (offset < -base || offset > reader->imageSize - base)
        return -1;
    reader->imagePos = static_cast<int32_t>(base + offset);
    return 0;
}

int OggMemClose(void* source)
{
    if (!source)
        return -1;
    auto* reader = static_cast<OggReader*>(source);
    reader->image.reset();
    reader->imageSize = 0;
    return -1;
}

long OggMemTell(void* source)
{
    return source ? static_cast<OggReader*>(source)->imagePos : -1;
}

OggReader::OggReader() { Reset(); }

OggReader::~OggReader() { Close(); }

void OggReader::Reset()
{
    // A zeroed vf has no data source, so ov_clear calls no close callback on it. That lets Close
    // run on a reader that never opened anything.
    std::memset(&vf, 0, sizeof vf);
    stream.reset();
    image.reset();
    imageSize = 0;
    imagePos = 0;
    totalBytes = 0;
    format = platform::WaveFormat();
    streamOpen = 0;
    eof = 0;
}

void OggReader::Close()
{
    // In stream mode this closes the file through FileClose, in memory mode it frees the
    // image through OggMemClose.
    ov_clear(&vf);
    // Has to follow ov_clear: zeroing vf first would lose the decoder's allocations and the source
    // its close callback needs.
    Reset();
}

void OggReader::SetFormat()
{
    // Without stream info nBlockAlign becomes 0 and the decode loops do not run. Stereo at 44100
    // Hz gives 4 bytes per frame and 176400 bytes per second.
    const vorbis_info* info = ov_info(&vf, -1);
    const uint32_t channels = info ? static_cast<uint32_t>(info->channels) : 0;
    const uint32_t rate = info ? static_cast<uint32_t>(info->rate) : 0;
    format.wFormatTag = platform::WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<uint16_t>(2 * channels);
    format.wBitsPerSample = 16;
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.cbSize = 0;
}

bool OggReader::LoadFile(const char* path)
{
    // The size as the file helpers see it: a file held open elsewhere has none.
    const int32_t size = GetFileSizeByName(path);
    platform::File file;
    if (!file.OpenRead(path, platform::File::Share::Read))
        return false;
    return LoadFromFile(file, size);
}

bool OggReader::LoadFromFile(platform::File& file, int32_t size)
{
    // What the reader held is gone from here on, even when the new size is refused.
    Close();
    const int64_t at = file.Tell();
    if (size <= 0 || at < 0 || size > file.Size() - at)
        return false;
    image.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!image)
        return false;
    imageSize = size;
    imagePos = 0;
    if (!file.ReadAll(image.get(), static_cast<size_t>(size))) {
        Reset();
        return false;
    }
    // The decoder calls back during the open itself, so image, imageSize and imagePos are set
    // before it. It keeps this pointer as its source, so the reader must stay at its address until
    // Close.
    if (ov_open_callbacks(this, &vf, nullptr, 0, kMemoryCallbacks) != 0) {
        ov_clear(&vf);
        Reset();
        return false;
    }
    SetFormat();
    const double bytes = ov_time_total(&vf, -1) * format.nAvgBytesPerSec;
    // A length that no buffer can have (or an error) gives a size the device refuses.
    totalBytes = bytes >= 0 && bytes < 2147483648.0 ? static_cast<int32_t>(bytes) : 0;
    return true;
}

bool OggReader::Decode(void* dest, int32_t len)
{
    auto* out = static_cast<char*>(dest);
    int32_t total = 0;
    int errors = 0;
    // Less than one frame left cannot be decoded into.
    while (len - total >= format.nBlockAlign && format.nBlockAlign > 0) {
        int section = 0;
        // 0, 2, 1 ask for little-endian, 16-bit, signed samples. One call may give less than
        // asked, hence the loop; 0 means the end, a negative value an error that a further call
        // may get past.
        const long n = ov_read(&vf, out + total, len - total, 0, 2, 1, &section);
        if (n > 0) {
            total += static_cast<int32_t>(n);
            errors = 0;
        } else if (n == 0) {
            break;
        } else if (++errors >= kMaxErrorsInRow) {
            break;
        }
    }
    return true;
}

bool OggReader::OpenStream(const char* path)
{
    if (streamOpen || stream)
        return false;
    stream = std::make_unique<platform::File>();
    if (!stream->OpenRead(path, platform::File::Share::Read)) {
        stream.reset();
        return false;
    }
    if (ov_open_callbacks(stream.get(), &vf, nullptr, 0, kFileCallbacks) != 0) {
        ov_clear(&vf);
        // After a failed open vorbisfile does not call the close callback, so the file is closed
        // here.
        stream->Close();
        Reset();
        return false;
    }
    SetFormat();
    streamOpen = 1;
    return true;
}

bool OggReader::ReadStream(void* dest, int32_t len)
{
    if (!streamOpen)
        return false;
    eof = 0;
    auto* out = static_cast<char*>(dest);
    int32_t total = 0;
    int errors = 0;
    bool emptySinceRewind = false;
    while (len - total >= format.nBlockAlign && format.nBlockAlign > 0) {
        int section = 0;
        const long n = ov_read(&vf, out + total, len - total, 0, 2, 1, &section);
        if (n > 0) {
            total += static_cast<int32_t>(n);
            errors = 0;
            emptySinceRewind = false;
        } else if (n == 0) {
            // The end again right after going back to the start: nothing to loop.
            if (emptySinceRewind || ov_time_seek(&vf, 0.0) != 0)
                break;
            // A 1000-byte sound with len 2500 is written as 1000, 1000 and 500 bytes with two
            // rewinds. eof covers this call alone, since each fill clears it first.
            eof = 1;
            emptySinceRewind = true;
        } else if (++errors >= kMaxErrorsInRow) {
            break;
        }
    }
    return true;
}
