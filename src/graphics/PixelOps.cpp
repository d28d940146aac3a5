#include "graphics/Surface.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) && defined(__SSE2__)
#define PELIQA_PIXELS_X86 1
#include <immintrin.h>
#endif

// Every byte of a pixel is blended alike, so a row is just a run of bytes. The vector paths
// give exactly the results of the byte formulas: a weighted difference is needed only modulo
// 256, because the final sum is known to lie in 0..255. So the product is kept in 16 bits, bits
// 8 to 15 are floor(product / 256) modulo 256, and a wrapping byte add of the base finishes it.
// The even and the odd bytes of each 16-bit lane are worked in place by masks and shifts rather
// than unpacked and packed again: shuffles have the fewest execution ports, and this way a step
// needs none. Clamped sums are saturating byte adds and subtracts.

namespace {

// An offset to add to bytes with clamping, as a saturated add and subtract of magnitudes up to
// 255; larger offsets clamp every byte alike, so limiting them changes no result.
struct ByteOffset {
    explicit ByteOffset(int32_t offset)
    {
        const int64_t v = std::clamp<int64_t>(offset, -255, 255);
        value = static_cast<int>(v);
        up = static_cast<uint8_t>(v > 0 ? v : 0);
        down = static_cast<uint8_t>(v < 0 ? -v : 0);
    }
    int value;
    uint8_t up;
    uint8_t down;
};

using BlendMaskedFn = void (*)(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n);
using CrossFadeFn = void (*)(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n, int level);
using RuleBlendFn = void (*)(uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* r, size_t n, ByteOffset offset);
using BrightnessFn = void (*)(uint8_t* d, const uint8_t* s, size_t n, ByteOffset offset);
using MaskedOffsetFn = void (*)(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n, ByteOffset offset);

// One row function per operation; each handles any length, down to 0 bytes.
struct RowKernels {
    BlendMaskedFn blendMasked;
    CrossFadeFn crossFade;
    RuleBlendFn ruleBlend;
    BrightnessFn addBrightness;
    MaskedOffsetFn blendMaskedBrightness;
    MaskedOffsetFn blendMaskedLevel;
};

// ---- plain code, also the tail of every vector row ----

inline uint8_t LerpByte(int base, int x, int weight)
{
    return static_cast<uint8_t>(base + (((x - base) * weight) >> 8)); // >> floors (C++20)
}

inline int ClampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// d = s + floor((d - s) * m / 256)
void BlendMaskedPlain(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        d[i] = LerpByte(s[i], d[i], m[i]);
    }
}

// d = a + floor((b - a) * level / 256)
void CrossFadePlain(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n, int level)
{
    for (size_t i = 0; i < n; ++i) {
        d[i] = LerpByte(a[i], b[i], level);
    }
}

// alpha = clamp(r + offset); d = b + floor((a - b) * alpha / 256)
void RuleBlendPlain(uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* r, size_t n, ByteOffset offset)
{
    for (size_t i = 0; i < n; ++i) {
        d[i] = LerpByte(b[i], a[i], ClampByte(r[i] + offset.value));
    }
}

// d = clamp(s + offset)
void AddBrightnessPlain(uint8_t* d, const uint8_t* s, size_t n, ByteOffset offset)
{
    for (size_t i = 0; i < n; ++i) {
        d[i] = static_cast<uint8_t>(ClampByte(s[i] + offset.value));
    }
}

// t = clamp(s + offset); d = t + floor((d - t) * m / 256)
void BlendMaskedBrightnessPlain(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n, ByteOffset offset)
{
    for (size_t i = 0; i < n; ++i) {
        d[i] = LerpByte(ClampByte(s[i] + offset.value), d[i], m[i]);
    }
}

// alpha = clamp(m + offset); d = s + floor((d - s) * alpha / 256)
void BlendMaskedLevelPlain(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n, ByteOffset offset)
{
    for (size_t i = 0; i < n; ++i) {
        d[i] = LerpByte(s[i], d[i], ClampByte(m[i] + offset.value));
    }
}

constexpr RowKernels kPlainKernels = {BlendMaskedPlain, CrossFadePlain, RuleBlendPlain, AddBrightnessPlain,
    BlendMaskedBrightnessPlain, BlendMaskedLevelPlain};

