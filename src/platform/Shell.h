#pragma once
#include <string>
#include <vector>

namespace platform {

// The desktop's opener: shows a web address in the browser, a mail address in the mail
// program, or a file in the program that the desktop associates with it. The engine goes
// through OpenWithDesktop, never to the service.
class ShellService {
public:
    virtual ~ShellService() = default;
    // target is an address or an absolute path on disk, both UTF-8, already checked. The
    // opener is started without waiting for it; false when it could not be started.
    virtual bool Open(const std::string& target) = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetShellService(ShellService* service);

// How OpenWithDesktop reads its target.
enum class OpenAs {
    // An address (http://, https:// or mailto:, in any letter case) opens as it is; anything
    // else is a path: absolute as it stands, relative from the game folder.
    Given,
    // A path inside the game folder, as if appended to it.
    FileInGameFolder,
};

// Opens a target whose text comes from a script (Shift-JIS). A path opens only when it
// names an existing file or folder inside the game folder (the folder of ModulePath): a ".."
// component, an absolute path elsewhere or a link leading out is refused. Scripts name paths
// the Windows way; they are resolved as the file service resolves them. True when the opener
// was started; the opener's own success is not known.
bool OpenWithDesktop(const char* target, OpenAs how = OpenAs::Given);

// Starts argv[0], found through PATH, with the given arguments and no shell between. It runs
// detached: nobody waits for it, it leaves no child behind to be reaped, and it inherits no
// file but standard input, output and error. False when the program could not be started.
bool StartDetached(const std::vector<std::string>& argv);

} // namespace platform
