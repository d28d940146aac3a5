#include "commands/SoundCommands.h"

#include "core/AppInfo.h"
#include "core/EngineState.h"
#include "core/String.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "sound/SoundFinder.h"
#include "sound/SoundManager.h"

namespace {

constexpr int32_t kFileSize = 64;

StackValue PopValue()
{
    StackValue v;
    gQRBMachine->Pop(v);
    return v;
}

int32_t PopInt()
{
    return PopValue().value;
}

// A file name argument, expanded into 64 bytes.
void PopFileName(char (&name)[kFileSize])
{
    const StackValue v = PopValue();
    name[0] = '\0';
    ExpandStringArg(v, name, kFileSize);
}

int Complete()
{
    gQRBMachine->pc += 1;
    gQRBMachine->Push(ValueType::Int, 0);
    return 1;
}

void ShowError(const char* text)
{
    platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, "error");
}

// Steps shared by the two play commands: the channel emptied and its fade stopped, the sound
// loaded and named. False (after loadFailed) when it did not load.
bool LoadForPlay(int32_t channel, const char* file, const char* loadFailed)
{
    ReleaseChannel(channel);
    if (FadeRecord* fade = GetFade(channel))
        fade->active = 0;
    if (!FindAndLoadSound(file, channel)) {
        ShowError(loadFailed);
        return false;
    }
    SetChannelName(channel, file);
    return true;
}

bool StartChannel(int32_t channel, bool loop)
{
    SoundBuffer& buffer = *GetChannelBuffer(channel);
    if (GetChannelConfig(channel)->streamed)
        return buffer.StartStream(false, loop);
    return buffer.Play(loop);
}

} // namespace

int SetSoundChannels()
{
    const int32_t count = PopInt();
    if (count > 0) {
        // A second call keeps the buffers the first one made: the refusal is not reported, and
        // a channel beyond them has no buffer and plays nothing.
        if (gSoundManager)
            gSoundManager->CreateChannels(count);
        MakeSoundChannelTables(count);
    }
    return Complete();
}

int SetChannelPack()
{
    const int32_t pack = PopInt();
    if (ChannelConfig* config = GetChannelConfig(PopInt()))
        config->pack = pack;
    return Complete();
}

int SetChannelStream()
{
    const int32_t on = PopInt();
    if (ChannelConfig* config = GetChannelConfig(PopInt()))
        config->streamed = on != 0 ? 1 : 0;
    return Complete();
}

int PlayDSB()
{
    const bool loop = PopInt() != 0;
    char file[kFileSize];
    PopFileName(file);
    const int32_t channel = PopInt();
    if (!GetChannelBuffer(channel))
        return Complete();
    if (!LoadForPlay(channel, file, "ファイルロードに失敗 in PlayDSB()"))
        return Complete();
    ApplyVolumeRule(channel);
    if (!StartChannel(channel, loop))
        ShowError("サウンド再生に失敗 in PlayDSB()");
    return Complete();
}

int SetPackCount()
{
    const int32_t count = PopInt();
    // A negative count means nothing; a second call replaces the packs.
    if (count > 0)
        MakeSoundPacks(count);
    return Complete();
}

int SetPackFileName()
{
    char file[kFileSize];
    PopFileName(file);
    PackFile* pack = GetSoundPack(PopInt());
    if (!pack || !gAppInfo)
        return Complete();
    pack->Open(gAppInfo->GetExeDir() + file);
    if (pack->exists) {
        pack->ReadList();
    } else {
        const String text = String(file) + "パックファイルがみつかりません (非エラー) in SetPackFileName()";
        platform::ShowMessageBox(platform::MsgOwner::MainWindow, text.c_str(), "warning");
    }
    return Complete();
}

int StopDSB()
{
    ReleaseChannel(PopInt());
    return Complete();
}

int SetChannelVolumeVar()
{
    const int32_t var = PopInt();
    const int32_t channel = PopInt();
    if (GetChannelConfig(channel) && gEngineState.volumeVars)
        gEngineState.volumeVars[channel] = var;
    return Complete();
}

int ApplyChannelVolume()
{
    ApplyVolumeRule(PopInt());
    return Complete();
}

int SetChannelVolume()
{
    int32_t percent = PopInt();
    const int32_t channel = PopInt();
    if (!GetChannelBuffer(channel))
        return Complete();
    if (percent > 100)
        percent = 100;
    if (percent < 0)
        percent = 0;
    GetChannelConfig(channel)->volumePercent = percent;
    ApplyVolumeRule(channel);
    return Complete();
}

int FadeInPlayDSB()
{
    const int32_t fadeMs = PopInt();
    const bool loop = PopInt() != 0;
    char file[kFileSize];
    PopFileName(file);
    const int32_t channel = PopInt();
    if (!GetChannelBuffer(channel))
        return Complete();
    if (!LoadForPlay(channel, file, "ファイルロードに失敗 in FadeInPlayDSB()"))
        return Complete();
    GetChannelBuffer(channel)->SetVolume(static_cast<int32_t>(VolumeToDecibels(0, 100)));
    if (!StartChannel(channel, loop))
        ShowError("サウンド再生に失敗 in FadeInPlayDSB()");
    if (FadeRecord* fade = GetFade(channel)) {
        fade->active = 1;
        fade->direction = 0;
        fade->duration = fadeMs;
        fade->start = platform::TimeGetTime();
    }
    return Complete();
}

int FadeOutStopDSB()
{
    const int32_t fadeMs = PopInt();
    if (FadeRecord* fade = GetFade(PopInt())) {
        fade->active = 1;
        fade->direction = 1;
        fade->duration = fadeMs;
        fade->start = platform::TimeGetTime();
    }
    return Complete();
}
