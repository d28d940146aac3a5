/*
 * Simulates movie devices that read no pictures but keep a position on the virtual clock. Each
 * call is recorded first, then looked up by device id, so failing calls show in the record as
 * well. Advance and EndAll bring playing movies to their end, and Finish turns every end or abort
 * into a MovieNotify event in the same queue the main window's events use.
 */
#include <algorithm>
#include <string>

#include "platform/headless/HeadlessServices.h"

namespace headless {

using platform::MovieResult;
using Kind = platform::WindowEvent::Kind;

// Ids start again at 1, so recorded calls are the same for each run. No notify events are queued
// for devices dropped here.
void HeadlessMovie::Reset()
{
    devices.clear();
    nextId = 1;
}

void HeadlessMovie::Record(const std::string& call) { state->movieCalls.push_back(call); }

MovieResult HeadlessMovie::Open(const char* type, const char* path, uint32_t& id)
{
    Record(std::string("open ") + type + " " + path);
    auto device = std::make_unique<Device>();
    // An injected failure is tested first, so the file is then not touched. On either failure id
    // stays unwritten and no number is used up.
    if (state->failMovieOpen || !device->file.OpenRead(path, platform::File::Share::Read))
        return MovieResult::CannotOpen;
    // The length is fixed at opening; a later change of movieLengthMs affects only movies opened
    // after it.
    device->lengthMs = state->movieLengthMs;
    id = nextId++;
    devices[id] = std::move(device);
    return MovieResult::Ok;
}

MovieResult HeadlessMovie::SetWindow(uint32_t id)
{
    Record("window " + std::to_string(id));
    if (!devices.count(id))
        return MovieResult::InvalidDevice;
    // The id is checked before the injected failure, so an unknown id gives InvalidDevice even
    // with the flag set.
    return state->failMovieWindow ? MovieResult::Failed : MovieResult::Ok;
}

MovieResult HeadlessMovie::PutDestination(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Record("put " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(width) + " " + std::to_string(height));
    return devices.count(id) ? MovieResult::Ok : MovieResult::InvalidDevice;
}

MovieResult HeadlessMovie::Play(uint32_t id)
{
    Record("play " + std::to_string(id));
    auto it = devices.find(id);
    if (it == devices.end())
        return MovieResult::InvalidDevice;
    if (state->failMoviePlay)
        return MovieResult::Failed;
    Device& device = *it->second;
    // Play continues from the current position; only SeekToStart takes it back to 0.
    device.playing = true;
    // Played from its end: over at once.
    if (device.lengthMs && device.positionMs >= device.lengthMs)
        Finish(id, device, platform::MCI_NOTIFY_SUCCESSFUL);
    return MovieResult::Ok;
}

MovieResult HeadlessMovie::SeekToStart(uint32_t id)
{
    Record("seek " + std::to_string(id));
    auto it = devices.find(id);
    if (it == devices.end())
        return MovieResult::InvalidDevice;
    // Seeking ends a running play with an abort notice, and Play must be called again. A
    // successful end already queued stays in the queue, unlike in Stop and Close.
    if (it->second->playing)
        Finish(id, *it->second, platform::MCI_NOTIFY_ABORTED);
    it->second->positionMs = 0;
    return MovieResult::Ok;
}

MovieResult HeadlessMovie::Stop(uint32_t id)
{
    Record("stop " + std::to_string(id));
    auto it = devices.find(id);
    if (it == devices.end())
        return MovieResult::InvalidDevice;
    // A refused stop leaves the movie playing and its queued events untouched.
    if (state->failMovieStop)
        return MovieResult::Failed;
    // Takes back a successful end the engine has not read yet, so no such notice arrives after the
    // stop. The abort notice queued next is of another kind and remains.
    DropEnds(id);
    if (it->second->playing)
        Finish(id, *it->second, platform::MCI_NOTIFY_ABORTED);
    return MovieResult::Ok;
}

MovieResult HeadlessMovie::Close(uint32_t id)
{
    Record("close " + std::to_string(id));
    auto it = devices.find(id);
    if (it == devices.end())
        return MovieResult::InvalidDevice;
    DropEnds(id);
    if (it->second->playing)
        Finish(id, *it->second, platform::MCI_NOTIFY_ABORTED);
    // Erased last, because Finish still uses the device.
    devices.erase(it);
    return MovieResult::Ok;
}

// Clears the flag and queues the notice but leaves the device in the map, which Advance and EndAll
// rely on while they loop over it.
void HeadlessMovie::Finish(uint32_t id, Device& device, int32_t code)
{
    device.playing = false;
    state->events.push_back({Kind::MovieNotify, code, static_cast<int32_t>(id)});
}

void HeadlessMovie::DropEnds(uint32_t id)
{
    auto& events = state->events;
    // Only unread successful ends of this id go; aborts, other movies' notices and other window
    // events keep their order.
    events.erase(std::remove_if(events.begin(), events.end(),
                                [id](const platform::WindowEvent& e) {
                                    return e.kind == Kind::MovieNotify && e.a == platform::MCI_NOTIFY_SUCCESSFUL &&
                                           e.b == static_cast<int32_t>(id);
                                }),
                 events.end());
}

void HeadlessMovie::Advance(uint32_t ms)
{
    for (auto& [id, device] : devices) {
        // Length 0 means no end of its own: such a movie plays until EndAll or an abort, and its
        // position does not move.
        if (!device->playing || !device->lengthMs)
            continue;
        // Added in 64 bits so a large step cannot wrap, then held at the length: at 4900 of 5000,
        // a step of 200 gives 5000 and the movie finishes.
        device->positionMs = static_cast<uint32_t>(std::min<uint64_t>(device->lengthMs, uint64_t{device->positionMs} + ms));
        if (device->positionMs >= device->lengthMs)
            Finish(id, *device, platform::MCI_NOTIFY_SUCCESSFUL);
    }
}

void HeadlessMovie::EndAll()
{
    for (auto& [id, device] : devices) {
        if (!device->playing)
            continue;
        // With a known length, a later Play without a seek ends at once; with length 0 the
        // position is 0 and Play runs again.
        device->positionMs = device->lengthMs;
        Finish(id, *device, platform::MCI_NOTIFY_SUCCESSFUL);
    }
}

} // namespace headless
