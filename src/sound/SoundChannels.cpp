#include "sound/SoundChannels.h"

#include <cstring>
#include <new>

#include "core/EngineState.h"
#include "core/String.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundFinder.h"
#include "sound/SoundManager.h"

std::unique_ptr<ChannelConfig[]> gChannelConfigs;
std::unique_ptr<FadeRecord[]> gFades;
std::unique_ptr<PackFile[]> gSoundPacks;

namespace {

// Rows the tables were made with. gEngineState.channelCount and soundPackCount are written by
// save data too, so a lookup also stays inside what was really allocated.
int32_t gChannelRows = 0;
int32_t gPackRows = 0;

void ShowAccessViolation()
{
    platform::ShowMessageBox(platform::MsgOwner::None, "アクセスバイオレーションしてます＞＜", "err");
}

// The common int that holds the channel's volume setting, or false (after the access
// message) when the channel's volume variable lies outside the common ints.
bool ReadVolumeSetting(int32_t channel, int32_t& setting)
{
    const int32_t v = gEngineState.volumeVars[channel];
    const QRBMachine* m = gQRBMachine;
    if (!m || !m->CommonInts || v < 0 || v >= m->counts.commonIntCount) {
        ShowAccessViolation();
        return false;
    }
    setting = m->CommonInts[v];
    return true;
}

int32_t Level(int32_t value)
{
    return static_cast<int32_t>(VolumeToDecibels(value, 100));
}

// setting x percent / 100 in 32-bit signed integers, the product wrapping rather than
// overflowing.
int32_t ScaledSetting(int32_t setting, int32_t percent)
{
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(setting) * static_cast<uint32_t>(percent));
    return product / 100;
}

// The first elapsed time after `elapsed` at which elapsed x base / duration changes: the end
// for a silent base, the next millisecond where the wrapping product leaves 32 bits or the
// base is negative.
uint32_t NextFadeStep(uint32_t elapsed, uint32_t base, uint32_t duration)
{
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    const uint64_t product = uint64_t{elapsed} * base;
    if (base == 0)
        return duration + 1;
    if (base > 0x7FFFFFFF || product >= kWrap)
        return elapsed + 1;
    const uint64_t step = product / duration + 1;
    const uint64_t next = (step * duration + base - 1) / base;
    return next * base >= kWrap ? elapsed + 1 : static_cast<uint32_t>(next);
}

} // namespace

void MakeSoundChannelTables(int32_t count)
{
    gChannelConfigs.reset();
    gFades.reset();
    gEngineState.volumeVars.reset();
    gChannelRows = 0;
    gEngineState.channelCount = 0;
    if (count < 1)
        return;
    const size_t n = static_cast<size_t>(count);
    gChannelConfigs.reset(new (std::nothrow) ChannelConfig[n]);
    gFades.reset(new (std::nothrow) FadeRecord[n]);
    gEngineState.volumeVars.reset(new (std::nothrow) int32_t[n]);
    if (!gChannelConfigs || !gFades || !gEngineState.volumeVars) {
        gChannelConfigs.reset();
        gFades.reset();
        gEngineState.volumeVars.reset();
        return;
    }
    for (size_t i = 0; i < n; ++i)
        gEngineState.volumeVars[i] = -1;
    gChannelRows = count;
    gEngineState.channelCount = count;
}

void FreeChannelConfigs()
{
    gChannelConfigs.reset();
    gChannelRows = 0;
}

void FreeFades()
{
    gFades.reset();
    gChannelRows = 0;
}

void MakeSoundPacks(int32_t count)
{
    FreeSoundPacks();
    gEngineState.soundPackCount = 0;
    if (count < 1)
        return;
    gSoundPacks.reset(new (std::nothrow) PackFile[static_cast<size_t>(count)]);
    if (!gSoundPacks)
        return;
    gPackRows = count;
    gEngineState.soundPackCount = count;
}

void FreeSoundPacks()
{
    gSoundPacks.reset();
    gPackRows = 0;
}

ChannelConfig* GetChannelConfig(int32_t channel)
{
    if (channel < 0 || channel >= gChannelRows || channel >= gEngineState.channelCount || !gChannelConfigs)
        return nullptr;
    return &gChannelConfigs[channel];
}

