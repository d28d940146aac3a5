/*
 * Holds the window's picture and copies clipped rectangles of a source into it. Copy clips each
 * axis on its own, then moves the remaining rows one by one, turning bottom-up sources over on the
 * way.
 */
#include "platform/WindowImage.h"

#include <algorithm>
#include <cstring>

namespace platform {

void WindowImage::Resize(int32_t w, int32_t h)
{
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(static_cast<size_t>(width) * height * 3, 0);
}

bool WindowImage::Copy(const PixelSource& source, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy)
{
    if (!source.bits || source.width <= 0 || source.height <= 0)
        return false;
    // Clip in 64 bits so no sum of script-sized values can wrap.
    int64_t dx = x, dy = y, srcX = sx, srcY = sy, cw = w, ch = h;
    auto clip = [](int64_t& d, int64_t& s, int64_t& n, int64_t dExtent, int64_t sExtent) {
        // A start before the edge moves the other side along and shortens the run: d = -10, s = 0,
        // n = 50 becomes d = 0, s = 10, n = 40.
        if (d < 0) { s -= d; n += d; d = 0; }
        if (s < 0) { d -= s; n += s; s = 0; }
        n = std::min({n, dExtent - d, sExtent - s});
    };
    clip(dx, srcX, cw, width, source.width);
    clip(dy, srcY, ch, height, source.height);
    if (cw <= 0 || ch <= 0)
        return false;
    for (int64_t row = 0; row < ch; ++row) {
        const int64_t sRow = srcY + row;
        // Row 0 is the top of the picture, so in a bottom-up source of height 480 it lies at
        // memory row 479.
        const int64_t memRow = source.bottomUp ? source.height - 1 - sRow : sRow;
        const uint8_t* from = source.bits + memRow * source.stride + srcX * 3;
        uint8_t* to = &pixels[((dy + row) * width + dx) * 3];
        std::memcpy(to, from, static_cast<size_t>(cw) * 3);
    }
    return true;
}

} // namespace platform
