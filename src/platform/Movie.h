#pragma once
#include <cstdint>

namespace platform {

// Notify codes of the movie device, as the window's MovieNotify event carries them.
constexpr int32_t MCI_NOTIFY_SUCCESSFUL = 1;
constexpr int32_t MCI_NOTIFY_SUPERSEDED = 2;
constexpr int32_t MCI_NOTIFY_ABORTED = 4;
constexpr int32_t MCI_NOTIFY_FAILURE = 8;

enum class MovieResult : uint32_t {
    Ok = 0,
    InvalidDevice, // no open device has that id
    CannotOpen,    // the file is missing, not of the type, or holds nothing that decodes
    Failed,
};

// The movie device: files opened as numbered devices that play into the main window with
// their sound. All calls are made on the main thread and return at once; the end of a play
// comes as a MovieNotify window event {a = MCI_NOTIFY_SUCCESSFUL, b = id} from the window's
// event drain.
class MovieService {
public:
    virtual ~MovieService() = default;
    // Opens path (an engine path) as a device of the type ("AVIVideo" plays AVI files),
    // stopped at its start; id is set on Ok and never 0.
    virtual MovieResult Open(const char* type, const char* path, uint32_t& id) = 0;
    // The picture is shown in the main window from now on (until then it plays unseen).
    virtual MovieResult SetWindow(uint32_t id) = 0;
    // The rectangle of the window's client area the picture is scaled into.
    virtual MovieResult PutDestination(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Plays from the current position with an end notification; a device playing already
    // goes on. A play ended by a stop, a seek or a close reports MCI_NOTIFY_ABORTED instead.
    virtual MovieResult Play(uint32_t id) = 0;
    // Stopped at the start.
    virtual MovieResult SeekToStart(uint32_t id) = 0;
    // Halts where it is; an end that was not drained yet is dropped.
    virtual MovieResult Stop(uint32_t id) = 0;
    // Ends the device (stopping it first); the id is no longer valid.
    virtual MovieResult Close(uint32_t id) = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetMovieService(MovieService* service);
MovieService& Movie();

} // namespace platform
