#pragma once
#include <cstdint>

#include "core/String.h"

// What the engine knows of itself at start-up; fixed until shutdown.
class AppInfo {
public:
    AppInfo();
    ~AppInfo();

    // The game's folder with its trailing separator: the base of every resource path. It and
    // the name come from the module path, which stands for the Windows program's: the program
    // path or folder named on the command line, else the path peliqa was started by.
    const String& GetExeDir() const { return exeDir; }
    // The program's file name without its extension: the primary pack's name.
    const String& GetExeName() const { return exeName; }

    String exeDir;
    String exeName;
    bool hasMMX;
};

extern AppInfo* gAppInfo;

// Size in bytes of the file, or -1 when it cannot be opened for reading with no sharing (or
// is too large for the engine's 32-bit sizes).
int32_t GetFileSizeByName(const char* path);
// True when the file can be opened for reading with no sharing: a file held open elsewhere in
// the engine, a folder or a missing file counts as absent.
bool FileExists(const char* path);
