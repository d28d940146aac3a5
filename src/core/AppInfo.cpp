#include "core/AppInfo.h"

#include <limits>
#include <string>

#include "platform/Files.h"
#include "platform/Process.h"

AppInfo* gAppInfo = nullptr;

AppInfo::AppInfo() : hasMMX(false)
{
    // On Linux the name has no ".EXE" to cut: the platform drops the extension when there is
    // one, so "novel" stays "novel" and "GAME.EXE" becomes "GAME".
    std::string dir, name;
    platform::SplitModulePath(platform::ModulePath(), dir, name);
    exeDir.Assign(dir.c_str());
    exeName.Assign(name.c_str());
    hasMMX = platform::HasMMX();
    // The folder's name is the system's, backslashes and all: only what scripts add to it is
    // theirs to split.
    platform::SetGameFolder(dir);
}

AppInfo::~AppInfo() { platform::SetGameFolder(std::string()); }

int32_t GetFileSizeByName(const char* path)
{
    platform::File file;
    if (!file.OpenRead(path, platform::File::Share::None))
        return -1;
    const int64_t size = file.Size();
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(size);
}

bool FileExists(const char* path)
{
    platform::File file;
    return file.OpenRead(path, platform::File::Share::None);
}
