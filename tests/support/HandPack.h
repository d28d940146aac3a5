#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"

// Four little-endian bytes.
std::string Le32(uint32_t v);

// One content of a pack written by hand.
struct HandFile {
    std::string name; // the entry name: upper case, no extension
    uint32_t kind;
    std::string bytes; // plain
};

// Writes relative and relative + ".lst" laid out by hand with any two key bytes, as another
// builder writes a pack, sharing no code with the engine's reader or qrbpack: contents one
// after another from 0, kind 1 XOR the content key; count, offsets and sizes XOR the list key
// four times over; name bytes XOR the list key up to the terminator, zero-padded to 64.
void WriteHandPack(const TempDir& dir, const std::string& relative, uint8_t listKey, uint8_t contentKey,
                   const std::vector<HandFile>& files);
