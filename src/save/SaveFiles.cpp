#include "save/SaveFiles.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/AppInfo.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "pack/ScriptFinder.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "save/SaveBlock.h"

namespace {

void ShowError(const char* text)
{
    platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, "error");
}

String SaveFolder()
{
    return (gAppInfo ? gAppInfo->GetExeDir() : String()) + "sav";
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The resumed command goes on from pc, so pc must stand on an instruction of the script the
// block names. A script that does not load at all is the load step's to report.
bool PcFitsSavedScript(const SaveBody& body)
{
    char name[sizeof body.scriptName + 1] = {};
    std::memcpy(name, body.scriptName, sizeof body.scriptName);
    const int32_t count = FindScriptInstructionCount(name);
    return count < 0 || body.pc < count;
}

} // namespace

String SaveFileName(int32_t slot)
{
    return String("SAVE") + (slot < 10 ? "0" : "") + String(slot) + ".ZQV";
}

String SaveFilePath(int32_t slot)
{
    return SaveFolder() + "\\" + SaveFileName(slot);
}

void WriteSaveFile(int32_t slot)
{
    CreateWorkingSaveBlock();
    MakeSaveData(gSaveHeader, gSaveBody, gSaveExtras);
    std::vector<uint8_t> block;
    const bool encoded = EncodeSaveBlock(*gSaveHeader, *gSaveBody, *gSaveExtras, block);
    ScrambleSaveBlock(block.data(), block.size());

    // The save folder is never made: without it the file cannot be opened.
    std::string folder;
    if (!platform::ResolvePath(SaveFolder().c_str(), folder)) {
        ShowError("SaveFileのOpenに失敗 in Save()");
        FreeWorkingSaveBlock();
        return;
    }
    std::vector<uint8_t> file;
    const bool thumbnailFailed = gThumbnailSurface && gThumbnailSurface->GetWidth() > 0 &&
                                 gThumbnailSurface->GetHeight() > 0 && !gThumbnailSurface->SavePNGFile(file);
    file.insert(file.end(), block.begin(), block.end());
    // Written whole beside the old file and renamed over it: a failed save keeps the old one.
    // A file that cannot be made at all is an open failure, reported alone.
    const String path = SaveFilePath(slot);
    bool created = true;
    const bool written = encoded && platform::WriteFileAtomic(path.c_str(), file.data(), file.size(), &created);
    if (!created) {
        ShowError("SaveFileのOpenに失敗 in Save()");
    } else {
        if (thumbnailFailed)
            ShowError("SaveFileサムネイル書き込みに失敗 in Save()");
        if (!written)
            ShowError("SaveFileの書き込みに失敗 in Save()");
    }
    FreeWorkingSaveBlock();
}

bool ReadSaveFile(int32_t slot)
{
    CreateWorkingSaveBlock();
    const String path = SaveFilePath(slot);
    const int32_t length = GetFileSizeByName(path.c_str());
    platform::File file;
    if (length < 0 || !file.OpenRead(path.c_str(), platform::File::Share::None)) {
        ShowError("SaveFileのOpenに失敗 in Load()");
        FreeWorkingSaveBlock();
        return false;
    }
    // The file says itself whether a thumbnail comes first: a scrambled block never starts with
    // the PNG signature (its first bytes are its size), so a save loads whatever the thumbnail
    // settings are now. The picture is read past and thrown away; the block starts behind its
    // end chunk.
    uint8_t start[sizeof kPngSignature] = {};
    const bool thumbnail = file.ReadAll(start, sizeof start) && std::memcmp(start, kPngSignature, sizeof start) == 0;
    if (!file.Seek(0)) {
        ShowError("SaveFileのLoadに失敗 in Load()");
        FreeWorkingSaveBlock();
        return false;
    }
    if (thumbnail) {
        Surface picture;
        if (!picture.LoadPNG(file, false))
            ShowError("SaveFileサムネイル読み込みに失敗 in Load()");
    }
    const int64_t blockLength = int64_t{length} - file.Tell();
    std::unique_ptr<uint8_t[]> block;
    bool read = blockLength > 0;
    if (read) {
        block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(blockLength)]);
        read = block && file.ReadAll(block.get(), static_cast<size_t>(blockLength));
    }
    file.Close();
    if (read) {
        ScrambleSaveBlock(block.get(), static_cast<size_t>(blockLength));
        // Refused whole before anything is applied: a damaged file or one of another game
        // leaves the engine as it was.
        read = DecodeSaveBlock(block.get(), static_cast<size_t>(blockLength), *gSaveHeader, *gSaveBody,
                   *gSaveExtras) == SaveBlockCheck::Ok &&
               CheckSaveBlockFits(*gSaveBody, *gSaveExtras) == SaveBlockCheck::Ok && PcFitsSavedScript(*gSaveBody);
    }
    if (!read) {
        ShowError("SaveFileのLoadに失敗 in Load()");
        FreeWorkingSaveBlock();
        return false;
    }
    return true;
}
