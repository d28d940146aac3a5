#pragma once
#include <cstdint>

// Finds a sound named without extension, ".OGG" before ".WAV", beside the executable, else in
// the channel's sound pack when it has one, else in "snd\", and loads it into the channel: whole,
// or as a prepared stream when the channel is set to stream. On true the channel holds the new
// sound, stopped, at its new buffer's level; on false what it held may already be released.
// A sound found nowhere shows the name followed by ".OGG&WAVが見つかりません". False without a
// sound manager or for a channel that does not exist.
bool FindAndLoadSound(const char* name, int32_t channel);
// The same from the channel's sound pack alone; a miss shows nothing. A WAV streamed from the
// pack keeps the pack's data file open under the channel until the channel is released.
bool LoadSoundFromPack(const char* name, int32_t channel);
