#pragma once
#include <cstdint>

#include "core/String.h"
#include "save/SaveData.h"

// Slot save files in "sav\" beside the program: a PNG of the thumbnail when the thumbnail has
// a picture size, then the scrambled save block. There is no magic number or version; a file
// starts with the PNG signature exactly when it holds a thumbnail.

// "SAVE" + "0" below 10 (negative numbers too) + the number + ".ZQV": 7 SAVE07.ZQV, 123
// SAVE123.ZQV, -1 SAVE0-1.ZQV.
String SaveFileName(int32_t slot);
// The file's path: the program's folder + "sav\" + the name.
String SaveFilePath(int32_t slot);

// Writes the slot file from the latest save point through the working block, which is freed
// again. The old file is replaced only by a complete new one. Failures show their box
// (owner the main window, caption "error") and the command goes on: a file that cannot be made
// shows "SaveFileのOpenに失敗 in Save()" alone, a write that fails "SaveFileの書き込みに失敗 in Save()".
void WriteSaveFile(int32_t slot);

// Reads the slot file into the working block, made for it. False, after the box
// "SaveFileのOpenに失敗 in Load()" or "SaveFileのLoadに失敗 in Load()", when the file does not open
// or holds no block that this game can take, a pc that is no instruction of the block's
// script included (the working block is then freed); nothing of the engine has changed by
// then. A thumbnail is read past when the file starts with one, whatever the thumbnail
// settings; one that does not read shows its own box and the block is read from where the
// picture reader stopped.
bool ReadSaveFile(int32_t slot);
