#pragma once
#include <string>

namespace platform {

// What the running program knows of itself.
// - ModulePath: the path the program was started by, as the system gave it (a symbolic
//   link is not resolved), so a link named after a game inside the game folder makes that
//   folder the program's folder. Absolute or relative to the current folder.
// - HasMMX: whether the pixel operations can run; our portable code always can, the headless
//   backend lets a test say otherwise.
class ProcessService {
public:
    virtual ~ProcessService() = default;
    virtual std::string ModulePath() = 0;
    virtual bool HasMMX() = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetProcessService(ProcessService* service);

std::string ModulePath();
bool HasMMX();

// Splits ModulePath into its folder with a trailing '/' and its file name without a final
// extension (the part from the last '.', when the name has one that is not its first byte).
void SplitModulePath(const std::string& path, std::string& dir, std::string& name);

} // namespace platform
