// The program: the real backend around the engine's entry function.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Engine.h"
#include "platform/Files.h"
#include "platform/sdl/Sdl.h"

namespace {

const char kUsage[] =
    "usage: peliqa [PATH/GAME.EXE | FOLDER]\n"
    "Plays the visual novel in a game folder.\n"
    "  PATH/GAME.EXE  the game's Windows program: its folder is the game folder and its name\n"
    "                 without the extension names the primary pack (GAME beside GAME.lst);\n"
    "                 the file is never read or run, and need not be there\n"
    "  FOLDER         the game folder, with the game named by its one .exe file, or by its\n"
    "                 one pack when it has no .exe\n"
    "  (nothing)      the folder and name that peliqa was started by: a link to peliqa named\n"
    "                 after the game, inside the game folder\n"
    "A folder \"sav\" in the game folder keeps the settings, read marks and saves.\n"
    "  --help         shows this\n";

} // namespace

// Returns 0 after help, 2 for a bad command line, 1 when the path or the display fails, and
// otherwise the engine's own result.
int main(int argc, char** argv)
{
    // Stays empty when no argument is given, which leaves Install only argv[0] to go by.
    std::string gamePath;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A leading '-' counts as an option, so a relative path that begins with one must be given as
    // ./-name. An empty argument gets past this test, because its first character is the
    // terminator, and goes on to ModulePathFromArgument.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argc == 2) {
        std::string error;
        if (!platform::ModulePathFromArgument(argv[1], gamePath, error)) {
            std::fprintf(stderr, "peliqa: %s\n", error.c_str());
            return 1;
        }
    }
    // Without a display the game would run unseen; say so instead.
    if (!sdl::DisplayReachable()) {
        std::fputs("peliqa: no display\n", stderr);
        return 1;
    }
    // argc can be 0, and argv[0] is then null; the empty string stands in for it.
    sdl::Install(argc > 0 ? argv[0] : "", gamePath);
    const int result = PeliqaMain();
    sdl::Uninstall();
    return result;
}
