/*
 * Forwards questions about the program to the installed service, which must be set first, and
 * splits a program path by its text alone.
 */
#include "platform/Process.h"

namespace platform {

namespace {
ProcessService* gProcess = nullptr;
}

void SetProcessService(ProcessService* service) { gProcess = service; }

std::string ModulePath() { return gProcess->ModulePath(); }
bool HasMMX() { return gProcess->HasMMX(); }

void SplitModulePath(const std::string& path, std::string& dir, std::string& name)
{
    const size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "game.v2.exe" becomes "game.v2", while ".game" keeps its whole name.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
}

} // namespace platform
