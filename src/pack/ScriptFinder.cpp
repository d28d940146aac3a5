#include "pack/ScriptFinder.h"

#include <memory>
#include <new>

#include "core/AppInfo.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "script/QRBMachine.h"

PackFile* gPrimaryPack = nullptr;

namespace {

enum class Loader { Script, Necemem };

// Size, open, load and close a file found on disk. A size of 0 or less (an empty file, or one
// that went away after the test) is a failed load.
bool LoadFromFile(QRBMachine& target, const String& path, Loader loader)
{
    const int32_t size = GetFileSizeByName(path.c_str());
    if (size <= 0)
        return false;
    platform::File stream;
    if (!stream.OpenRead(path.c_str(), platform::File::Share::Read))
        return false;
    return loader == Loader::Script ? target.LoadQRBFile(stream, size) : target.LoadNecememFile(stream, size);
}

// The found pack entry, read whole and unscrambled, then loaded. The list holds only entries
// inside the data file, so the size is one the file holds; memory may still run short.
bool LoadFromPack(QRBMachine& target, Loader loader)
{
    const int32_t size = gPrimaryPack->GetEntrySize();
    if (size < 0)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!buffer || !gPrimaryPack->ReadEntry(buffer.get()))
        return false;
    return loader == Loader::Script ? target.LoadQRBImage(buffer.get(), static_cast<size_t>(size))
                                    : target.LoadNecememImage(buffer.get(), static_cast<size_t>(size));
}

void ShowNotFound(const String& text, const String& loose, const String& inFolder)
{
    const platform::SearchNote searched(std::vector<std::string>{loose.c_str(), inFolder.c_str()});
    platform::ShowMessageBox(platform::MsgOwner::None, (text + "が見つかりません").c_str(), "error");
}

// A miss in the pack shows no box; the box of the caller says where the file was looked for.
void RecordPackSearch(const String& loose, const String& entry)
{
    platform::RecordSearch({{loose.c_str(), {}}, gPrimaryPack->SearchedFor(entry)});
}

bool FindAndLoadQRBInto(QRBMachine& target, const char* name, bool report)
{
    const String& exeDir = gAppInfo->GetExeDir();
    const String loose = exeDir + name + ".QRB";
    if (report)
        platform::ForgetSearch();
    bool result;
    if (FileExists(loose.c_str())) {
        target.scriptDir = exeDir;
        result = LoadFromFile(target, loose, Loader::Script);
    } else if (gPrimaryPack && gPrimaryPack->exists) {
        target.scriptDir = exeDir;
        // With a pack in use a miss is silent and "qrb\" is never searched.
        const bool found = gPrimaryPack->Find(String(name), 1);
        if (!found && report)
            RecordPackSearch(loose, String(name).ToUpper() + ".QRB");
        result = found && LoadFromPack(target, Loader::Script);
    } else {
        const String inFolder = exeDir + "qrb\\" + name + ".QRB";
        if (!FileExists(inFolder.c_str())) {
            if (report)
                ShowNotFound(String(name) + ".QRB", loose, inFolder);
            return false;
        }
        target.scriptDir = exeDir + "qrb\\";
        result = LoadFromFile(target, inFolder, Loader::Script);
    }
    target.scriptName.Assign(name);
    return result;
}

} // namespace

bool FindAndLoadQRB(const char* name)
{
    return FindAndLoadQRBInto(*gQRBMachine, name, true);
}

int32_t FindScriptInstructionCount(const char* name)
{
    const std::unique_ptr<QRBMachine> probe = std::make_unique<QRBMachine>();
    return FindAndLoadQRBInto(*probe, name, false) ? probe->instructionCount : -1;
}

bool LoadNecememFromPack()
{
    const String fileName("NECEMEM.QRD");
    const String entry = fileName.Mid(1, fileName.GetLength() - 4);
    return gPrimaryPack->Find(entry, 1) && LoadFromPack(*gQRBMachine, Loader::Necemem);
}

bool FindAndLoadNecemem()
{
    const String& exeDir = gAppInfo->GetExeDir();
    const String loose = exeDir + "NECEMEM.QRD";
    platform::ForgetSearch();
    if (FileExists(loose.c_str()))
        return LoadFromFile(*gQRBMachine, loose, Loader::Necemem);
    if (gPrimaryPack && gPrimaryPack->exists) {
        if (!gPrimaryPack->Find(String("NECEMEM"), 1)) {
            RecordPackSearch(loose, String("NECEMEM.QRD"));
            return false;
        }
        return LoadNecememFromPack();
    }
    const String inFolder = exeDir + "qrb\\" + "NECEMEM.QRD";
    if (!FileExists(inFolder.c_str())) {
        ShowNotFound(String("NECEMEM.QRD"), loose, inFolder);
        return false;
    }
    return LoadFromFile(*gQRBMachine, inFolder, Loader::Necemem);
}

bool PackHoldsGame(const std::string& diskFolder, const std::string& dataName)
{
    // The folder is the system's, taken as it stands, as the engine takes the game folder.
    const std::string before = platform::GameFolder();
    platform::SetGameFolder(diskFolder);
    PackFile pack(String((diskFolder + dataName).c_str()));
    const bool holds = pack.exists && pack.ReadList(false) &&
                       (pack.Find(String("NECEMEM"), 1) || pack.Find(String("INIT"), 1));
    platform::SetGameFolder(before);
    return holds;
}
