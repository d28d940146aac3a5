/*
 * Turns the single start argument into a module path, by taking a program path as given or by
 * deciding from a folder's contents which game is meant. The folder is read once into sorted lists
 * of programs, packs and lists lacking data, and a chain of tests then runs over them from the
 * strongest evidence to the weakest. Each test relies on the earlier ones having returned, so
 * their order is part of the rule. Nothing is kept between calls; the disk is only read.
 */
#include "platform/GameArgument.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/Files.h"
#include "platform/Process.h"

namespace platform {

namespace {

// Works on A to Z alone, independent of the locale, so bytes of multibyte names pass through
// unchanged.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    // The size test must come first: the three-iterator std::equal would otherwise read past the
    // end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool EndsWithIgnoringAsciiCase(const std::string& name, const std::string& suffix)
{
    // The strict comparison refuses a name that is nothing but the suffix: ".exe" fails and
    // "a.exe" passes, so a stem cut from a matching name is never empty.
    return name.size() > suffix.size() && SameIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix);
}

bool IsPlainFile(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while a dangling link or a
    // folder called "x.exe" does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty())
            out += ", ";
        out += n;
    }
    return out;
}

// The variable file or the first script, loose: what a game without a pack starts from.
bool HasLooseGame(const std::string& folder)
{
    // The names are appended directly, so folder must already end in '/'.
    for (const char* relative : {"NECEMEM.QRD", "qrb/NECEMEM.QRD", "INIT.QRB", "qrb/INIT.QRB"})
        if (IsRegularFile((folder + relative).c_str()))
            return true;
    return false;
}

// The folder's own name, for a module path that names no pack.
std::string FolderName(const std::string& folder)
{
    std::string name;
    // realpath removes "." and trailing slashes and follows links, so "./" inside /games/demo
    // gives "demo". It allocates the result, hence the free. For the root folder nothing follows
    // the last slash, and the fallback name is used, as it is when realpath fails.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        name = real;
        std::free(real);
        name = name.substr(name.find_last_of('/') + 1);
    }
    return name.empty() ? std::string("game") : name;
}

struct FolderContents {
    std::vector<std::string> programs; // "*.exe"
    std::vector<std::string> packs;    // data files with their lists, by the data file's name
    std::vector<std::string> orphans;  // "LIST without DATA" for lists whose data file is missing
    std::vector<std::string> orphanStems; // their DATA, in the same order
};

// Returns false only when the folder cannot be opened. The folder must end in '/', because entry
// names are appended to it as they are.
bool ReadFolder(const std::string& folder, FolderContents& found)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        names.push_back(e->d_name);
    ::closedir(dir);
    // readdir gives no fixed order. Sorting makes the choice between names that differ only in
    // letter case repeatable, as well as the order of names in error messages: "GAME" comes before
    // "game".
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        if (!IsPlainFile(folder + name))
            continue;
        if (EndsWithIgnoringAsciiCase(name, ".exe")) {
            found.programs.push_back(name);
        } else if (EndsWithIgnoringAsciiCase(name, ".lst")) {
            // The data file in any letter case, as the engine finds it.
            const std::string stem = name.substr(0, name.size() - 4);
            const auto data = std::find_if(names.begin(), names.end(), [&](const std::string& other) {
                return SameIgnoringAsciiCase(other, stem) && IsPlainFile(folder + other) &&
                       !IsRunningProgram(folder + other);
            });
            // "A.lst" and "a.LST" both lead to the same data file; without this test that one pack
            // would be counted twice and look like a choice between several.
            const bool counted = std::any_of(found.packs.begin(), found.packs.end(),
                                             [&](const std::string& p) { return SameIgnoringAsciiCase(p, stem); });
            // A link to the program named after the list is left out, as the engine never
            // reads the program as a pack.
            const bool programThere = std::any_of(names.begin(), names.end(), [&](const std::string& other) {
                return SameIgnoringAsciiCase(other, stem) && IsRunningProgram(folder + other);
            });
            if (data == names.end()) {
                if (!programThere) {
                    found.orphans.push_back(name + " without " + stem);
                    found.orphanStems.push_back(stem);
                }
            } else if (!counted) {
                // The name is stored as the data file spells it, not as the list does: "GAME.LST"
                // beside "game" adds "game".
                found.packs.push_back(*data);
            }
        }
    }
    return true;
}

} // namespace

