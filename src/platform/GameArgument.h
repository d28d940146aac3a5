#pragma once
#include <functional>
#include <string>

namespace platform {

// Whether the pack whose data file is diskFolder + dataName holds a game (the variable file
// or the first script); the engine knows, as it knows the packs.
using PackHoldsGame = std::function<bool(const std::string& diskFolder, const std::string& dataName)>;

// The stand-in for the Windows program's module path, from the one argument the program was
// started with: a path whose folder is the game folder and whose file name without its
// extension names the game (and so the primary pack).
// - An existing folder: the game is named by
//   - the one "*.exe" (any letter case) whose name has a pack beside it (NAME beside NAME.lst),
//     however many there are; none when that pack's list has lost its data file;
//   - else the one pack (a file NAME, not the running program, beside NAME.lst) that holds a
//     game by holdsGame: NAME + ".exe";
//   - else, with none of the packs holding a game, the folder's one "*.exe";
//   - else, with no "*.exe", its one pack: NAME + ".exe";
//   - else, with no pack at all, a game of loose files (the variable file or the script "INIT"
//     in the folder or in its "qrb"): the folder's own name + ".exe", which names no pack.
//   When that does not decide, or a list stands without its data file, false with what was
//   found in error.
// - Anything else, PATH/GAME.EXE: taken as it stands, whether or not the file exists (it is
//   never read); false when its folder does not exist, and when nothing is at a path that does
//   not end in ".exe" (a mistyped folder).
bool ModulePathFromArgument(const std::string& argument, std::string& modulePath, std::string& error,
                            const PackHoldsGame& holdsGame = {});

// Whether the folder of a module path holds anything of a game: the variable file or the
// script "INIT" beside it or in "qrb", or either file of the pack its name names.
bool GameBesideModule(const std::string& modulePath);

} // namespace platform