FadeRecord* GetFade(int32_t channel)
{
    if (channel < 0 || channel >= gChannelRows || channel >= gEngineState.channelCount || !gFades)
        return nullptr;
    return &gFades[channel];
}

PackFile* GetSoundPack(int32_t pack)
{
    if (pack < 0 || pack >= gPackRows || pack >= gEngineState.soundPackCount || !gSoundPacks)
        return nullptr;
    return &gSoundPacks[pack];
}

SoundBuffer* GetChannelBuffer(int32_t channel)
{
    if (!gSoundManager || !GetChannelConfig(channel) || !gEngineState.volumeVars)
        return nullptr;
    return gSoundManager->GetChannel(channel);
}

void ApplyVolumeRule(int32_t channel)
{
    SoundBuffer* buffer = GetChannelBuffer(channel);
    if (!buffer)
        return;
    int32_t setting;
    if (!ReadVolumeSetting(channel, setting))
        return;
    const int32_t level = Level(ScaledSetting(setting, gChannelConfigs[channel].volumePercent));
    if (level != buffer->volume)
        buffer->SetVolume(level);
}

void ReleaseChannel(int32_t channel)
{
    // A pack's data file lent to a stream belongs to the buffer, which closes it here; the
    // pack keeps no handle of it, so its next open succeeds.
    if (SoundBuffer* buffer = GetChannelBuffer(channel)) {
        buffer->Stop();
        buffer->Release();
    }
}

void SetChannelName(int32_t channel, const char* name)
{
    ChannelConfig* config = GetChannelConfig(channel);
    if (!config)
        return;
    const size_t limit = sizeof config->name - 1;
    size_t n = 0;
    while (name[n] != '\0' && n < limit) {
        const size_t step = IsSjisDoubleByte(name + n) ? 2 : 1;
        if (n + step > limit)
            break;
        n += step;
    }
    std::memset(config->name, 0, sizeof config->name);
    std::memcpy(config->name, name, n);
}

void StepSoundFades()
{
    if (!gSoundManager)
        return;
    for (int32_t ch = 0; ch < gEngineState.channelCount; ++ch) {
        FadeRecord* fade = GetFade(ch);
        if (!fade || !fade->active)
            continue;
        const uint32_t duration = static_cast<uint32_t>(fade->duration);
        // A negative length is over at once, as a zero one is, rather than dividing by it.
        if (fade->duration <= 0 || platform::TimePassed(fade->start + duration)) {
            fade->active = 0;
            if (fade->direction == 1)
                ReleaseChannel(ch);
            continue;
        }
        SoundBuffer* buffer = GetChannelBuffer(ch);
        if (!buffer)
            continue;
        int32_t setting;
        if (!ReadVolumeSetting(ch, setting))
            continue;
        const int32_t base = ScaledSetting(setting, gChannelConfigs[ch].volumePercent);
        const uint32_t now2 = platform::TimeGetTime();
        // Unsigned 32-bit arithmetic, wrapping as the tick count does.
        uint32_t x = (now2 - fade->start) * static_cast<uint32_t>(base) / duration;
        if (fade->direction == 1)
            x = static_cast<uint32_t>(base) - x;
        buffer->SetVolume(Level(static_cast<int32_t>(x)));
        platform::WakeAtTime(fade->start + NextFadeStep(now2 - fade->start, static_cast<uint32_t>(base), duration));
    }
}

bool LoadVoice(const char* name, int32_t channel)
{
    if (!gSoundManager)
        return true;
    if (!FindAndLoadSound(name, channel))
        return false;
    ApplyVolumeRule(channel);
    return true;
}

bool PlayVoice(int32_t channel)
{
    if (!gSoundManager)
        return true;
    SoundBuffer* buffer = GetChannelBuffer(channel);
    return buffer && buffer->Play(false);
}

void StopVoice(int32_t channel)
{
    if (SoundBuffer* buffer = GetChannelBuffer(channel))
        buffer->Stop();
}

uint32_t VoiceDurationMs(int32_t channel)
{
    const SoundBuffer* buffer = GetChannelBuffer(channel);
    return buffer ? buffer->durationMs : 0;
}
