#include "pack/PackFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/LittleEndian.h"

namespace {

constexpr size_t EntryBytes = 76;
constexpr size_t NameBytes = 64;
// Entries read per call: a list of thousands of names needs no thousands of reads.
constexpr size_t EntriesPerRead = 128;

void UnscrambleEntry(const uint8_t* raw, uint8_t listKey, PackEntry& entry)
{
    const uint32_t word = PackKeyWord(listKey);
    entry.offset = ReadLe32(raw) ^ word;
    entry.size = ReadLe32(raw + 4) ^ word;
    std::memcpy(entry.name, raw + 8, NameBytes);
    entry.kind = ReadLe32(raw + 72);
    size_t i = 0;
    for (; i < NameBytes && entry.name[i] != '\0'; ++i) {
        // A stored key byte stays as it is: unscrambled it would cut the name short.
        if (static_cast<uint8_t>(entry.name[i]) != listKey)
            entry.name[i] = static_cast<char>(static_cast<uint8_t>(entry.name[i]) ^ listKey);
    }
    // No terminator within the field: keep the name empty so it never matches and can be
    // read as text safely.
    if (i == NameBytes)
        std::memset(entry.name, 0, NameBytes);
}

// The list key: the count that the list file's size allows, XORed out of the stored count,
// leaves the key byte in all four bytes. Ours when it does not.
uint8_t LearnListKey(uint32_t storedCount, int64_t listSize)
{
    if (listSize < 4)
        return PackListKey;
    const uint64_t count = static_cast<uint64_t>(listSize - 4) / EntryBytes;
    if (count > UINT32_MAX)
        return PackListKey;
    const uint32_t word = storedCount ^ static_cast<uint32_t>(count);
    const uint8_t key = static_cast<uint8_t>(word);
    return word == PackKeyWord(key) ? key : PackListKey;
}

// The content key from the head of a kind-1 entry of the given size: the counts it holds
// (eight for the variable file, two for a script) have zero high bytes, so each count's
// high byte is stored as the key. The key is taken only when every count shows the same
// byte there and the counts it gives fit the entry. False when the head proves nothing.
bool ContentKeyFromHead(const uint8_t* head, size_t headBytes, uint32_t size, bool variableFile, uint8_t& key)
{
    const size_t counts = variableFile ? 8 : 2;
    if (headBytes < 4 * counts)
        return false;
    const uint8_t candidate = head[3];
    uint64_t value[8];
    for (size_t i = 0; i < counts; ++i) {
        if (head[4 * i + 3] != candidate)
            return false;
        value[i] = ReadLe32(head + 4 * i) ^ PackKeyWord(candidate);
    }
    // Variable file: 32 bytes of counts, the constant ints and flags, then a length word for
    // each constant string. Script: 8 bytes of counts, 12 per instruction, then the pool.
    const uint64_t needed = variableFile ? 32 + 4 * value[3] + value[4] + 4 * value[5] : 8 + 12 * value[0] + value[1];
    if (needed > size)
        return false;
    key = candidate;
    return true;
}

} // namespace

uint32_t GetFileKind(const String& name)
{
    static const char* const suffixes[] = {".QRB", ".BMP", ".PNG", ".WAV", ".OGG"};
    for (uint32_t k = 0; k < 5; ++k)
        if (name.Find(suffixes[k]) > 0)
            return k + 1;
    return 0;
}

PackFile::PackFile()
    : exists(false), mode(0), count(0), current(-1), listKey(PackListKey), contentKey(PackContentKey)
{
}

PackFile::PackFile(const String& name) : PackFile()
{
    Open(name);
}

PackFile::~PackFile() = default;

void PackFile::Open(const String& name)
{
    const String list = name + ".lst";
    platform::File data;
    platform::File listFile;
    const bool dataOpened = data.OpenRead(name.c_str(), platform::File::Share::None);
    const bool listOpened = listFile.OpenRead(list.c_str(), platform::File::Share::None);
    if (dataOpened && listOpened) {
        dataPath = name;
        listPath = list;
        exists = true;
    } else {
        exists = false;
    }
}

