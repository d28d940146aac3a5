/*
 * Allocates, frees, moves, clips and copies the pixel memory of Surface. Create fills in the
 * header, masks and stride and then allocates one zeroed block; Release returns the object to its
 * empty state, and bits stays null whenever there are no pixels. Row turns a top-down y into an
 * address in the bottom-up block, and the drawing methods reach their destination rows through it.
 * Blt and FillRect first cut their rectangle with ClipSpan, while StretchFrom limits its own
 * loops. CopyFrom and BltRect only pass their arguments on to Blt.
 */
#include "graphics/Surface.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Largest pixel block we make: offsets then fit in 32-bit fields everywhere.
constexpr int64_t kMaxImageBytes = INT32_MAX;

} // namespace

Surface::Surface()
    : header{}, masks{0, 0, 0}, bitmap(nullptr), bits(nullptr), stride(0), bytesPerPixel(0)
{
}

Surface::~Surface()
{
    Release();
}

Surface::Surface(Surface&& other) noexcept
    : header(other.header), masks{other.masks[0], other.masks[1], other.masks[2]},
      bitmap(other.bitmap), bits(other.bits), stride(other.stride), bytesPerPixel(other.bytesPerPixel)
{
    // The block now belongs to this surface, so the pointer must be cleared before Release;
    // otherwise Release would free the pixels just handed over.
    other.bitmap = nullptr;
    other.Release();
}

Surface& Surface::operator=(Surface&& other) noexcept
{
    // Without this test a self-move would free the surface's own pixels and then copy the emptied
    // fields.
    if (this != &other) {
        Release();
        header = other.header;
        std::memcpy(masks, other.masks, sizeof masks);
        bitmap = other.bitmap;
        bits = other.bits;
        stride = other.stride;
        bytesPerPixel = other.bytesPerPixel;
        other.bitmap = nullptr;
        other.Release();
    }
    return *this;
}

bool Surface::Create(int32_t width, int32_t height, int32_t bitCount)
{
    if (bitCount == 8) {
        return false;
    }
    // Releasing first means the later failure returns leave no pixels behind, and the masks are
    // already zero for 24 bits.
    Release();

    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(bitCount);
    header.biCompression = bitCount == 24 ? kBiRgb : kBiBitfields;
    bytesPerPixel = (bitCount + 7) / 8;
    if (bitCount == 16) {
        // Five bits per colour, with the top bit unused.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bitCount == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }

    // 64-bit arithmetic: the size comes from picture files and must not wrap.
    int64_t rowBytes = 0;
    int64_t imageBytes = 0;
    if (width > 0 && height > 0 && bytesPerPixel > 0) {
        // Rounds the row up to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, (15 + 3)
        // & ~3 = 16.
        rowBytes = (static_cast<int64_t>(width) * bytesPerPixel + 3) & ~int64_t(3);
        // Height is multiplied in only once rowBytes fits in 31 bits, so the product stays below
        // 2^62. A longer row gets a value just over the limit and fails the next test.
        imageBytes = rowBytes <= kMaxImageBytes ? rowBytes * height : kMaxImageBytes + 1;
    }
    if (imageBytes <= 0 || imageBytes > kMaxImageBytes) {
        return false;
    }
    stride = static_cast<int32_t>(rowBytes);
    header.biSizeImage = static_cast<uint32_t>(imageBytes);

    if (bitCount != 16 && bitCount != 24 && bitCount != 32) {
        return false;
    }
    // calloc: new pixels are black, and large blocks come zeroed from the system for free.
    bitmap = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(imageBytes), 1));
    if (!bitmap) {
        return false;
    }
    bits = bitmap;
    return true;
}

void Surface::Release()
{
    std::free(bitmap);
    header = BitmapInfoHeader{};
    masks[0] = masks[1] = masks[2] = 0;
    bitmap = nullptr;
    bits = nullptr;
    stride = 0;
    bytesPerPixel = 0;
}

uint8_t* Surface::Row(int32_t y)
{
    if (!bits || y < 0 || y >= header.biHeight) {
        return nullptr;
    }
    // The top row lies last in memory: with a height of 100, y = 0 starts at 99 * stride and y =
    // 99 at bits itself.
    return bits + static_cast<ptrdiff_t>(header.biHeight - 1 - y) * stride;
}

const uint8_t* Surface::Row(int32_t y) const
{
    return const_cast<Surface*>(this)->Row(y);
}

uint8_t* Surface::Pixel(int32_t x, int32_t y)
{
    // Row has already dealt with an empty surface and a y out of range, so only x remains to be
    // tested.
    uint8_t* row = Row(y);
    if (!row || x < 0 || x >= header.biWidth) {
        return nullptr;
    }
    return row + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}

const uint8_t* Surface::Pixel(int32_t x, int32_t y) const
{
    return const_cast<Surface*>(this)->Pixel(x, y);
}

void Surface::CopyFrom(const Surface& src)
{
    Blt(&src, 0, 0, src.GetWidth(), src.GetHeight(), 0, 0);
}

void Surface::BltRect(const Surface* src, const Rect& rect)
{
    Blt(src, rect.x, rect.y, rect.w, rect.h, rect.x, rect.y);
}

