#include "graphics/ImageFinder.h"

#include <string>
#include <utility>
#include <vector>

#include "core/AppInfo.h"
#include "graphics/Surface.h"
#include "pack/ScriptFinder.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"

namespace {

enum class ImageKind { Png, Bmp };

struct ImageExtension {
    const char* text;
    ImageKind kind;
};

// Tried in this order in every folder.
constexpr ImageExtension kImageExtensions[] = {{".PNG", ImageKind::Png}, {".BMP", ImageKind::Bmp}};

constexpr int kPackKindBmp = 2;
constexpr int kPackKindPng = 3;

bool LoadImageFile(const String& path, ImageKind kind, Surface* dst)
{
    platform::File file;
    if (!file.OpenRead(path.c_str(), platform::File::Share::Read))
        return false;
    return kind == ImageKind::Png ? dst->LoadPNG(file, false) : dst->LoadBMP(file);
}

// Loads the first of name.PNG and name.BMP that exists in folder; false when neither does.
bool LoadFirstInFolder(const String& folder, const char* name, Surface* dst, bool* found)
{
    for (const ImageExtension& ext : kImageExtensions) {
        // The parts are joined as they stand, so folder must end with its separator.
        const String path = folder + name + ext.text;
        if (FileExists(path.c_str())) {
            *found = true;
            // Returns even when loading fails, so a damaged PNG does not fall back to a BMP of the
            // same name.
            return LoadImageFile(path, ext.kind, dst);
        }
    }
    *found = false;
    return false;
}

} // namespace

bool LoadImageFromPack(const char* name, Surface* dst)
{
    if (!gPrimaryPack || !gPrimaryPack->Find(String(name), kPackKindPng, kPackKindBmp))
        return false;
    // From here on the data is open, so the paths below all lead to CloseData, including a failed
    // seek, which leaves result false.
    if (!gPrimaryPack->OpenData(0))
        return false;
    bool result = false;
    if (gPrimaryPack->SeekEntry()) {
        // Both formats end by themselves, so the entry's size is not needed.
        result = gPrimaryPack->CurrentEntry()->kind == kPackKindPng ? dst->LoadPNG(gPrimaryPack->stream, false)
                                                                    : dst->LoadBMP(gPrimaryPack->stream);
    }
    gPrimaryPack->CloseData();
    return result;
}

// The places name was looked for in folder.
void AddPlaces(std::vector<platform::SearchPlace>& places, const String& folder, const char* name)
{
    for (const ImageExtension& ext : kImageExtensions)
        places.push_back({(folder + name + ext.text).c_str(), {}});
}

bool FindAndLoadImage(const char* name, Surface* dst)
{
    platform::ForgetSearch();
    const String& exeDir = gAppInfo->GetExeDir();
    bool found = false;
    const bool beside = LoadFirstInFolder(exeDir, name, dst, &found);
    if (found)
        return beside;
    std::vector<platform::SearchPlace> searched;
    AddPlaces(searched, exeDir, name);
    // With a pack in use a miss is silent and "grp\" is never searched; the box of the
    // caller says where the picture was looked for.
    if (gPrimaryPack && gPrimaryPack->exists) {
        if (!gPrimaryPack->Find(String(name), kPackKindPng, kPackKindBmp)) {
            const String entry = String(name).ToUpper();
            searched.push_back(gPrimaryPack->SearchedFor(entry + ".PNG or " + entry + ".BMP"));
            platform::RecordSearch(searched);
            return false;
        }
        return LoadImageFromPack(name, dst);
    }
    const bool inFolder = LoadFirstInFolder(exeDir + "grp\\", name, dst, &found);
    if (found)
        return inFolder;
    AddPlaces(searched, exeDir + "grp\\", name);
    platform::RecordSearch(searched);
    const platform::SearchNote note(std::move(searched));
    platform::ShowMessageBox(platform::MsgOwner::None, (String(name) + ".PNG&BMPが見つかりません").c_str(),
                             "error");
    return false;
}
