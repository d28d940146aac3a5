#include "platform/sdl/SdlServices.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace sdl {

// The game named on the command line, else the path the program was started by. A bare name
// came through PATH: the folder it was found in is the game's folder. Links are not resolved,
// so a link named after a game in the game's folder starts that game.
std::string SdlProcess::ModulePath()
{
    if (!gamePath.empty())
        return gamePath;
    if (argv0.find('/') != std::string::npos)
        return argv0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
        candidate += '/';
        candidate += argv0;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    std::string here = "./";
    here += argv0;
    return here;
}

// Our pixel operations are portable C++; they run on every processor.
bool SdlProcess::HasMMX() { return true; }

} // namespace sdl
