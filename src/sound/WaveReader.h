#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Files.h"
#include "platform/Sound.h"

// A RIFF chunk as the reader walks it: dwDataOffset is the absolute file position of the
// chunk's first data byte (just past its id and size).
struct ChunkInfo {
    uint32_t ckid = 0;
    uint32_t cksize = 0;
    uint32_t fccType = 0; // form type of a "RIFF" or "LIST" chunk
    uint32_t dwDataOffset = 0;
};

// Reads a RIFF WAVE sound, from a file by path or from a file someone else holds open with the
// sound lying at an offset in it (a sound pack entry). Positions are absolute in that file.
// Every size in the sound is checked against the sound's end (the file's end, or the entry's
// within it): a header that runs past it is refused, a "data" chunk that does is cut to the
// whole frames the sound holds, and no read goes past it.
class WaveReader {
public:
    WaveReader();
    ~WaveReader();
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    // Frees the format and closes a file it opened; a borrowed file stays open.
    void Close();
    // Opens by path (no sharing) and reads the header.
    bool OpenFile(const char* path);
    // Reads the size bytes of a sound through file, which the caller keeps owning and must
    // keep open while the reader is in use. With offset 0 the sound starts where the file
    // stands; else at offset.
    bool OpenHandle(platform::File& file, int32_t offset, uint32_t size);
    // Stands at the first byte of the "data" chunk; dataChunk.cksize is the data size, no more
    // than the sound holds from there, in whole sample frames (the format's block align).
    bool FindData();
    // Reads bytes into dest; false only on a read error. Whatever did not arrive (past the end
    // of the sound, or after an error) is silence in the sound's format.
    bool Read(int32_t bytes, void* dest);
    // Reads bytes of the data, going on from the start of the data at its end (as often as
    // needed); wrapped tells whether the end was reached. dataChunk.cksize counts the data
    // bytes not yet read. What cannot be read is silence, as with Read.
    bool ReadLooping(int32_t bytes, void* dest);

    // The "fmt " chunk as a format record (0 where the chunk is shorter than one).
    platform::WaveFormat GetFormat() const;

    std::unique_ptr<uint8_t[]> format; // copy of the "fmt " chunk, at least 18 bytes
    size_t formatBytes;
    platform::File* file;
    ChunkInfo dataChunk;
    ChunkInfo riffChunk;
    uint8_t ownsFile;
    uint8_t wrapped;

private:
    bool ReadHeader();
    // Enters the chunk at the current position, or with findId the first chunk of that id
    // within parent from the current position on.
    bool Descend(ChunkInfo& chunk, const ChunkInfo* parent, uint32_t findId);
    bool Ascend(const ChunkInfo& chunk);
    void Silence(uint8_t* dest, size_t bytes) const;
    // The end of the sound in the file: the file's end, or the entry's when that comes first.
    int64_t End() const;
    // The end of a chunk's data, cut to the sound's end.
    int64_t EndOf(const ChunkInfo& chunk) const;

    platform::File ownFile;
    uint32_t wholeDataSize;
    int64_t entryEnd; // the end of the entry read through a handle; none for a whole file
};
