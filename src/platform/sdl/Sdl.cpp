/*
 * Holds one static instance of each SDL service, links the ones that work together by pointer and
 * hands them all to the platform layer. Install does this wiring and starts no more of SDL than
 * its event system, so HaveDisplay stays false until the video system has been started separately.
 * The main window pointer is shared state that this code only stores and returns.
 */
#include "platform/sdl/Sdl.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/InstanceLock.h"
#include "platform/sdl/SdlServices.h"
#include "platform/sdl/SdlWindowHandle.h"

namespace sdl {

namespace {
SdlClock gClock;
SdlMessageBox gBoxes;
SdlDialog gDialogs;
SdlProcess gProcess;
SdlWindow gWindow;
SdlInput gInput;
SdlShell gShell;
SdlSound gSound;
SdlMovie gMovie;
SDL_Window* gMainWindow = nullptr;

// One folder per user in the temporary folder, so another user's lock never stands in the way.
std::string UserTempFolder()
{
    return "/tmp/peliqa-" + std::to_string(::getuid());
}

// The user's runtime folder when there is one, else the temporary one.
std::string LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // The variable alone is not enough: a path that is missing or is not a directory also leads to
    // the temporary folder.
    if (runtime && runtime[0] && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return runtime;
    const std::string folder = UserTempFolder();
    ::mkdir(folder.c_str(), 0700);
    return folder;
}
} // namespace

SDL_Window* MainSdlWindow() { return gMainWindow; }
void SetMainSdlWindow(SDL_Window* window) { gMainWindow = window; }

bool HaveDisplay()
{
    // Without a started video system there is no current driver to ask about.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

void Install(const char* argv0, const std::string& gamePath)
{
    gProcess.argv0 = argv0 ? argv0 : "";
    gProcess.gamePath = gamePath;
    platform::SetClock(&gClock);
    gBoxes.window = &gWindow;
    platform::SetMessageBoxService(&gBoxes);
    gDialogs.window = &gWindow;
    platform::SetDialogService(&gDialogs);
    platform::SetProcessService(&gProcess);
    platform::SetWindowService(&gWindow);
    gWindow.input = &gInput;
    platform::SetInputService(&gInput);
    platform::SetShellService(&gShell);
    platform::SetSoundService(&gSound);
    gWindow.movie = &gMovie;
    platform::SetMovieService(&gMovie);
    platform::SetInstanceLockFolder(LockFolder(), UserTempFolder());
    SDL_Init(SDL_INIT_EVENTS);
}

void Uninstall()
{
    // Movies, sound and boxes close first, because SDL_Quit shuts down every SDL subsystem
    // whatever is still using it.
    gMovie.CloseAll();
    gSound.Close();
    gBoxes.Close();
    SDL_Quit();
}

} // namespace sdl
