// Cost of one message character: making the font from the settings, asking for the glyph
// (size, then bitmap) and drawing it, for a full-width character at height 24, in the 65-level
// gray format and in the 1-bit one. Beside it, the glyph request alone and the drawing of a
// glyph already loaded, so each share shows on its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/GlyphRenderer.h"
#include "graphics/Surface.h"
#include "platform/Glyphs.h"

namespace {

constexpr uint32_t kKan = 0x8ABF; // a full-width kanji
constexpr int32_t kFormatGray = 6;
constexpr int32_t kFormatMono = 1;
constexpr int32_t kSide = 64;
constexpr int32_t kPenX = 8;
constexpr int32_t kBaseline = 40;

void MakeTarget(Surface& target)
{
    target.Create(kSide, kSide, 24);
    target.FillRect(0, 0, kSide, kSide, 255, 255, 255);
}

int64_t DarkPixels(const Surface& s)
{
    int64_t n = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const uint8_t* p = s.Pixel(x, y);
            n += p[0] != 255 || p[1] != 255 || p[2] != 255;
        }
    return n;
}

// A run only counts when the character really is drawn: a missing face would make every
// iteration a cheap failure. A full-width glyph at 24 is most of 24 pixels wide.
bool CheckDrawn(benchmark::State& state, GlyphRenderer& renderer)
{
    Surface probe;
    MakeTarget(probe);
    if (!renderer.DrawChar(&probe, kPenX, kBaseline, kKan)) {
        state.SkipWithError("no glyph: the gothic face is missing");
        return false;
    }
    const int64_t dark = DarkPixels(probe);
    if (renderer.metrics.gmBlackBoxX < 16 || renderer.metrics.gmBlackBoxY < 16 || dark < 50) {
        state.SkipWithError("the glyph is not a full-width character at height 24");
        return false;
    }
    state.counters["boxW"] = renderer.metrics.gmBlackBoxX;
    state.counters["boxH"] = renderer.metrics.gmBlackBoxY;
    state.counters["inkPx"] = static_cast<double>(dark);
    return true;
}

// The whole character, as a message window draws it.
void DrawCharAt24(benchmark::State& state, int32_t format)
{
    GlyphRenderer renderer;
    renderer.format = format;
    if (!CheckDrawn(state, renderer))
        return;
    Surface target;
    MakeTarget(target);
    for (auto _ : state) {
        const bool ok = renderer.DrawChar(&target, kPenX, kBaseline, kKan);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DrawCharGray24(benchmark::State& state) { DrawCharAt24(state, kFormatGray); }
void BM_DrawCharMono24(benchmark::State& state) { DrawCharAt24(state, kFormatMono); }

// The platform part only: the font and the two requests, rendering every time.
void GlyphRequestAt24(benchmark::State& state, int32_t format)
{
    GlyphRenderer settings;
    settings.format = format;
    if (!CheckDrawn(state, settings))
        return;
    std::vector<uint8_t> bits(static_cast<size_t>(settings.glyphSize));
    for (auto _ : state) {
        platform::GlyphFontPtr font = platform::CreateGlyphFont(settings.font);
        platform::GlyphMetrics m;
        const uint32_t size = platform::GetGlyphOutline(*font, kKan, static_cast<uint32_t>(format), m, 0, nullptr,
                                                        platform::kIdentityMat2);
        if (size > bits.size())
            bits.resize(size);
        platform::GetGlyphOutline(*font, kKan, static_cast<uint32_t>(format), m, size, bits.data(),
                                  platform::kIdentityMat2);
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GlyphRequestGray24(benchmark::State& state) { GlyphRequestAt24(state, kFormatGray); }
void BM_GlyphRequestMono24(benchmark::State& state) { GlyphRequestAt24(state, kFormatMono); }

// The engine's part only: blending the loaded glyph into the picture.
void DrawLoadedAt24(benchmark::State& state, int32_t format)
{
    GlyphRenderer renderer;
    renderer.format = format;
    if (!CheckDrawn(state, renderer))
        return;
    Surface target;
    MakeTarget(target);
    for (auto _ : state) {
        if (format == kFormatGray)
            renderer.DrawGray(&target, kPenX, kBaseline);
        else
            renderer.DrawMono(&target, kPenX, kBaseline);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DrawLoadedGray24(benchmark::State& state) { DrawLoadedAt24(state, kFormatGray); }
void BM_DrawLoadedMono24(benchmark::State& state) { DrawLoadedAt24(state, kFormatMono); }

} // namespace

BENCHMARK(BM_DrawCharGray24);
BENCHMARK(BM_DrawCharMono24);
BENCHMARK(BM_GlyphRequestGray24);
BENCHMARK(BM_GlyphRequestMono24);
BENCHMARK(BM_DrawLoadedGray24);
BENCHMARK(BM_DrawLoadedMono24);
