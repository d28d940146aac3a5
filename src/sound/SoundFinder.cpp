#include "sound/SoundFinder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/AppInfo.h"
#include "core/String.h"
#include "platform/MessageBox.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "sound/SoundManager.h"

namespace {

constexpr int kWavKind = 4;
constexpr int kOggKind = 5;

enum class Found { Ogg, Wav };

struct Extension {
    const char* text;
    Found kind;
};
const Extension kExtensions[] = {{".OGG", Found::Ogg}, {".WAV", Found::Wav}};

platform::AudioDevice* Device()
{
    return gSoundManager->directSound.get();
}

// A found file into the channel, whole or as a prepared stream.
bool LoadFound(const char* path, Found kind, int32_t channel, SoundBuffer& buffer, bool streamed)
{
    if (kind == Found::Ogg)
        return streamed ? buffer.OpenOggStreamFile(path, Device()) : buffer.LoadOggFile(path, Device());
    return streamed ? buffer.OpenWaveStreamFile(path, Device()) : gSoundManager->LoadWave(channel, path);
}

// Tries name + each extension under folder; true with loaded set when a file was there.
bool LoadFromFolder(const String& folder, const char* name, int32_t channel, SoundBuffer& buffer, bool streamed,
                    bool& loaded)
{
    for (const Extension& ext : kExtensions) {
        const String path = folder + name + ext.text;
        if (FileExists(path.c_str())) {
            loaded = LoadFound(path.c_str(), ext.kind, channel, buffer, streamed);
            return true;
        }
    }
    return false;
}

// The places name was looked for in folder.
void AddPlaces(std::vector<platform::SearchPlace>& places, const String& folder, const char* name)
{
    for (const Extension& ext : kExtensions)
        places.push_back({(folder + name + ext.text).c_str(), {}});
}

} // namespace

bool FindAndLoadSound(const char* name, int32_t channel)
{
    SoundBuffer* buffer = GetChannelBuffer(channel);
    if (!buffer || !gAppInfo)
        return false;
    const ChannelConfig& config = *GetChannelConfig(channel);
    const bool streamed = config.streamed != 0;
    const String& exeDir = gAppInfo->GetExeDir();

    platform::ForgetSearch();
    bool loaded = false;
    if (LoadFromFolder(exeDir, name, channel, *buffer, streamed, loaded))
        return loaded;
    std::vector<platform::SearchPlace> searched;
    AddPlaces(searched, exeDir, name);
    // A channel with a pack that is there looks nowhere else; the box of the caller says
    // where the sound was looked for.
    PackFile* pack = GetSoundPack(config.pack);
    if (pack && pack->exists) {
        if (!pack->Find(String(name), kOggKind, kWavKind)) {
            const String entry = String(name).ToUpper();
            searched.push_back(pack->SearchedFor(entry + ".OGG or " + entry + ".WAV"));
            platform::RecordSearch(searched);
            return false;
        }
        return LoadSoundFromPack(name, channel);
    }
    if (LoadFromFolder(exeDir + "snd\\", name, channel, *buffer, streamed, loaded))
        return loaded;
    AddPlaces(searched, exeDir + "snd\\", name);
    platform::RecordSearch(searched);
    const platform::SearchNote note(std::move(searched));
    const String text = String(name) + ".OGG&WAVが見つかりません";
    platform::ShowMessageBox(platform::MsgOwner::None, text.c_str(), "error");
    return false;
}

bool LoadSoundFromPack(const char* name, int32_t channel)
{
    SoundBuffer* buffer = GetChannelBuffer(channel);
    if (!buffer)
        return false;
    const ChannelConfig& config = *GetChannelConfig(channel);
    PackFile* pack = GetSoundPack(config.pack);
    if (!pack || !pack->Find(String(name), kOggKind, kWavKind))
        return false;
    const int32_t size = pack->GetEntrySize();
    const PackEntry& entry = *pack->CurrentEntry();
    const bool streamed = config.streamed != 0;

    if (entry.kind == kOggKind) {
        if (!pack->OpenData(0))
            return false;
        if (!pack->SeekEntry()) {
            pack->CloseData();
            return false;
        }
        if (streamed) {
            platform::ShowMessageBox(platform::MsgOwner::MainWindow, "Packfile中のOggのストリーミング再生はできません",
                                     "err");
            pack->CloseData();
            return false;
        }
        const bool loaded = buffer->LoadOggFromFile(pack->stream, size, Device());
        pack->CloseData();
        return loaded;
    }

    if (!pack->OpenData(1))
        return false;
    // The sound ends where its entry does, whatever its own sizes claim.
    const int32_t offset = static_cast<int32_t>(entry.offset);
    if (streamed) {
        // The stream reads the pack's data file from its worker: the buffer takes the handle
        // and closes it at its release. One that does not open closes it here.
        std::unique_ptr<platform::File> handle = pack->TakeHandle();
        return handle && buffer->OpenWaveStreamHandle(handle, offset, entry.size, Device());
    }
    const bool loaded = buffer->LoadWaveFromHandle(pack->handle, offset, entry.size, Device());
    pack->CloseData();
    return loaded;
}
