#pragma once
#include <cstdint>
#include <memory>

#include "platform/Sound.h"
#include "sound/SoundBuffer.h"

// The sound device, its primary buffer and the numbered channels.
class SoundManager {
public:
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Releases every channel (each stream's worker ends first), the primary buffer and the
    // device; every field zero.
    void Release();
    // The device, at the level that lets the primary format be set. The process has one
    // sound output and no window is needed to share it.
    bool Create();
    // False when a primary buffer exists; else the primary buffer at rate Hz.
    bool CreatePrimary(int32_t rate);
    // False when channels exist (or for a negative count); else count empty channels.
    bool CreateChannels(int32_t count);
    // A WAV file by path into a channel; false for a channel that does not exist.
    bool LoadWave(int32_t channel, const char* path);
    // The channel, or null when there is no such channel.
    SoundBuffer* GetChannel(int32_t channel) const;

    std::unique_ptr<platform::AudioDevice> directSound;
    std::unique_ptr<SoundBuffer> primary;
    std::unique_ptr<std::unique_ptr<SoundBuffer>[]> channels;
    int32_t channelCount;
};

// Made at start-up, taken down while a movie plays, deleted at shutdown.
extern SoundManager* gSoundManager;

// A volume value as hundredths of a decibel: -10000 for 0, else 2000 x log10(value / range).
// A value with no logarithm (negative) gives +10000, which no buffer accepts, so the level
// stays where it was; callers truncate the result toward zero.
double VolumeToDecibels(int32_t value, int32_t range);
