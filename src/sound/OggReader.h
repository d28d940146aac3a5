#pragma once
#include <cstdint>
#include <memory>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "platform/Files.h"
#include "platform/Sound.h"

// Decodes Ogg Vorbis into 16-bit signed little-endian PCM, either from a whole file held in
// memory (decoded at once into a static buffer) or streamed from an open file (decoded a
// piece at a time by a stream worker).
class OggReader {
public:
    OggReader();
    ~OggReader();
    OggReader(const OggReader&) = delete;
    OggReader& operator=(const OggReader&) = delete;

    // Ends the decoder (closing a stream's file, freeing a memory image); every field back to
    // its default.
    void Close();
    // Memory mode from a file by path.
    bool LoadFile(const char* path);
    // Memory mode: size bytes read from the file's current position. A size that is not
    // positive or runs past the file is refused.
    bool LoadFromFile(platform::File& file, int32_t size);
    // Decodes up to len bytes into dest; bytes beyond the last decoded one keep what they
    // held. Returns true.
    bool Decode(void* dest, int32_t len);
    // Stream mode from a file by path.
    bool OpenStream(const char* path);
    // Fills dest with len bytes of the stream, going on from the start at its end (eof then
    // set). A stream that gives nothing even from its start, or only errors, ends the fill
    // early and the rest of dest keeps what it held.
    bool ReadStream(void* dest, int32_t len);

    std::unique_ptr<platform::File> stream;
    OggVorbis_File vf;
    std::unique_ptr<uint8_t[]> image;
    int32_t imageSize;
    int32_t imagePos;
    int32_t totalBytes;
    platform::WaveFormat format;
    uint8_t streamOpen;
    uint8_t eof;

private:
    void SetFormat();
    void Reset();
};

// The memory-mode data source handed to the decoder; the source is the OggReader.
size_t OggMemRead(void* ptr, size_t size, size_t count, void* source);
int OggMemSeek(void* source, ogg_int64_t offset, int whence);
int OggMemClose(void* source);
long OggMemTell(void* source);
