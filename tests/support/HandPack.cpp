/*
 * Lays out a pack and its list byte by byte, building both in memory in one pass over the files
 * before writing them.
 */
#include "support/HandPack.h"

std::string Le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

namespace {

std::string Xor(const std::string& bytes, uint8_t key)
{
    std::string out = bytes;
    for (char& c : out)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
    return out;
}

} // namespace

void WriteHandPack(const TempDir& dir, const std::string& relative, uint8_t listKey, uint8_t contentKey,
                   const std::vector<HandFile>& files)
{
    // Repeats the key in all four bytes: 0x5A gives 0x5A5A5A5A.
    const uint32_t word = listKey * 0x01010101u;
    std::string list = Le32(static_cast<uint32_t>(files.size()) ^ word);
    std::string data;
    for (const HandFile& f : files) {
        // The size of data before this content is added is the content's offset.
        list += Le32(static_cast<uint32_t>(data.size()) ^ word);
        list += Le32(static_cast<uint32_t>(f.bytes.size()) ^ word);
        // The padding is not XORed. A name must not be longer than 64 bytes, or the unsigned
        // subtraction wraps.
        list += Xor(f.name, listKey) + std::string(64 - f.name.size(), '\0');
        // The kind is written without the key.
        list += Le32(f.kind);
        data += f.kind == 1 ? Xor(f.bytes, contentKey) : f.bytes;
    }
    dir.Write(relative, data);
    dir.Write(relative + ".lst", list);
}
