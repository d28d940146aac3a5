#include "pack/PackFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "core/LittleEndian.h"
#include "script/Opcodes.h"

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

// A name that reads as one: its terminator within the field, and no control byte before it.
bool NameDecodes(const PackEntry& entry)
{
    if (entry.name[0] == '\0')
        return false;
    for (size_t i = 0; i < NameBytes && entry.name[i] != '\0'; ++i) {
        const uint8_t c = static_cast<uint8_t>(entry.name[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

uint32_t UnscrambledWord(const uint8_t* bytes, uint8_t key)
{
    return ReadLe32(bytes) ^ PackKeyWord(key);
}

// A script's head read with key: its two counts below 2^24 (so their high bytes are stored as
// the key itself), at least one instruction, the counts within the entry, and every
// instruction in the head a valid opcode. A run of one byte value reads as an empty script
// with that key, and text as counts far too large: neither passes.
bool ScriptHeadFits(const uint8_t* head, size_t headBytes, uint32_t size, uint8_t& key)
{
    if (headBytes < 8 + 12)
        return false;
    key = head[3];
    if (head[7] != key)
        return false;
    const uint64_t instructions = UnscrambledWord(head, key);
    const uint64_t pool = UnscrambledWord(head + 4, key);
    if (instructions == 0 || 8 + 12 * instructions + pool > size)
        return false;
    const size_t shown = std::min<uint64_t>(instructions, (headBytes - 8) / 12);
    for (size_t i = 0; i < shown; ++i) {
        const uint32_t opcode = UnscrambledWord(head + 8 + 12 * i, key);
        if (OpcodeName(opcode) == nullptr)
            return false;
    }
    return true;
}

// The variable file read with key: its eight counts below 2^24, and the constants and the
// first string records they give within the entry.
bool VariableFileFits(platform::File& data, const PackEntry& entry, const uint8_t* head, size_t headBytes,
                      uint8_t& key)
{
    if (headBytes < 32)
        return false;
    key = head[3];
    uint64_t counts[8];
    for (size_t i = 0; i < 8; ++i) {
        if (head[4 * i + 3] != key)
            return false;
        counts[i] = UnscrambledWord(head + 4 * i, key);
    }
    uint64_t at = 32 + 4 * counts[3] + counts[4];
    // Enough records to tell, few enough reads for a file of any count.
    const uint64_t strings = std::min<uint64_t>(counts[5], 64);
    for (uint64_t i = 0; i < strings && at <= entry.size; ++i) {
        uint8_t length[4];
        if (at + 4 > entry.size || !data.Seek(static_cast<int64_t>(entry.offset) + static_cast<int64_t>(at)) ||
            !data.ReadAll(length, sizeof length))
            return false;
        at += 4 + uint64_t{UnscrambledWord(length, key)};
    }
    return at + 4 * (counts[5] - strings) <= entry.size;
}

// The content key: each kind-1 entry that reads as what it is with the key its own head
// stores (the variable file as a variable file, the others as scripts) votes for that key.
// The most votes win; on a tie the variable file's key, then ours, then the key voted first.
// An entry that reads as neither votes for nothing.
uint8_t LearnContentKey(platform::File& data, const PackEntry* entries, int32_t count)
{
    int32_t votes[256] = {};
    int32_t firstVote[256];
    std::fill(std::begin(firstVote), std::end(firstVote), INT32_MAX);
    int variableKey = -1;
    bool variableSeen = false;
    for (int32_t i = 0; i < count; ++i) {
        const PackEntry& e = entries[i];
        if (e.kind != 1)
            continue;
        // The first entry of the name is the one the engine loads.
        const bool variableFile = !variableSeen && std::strcmp(e.name, "NECEMEM") == 0;
        variableSeen = variableSeen || variableFile;
        uint8_t head[8 + 12 * 4];
        const size_t want = std::min<size_t>(variableFile ? 32 : sizeof head, e.size);
        if (!data.Seek(e.offset) || !data.ReadAll(head, want))
            continue;
        uint8_t key = 0;
        if (!(variableFile ? VariableFileFits(data, e, head, want, key) : ScriptHeadFits(head, want, e.size, key)))
            continue;
        ++votes[key];
        firstVote[key] = std::min(firstVote[key], i);
        if (variableFile)
            variableKey = key;
    }
    int best = -1;
    for (int k = 0; k < 256; ++k) {
        if (votes[k] == 0)
            continue;
        const auto rank = [&](int key) {
            return std::tuple(votes[key], key == variableKey, key == PackContentKey, -firstVote[key]);
        };
        if (best < 0 || rank(k) > rank(best))
            best = k;
    }
    return best < 0 ? PackContentKey : static_cast<uint8_t>(best);
}

// "1 entry", "2 entries".
std::string Entries(uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

std::string Hex(uint8_t key)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", key);
    return text;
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

bool PackFile::ReadList(bool report)
{
    // Whatever happens below, no half-read or stale list stays behind.
    entries.reset();
    count = 0;
    current = -1;
    listKey = PackListKey;
    contentKey = PackContentKey;
    refusal.clear();
    emptiness.clear();
    const bool read = ReadEntries();
    if (report && !read)
        std::fprintf(stderr, "peliqa: the pack %s is not read: %s\n", platform::DisplayPath(dataPath.c_str()).c_str(),
                     refusal.c_str());
    else if (report && !emptiness.empty())
        std::fprintf(stderr, "peliqa: the pack %s holds nothing: %s\n", platform::DisplayPath(dataPath.c_str()).c_str(),
                     emptiness.c_str());
    return read;
}

bool PackFile::Refuse(const std::string& why)
{
    refusal = why;
    return false;
}

bool PackFile::ReadEntries()
{
    platform::File list;
    platform::File data;
    const std::string listName = platform::DisplayPath(listPath.c_str());
    if (!list.OpenRead(listPath.c_str(), platform::File::Share::None))
        return Refuse("its list " + listName + " cannot be opened");
    if (!data.OpenRead(dataPath.c_str(), platform::File::Share::None))
        return Refuse("its data file cannot be opened");
    const int64_t fileSize = list.Size();
    uint8_t word[4];
    if (fileSize < 4 || !list.ReadAll(word, sizeof word))
        return Refuse("its list " + listName + " holds " + std::to_string(std::max<int64_t>(fileSize, 0)) +
                      " bytes, too few for its count");
    // Every count a list can hold is below 2^24, so the count word's high byte is the key
    // itself; whatever the list holds behind its entries (a builder's padding) is not read.
    const uint8_t key = word[3];
    const uint32_t n = ReadLe32(word) ^ PackKeyWord(key);
    if (4 + uint64_t{n} * EntryBytes > static_cast<uint64_t>(fileSize))
        return Refuse("its list " + listName + " holds " + std::to_string(fileSize) + " bytes, too few for the " +
                      Entries(n) + " of its count (list key " + Hex(key) + ")");
    listKey = key;
    if (n == 0) {
        emptiness = "its list " + listName + " counts no entry";
        return true;
    }

    std::unique_ptr<PackEntry[]> read(new (std::nothrow) PackEntry[n]());
    if (!read)
        return Refuse("no memory for its " + std::to_string(n) + " entries");
    uint32_t kept = 0;
    bool anyNameDecodes = false;
    const int64_t dataSize = data.Size();
    uint8_t raw[EntriesPerRead * EntryBytes];
    for (size_t done = 0; done < n;) {
        const size_t chunk = std::min<size_t>(EntriesPerRead, n - done);
        if (!list.ReadAll(raw, chunk * EntryBytes))
            return Refuse("its list " + listName + " cannot be read");
        for (size_t i = 0; i < chunk; ++i) {
            UnscrambleEntry(raw + i * EntryBytes, listKey, read[kept]);
            anyNameDecodes = anyNameDecodes || NameDecodes(read[kept]);
            if (InsideFile(read[kept], dataSize))
                ++kept;
        }
        done += chunk;
    }
    if (!anyNameDecodes) {
        listKey = PackListKey;
        return Refuse("no name in its list " + listName + " reads as one with the list key " + Hex(key) +
                      " of its count");
    }
    if (kept == 0)
        emptiness = "the " + Entries(n) + " of its list " + listName + (n == 1 ? " lies" : " lie") +
                    " outside its data file (" + std::to_string(std::max<int64_t>(dataSize, 0)) + " bytes)";
    contentKey = LearnContentKey(data, read.get(), static_cast<int32_t>(kept));
    entries = std::move(read);
    count = static_cast<int32_t>(kept);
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

platform::SearchPlace PackFile::SearchedFor(const String& entriesLookedFor) const
{
    return {dataPath.c_str(), entriesLookedFor.c_str(), !refusal.empty()};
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

bool PackFile::InsideFile(const PackEntry& entry, int64_t fileSize)
{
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
    if (!InsideFile(*e, data.Size()) || !data.Seek(e->offset))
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
    if (!file.IsOpen() || !InsideFile(*e, file.Size()))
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
