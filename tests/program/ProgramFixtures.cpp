/*
 * Builds the inputs a game run needs, constant sounds and one-colour pictures, and decodes what
 * the run leaves behind. The readers take file contents already loaded as strings, so they keep no
 * state and can be called in any order.
 */
#include "ProgramFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "support/SoundFixtures.h"


std::string ConstantWav(int16_t value, uint32_t ms)
{
    WavSpec spec;
    // 200 ms gives 44100 * 200 / 1000 = 8820 samples.
    for (uint32_t i = 0; i < 44100 * ms / 1000; ++i)
        PutLe16(spec.data, static_cast<uint16_t>(value));
    return MakeWav(spec);
}

std::vector<std::string> DiskAudio(const std::string& path)
{
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + path};
}

std::vector<int16_t> LeftSamples(const std::string& bytes)
{
    // A stereo frame is four bytes, left sample first; an incomplete last frame is dropped.
    std::vector<int16_t> left(bytes.size() / 4);
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + 4 * i, 2);
    return left;
}

uint32_t CommonIntOf(const std::string& data, int32_t ints, int32_t i)
{
    uint32_t mask = 0, stored = 0;
    const size_t at = 4 * static_cast<size_t>(i);
    const size_t valueAt = 4 * static_cast<size_t>(ints + i);
    // Data too short, such as an empty read, gives a marker value instead of reading past the end.
    // With ints 8 and i 3, the mask is at byte 12 and the value at 44.
    if (valueAt + 4 > data.size())
        return 0xDEADBEEF;
    std::memcpy(&mask, data.data() + at, 4);
    std::memcpy(&stored, data.data() + valueAt, 4);
    return mask ^ stored;
}

std::vector<std::string> BoxLines(const std::string& err)
{
    std::vector<std::string> boxes;
    std::istringstream in(err);
    std::string line;
    // Further lines of a multi-line box lack the bracket and are skipped.
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos)
            boxes.push_back(line);
    return boxes;
}

void WritePlainPicture(const TempDir& game, const std::string& relative, uint32_t rgb)
{
    Surface s;
    ASSERT_TRUE(s.Create(640, 480, 24));
    s.FillRect(0, 0, 640, 480, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
               static_cast<uint8_t>(rgb));
    ASSERT_TRUE(SavePNGToFile(s, (game.Path() + relative).c_str()));
}