bool PackFile::ReadList()
{
    // Whatever happens below, no half-read or stale list stays behind.
    entries.reset();
    count = 0;
    current = -1;
    listKey = PackListKey;
    contentKey = PackContentKey;

    platform::File list;
    platform::File data;
    if (!list.OpenRead(listPath.c_str(), platform::File::Share::None) ||
        !data.OpenRead(dataPath.c_str(), platform::File::Share::None))
        return false;
    uint8_t word[4];
    if (!list.ReadAll(word, sizeof word))
        return false;
    const int64_t fileSize = list.Size();
    const uint8_t key = LearnListKey(ReadLe32(word), fileSize);
    const int32_t n = static_cast<int32_t>(ReadLe32(word) ^ PackKeyWord(key));
    if (n < 0 || fileSize < 4 || static_cast<int64_t>(n) * static_cast<int64_t>(EntryBytes) > fileSize - 4)
        return false;
    listKey = key;
    if (n == 0)
        return true;

    std::unique_ptr<PackEntry[]> read(new (std::nothrow) PackEntry[static_cast<size_t>(n)]());
    if (!read)
        return false;
    int32_t kept = 0;
    uint8_t raw[EntriesPerRead * EntryBytes];
    for (size_t done = 0; done < static_cast<size_t>(n);) {
        const size_t chunk = std::min(EntriesPerRead, static_cast<size_t>(n) - done);
        if (!list.ReadAll(raw, chunk * EntryBytes))
            return false;
        for (size_t i = 0; i < chunk; ++i) {
            UnscrambleEntry(raw + i * EntryBytes, listKey, read[kept]);
            if (InsideFile(read[kept], data))
                ++kept;
        }
        done += chunk;
    }

    for (int32_t i = 0; i < kept; ++i) {
        const PackEntry& e = read[i];
        if (e.kind != 1)
            continue;
        uint8_t head[32];
        const bool variableFile = std::strcmp(e.name, "NECEMEM") == 0;
        const size_t want = std::min<size_t>(variableFile ? 32 : 8, e.size);
        if (!data.Seek(e.offset) || !data.ReadAll(head, want))
            continue;
        if (ContentKeyFromHead(head, want, e.size, variableFile, contentKey))
            break;
    }
    entries = std::move(read);
    count = kept;
    return true;
}

bool PackFile::FindMatching(const String& name, int kindA, int kindB)
{
    const String wanted = name.ToUpper();
    for (int32_t i = 0; i < count; ++i) {
        const PackEntry& e = entries[i];
        const bool kindMatches = e.kind == static_cast<uint32_t>(kindA) || e.kind == static_cast<uint32_t>(kindB);
        if (kindMatches && wanted == e.name) {
            current = i;
            return true;
        }
    }
    return false;
}

bool PackFile::Find(const String& name, int kind)
{
    return FindMatching(name, kind, kind);
}

bool PackFile::Find(const String& name, int kindA, int kindB)
{
    return FindMatching(name, kindA, kindB);
}

const PackEntry* PackFile::CurrentEntry() const
{
    if (current < 0 || current >= count || !entries)
        return nullptr;
    return &entries[current];
}

int32_t PackFile::GetEntrySize() const
{
    const PackEntry* e = CurrentEntry();
    return e ? static_cast<int32_t>(e->size) : -1;
}

bool PackFile::InsideFile(const PackEntry& entry, const platform::File& file)
{
    const int64_t fileSize = file.Size();
    return fileSize >= 0 &&
           static_cast<uint64_t>(entry.offset) + entry.size <= static_cast<uint64_t>(fileSize);
}

bool PackFile::ReadEntry(void* dest)
{
    const PackEntry* e = CurrentEntry();
    if (!e)
        return false;
    platform::File data;
    if (!data.OpenRead(dataPath.c_str(), platform::File::Share::None))
        return false;
    if (!InsideFile(*e, data) || !data.Seek(e->offset))
        return false;
    if (e->size == 0)
        return true;
    if (dest == nullptr || !data.ReadAll(dest, e->size))
        return false;
    if (e->kind == 1) {
        uint8_t* bytes = static_cast<uint8_t*>(dest);
        for (uint32_t i = 0; i < e->size; ++i)
            bytes[i] ^= contentKey;
    }
    return true;
}

bool PackFile::OpenData(uint8_t openMode)
{
    mode = openMode;
    if (openMode == 1) {
        // The stream is dropped here; closing it keeps it from staying open unrecorded.
        stream.Close();
        if (handle.IsOpen())
            return false;
        return handle.OpenRead(dataPath.c_str(), platform::File::Share::None);
    }
    if (stream.IsOpen())
        return false;
    return stream.OpenRead(dataPath.c_str(), platform::File::Share::Read);
}

bool PackFile::SeekEntry()
{
    const PackEntry* e = CurrentEntry();
    if (!e)
        return false;
    platform::File& file = mode == 1 ? handle : stream;
    if (!file.IsOpen() || !InsideFile(*e, file))
        return false;
    return file.Seek(e->offset);
}

void PackFile::CloseData()
{
    if (mode == 1)
        handle.Close();
    else
        stream.Close();
}

std::unique_ptr<platform::File> PackFile::TakeHandle()
{
    if (!handle.IsOpen())
        return nullptr;
    return std::make_unique<platform::File>(std::move(handle));
}
