// The program: the real backend around the engine's entry function.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/Engine.h"
#include "pack/ScriptFinder.h"
#include "platform/GameArgument.h"
#include "platform/Process.h"
#include "platform/sdl/Sdl.h"

namespace {

const char kUsage[] =
    "usage: peliqa [PATH/GAME.EXE | FOLDER]\n"
    "Plays the visual novel in a game folder.\n"
    "  PATH/GAME.EXE  the game's Windows program: its folder is the game folder and its name\n"
    "                 without the extension names the primary pack (GAME beside GAME.lst);\n"
    "                 the file is never read or run, and need not be there\n"
    "  FOLDER         the game folder, with the game named by the .exe file beside its pack,\n"
    "                 else by the one pack that holds the game, else by its one .exe file,\n"
    "                 else by its one pack, else its loose files\n"
    "  (nothing)      the folder and name that peliqa was started by: a link to peliqa named\n"
    "                 after the game, inside the game folder\n"
    "A folder \"sav\" in the game folder keeps the settings, read marks and saves.\n"
    "  --help         shows this\n";

// Started by its own name (not through a link named after a game) from a folder with nothing
// of a game in it: a first try, which the usage answers better than the game's boxes.
bool NothingToStart(const std::string& modulePath)
{
    const auto baseName = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
    char own[4096];
    const ssize_t length = ::readlink("/proc/self/exe", own, sizeof own - 1);
    if (length <= 0)
        return false;
    return baseName(modulePath) == baseName(std::string(own, static_cast<size_t>(length))) &&
           !platform::GameBesideModule(modulePath);
}

} // namespace

int main(int argc, char** argv)
{
    std::string gamePath;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argc == 2) {
        std::string error;
        if (!platform::ModulePathFromArgument(argv[1], gamePath, error, PackHoldsGame)) {
            std::fprintf(stderr, "peliqa: %s\n", error.c_str());
            return 1;
        }
    }
    sdl::Install(argc > 0 ? argv[0] : "", gamePath);
    if (argc < 2 && NothingToStart(platform::ModulePath())) {
        sdl::Uninstall();
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Without a display the game would run unseen; say so instead.
    if (!sdl::StartDisplay()) {
        sdl::Uninstall();
        std::fputs("peliqa: no display\n", stderr);
        return 1;
    }
    const int result = PeliqaMain();
    sdl::Uninstall();
    return result;
}
