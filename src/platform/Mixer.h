#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Sound.h"

namespace platform {

// Checks a test backend makes, to refuse where a real device may.
enum class SoundCall { CreatePrimary, CreateBuffer, Lock, QueryNotify, SetNotify, SetPosition, Play };
class MixerHooks {
public:
    virtual ~MixerHooks() = default;
    // Ok lets the call go on; anything else is its result.
    virtual SoundResult Check(SoundCall call) = 0;
};

// What a buffer of the mixer holds and does, for tests.
struct MixerBufferInfo {
    bool primary = false;
    uint32_t flags = 0;
    WaveFormat format;
    std::vector<uint8_t> bytes;
    uint32_t status = 0;
    int32_t volume = 0;
    uint32_t position = 0;
    size_t notifications = 0;
};

// The mixer behind both backends: all secondary buffers of all devices, resampled to 44100
// Hz, scaled by their levels, summed and clipped to 16-bit stereo. Mix is called by the
// backend's output (an audio callback, or the test's clock) and is the only place a
// buffer's cursor moves; it waits for nothing but the short locks of the buffer calls.
class Mixer {
public:
    static constexpr uint32_t kOutputRate = 44100;

    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    std::unique_ptr<AudioDevice> CreateDevice();
    // Overwrites frames stereo frames (left, right) with the next stretch of the mix.
    void Mix(int16_t* out, uint32_t frames);
    // Installed before any device is made; not owned.
    void SetHooks(MixerHooks* hooks) { this->hooks = hooks; }
    // The state of a buffer made by this mixer; false for another object.
    static bool Inspect(const AudioBuffer& buffer, MixerBufferInfo& info);
    // Secondary buffers alive.
    size_t BufferCount();

    struct Voice;

private:
    friend class MixerDevice;
    friend class MixerBuffer;
    void Add(Voice* voice);
    void Remove(Voice* voice);
    SoundResult Check(SoundCall call) { return hooks ? hooks->Check(call) : SoundResult::Ok; }

    MixerHooks* hooks = nullptr;
    std::mutex voicesMutex; // held through a mix, so a removed voice is never mixed again
    std::vector<Voice*> voices;
    std::vector<int32_t> accumulator;
};

} // namespace platform
