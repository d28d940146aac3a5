#pragma once
#include <cstdint>
#include <memory>

#include "pack/PackFile.h"

class SoundBuffer;

// How a numbered channel is set up by the scripts: one row per channel.
struct ChannelConfig {
    int32_t pack = -1;          // index in gSoundPacks searched for the channel's sounds; -1 none
    int32_t volumePercent = 100; // the channel's own volume, 0..100
    char name[64] = {};         // the sound last loaded into the channel by a command
    uint8_t streamed = 0;       // 1: sounds are loaded as streams, from the next load on
};

// A volume fade on a channel, stepped by the frame function.
struct FadeRecord {
    uint8_t active = 0;
    int32_t direction = 0; // 0 fade-in, 1 fade-out
    uint32_t start = 0;    // TimeGetTime when the fade began
    int32_t duration = 0;  // milliseconds
};

// gEngineState.channelCount rows each; made by the channel command, freed at shutdown.
extern std::unique_ptr<ChannelConfig[]> gChannelConfigs;
extern std::unique_ptr<FadeRecord[]> gFades;
// gEngineState.soundPackCount packs; made by the pack-count command, freed at shutdown.
extern std::unique_ptr<PackFile[]> gSoundPacks;

// The three per-channel tables (configs, fades, gEngineState.volumeVars) at count rows with
// their defaults, replacing earlier ones; gEngineState.channelCount := count. A count below 1
// frees them and leaves no channels.
void MakeSoundChannelTables(int32_t count);
// Shutdown: the configs, then the fades.
void FreeChannelConfigs();
void FreeFades();
// count default packs, replacing earlier ones; gEngineState.soundPackCount := count.
void MakeSoundPacks(int32_t count);
void FreeSoundPacks();

// Rows of a channel or pack, null outside the tables (a number from a script or a save may
// be anything).
ChannelConfig* GetChannelConfig(int32_t channel);
FadeRecord* GetFade(int32_t channel);
PackFile* GetSoundPack(int32_t pack);
// The channel's buffer: null while there is no sound manager (a movie plays), or for a
// channel without a row or a buffer.
SoundBuffer* GetChannelBuffer(int32_t channel);

// The channel-volume rule: the level from the channel's volume variable (a common int) and
// its percent, set when it differs from the buffer's level. A volume variable outside the
// common ints shows the access message and changes nothing.
void ApplyVolumeRule(int32_t channel);
// The channel release: stop and release what the channel holds; a pack's data file that a
// stream held is closed with it, so the pack opens again.
void ReleaseChannel(int32_t channel);
// ChannelConfig::name := name, cut to the field and never splitting a double-byte character.
void SetChannelName(int32_t channel, const char* name);

// Once a frame, while there is a sound manager: every active fade sets its channel's level
// from the part of its time that has passed; a fade-out that is over releases the channel.
void StepSoundFades();

// A message's voice (and its replay) on a window's voice channel. Nothing is done while no
// sound manager exists (a movie plays): the load then counts as done, the play as started and
// the voice has no length. A channel that does not exist cannot load.
// Load: FindAndLoadSound, then the volume rule; false when it did not load.
bool LoadVoice(const char* name, int32_t channel);
// Plays the channel once; false when it did not start.
bool PlayVoice(int32_t channel);
void StopVoice(int32_t channel);
// Length of the loaded voice in milliseconds; 0 for a stream or none.
uint32_t VoiceDurationMs(int32_t channel);