#if defined(PELIQA_PIXELS_X86)

// ---- SSE2, 16 bytes a step ----

inline __m128i Load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store16(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// base + floor((x - base) * weight / 256) for 16 bytes; the weights (words, 0 to 256) of the
// even bytes of each 16-bit lane in weightEven, of the odd bytes in weightOdd.
inline __m128i Lerp16(__m128i base, __m128i x, __m128i weightEven, __m128i weightOdd)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i diffEven = _mm_sub_epi16(_mm_and_si128(x, low), _mm_and_si128(base, low));
    const __m128i diffOdd = _mm_sub_epi16(_mm_srli_epi16(x, 8), _mm_srli_epi16(base, 8));
    const __m128i even = _mm_srli_epi16(_mm_mullo_epi16(diffEven, weightEven), 8);
    const __m128i odd = _mm_andnot_si128(low, _mm_mullo_epi16(diffOdd, weightOdd));
    return _mm_add_epi8(_mm_or_si128(even, odd), base);
}

inline __m128i LerpBytes16(__m128i base, __m128i x, __m128i weight)
{
    return Lerp16(base, x, _mm_and_si128(weight, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(weight, 8));
}

inline __m128i AddOffset16(__m128i v, __m128i up, __m128i down)
{
    return _mm_subs_epu8(_mm_adds_epu8(v, up), down);
}

void BlendMaskedSse2(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Store16(d + i, LerpBytes16(Load16(s + i), Load16(d + i), Load16(m + i)));
    }
    BlendMaskedPlain(d + i, s + i, m + i, n - i);
}

void CrossFadeSse2(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n, int level)
{
    const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(level));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Store16(d + i, Lerp16(Load16(a + i), Load16(b + i), weight, weight));
    }
    CrossFadePlain(d + i, a + i, b + i, n - i, level);
}

void RuleBlendSse2(uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* r, size_t n, ByteOffset offset)
{
    const __m128i up = _mm_set1_epi8(static_cast<char>(offset.up));
    const __m128i down = _mm_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i alpha = AddOffset16(Load16(r + i), up, down);
        Store16(d + i, LerpBytes16(Load16(b + i), Load16(a + i), alpha));
    }
    RuleBlendPlain(d + i, a + i, b + i, r + i, n - i, offset);
}

void AddBrightnessSse2(uint8_t* d, const uint8_t* s, size_t n, ByteOffset offset)
{
    const __m128i up = _mm_set1_epi8(static_cast<char>(offset.up));
    const __m128i down = _mm_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Store16(d + i, AddOffset16(Load16(s + i), up, down));
    }
    AddBrightnessPlain(d + i, s + i, n - i, offset);
}

void BlendMaskedBrightnessSse2(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n, ByteOffset offset)
{
    const __m128i up = _mm_set1_epi8(static_cast<char>(offset.up));
    const __m128i down = _mm_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i t = AddOffset16(Load16(s + i), up, down);
        Store16(d + i, LerpBytes16(t, Load16(d + i), Load16(m + i)));
    }
    BlendMaskedBrightnessPlain(d + i, s + i, m + i, n - i, offset);
}

void BlendMaskedLevelSse2(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n, ByteOffset offset)
{
    const __m128i up = _mm_set1_epi8(static_cast<char>(offset.up));
    const __m128i down = _mm_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i alpha = AddOffset16(Load16(m + i), up, down);
        Store16(d + i, LerpBytes16(Load16(s + i), Load16(d + i), alpha));
    }
    BlendMaskedLevelPlain(d + i, s + i, m + i, n - i, offset);
}

constexpr RowKernels kSse2Kernels = {BlendMaskedSse2, CrossFadeSse2, RuleBlendSse2, AddBrightnessSse2,
    BlendMaskedBrightnessSse2, BlendMaskedLevelSse2};

// ---- AVX2, 32 bytes a step, the same arithmetic; chosen only when the processor has it ----

#define PELIQA_AVX2 __attribute__((target("avx2")))