void Surface::Blt(const Surface* src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy)
{
    if (!src || !bits || !src->bits || src->bytesPerPixel != bytesPerPixel) {
        return;
    }
    // Widened to 64 bits so that the sums and differences in ClipSpan cannot overflow for extreme
    // arguments.
    int64_t dx = x, dy = y, srcX = sx, srcY = sy, cw = w, ch = h;
    // Cutting one side shifts the other: x = -10, sx = 0, w = 50 becomes dx = 0, srcX = 10, cw =
    // 40 if both surfaces are wide enough. Once both axes pass, the Row calls below cannot return
    // null.
    if (!ClipSpan(dx, srcX, cw, GetWidth(), src->GetWidth())
        || !ClipSpan(dy, srcY, ch, GetHeight(), src->GetHeight())) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(cw) * bytesPerPixel;
    const ptrdiff_t dstOffset = static_cast<ptrdiff_t>(dx) * bytesPerPixel;
    const ptrdiff_t srcOffset = static_cast<ptrdiff_t>(srcX) * bytesPerPixel;
    // Within one surface, a copy downward must take the lowest rows first, or it would read
    // rows it has already overwritten; memmove covers overlap inside a row.
    const bool bottomFirst = src == this && dy > srcY;
    for (int64_t n = 0; n < ch; ++n) {
        const int64_t i = bottomFirst ? ch - 1 - n : n;
        uint8_t* d = Row(static_cast<int32_t>(dy + i)) + dstOffset;
        const uint8_t* s = src->Row(static_cast<int32_t>(srcY + i)) + srcOffset;
        std::memmove(d, s, rowBytes);
    }
}

void Surface::StretchFrom(const Surface* src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
    int32_t sy, int32_t sw, int32_t sh)
{
    if (!src || !bits || !src->bits || src->bytesPerPixel != bytesPerPixel || dw <= 0 || dh <= 0
        || sw <= 0 || sh <= 0) {
        return;
    }
    // Only the destination pixels that lie inside this surface are visited.
    const int64_t i0 = dx < 0 ? -static_cast<int64_t>(dx) : 0;
    // With dx = -10, dw = 50 and a surface 30 wide, i runs from 10 up to but not including 40,
    // which covers columns 0 to 29.
    const int64_t i1 = std::min<int64_t>(dw, static_cast<int64_t>(GetWidth()) - dx);
    const int64_t j0 = dy < 0 ? -static_cast<int64_t>(dy) : 0;
    const int64_t j1 = std::min<int64_t>(dh, static_cast<int64_t>(GetHeight()) - dy);
    if (i0 >= i1 || j0 >= j1) {
        return;
    }

    // Stretching a surface onto itself reads from a snapshot, so no source pixel is read
    // after it was written.
    const uint8_t* srcBits = src->bits;
    std::vector<uint8_t> snapshot;
    if (src == this) {
        // Copies the whole block, padding included, so the same stride and row formula serve the
        // snapshot; biSizeImage must still be the size Create allocated.
        snapshot.assign(bits, bits + header.biSizeImage);
        srcBits = snapshot.data();
    }
    const int32_t srcW = src->GetWidth();
    const int32_t srcH = src->GetHeight();
    const int32_t bpp = bytesPerPixel;

    // Source column of each visited destination column, -1 where it lies outside src. The
    // products stay below 2^63: (2i + 1) < 2^32 and sw < 2^31.
    std::vector<int64_t> columns(static_cast<size_t>(i1 - i0));
    for (int64_t i = i0; i < i1; ++i) {
        // Doubling sw = 2 to dw = 4 picks source columns 0, 0, 1, 1; halving sw = 4 to dw = 2
        // picks 1 and 3.
        const int64_t c = sx + ((2 * i + 1) * sw) / (2 * static_cast<int64_t>(dw));
        // Stored as a byte offset, worked out once here and reused for each row.
        columns[static_cast<size_t>(i - i0)] = (c >= 0 && c < srcW) ? c * bpp : -1;
    }
    for (int64_t j = j0; j < j1; ++j) {
        const int64_t r = sy + ((2 * j + 1) * sh) / (2 * static_cast<int64_t>(dh));
        if (r < 0 || r >= srcH) {
            continue;
        }
        // Repeats the formula of Row because srcBits may point into the snapshot rather than at
        // src's own pixels.
        const uint8_t* s = srcBits + static_cast<ptrdiff_t>(srcH - 1 - r) * src->stride;
        uint8_t* d = Row(static_cast<int32_t>(dy + j)) + static_cast<ptrdiff_t>(dx + i0) * bpp;
        for (size_t k = 0; k < columns.size(); ++k, d += bpp) {
            if (columns[k] >= 0) {
                std::memcpy(d, s + columns[k], static_cast<size_t>(bpp));
            }
        }
    }
}

void Surface::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    if (!bits || header.biBitCount != 24) {
        return;
    }
    int64_t fx = x, fy = y, fw = w, fh = h;
    int64_t sx = 0, sy = 0; // a fill has no source: clip to this surface only
    // The huge source extent never shortens the span, so only this surface's edges cut it: x = -5,
    // w = 20 fills columns 0 to 14.
    if (!ClipSpan(fx, sx, fw, GetWidth(), INT64_MAX / 2) || !ClipSpan(fy, sy, fh, GetHeight(), INT64_MAX / 2)) {
        return;
    }
    for (int64_t i = 0; i < fh; ++i) {
        uint8_t* d = Row(static_cast<int32_t>(fy + i)) + fx * 3;
        for (int64_t k = 0; k < fw; ++k, d += 3) {
            d[0] = b;
            d[1] = g;
            d[2] = r;
        }
    }
}
