#pragma once
#include <cstdint>
#include <vector>

namespace platform {
class File;
}

// The 40-byte info header of a device-independent bitmap, field for field as it lies in a BMP
// file (little-endian on disk; the picture reader reads it straight into Surface::header).
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; // positive: rows stored bottom-up
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the info header is 40 bytes");

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// A rectangle as the screens keep it: x, y, width, height.
struct Rect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

// Clips one axis of a copy: d and s are the destination and source positions, n the length,
// dstExtent and srcExtent the sizes of the two surfaces along the axis. Moves d and s together
// so that both stay paired; true when something is left.
inline bool ClipSpan(int64_t& d, int64_t& s, int64_t& n, int64_t dstExtent, int64_t srcExtent)
{
    if (n <= 0) {
        return false;
    }
    if (d < 0) {
        s -= d;
        n += d;
        d = 0;
    }
    if (s < 0) {
        d -= s;
        n += s;
        s = 0;
    }
    if (n > dstExtent - d) {
        n = dstExtent - d;
    }
    if (n > srcExtent - s) {
        n = srcExtent - s;
    }
    return n > 0;
}

// The engine's one picture type: pixel memory owned by the surface, rows stored bottom-up,
// each row padded to a multiple of 4 bytes, pixels blue, green, red at 24 bits. Coordinates
// count from the top-left corner, y downward: pixel (x, y) lies at
// bits + (height - 1 - y) * stride + x * bytesPerPixel.
//
// Owners call Release (or Free) when they are done, as before; the destructor releases too,
// so a surface that is dropped without it does not leak. Surfaces are never copied by value
// (two owners of one pixel block would free it twice); a move hands the pixels over.
//
// Every copy and pixel operation clips its rectangle against the destination and against
// every source and mask, so no arguments make it touch memory outside a surface; a width or
// height of 0 or less draws nothing, and so does a surface without pixels. Copies and pixel
// operations work between surfaces of the same depth only; a mismatch draws nothing.
class Surface {
public:
    Surface();
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;

    // Makes new pixel memory of width x height at 16, 24 or 32 bits, all zero (black).
    // 8 bits fails at once and leaves the surface as it was. Any other failure (another
    // depth, a size of 0 or less, more than 2^31 - 1 bytes, no memory) frees the old pixels
    // and leaves the header holding the requested size, with no pixels.
    bool Create(int32_t width, int32_t height, int32_t bitCount);
    // Frees the pixels and zeroes every field; harmless on an empty surface.
    void Release();
    // The same as Release.
    void Free() { Release(); }

    // Copies the whole of src to (0, 0) of this surface.
    void CopyFrom(const Surface& src);
    // Copies the w x h rectangle at (sx, sy) of src to (x, y) of this surface. src may be
    // this surface; overlapping rectangles copy as if from a copy of the source.
    void Blt(const Surface* src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy);
    // Copies rect of src to the same place of this surface.
    void BltRect(const Surface* src, const Rect& rect);
    // Scales the sw x sh rectangle at (sx, sy) of src onto the dw x dh rectangle at (dx, dy)
    // by repeating or dropping whole rows and columns: destination column i (counted from dx)
    // takes source column sx + ((2i + 1) * sw) / (2 dw), the one under the centre of the
    // destination pixel, and rows likewise. Sizes of 0 or less draw nothing. Destination
    // pixels whose source pixel lies outside src are left as they were.
    void StretchFrom(const Surface* src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
        int32_t sy, int32_t sw, int32_t sh);
    // Sets every pixel of the rectangle to the colour; 24-bit surfaces only.
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b);

    // Pixel operations. Each works on every byte of a pixel alike and writes only this surface.
    // Row i of the rectangle (dx, dy + i) takes the rows at (sx, sy + i) of every source and of
    // the mask. Divisions by 256 round toward minus infinity.
    // d = s + floor((d - s) * m / 256)
    void BlendMasked(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
        int32_t sy, const Surface* mask);
    // d = a + floor((b - a) * level / 256); level is taken within 0 to 256.
    void CrossFade(const Surface* a, const Surface* b, int32_t dx, int32_t dy, int32_t w, int32_t h,
        int32_t sx, int32_t sy, int32_t level);
    // alpha = clamp(r + level - 256, 0, 255), r the rule byte; d = b + floor((a - b) * alpha / 256)
    void RuleBlend(const Surface* a, const Surface* b, int32_t dx, int32_t dy, int32_t w, int32_t h,
        int32_t sx, int32_t sy, const Surface* rule, int32_t level);
    // d = clamp(s + level, 0, 255); src may be this surface with the same rectangle.
    void AddBrightness(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
        int32_t sy, int32_t level);
    // t = clamp(s + level, 0, 255); d = t + floor((d - t) * m / 256)
    void BlendMaskedBrightness(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h,
        int32_t sx, int32_t sy, const Surface* mask, int32_t level);
    // level < 0 draws nothing; else alpha = clamp(m + 255 - level, 0, 255);
    // d = s + floor((d - s) * alpha / 256)
    void BlendMaskedLevel(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h,
        int32_t sx, int32_t sy, const Surface* mask, int32_t level);

    // Picture files, defined with the readers. Each reads from the current position of an
    // open file; the caller closes it.
    bool LoadBMP(platform::File& file);
    bool LoadPNG(platform::File& file, bool requireAlpha);
    // Appends the surface (24 bits) as a PNG file to out.
    bool SavePNGFile(std::vector<uint8_t>& out);

    int32_t GetWidth() const { return header.biWidth; }
    int32_t GetHeight() const { return header.biHeight; }
    int32_t GetBitCount() const { return header.biBitCount; }
    bool HasPixels() const { return bits != nullptr; }
    // Pixel (0, y), the start of row y counted from the top; null outside the surface or
    // without pixels. Rows hold width * bytesPerPixel bytes of meaning.
    uint8_t* Row(int32_t y);
    const uint8_t* Row(int32_t y) const;
    // Pixel (x, y); null outside the surface or without pixels.
    uint8_t* Pixel(int32_t x, int32_t y);
    const uint8_t* Pixel(int32_t x, int32_t y) const;

    // The header describes the pixel block while there is one; change it only on an empty
    // surface (the readers fill it before Create).
    BitmapInfoHeader header;
    uint32_t masks[3]; // red, green, blue; zero at 24 bits
    uint8_t* bitmap;   // the owned pixel block; null when empty
    uint8_t* bits;     // the pixel memory (the start of bitmap)
    int32_t stride;
    int32_t bytesPerPixel;
};

// The widest vector code the pixel operations use: 0 plain code, 1 SSE2, 2 AVX2 (x86-64 only;
// the best the processor has is chosen at first use). Every level gives the same bytes; tests
// and benchmarks compare them. Returns the level now in use: the request, limited to what the
// processor has.
int32_t SetPixelOpsVectorLevel(int32_t level);
int32_t GetPixelOpsVectorLevel();