// On success only modulePath is written and on failure only error, so the caller's other string
// keeps its old value.
bool ModulePathFromArgument(const std::string& argument, std::string& modulePath, std::string& error,
                            const PackHoldsGame& holdsGame)
{
    struct stat st;
    if (argument.empty()) {
        error = "no game named";
        return false;
    }
    const bool exists = ::stat(argument.c_str(), &st) == 0;
    // st is filled only when stat succeeded, so exists has to be tested before the mode. A missing
    // "games/demo" is refused here, while a missing "games/demo.exe" goes on to the folder check.
    if (!exists || !S_ISDIR(st.st_mode)) {
        // A program path need not be there; anything else that is not there is a typing slip.
        if (!exists && !EndsWithIgnoringAsciiCase(argument, ".exe")) {
            error = argument + ": no such file or folder";
            return false;
        }
        const size_t slash = argument.find_last_of('/');
        // The slash is kept so that "/GAME.EXE" checks "/" rather than an empty path; a bare
        // "GAME.EXE" checks the current folder.
        const std::string folder = slash == std::string::npos ? "." : argument.substr(0, slash + 1);
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = folder + ": no such folder";
            return false;
        }
        modulePath = argument;
        return true;
    }

    // back() needs a non-empty string, which the first check ensures. The added slash lets every
    // later path be built by plain appending.
    const std::string folder = argument.back() == '/' ? argument : argument + "/";
    FolderContents found;
    if (!ReadFolder(folder, found)) {
        error = argument + ": the folder cannot be read";
        return false;
    }
    const std::string nameOne = "; name one of them: peliqa " + folder + "NAME.exe";
    const std::string orphans = found.orphans.empty() ? "" : "; a list without its data file: " + Joined(found.orphans);
    // Cutting four characters is sound because programs holds only names that passed the ".exe"
    // test.
    const auto stemOf = [](const std::string& program) { return program.substr(0, program.size() - 4); };

    // Games ship a setup or uninstall program beside their own; the game's has its pack.
    std::vector<std::string> beside;
    // Filled in step: each entry of listOnly has its orphan list at the same index of
    // listOnlyOrphans.
    std::vector<std::string> listOnly, listOnlyOrphans;
    for (const std::string& program : found.programs) {
        const std::string stem = stemOf(program);
        if (std::any_of(found.packs.begin(), found.packs.end(),
                        [&](const std::string& p) { return SameIgnoringAsciiCase(p, stem); }))
            beside.push_back(program);
        for (size_t i = 0; i < found.orphans.size(); ++i)
            if (SameIgnoringAsciiCase(found.orphanStems[i], stem)) {
                listOnly.push_back(program);
                listOnlyOrphans.push_back(found.orphans[i]);
            }
    }
    // With "Setup.exe", "Demo.exe" and the pack "demo", only "Demo.exe" gets here and is chosen.
    // Orphaned lists elsewhere in the folder do not prevent it.
    if (beside.size() == 1) {
        modulePath = folder + beside[0];
        return true;
    }
    if (beside.size() > 1) {
        error = argument + ": several .exe files (" + Joined(found.programs) + "), several with a pack of its name (" +
                Joined(beside) + ")" + orphans + nameOne;
        return false;
    }
    // Must stay ahead of the search by content, or a program whose data file is missing would be
    // passed over in favour of some other pack.
    if (!listOnly.empty()) {
        error = argument + (listOnly.size() == 1 ? ": the pack of " + listOnly[0] + " is a list without its data file: "
                                                 : ": the packs of " + Joined(listOnly) +
                                                       " are lists without their data files: ") +
                Joined(listOnlyOrphans);
        return false;
    }
    // No program is named after a pack: the game's pack is the one that holds the game.
    std::vector<std::string> gamePacks;
    // The callback may be empty, as it is by default, and calling an empty std::function throws.
    // Without it gamePacks stays empty and the later tests decide by counts alone.
    if (holdsGame)
        for (const std::string& pack : found.packs)
            if (holdsGame(folder, pack))
                gamePacks.push_back(pack);
    if (gamePacks.size() == 1) {
        // The path the game's program would have beside its pack.
        modulePath = folder + gamePacks[0] + ".exe";
        return true;
    }
    // One game pack has already returned, so gamePacks now holds none or at least two, and an
    // empty text here means none.
    const std::string gameHolders =
        gamePacks.size() > 1 ? "several packs that hold a game (" + Joined(gamePacks) + ")" : "";
    if (found.programs.size() == 1) {
        if (gamePacks.empty()) {
            // A game of loose files, or one whose packs do not say.
            modulePath = folder + found.programs[0];
            return true;
        }
        error = argument + ": " + found.programs[0] + " has no pack of its name, and " + gameHolders + nameOne;
        return false;
    }
    if (found.programs.size() > 1) {
        error = argument + ": several .exe files (" + Joined(found.programs) +
                "), none with a pack of its name beside it" + orphans + nameOne;
        return false;
    }
    // No program exists from here on. This comes before the single-pack test, so a folder with one
    // complete pack and one orphaned list is reported rather than guessed at.
    if (!found.orphans.empty()) {
        error = argument + ": no .exe file, and a list without its data file: " + Joined(found.orphans);
        return false;
    }
    // Reached when the pack was not confirmed to hold a game, or could not be asked about; being
    // the only candidate is enough.
    if (found.packs.size() == 1) {
        modulePath = folder + found.packs[0] + ".exe";
        return true;
    }
    if (found.packs.size() > 1) {
        error = argument + ": no .exe file, and " +
                (gameHolders.empty() ? "several packs (" + Joined(found.packs) + ")" : gameHolders) + nameOne;
        return false;
    }
    if (HasLooseGame(folder)) {
        modulePath = folder + FolderName(folder) + ".exe";
        return true;
    }
    error = argument + ": no .exe file, no pack (a data file NAME with its list NAME.lst) and no NECEMEM.QRD: no game "
                       "to start";
    return false;
}

// Either half of a pack is enough here, whereas the folder search needs both data file and list to
// count one.
bool GameBesideModule(const std::string& modulePath)
{
    std::string folder, name;
    SplitModulePath(modulePath, folder, name);
    return HasLooseGame(folder) || IsRegularFile((folder + name).c_str()) ||
           IsRegularFile((folder + name + ".lst").c_str());
}

} // namespace platform
