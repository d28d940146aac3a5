/*
 * Drives one playback device through the platform's movie service, addressed by the id that Open
 * receives. The usual path is Open, Play, then OnNotify when the play ends, which rewinds and
 * plays again or stops and closes. The open flag guards the calls on the device, so Play and Stop
 * return false once it is closed.
 */
#include "window/MovieDevice.h"

#include "platform/Movie.h"
#include "window/MainWindow.h"

// Indexed by kind, so the order is fixed: entry 2 must stay "cdaudio" and entry 12 "AVIVideo" to
// match the constants.
const char* const MciTypeNames[13] = {
    "all",   "animation", "cdaudio",   "dat",       "digitalvideo", "other",    "scanner",
    "overlay", "sequencer", "vcr", "videodisc", "waveaudio", "AVIVideo",
};

MciDevice* gMovie = nullptr;

namespace {
using platform::MovieResult;
} // namespace

MciDevice::MciDevice() : window(nullptr), deviceId(0), kind(0), loop(0), open(0), playing(0) {}

MciDevice::MciDevice(MainWindow* window, int32_t kind) : MciDevice()
{
    this->window = window;
    this->kind = kind;
}

MciDevice::~MciDevice()
{
    if (open) {
        Stop();
        Close();
    }
    window = nullptr;
    deviceId = 0;
    kind = 0;
    loop = 0;
    file.Clear();
    playing = 0;
}

bool MciDevice::Open(String name)
{
    // Opening on top of an open device would leave the first one running unseen.
    Close();
    open = 0;
    if (kind < 0 || kind > kMciAviVideo || kind == kMciCdAudio)
        return false;
    uint32_t id = 0;
    if (platform::Movie().Open(MciTypeNames[kind], name.c_str(), id) != MovieResult::Ok)
        return false;
    deviceId = id;
    file = name;
    if (kind == kMciAviVideo) {
        // Closed through the service directly, because open is still 0 here and the Close method
        // would return without doing anything.
        if (platform::Movie().SetWindow(deviceId) != MovieResult::Ok) {
            platform::Movie().Close(deviceId);
            deviceId = 0;
            return false;
        }
        platform::Movie().PutDestination(deviceId, 0, 0, 640, 480);
    }
    open = 1;
    return true;
}

void MciDevice::Close()
{
    if (!open)
        return;
    platform::Movie().Close(deviceId);
    deviceId = 0;
    open = 0;
}

bool MciDevice::Play(bool looping)
{
    if (!open || platform::Movie().Play(deviceId) != MovieResult::Ok) {
        playing = 0;
        return false;
    }
    loop = looping ? 1 : 0;
    playing = 1;
    return true;
}

bool MciDevice::Stop()
{
    if (!open || platform::Movie().Stop(deviceId) != MovieResult::Ok)
        return false;
    playing = 0;
    return true;
}

void MciDevice::OnNotify()
{
    if (loop) {
        // Rewound first, since Play goes on from where the device stands, which is now the end.
        if (open)
            platform::Movie().SeekToStart(deviceId);
        Play(loop != 0);
        return;
    }
    if (open && platform::Movie().Stop(deviceId) == MovieResult::Ok)
        playing = 0;
    Close();
}

void DeleteMovie()
{
    if (!gMovie)
        return;
    // The window lets go before the delete, so a late notification finds no movie to call.
    if (gMainWindow && gMainWindow->movie == gMovie)
        gMainWindow->movie = nullptr;
    gMovie->Stop();
    gMovie->Close();
    delete gMovie;
    gMovie = nullptr;
}
