/*
 * Handlers for the script's sound and movie commands: each pops its arguments, acts on the channel
 * and pack tables or on gSoundManager, and ends with Complete(), or returns 0 to run again. A
 * sound is loaded into its channel first, then given a volume, then started. PlayAVI deletes
 * gSoundManager and StopAVI builds it again, so between the two a channel has settings and a name
 * but no buffer. Arguments come off the stack last one first, so the order of the pops is part of
 * each command.
 */
#include "commands/SoundCommands.h"

#include <string>
#include <vector>

#include "commands/CommandArgs.h"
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
#include "window/InputManager.h"
#include "window/MainWindow.h"
#include "window/MovieDevice.h"


namespace {

constexpr int32_t kFileSize = 64;

// A file name argument, expanded into 64 bytes.
void PopFileName(char (&name)[kFileSize])
{
    const StackValue v = PopValue();
    // Emptied first, so the name is a terminated string even if the expansion writes nothing.
    name[0] = '\0';
    ExpandStringArg(v, name, kFileSize);
}

// Steps shared by the two play commands: the channel emptied and its fade stopped, the sound
// loaded and named. False (after loadFailed) when it did not load.
bool LoadForPlay(int32_t channel, const char* file, const char* loadFailed)
{
    // The old sound goes before the new one is looked for, so a failed load leaves the channel
    // empty. Its fade stops too, or it would go on changing the volume of the new sound.
    ReleaseChannel(channel);
    if (FadeRecord* fade = GetFade(channel))
        fade->active = 0;
    if (!FindAndLoadSound(file, channel)) {
        ShowError(loadFailed);
        return false;
    }
    // Named only once loaded: StopAVI reloads channels by these names.
    SetChannelName(channel, file);
    return true;
}

// The quit command runs from the next frame, after the box.
int QuitWith(const char* text)
{
    platform::ShowMessageBox(platform::MsgOwner::None, text, "error");
    delete gSoundManager;
    gSoundManager = nullptr;
    // Replaces the running command in place; the 0 returned below keeps it from being completed,
    // so the next frame runs command 1.
    gEngineState.command.command = 1;
    return 0;
}

bool StartChannel(int32_t channel, bool loop)
{
    // The channel must have a buffer and a config; both play commands check the buffer before they
    // load.
    SoundBuffer& buffer = *GetChannelBuffer(channel);
    if (GetChannelConfig(channel)->streamed)
        return buffer.StartStream(false, loop);
    return buffer.Play(loop);
}

} // namespace

int SetSoundChannels()
{
    const int32_t count = PopNumber();
    if (count > 0) {
        // A second call keeps the buffers the first one made: the refusal is not reported, and
        // a channel beyond them has no buffer and plays nothing.
        if (gSoundManager)
            gSoundManager->CreateChannels(count);
        // Made even while a movie has taken the sound manager away; StopAVI then creates the
        // buffers from channelCount.
        MakeSoundChannelTables(count);
    }
    return Complete();
}

int SetChannelPack()
{
    const int32_t pack = PopNumber();
    // The channel is popped inside the condition, so both arguments leave the stack even when the
    // channel does not exist.
    if (ChannelConfig* config = GetChannelConfig(PopNumber()))
        config->pack = pack;
    return Complete();
}

int SetChannelStream()
{
    const int32_t on = PopNumber();
    if (ChannelConfig* config = GetChannelConfig(PopNumber()))
        config->streamed = on != 0 ? 1 : 0;
    return Complete();
}

int PlayDSB()
{
    const bool loop = PopNumber() != 0;
    char file[kFileSize];
    PopFileName(file);
    // All four arguments are off the stack before the first early return, so a skipped play leaves
    // nothing behind for the next command.
    const int32_t channel = PopNumber();
    if (!GetChannelBuffer(channel))
        return Complete();
    if (!LoadForPlay(channel, file, "ファイルロードに失敗 in PlayDSB()"))
        return Complete();
    // Set before the start, so the sound is never heard at the wrong volume.
    ApplyVolumeRule(channel);
    if (!StartChannel(channel, loop))
        ShowError("サウンド再生に失敗 in PlayDSB()");
    return Complete();
}

int SetPackCount()
{
    const int32_t count = PopNumber();
    // A negative count means nothing; a second call replaces the packs.
    if (count > 0)
        MakeSoundPacks(count);
    return Complete();
}

int SetPackFileName()
{
    char file[kFileSize];
    PopFileName(file);
    PackFile* pack = GetSoundPack(PopNumber());
    if (!pack || !gAppInfo)
        return Complete();
    pack->Open(gAppInfo->GetExeDir() + file);
    if (pack->exists) {
        pack->ReadList();
    } else {
        const String path = gAppInfo->GetExeDir() + file;
        // Names both files looked for: "bgm" gives the data file "bgm" and its list "bgm.lst".
        // Declared before the box so that it exists while the box is shown.
        const platform::SearchNote searched(std::vector<std::string>{path.c_str(), (path + ".lst").c_str()});
        const String text = String(file) + "パックファイルがみつかりません (非エラー) in SetPackFileName()";
        platform::ShowMessageBox(platform::MsgOwner::MainWindow, text.c_str(), "warning");
    }
    return Complete();
}

