/*
 * Walks the chunks of a RIFF WAVE sound and delivers its sample bytes, once or round and round. An
 * open reads the header and keeps the "fmt " record; FindData must then succeed before
 * ReadLooping, since it positions the file and sets the byte counts. From there the file position
 * and dataChunk.cksize move together: Read goes on from wherever the file stands, so nothing else
 * may move a borrowed file between reads. Every open begins with Close, so one reader can serve
 * several sounds in turn.
 */
#include "sound/WaveReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/LittleEndian.h"

namespace {

// Packs the first character into the lowest byte, the order in which ReadLe32 returns an id from
// the file: "RIFF" gives 0x46464952.
constexpr uint32_t FourCC(const char (&id)[5])
{
    return uint32_t{static_cast<uint8_t>(id[0])} | uint32_t{static_cast<uint8_t>(id[1])} << 8 |
           uint32_t{static_cast<uint8_t>(id[2])} << 16 | uint32_t{static_cast<uint8_t>(id[3])} << 24;
}

constexpr uint32_t kRiff = FourCC("RIFF");
constexpr uint32_t kList = FourCC("LIST");
constexpr uint32_t kWave = FourCC("WAVE");
constexpr uint32_t kFmt = FourCC("fmt ");
constexpr uint32_t kData = FourCC("data");

// The largest format record there is: 18 bytes and at most 65535 extra.
constexpr uint32_t kMaxFormatBytes = 18 + 65535;
constexpr size_t kWaveFormatBytes = 18;

// The largest value, so that the minimum taken in End falls to the file's size.
constexpr int64_t kNoEntryEnd = std::numeric_limits<int64_t>::max();

} // namespace

WaveReader::WaveReader()
    : formatBytes(0), file(nullptr), ownsFile(0), wrapped(0), wholeDataSize(0), entryEnd(kNoEntryEnd)
{
}

WaveReader::~WaveReader() { Close(); }

void WaveReader::Close()
{
    format.reset();
    formatBytes = 0;
    // Tested before file is cleared; a borrowed file is only forgotten.
    if (file && ownsFile)
        ownFile.Close();
    file = nullptr;
    dataChunk = ChunkInfo();
    riffChunk = ChunkInfo();
    ownsFile = 0;
    wrapped = 0;
    wholeDataSize = 0;
    entryEnd = kNoEntryEnd;
}

bool WaveReader::OpenFile(const char* path)
{
    Close();
    if (!ownFile.OpenRead(path, platform::File::Share::Read))
        return false;
    file = &ownFile;
    ownsFile = 1;
    return ReadHeader();
}

bool WaveReader::OpenHandle(platform::File& handle, int32_t offset, uint32_t size)
{
    Close();
    if (!handle.IsOpen())
        return false;
    file = &handle;
    ownsFile = 0;
    if (offset != 0 && !file->Seek(offset))
        return false;
    // The entries after this one in a pack are not part of the sound.
    const int64_t start = file->Tell();
    if (start < 0)
        return false;
    // A sound of 500 bytes starting at 1000 ends at 1500, even if the file goes on.
    entryEnd = start + size;
    return ReadHeader();
}

int64_t WaveReader::End() const
{
    return std::min(file->Size(), entryEnd);
}

int64_t WaveReader::EndOf(const ChunkInfo& chunk) const
{
    // Added in 64 bits, because a 32-bit offset plus a corrupt size near 4 GB would wrap to a
    // small end.
    return std::min<int64_t>(int64_t{chunk.dwDataOffset} + chunk.cksize, End());
}

// On success the file stands at the chunk's data, or past the form type for "RIFF" and "LIST".
// Each skipped chunk moves at least 8 bytes forward, so the search ends at the parent's end.
bool WaveReader::Descend(ChunkInfo& chunk, const ChunkInfo* parent, uint32_t findId)
{
    for (;;) {
        const int64_t at = file->Tell();
        // The data offset is stored in 32 bits, so a chunk beyond that reach is refused.
        if (at < 0 || at + 8 > std::numeric_limits<uint32_t>::max())
            return false;
        const int64_t end = parent ? EndOf(*parent) : End();
        if (at + 8 > end)
            return false;
        uint8_t header[8];
        if (!file->ReadAll(header, sizeof header))
            return false;
        const uint32_t id = ReadLe32(header);
        const uint32_t size = ReadLe32(header + 4);
        if (!findId || id == findId) {
            chunk.ckid = id;
            chunk.cksize = size;
            chunk.dwDataOffset = static_cast<uint32_t>(at + 8);
            chunk.fccType = 0;
            if (id == kRiff || id == kList) {
                uint8_t type[4];
                if (at + 12 > end || !file->ReadAll(type, sizeof type))
                    return false;
                chunk.fccType = ReadLe32(type);
            }
            return true;
        }
        // Bodies are padded to an even size.
        if (!file->Seek(at + 8 + int64_t{size} + (size & 1)))
            return false;
    }
}

bool WaveReader::Ascend(const ChunkInfo& chunk)
{
    return file->Seek(int64_t{chunk.dwDataOffset} + chunk.cksize + (chunk.cksize & 1));
}

