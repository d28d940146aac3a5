#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Sound files written by the tests.

void PutLe16(std::string& out, uint32_t v);
void PutLe32(std::string& out, uint32_t v);

// A WAV file. By default the chunks are "fmt " (fmtBytes long, the record's fields as given)
// then "data"; the options move, pad, surround or break them.
struct WavSpec {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint32_t fmtBytes = 16;    // 14, 16, 18, 40...; bytes past 16 are cbSize and extra
    std::string data;          // the "data" chunk's body
    bool dataFirst = false;    // "data" before "fmt "
    bool junkBefore = false;   // an odd-sized "LIST" chunk (with its pad byte) before both
    bool noFmt = false;
    bool noData = false;
    int64_t dataSize = -1;     // the size written in the "data" header; -1: the body's size
    std::string riffId = "RIFF";
    std::string formType = "WAVE";
};
std::string MakeWav(const WavSpec& spec);

// frames frames of 16-bit samples counting up from start, each channel its own count
// (channel c of frame i holds start + i * channels + c), so every byte says where it came from.
std::string CounterPcm16(uint32_t frames, uint16_t channels, uint16_t start = 0);

// An Ogg Vorbis file of frames frames: a sine per channel, encoded with libvorbisenc.
std::string MakeOgg(uint32_t frames, uint16_t channels, uint32_t rate);

// Little-endian 16-bit samples of a byte string.
std::vector<int16_t> Samples16(const std::string& bytes);
