#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/PackKeys.h"

// The pack builder: turns files into a data file and its ".lst" list, the way the engine's
// pack reader expects them (keys from pack/PackKeys.h, kinds from GetFileKind).
namespace qrbpack {

struct InputFile {
    std::string fileName; // a path or bare name; on Linux UTF-8, or raw Shift-JIS bytes
    std::string bytes;    // the file's contents
};

struct EntryName {
    std::string name; // Shift-JIS, upper case, without folder and extension
    uint32_t kind;
};

// The two scramble bytes a pack is written with; ours unless a test wants another builder's.
struct Keys {
    uint8_t list = PackListKey;
    uint8_t content = PackContentKey;
};

struct PackBytes {
    std::string data; // the data file: contents one after another from offset 0
    std::string list; // the list file
};

// The entry a file becomes: the part behind the last '/', converted from UTF-8 to Shift-JIS
// when it converts (else taken as it is), upper-cased with double-byte characters left alone;
// the kind from its suffix ("NECEMEM.QRD" is kind 1 under "NECEMEM"); the name less its last
// four bytes. False with a reason in error when that name is empty, longer than 63 bytes, or
// holds a 0 byte or the list key byte.
bool MakeEntryName(const std::string& fileName, EntryName& out, std::string& error, uint8_t listKey = PackListKey);

// Builds both files from the inputs, in their order. False with a reason naming the file.
bool BuildPack(const std::vector<InputFile>& files, PackBytes& out, std::string& error, Keys keys = {});

// Reads the input files from disk, builds, and writes output and output + ".lst".
bool PackFiles(const std::string& output, const std::vector<std::string>& inputPaths, std::string& error,
               Keys keys = {});

// "LIST,CONTENT": two bytes, each decimal or 0x hex. False for anything else.
bool ParseKeys(const std::string& text, Keys& out);

} // namespace qrbpack