int StopDSB()
{
    ReleaseChannel(PopNumber());
    return Complete();
}

int SetChannelVolumeVar()
{
    const int32_t var = PopNumber();
    const int32_t channel = PopNumber();
    // Stores the variable's number, not its value, and leaves the current volume alone until the
    // volume rule is next applied. The config check keeps the index inside volumeVars, which has
    // one entry per channel.
    if (GetChannelConfig(channel) && gEngineState.volumeVars)
        gEngineState.volumeVars[channel] = var;
    return Complete();
}

int ApplyChannelVolume()
{
    ApplyVolumeRule(PopNumber());
    return Complete();
}

int SetChannelVolume()
{
    int32_t percent = PopNumber();
    const int32_t channel = PopNumber();
    if (!GetChannelBuffer(channel))
        return Complete();
    // Held to 0 through 100: 130 becomes 100 and -5 becomes 0.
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
    const int32_t fadeMs = PopNumber();
    const bool loop = PopNumber() != 0;
    char file[kFileSize];
    PopFileName(file);
    const int32_t channel = PopNumber();
    if (!GetChannelBuffer(channel))
        return Complete();
    if (!LoadForPlay(channel, file, "ファイルロードに失敗 in FadeInPlayDSB()"))
        return Complete();
    // Starts at the level for 0 of 100, in place of the volume rule PlayDSB applies, so the fade
    // rises from silence.
    GetChannelBuffer(channel)->SetVolume(static_cast<int32_t>(VolumeToDecibels(0, 100)));
    if (!StartChannel(channel, loop))
        ShowError("サウンド再生に失敗 in FadeInPlayDSB()");
    if (FadeRecord* fade = GetFade(channel)) {
        fade->active = 1;
        // Direction 0 fades in, 1 fades out.
        fade->direction = 0;
        fade->duration = fadeMs;
        fade->start = platform::TimeGetTime();
    }
    return Complete();
}

int FadeOutStopDSB()
{
    const int32_t fadeMs = PopNumber();
    // Only the record is filled in: the command completes at once and does not wait for the fade
    // to end.
    if (FadeRecord* fade = GetFade(PopNumber())) {
        fade->active = 1;
        fade->direction = 1;
        fade->duration = fadeMs;
        fade->start = platform::TimeGetTime();
    }
    return Complete();
}

int PlayAVI()
{
    const bool loop = PopNumber() != 0;
    char name[kFileSize];
    PopFileName(name);
    // "OP" becomes "OP.AVI" in the game's folder; the script gives the name without its extension.
    const String path = (gAppInfo ? gAppInfo->GetExeDir() : String()) + name + ".AVI";

    if (gMovie && gMovie->playing) {
        gMovie->Stop();
        gMovie->Close();
    }
    // Every channel stops and every stream's worker ends; the tables stay for the rebuild.
    delete gSoundManager;
    // Null is what the other commands and StopAVI test to know that sound is down.
    gSoundManager = nullptr;

    if (!gMovie) {
        gMovie = new MciDevice(gMainWindow, kMciAviVideo);
        if (gMainWindow)
            gMainWindow->movie = gMovie;
    }
    if (!gMovie->Open(path)) {
        DeleteMovie();
        ShowError("DeviceOpenに失敗 in PlayAVI()");
        return Complete();
    }
    if (!gMovie->Play(loop)) {
        DeleteMovie();
        ShowError("AVI再生に失敗 in PlayAVI()");
    }
    return Complete();
}

int StopAVI()
{
    DeleteMovie();
    // Without a movie before, the sound there is kept as it plays.
    if (gSoundManager)
        return Complete();
    // Built in a fixed order: manager, primary buffer, channels, then the sounds, which need a
    // channel to load into.
    gSoundManager = new SoundManager();
    if (!gSoundManager->Create())
        return QuitWith("DirectSoundマネージャ生成に失敗");
    if (!gSoundManager->CreatePrimary(44100))
        return QuitWith("PrimaryDirectSoundBuffer生成に失敗");
    if (gEngineState.channelCount > 0)
        gSoundManager->CreateChannels(gEngineState.channelCount);
    // The channels hold their sounds again, silent until the script plays them.
    for (int32_t channel = 0; channel < gEngineState.channelCount; ++channel) {
        const ChannelConfig* config = GetChannelConfig(channel);
        if (!config || config->name[0] == '\0')
            continue;
        // A sound that fails to load is reported, and the loop goes on with the next channel.
        if (!FindAndLoadSound(config->name, channel))
            ShowError("Soundファイルロードに失敗 in LoadDataSet()");
    }
    return Complete();
}

int WaitAVI()
{
    PollInput();
    // Ends the wait only; a movie still playing goes on until StopAVI or another PlayAVI.
    if (IsDecisionReleased() || IsCtrlHeld() || !gMovie || !gMovie->playing)
        return Complete();
    return 0;
}
