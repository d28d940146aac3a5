#pragma once
#include <cstdint>

#include "core/String.h"

class MainWindow;

// Device types by kind, as the movie device takes them.
extern const char* const MciTypeNames[13];
constexpr int32_t kMciCdAudio = 2;
constexpr int32_t kMciAviVideo = 12;

// One movie device: a file opened over the main window's whole 640x480 client area, played
// with an end notification to the window, starting again at the end when looping.
class MciDevice {
public:
    MciDevice();
    MciDevice(MainWindow* window, int32_t kind);
    // Stops and closes a device still open, so no playing movie outlives its object.
    ~MciDevice();
    MciDevice(const MciDevice&) = delete;
    MciDevice& operator=(const MciDevice&) = delete;

    // Opens the device for the file; a device open already is closed first, and one that
    // cannot be shown in the window is closed again. Kind 2 is never opened.
    bool Open(String file);
    void Close();
    // Plays from where it stands; loop makes the end start it again.
    bool Play(bool loop);
    bool Stop();
    // The successful end of a play: from the start again when looping, else stop and close.
    void OnNotify();

    MainWindow* window;
    uint32_t deviceId;
    int32_t kind;
    uint8_t loop;
    String file;
    uint8_t open;
    uint8_t playing;
};

// The movie device, from PlayAVI until StopAVI; a movie that ended by itself leaves it closed.
extern MciDevice* gMovie;
// The movie stopped and closed, the device deleted and no longer the main window's.
void DeleteMovie();