PELIQA_AVX2 inline __m256i Load32(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

PELIQA_AVX2 inline void Store32(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

PELIQA_AVX2 inline __m256i Lerp32(__m256i base, __m256i x, __m256i weightEven, __m256i weightOdd)
{
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const __m256i diffEven = _mm256_sub_epi16(_mm256_and_si256(x, low), _mm256_and_si256(base, low));
    const __m256i diffOdd = _mm256_sub_epi16(_mm256_srli_epi16(x, 8), _mm256_srli_epi16(base, 8));
    const __m256i even = _mm256_srli_epi16(_mm256_mullo_epi16(diffEven, weightEven), 8);
    const __m256i odd = _mm256_andnot_si256(low, _mm256_mullo_epi16(diffOdd, weightOdd));
    return _mm256_add_epi8(_mm256_or_si256(even, odd), base);
}

PELIQA_AVX2 inline __m256i LerpBytes32(__m256i base, __m256i x, __m256i weight)
{
    return Lerp32(base, x, _mm256_and_si256(weight, _mm256_set1_epi16(0x00FF)), _mm256_srli_epi16(weight, 8));
}

PELIQA_AVX2 inline __m256i AddOffset32(__m256i v, __m256i up, __m256i down)
{
    return _mm256_subs_epu8(_mm256_adds_epu8(v, up), down);
}

PELIQA_AVX2 void BlendMaskedAvx2(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n)
{
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        Store32(d + i, LerpBytes32(Load32(s + i), Load32(d + i), Load32(m + i)));
    }
    // Leave the wide registers clean before the narrower code finishes the row.
    _mm256_zeroupper();
    BlendMaskedSse2(d + i, s + i, m + i, n - i);
}

PELIQA_AVX2 void CrossFadeAvx2(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n, int level)
{
    const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(level));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        Store32(d + i, Lerp32(Load32(a + i), Load32(b + i), weight, weight));
    }
    _mm256_zeroupper();
    CrossFadeSse2(d + i, a + i, b + i, n - i, level);
}

PELIQA_AVX2 void RuleBlendAvx2(uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* r, size_t n,
    ByteOffset offset)
{
    const __m256i up = _mm256_set1_epi8(static_cast<char>(offset.up));
    const __m256i down = _mm256_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i alpha = AddOffset32(Load32(r + i), up, down);
        Store32(d + i, LerpBytes32(Load32(b + i), Load32(a + i), alpha));
    }
    _mm256_zeroupper();
    RuleBlendSse2(d + i, a + i, b + i, r + i, n - i, offset);
}

PELIQA_AVX2 void AddBrightnessAvx2(uint8_t* d, const uint8_t* s, size_t n, ByteOffset offset)
{
    const __m256i up = _mm256_set1_epi8(static_cast<char>(offset.up));
    const __m256i down = _mm256_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        Store32(d + i, AddOffset32(Load32(s + i), up, down));
    }
    _mm256_zeroupper();
    AddBrightnessSse2(d + i, s + i, n - i, offset);
}

PELIQA_AVX2 void BlendMaskedBrightnessAvx2(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n,
    ByteOffset offset)
{
    const __m256i up = _mm256_set1_epi8(static_cast<char>(offset.up));
    const __m256i down = _mm256_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i t = AddOffset32(Load32(s + i), up, down);
        Store32(d + i, LerpBytes32(t, Load32(d + i), Load32(m + i)));
    }
    _mm256_zeroupper();
    BlendMaskedBrightnessSse2(d + i, s + i, m + i, n - i, offset);
}

PELIQA_AVX2 void BlendMaskedLevelAvx2(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n, ByteOffset offset)
{
    const __m256i up = _mm256_set1_epi8(static_cast<char>(offset.up));
    const __m256i down = _mm256_set1_epi8(static_cast<char>(offset.down));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i alpha = AddOffset32(Load32(m + i), up, down);
        Store32(d + i, LerpBytes32(Load32(s + i), Load32(d + i), alpha));
    }
    _mm256_zeroupper();
    BlendMaskedLevelSse2(d + i, s + i, m + i, n - i, offset);
}

constexpr RowKernels kAvx2Kernels = {BlendMaskedAvx2, CrossFadeAvx2, RuleBlendAvx2, AddBrightnessAvx2,
    BlendMaskedBrightnessAvx2, BlendMaskedLevelAvx2};

int32_t BestVectorLevel()
{
    return __builtin_cpu_supports("avx2") ? 2 : 1;
}

