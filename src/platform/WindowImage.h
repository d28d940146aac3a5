#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Window.h"

namespace platform {

// The picture a window shows, top-down rows of blue, green, red bytes without padding; both
// backends keep one and copy presented rectangles into it.
class WindowImage {
public:
    void Resize(int32_t width, int32_t height);
    // The copy of Present, clipped to the source and the image. Returns whether anything
    // was copied.
    bool Copy(const PixelSource& source, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy);

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    const uint8_t* Pixels() const { return pixels.data(); }
    // Blue, green, red of pixel (x, y).
    const uint8_t* Pixel(int32_t x, int32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }

private:
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

} // namespace platform
