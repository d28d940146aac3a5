/*
 * Owns the sound device and the buffers built on it, and turns volume settings into device levels.
 * Create has to succeed first, because CreatePrimary and LoadWave hand directSound to the buffers
 * they fill. LoadWave finds its channel through GetChannel, so a number outside the table loads
 * nothing.
 */
#include "sound/SoundManager.h"

#include <cmath>
#include <new>

SoundManager* gSoundManager = nullptr;

SoundManager::SoundManager() : channelCount(0) {}

SoundManager::~SoundManager() { Release(); }

void SoundManager::Release()
{
    // Channels first, so every stream has stopped and its worker ended before the device goes.
    for (int32_t i = 0; i < channelCount; ++i)
        if (channels[i]) {
            channels[i]->Release();
            channels[i].reset();
        }
    channels.reset();
    // With a zero count and empty pointers, the destructor can repeat Release after an explicit
    // call.
    channelCount = 0;
    if (primary) {
        primary->Release();
        primary.reset();
    }
    directSound.reset();
}

bool SoundManager::Create()
{
    directSound = platform::Sound().CreateDevice();
    if (!directSound)
        return false;
    return directSound->SetCooperativeLevel(platform::DSSCL_PRIORITY) == platform::SoundResult::Ok;
}

bool SoundManager::CreatePrimary(int32_t rate)
{
    if (primary)
        return false;
    primary = std::make_unique<SoundBuffer>();
    return primary->CreatePrimary(rate, directSound.get());
}

bool SoundManager::CreateChannels(int32_t count)
{
    if (channels || count < 0)
        return false;
    channels.reset(new (std::nothrow) std::unique_ptr<SoundBuffer>[static_cast<size_t>(count)]);
    if (!channels)
        return false;
    for (int32_t i = 0; i < count; ++i)
        channels[i] = std::make_unique<SoundBuffer>();
    // Set last, so GetChannel gives out no slot before its buffer exists.
    channelCount = count;
    return true;
}

bool SoundManager::LoadWave(int32_t channel, const char* path)
{
    SoundBuffer* target = GetChannel(channel);
    return target && target->LoadWaveFile(path, directSound.get());
}

SoundBuffer* SoundManager::GetChannel(int32_t channel) const
{
    if (channel < 0 || channel >= channelCount)
        return nullptr;
    return channels[channel].get();
}

double VolumeToDecibels(int32_t value, int32_t range)
{
    constexpr double kRefused = 10000.0;
    // log10(0) is minus infinity, which a caller's cast to int32_t cannot hold.
    if (value == 0)
        return -10000.0;
    const double ratio = static_cast<double>(value) / range;
    // Also catches the infinity that a zero range gives.
    if (!(ratio > 0) || !std::isfinite(ratio))
        return kRefused;
    // 50 of 100 gives 2000 x log10(0.5), about -602.06.
    return 2000.0 * std::log10(ratio);
}