#else

int32_t BestVectorLevel()
{
    return 0;
}

#endif

const RowKernels* KernelsFor(int32_t level)
{
#if defined(PELIQA_PIXELS_X86)
    if (level >= 2) {
        return &kAvx2Kernels;
    }
    if (level == 1) {
        return &kSse2Kernels;
    }
#endif
    (void)level;
    return &kPlainKernels;
}

int32_t gVectorLevel = -1; // -1: not chosen yet
const RowKernels* gKernels = nullptr;

const RowKernels& Kernels()
{
    if (!gKernels) {
        gVectorLevel = BestVectorLevel();
        gKernels = KernelsFor(gVectorLevel);
    }
    return *gKernels;
}

// The rows of one operation after clipping: where each surface's first row starts, the step
// to the next row (rows are stored bottom-up) and the bytes per row.
struct Rows {
    uint8_t* dst;
    ptrdiff_t dstStep;
    const uint8_t* src[3];
    ptrdiff_t srcStep[3];
    size_t bytes;
    int64_t count;

    void Next(size_t sources)
    {
        dst += dstStep;
        for (size_t k = 0; k < sources; ++k) {
            src[k] += srcStep[k];
        }
    }
};

// Clips the rectangle against the destination and every input (they share the source
// position), so that nothing outside a surface is read or written. False when nothing is
// left to draw, or when an input is missing, has no pixels or differs in depth.
template <size_t N>
bool ClipRows(Surface& dst, const Surface* const (&inputs)[N], int32_t dx, int32_t dy, int32_t w, int32_t h,
    int32_t sx, int32_t sy, Rows& rows)
{
    static_assert(N <= 3);
    if (!dst.bits) {
        return false;
    }
    int64_t srcW = INT32_MAX;
    int64_t srcH = INT32_MAX;
    for (const Surface* in : inputs) {
        if (!in || !in->bits || in->bytesPerPixel != dst.bytesPerPixel) {
            return false;
        }
        srcW = std::min<int64_t>(srcW, in->GetWidth());
        srcH = std::min<int64_t>(srcH, in->GetHeight());
    }
    int64_t x = dx, y = dy, cw = w, ch = h, srcX = sx, srcY = sy;
    if (!ClipSpan(x, srcX, cw, dst.GetWidth(), srcW) || !ClipSpan(y, srcY, ch, dst.GetHeight(), srcH)) {
        return false;
    }
    const int64_t bpp = dst.bytesPerPixel;
    rows.dst = dst.bits + (dst.GetHeight() - 1 - y) * dst.stride + x * bpp;
    rows.dstStep = -static_cast<ptrdiff_t>(dst.stride);
    for (size_t k = 0; k < N; ++k) {
        const Surface& in = *inputs[k];
        rows.src[k] = in.bits + (in.GetHeight() - 1 - srcY) * in.stride + srcX * bpp;
        rows.srcStep[k] = -static_cast<ptrdiff_t>(in.stride);
    }
    rows.bytes = static_cast<size_t>(cw * bpp);
    rows.count = ch;

    // Rows without fill that follow one another in every surface (a full-width rectangle of
    // a picture whose rows need no padding, such as 640 pixels at 24 bits) are one run of
    // bytes: the block from the last row up. A surface that is an input and the destination
    // at once joins only over the same rows, so that the order of the work changes nothing.
    bool contiguous = dst.stride == static_cast<int32_t>(rows.bytes);
    for (size_t k = 0; k < N; ++k) {
        const Surface& in = *inputs[k];
        contiguous = contiguous && in.stride == static_cast<int32_t>(rows.bytes)
            && (&in != &dst || rows.src[k] == rows.dst);
    }
    if (contiguous && rows.count > 1) {
        const ptrdiff_t last = static_cast<ptrdiff_t>(rows.count - 1);
        rows.dst += last * rows.dstStep;
        for (size_t k = 0; k < N; ++k) {
            rows.src[k] += last * rows.srcStep[k];
        }
        rows.bytes *= static_cast<size_t>(rows.count);
        rows.count = 1;
    }
    return true;
}

} // namespace

