#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"

// What the end-to-end tests of sound, saves and movies share: their sounds, the sound SDL's
// disk driver wrote, the common data a run left, and the message boxes a run showed.

// A mono 16-bit WAV at 44100 Hz of ms milliseconds, every sample the same value: whatever part
// of it plays, and however often it loops, the output shows that value times the gain.
std::string ConstantWav(int16_t value, uint32_t ms);

// The environment additions that send the program's sound to the file path through SDL's disk
// driver (raw 16-bit stereo at 44100 Hz, written at the pace of a real device).
std::vector<std::string> DiskAudio(const std::string& path);

// The left samples of such a file (the engine's sounds are mono, so both sides are equal).
std::vector<int16_t> LeftSamples(const std::string& bytes);

// Common int i of a common-data file written with ints common ints.
uint32_t CommonIntOf(const std::string& data, int32_t ints, int32_t i);

// The message boxes a run wrote to its standard error ("[caption] text" lines).
std::vector<std::string> BoxLines(const std::string& err);

// A 640x480 PNG of one colour (red, green, blue) at the relative path of the game.
void WritePlainPicture(const TempDir& game, const std::string& relative, uint32_t rgb);
