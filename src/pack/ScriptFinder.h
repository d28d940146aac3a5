#pragma once
#include <cstdint>
#include <string>

#include "pack/PackFile.h"

// The primary pack, named after the program; opened at start-up.
extern PackFile* gPrimaryPack;

// Loads a script by name (no extension) into gQRBMachine: beside the program, else in the
// primary pack when there is one, else in "qrb\". Sets scriptDir and scriptName whenever a
// file or the pack was there to try. Shows name + ".QRBが見つかりません" only when no pack is
// in use and "qrb\" lacks it; a miss in the pack is recorded for the caller's box (SearchRecord).
bool FindAndLoadQRB(const char* name);
// The number of instructions of the script FindAndLoadQRB(name) would load, found and read
// the same way without a message and without touching the running script; -1 when it would
// not load.
int32_t FindScriptInstructionCount(const char* name);
// Loads "NECEMEM.QRD" the same way (pack entry "NECEMEM").
bool FindAndLoadNecemem();
bool LoadNecememFromPack();

// Whether the pack whose data file is diskFolder + dataName (a path as the system gives it)
// holds the variable file or the script "INIT"; a look at its list that says nothing.
bool PackHoldsGame(const std::string& diskFolder, const std::string& dataName);