void Surface::BlendMasked(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
    int32_t sy, const Surface* mask)
{
    const Surface* const inputs[] = {src, mask};
    Rows rows;
    if (!ClipRows(*this, inputs, dx, dy, w, h, sx, sy, rows)) {
        return;
    }
    const BlendMaskedFn fn = Kernels().blendMasked;
    for (int64_t i = 0; i < rows.count; ++i, rows.Next(2)) {
        fn(rows.dst, rows.src[0], rows.src[1], rows.bytes);
    }
}

void Surface::CrossFade(const Surface* a, const Surface* b, int32_t dx, int32_t dy, int32_t w, int32_t h,
    int32_t sx, int32_t sy, int32_t level)
{
    const Surface* const inputs[] = {a, b};
    Rows rows;
    if (!ClipRows(*this, inputs, dx, dy, w, h, sx, sy, rows)) {
        return;
    }
    const int weight = std::clamp<int32_t>(level, 0, 256);
    const CrossFadeFn fn = Kernels().crossFade;
    for (int64_t i = 0; i < rows.count; ++i, rows.Next(2)) {
        fn(rows.dst, rows.src[0], rows.src[1], rows.bytes, weight);
    }
}

void Surface::RuleBlend(const Surface* a, const Surface* b, int32_t dx, int32_t dy, int32_t w, int32_t h,
    int32_t sx, int32_t sy, const Surface* rule, int32_t level)
{
    const Surface* const inputs[] = {a, b, rule};
    Rows rows;
    if (!ClipRows(*this, inputs, dx, dy, w, h, sx, sy, rows)) {
        return;
    }
    const ByteOffset offset(static_cast<int32_t>(std::clamp<int64_t>(int64_t(level) - 256, -255, 255)));
    const RuleBlendFn fn = Kernels().ruleBlend;
    for (int64_t i = 0; i < rows.count; ++i, rows.Next(3)) {
        fn(rows.dst, rows.src[0], rows.src[1], rows.src[2], rows.bytes, offset);
    }
}

void Surface::AddBrightness(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
    int32_t sy, int32_t level)
{
    const Surface* const inputs[] = {src};
    Rows rows;
    if (!ClipRows(*this, inputs, dx, dy, w, h, sx, sy, rows)) {
        return;
    }
    const ByteOffset offset(level);
    const BrightnessFn fn = Kernels().addBrightness;
    for (int64_t i = 0; i < rows.count; ++i, rows.Next(1)) {
        fn(rows.dst, rows.src[0], rows.bytes, offset);
    }
}

void Surface::BlendMaskedBrightness(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h,
    int32_t sx, int32_t sy, const Surface* mask, int32_t level)
{
    const Surface* const inputs[] = {src, mask};
    Rows rows;
    if (!ClipRows(*this, inputs, dx, dy, w, h, sx, sy, rows)) {
        return;
    }
    const ByteOffset offset(level);
    const MaskedOffsetFn fn = Kernels().blendMaskedBrightness;
    for (int64_t i = 0; i < rows.count; ++i, rows.Next(2)) {
        fn(rows.dst, rows.src[0], rows.src[1], rows.bytes, offset);
    }
}

void Surface::BlendMaskedLevel(const Surface* src, int32_t dx, int32_t dy, int32_t w, int32_t h,
    int32_t sx, int32_t sy, const Surface* mask, int32_t level)
{
    if (level < 0) {
        return;
    }
    const Surface* const inputs[] = {src, mask};
    Rows rows;
    if (!ClipRows(*this, inputs, dx, dy, w, h, sx, sy, rows)) {
        return;
    }
    const ByteOffset offset(255 - std::min<int32_t>(level, 510));
    const MaskedOffsetFn fn = Kernels().blendMaskedLevel;
    for (int64_t i = 0; i < rows.count; ++i, rows.Next(2)) {
        fn(rows.dst, rows.src[0], rows.src[1], rows.bytes, offset);
    }
}

int32_t SetPixelOpsVectorLevel(int32_t level)
{
    Kernels();
    gVectorLevel = std::clamp(level, 0, BestVectorLevel());
    gKernels = KernelsFor(gVectorLevel);
    return gVectorLevel;
}

int32_t GetPixelOpsVectorLevel()
{
    Kernels();
    return gVectorLevel;
}