bool WaveReader::ReadHeader()
{
    // With no id to find, the first chunk is taken as it is, so a file starting with anything else
    // fails instead of being searched.
    if (!Descend(riffChunk, nullptr, 0) || riffChunk.ckid != kRiff || riffChunk.fccType != kWave)
        return false;
    dataChunk = ChunkInfo();
    dataChunk.ckid = kFmt;
    if (!Descend(dataChunk, &riffChunk, kFmt))
        return false;
    if (dataChunk.cksize < 16 || dataChunk.cksize > kMaxFormatBytes ||
        int64_t{dataChunk.dwDataOffset} + dataChunk.cksize > End())
        return false;
    // A 16-byte chunk still gets an 18-byte zeroed record, so GetFormat reads cbSize as 0.
    formatBytes = std::max<size_t>(dataChunk.cksize, kWaveFormatBytes);
    format.reset(new uint8_t[formatBytes]());
    if (!file->ReadAll(format.get(), dataChunk.cksize))
        return false;
    return Ascend(dataChunk);
}

bool WaveReader::FindData()
{
    if (!file || !format)
        return false;
    // Past the 4-byte form type: a sound at file offset 0 has its "RIFF" data at 8 and its first
    // inner chunk at 12.
    if (!file->Seek(int64_t{riffChunk.dwDataOffset} + 4))
        return false;
    dataChunk = ChunkInfo();
    dataChunk.ckid = kData;
    if (!Descend(dataChunk, &riffChunk, kData))
        return false;
    // A size that claims more than the sound holds is cut to what it holds: the sound plays
    // that much, and nothing is ever read or made for the rest.
    const int64_t held = std::max<int64_t>(End() - int64_t{dataChunk.dwDataOffset}, 0);
    dataChunk.cksize = static_cast<uint32_t>(std::min<int64_t>(dataChunk.cksize, held));
    // Only whole sample frames: a byte of a frame would shift every frame after it, and a
    // looping sound then plays noise or swapped channels from its first wrap on.
    const uint32_t align = GetFormat().nBlockAlign;
    // With align 4, 1003 bytes become 1000. The test also keeps a block align of 0 out of the
    // division.
    if (align > 1)
        dataChunk.cksize -= dataChunk.cksize % align;
    wholeDataSize = dataChunk.cksize;
    return true;
}

void WaveReader::Silence(uint8_t* dest, size_t bytes) const
{
    // Unsigned 8-bit samples are silent at their midpoint.
    std::memset(dest, GetFormat().wBitsPerSample == 8 ? 0x80 : 0, bytes);
}

// Reaching the end is no error: with 100 bytes left, a request for 400 gives 100 bytes, 300 of
// silence and true.
bool WaveReader::Read(int32_t bytes, void* dest)
{
    if (!file || bytes < 0)
        return false;
    const int64_t at = file->Tell();
    const size_t wanted = static_cast<size_t>(std::clamp<int64_t>(End() - at, 0, bytes));
    size_t got = 0;
    const bool ok = at >= 0 && file->ReadUpTo(dest, wanted, got);
    Silence(static_cast<uint8_t*>(dest) + got, static_cast<size_t>(bytes) - got);
    return ok;
}

// With 300 bytes left of 1000, a request for 500 reads 300, finds "data" again, reads 200 and
// leaves 800.
bool WaveReader::ReadLooping(int32_t bytes, void* dest)
{
    if (!file || bytes < 0)
        return false;
    auto* out = static_cast<uint8_t*>(dest);
    uint32_t wanted = static_cast<uint32_t>(bytes);
    wrapped = 0;
    // Strictly greater: a request that takes exactly the rest leaves 0 without wrapping, and the
    // next call goes round.
    while (wanted > dataChunk.cksize) {
        const uint32_t remaining = dataChunk.cksize;
        const bool read = Read(static_cast<int32_t>(remaining), out);
        wanted -= remaining;
        out += remaining;
        if (!read || !file->Seek(int64_t{riffChunk.dwDataOffset} + 4) || !Descend(dataChunk, &riffChunk, kData)) {
            // What could not be read is silence, never what the buffer held before.
            Silence(out, wanted);
            return false;
        }
        // Descend has just stored the header's own size again, which may exceed what FindData
        // allowed.
        dataChunk.cksize = std::min(dataChunk.cksize, wholeDataSize);
        wrapped = 1;
        // No data to go round: the rest is silence.
        if (dataChunk.cksize == 0) {
            Silence(out, wanted);
            return true;
        }
    }
    const bool read = Read(static_cast<int32_t>(wanted), out);
    dataChunk.cksize -= wanted;
    return read;
}

platform::WaveFormat WaveReader::GetFormat() const
{
    platform::WaveFormat f;
    if (!format || formatBytes < kWaveFormatBytes)
        return f;
    const uint8_t* p = format.get();
    f.wFormatTag = ReadLe16(p);
    f.nChannels = ReadLe16(p + 2);
    f.nSamplesPerSec = ReadLe32(p + 4);
    f.nAvgBytesPerSec = ReadLe32(p + 8);
    f.nBlockAlign = ReadLe16(p + 12);
    f.wBitsPerSample = ReadLe16(p + 14);
    f.cbSize = ReadLe16(p + 16);
    return f;
}
