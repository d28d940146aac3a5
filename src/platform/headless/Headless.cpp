/*
 * Ties the headless services to one shared state and moves them by a virtual clock. Install resets
 * the state, points each service at it and registers them with the platform, so it comes before
 * any use of a service. Tests then edit the state and call Advance to let time pass.
 */
#include "platform/headless/Headless.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/InstanceLock.h"
#include "platform/headless/HeadlessServices.h"

namespace headless {

namespace {

HeadlessPlatform gState;
HeadlessClock gClock;
HeadlessMessageBox gBoxes;
HeadlessDialog gDialogs;
HeadlessProcess gProcess;
HeadlessWindow gWindow;
HeadlessInput gInput;
HeadlessShell gShell;
HeadlessSound gSound;
HeadlessMovie gMovie;

std::string gLockFolder;
pid_t gLockFolderMaker = 0;

// The folder and its lock files go with the process that made them; a forked child that
// exits leaves its parent's in place.
void RemoveLockFolder()
{
    // A fork copies these variables and the exit handler alike, so only the process id tells the
    // child from the maker.
    if (gLockFolder.empty() || ::getpid() != gLockFolderMaker)
        return;
    if (DIR* dir = ::opendir(gLockFolder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                ::unlink((gLockFolder + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(gLockFolder.c_str());
}

} // namespace

const std::string& LockFolder()
{
    static const std::string folder = [] {
        char templ[] = "/tmp/peliqa-lock-XXXXXX";
        const char* made = ::mkdtemp(templ);
        // gLockFolder stays empty and no handler is registered here, so the shared /tmp is never
        // emptied at exit.
        if (!made)
            return std::string("/tmp");
        gLockFolder = made;
        gLockFolderMaker = ::getpid();
        std::atexit(RemoveLockFolder);
        return gLockFolder;
    }();
    return folder;
}

HeadlessPlatform& Install()
{
    // Assigned in place: the address stays the same, so a reference from an earlier Install
    // remains valid and sees the defaults.
    gState = HeadlessPlatform();
    gClock.state = &gState;
    gBoxes.state = &gState;
    gDialogs.state = &gState;
    gProcess.state = &gState;
    gWindow.state = &gState;
    gInput.state = &gState;
    gShell.state = &gState;
    gSound.state = &gState;
    gMovie.Reset();
    gMovie.state = &gState;
    platform::SetClock(&gClock);
    platform::SetMessageBoxService(&gBoxes);
    platform::SetDialogService(&gDialogs);
    platform::SetProcessService(&gProcess);
    platform::SetWindowService(&gWindow);
    platform::SetInputService(&gInput);
    platform::SetShellService(&gShell);
    platform::SetSoundService(&gSound);
    platform::SetMovieService(&gMovie);
    platform::SetInstanceLockFolder(LockFolder());
    return gState;
}

void HeadlessPlatform::Advance(uint32_t ms)
{
    // The clock moves first, so sound and movies handle the step with nowMs already at its end.
    nowMs += ms;
    gSound.Advance(ms);
    gMovie.Advance(ms);
}

void HeadlessPlatform::EndMovie() { gMovie.EndAll(); }

size_t SoundBuffersAlive() { return gSound.mixer.BufferCount(); }

size_t MoviesOpen() { return gMovie.OpenCount(); }

} // namespace headless
