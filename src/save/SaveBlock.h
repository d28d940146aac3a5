#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "save/SaveData.h"

// The bytes of a save block: the 56-byte header, the 13444-byte body, then the thirteen arrays
// in the order of SaveExtras, each present only when its count is above 0. Fixed-width
// fields are little-endian, texts Shift-JIS ended by a 0 byte, and every byte that no field
// covers is 0. There is no magic number, version or checksum.

constexpr size_t kSaveHeaderBytes = 56;
constexpr size_t kSaveBodyBytes = 13444;
constexpr size_t kSaveFixedBytes = kSaveHeaderBytes + kSaveBodyBytes;
constexpr size_t kSavedLayerBytes = 104;
constexpr size_t kSavedChannelBytes = 76;
constexpr size_t kSavedMessageFlowBytes = 2288;
constexpr size_t kSavedBacklogEntryBytes = 1608;
constexpr size_t kSavedSystemButtonBytes = 244;
constexpr size_t kSavedMapItemBytes = 68;
constexpr size_t kSavedChoiceItemBytes = 112;

// Bytes of the block the body's counts and the game strings' lengths describe.
uint64_t SaveBlockSize(const SaveBody& body, const SaveExtras& extras);

// Appends the block to out. False, and out unchanged, when it would not fit a 32-bit size.
bool EncodeSaveBlock(const SaveHeader& header, const SaveBody& body, const SaveExtras& extras,
    std::vector<uint8_t>& out);

// Reads a block of exactly size bytes (unscrambled). Everything is checked before it is used:
// the size field against the bytes there are, every count against the bytes left and the
// objects it fills, every text field for its 0 byte, the stack, frame and context positions
// against their arrays, and message windows against the screen. On a refusal the three
// objects hold part of the block and are to be thrown away.
SaveBlockCheck DecodeSaveBlock(const uint8_t* data, size_t size, SaveHeader& header, SaveBody& body,
    SaveExtras& extras);

// The save file's scramble: byte i of the block combined with i mod 256 by exclusive-or.
// Its own inverse; any prefix of a block unscrambles by itself.
void ScrambleSaveBlock(uint8_t* data, size_t size);
