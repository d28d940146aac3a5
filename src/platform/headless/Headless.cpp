/*
 * Owns the single test state and one object of each headless service, and wires them together.
 * Install resets the state, points the services at it and registers them with the platform;
 * Advance then drives the virtual clock, the sound mixer and the movies from one call.
 */
#include "platform/headless/Headless.h"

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

// A lock folder of this process's own, so test programs running side by side never meet.
const std::string& LockFolder()
{
    static const std::string folder = [] {
        // mkdtemp replaces the X's in place, so the template must be a writable array; if it
        // fails, /tmp itself is used.
        char templ[] = "/tmp/peliqa-lock-XXXXXX";
        const char* made = ::mkdtemp(templ);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

} // namespace

HeadlessPlatform& Install()
{
    // Assigned in place, so references from an earlier Install stay valid and see the defaults.
    gState = HeadlessPlatform();
    gClock.state = &gState;
    gBoxes.state = &gState;
    gDialogs.state = &gState;
    gProcess.state = &gState;
    gWindow.state = &gState;
    gInput.state = &gState;
    gShell.state = &gState;
    gSound.state = &gState;
    // Open movie devices live in the service, not in gState, so the assignment above does not
    // remove them.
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
    // The clock moves first, so an end of movie queued below is found at the new time.
    nowMs += ms;
    gSound.Advance(ms);
    gMovie.Advance(ms);
}

void HeadlessPlatform::EndMovie() { gMovie.EndAll(); }

size_t SoundBuffersAlive() { return gSound.mixer.BufferCount(); }

size_t MoviesOpen() { return gMovie.OpenCount(); }

} // namespace headless
