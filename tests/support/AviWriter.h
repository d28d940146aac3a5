#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A movie written with FFmpeg's own encoders: raw BGR pictures whose top and bottom halves
// have colours of their own, and 16-bit stereo sound holding a counter.
struct MovieSpec {
    int width = 64;
    int height = 48;
    int fps = 10;
    int frames = 8;
    bool sound = true;
};

struct Bgr {
    uint8_t b, g, r;
};
// The colours of picture k.
Bgr TopColour(int k);
Bgr BottomColour(int k);

// Writes the movie as an AVI file; sound gets its samples (stereo, interleaved).
bool WriteAvi(const std::string& path, const MovieSpec& spec, std::vector<int16_t>& sound);
