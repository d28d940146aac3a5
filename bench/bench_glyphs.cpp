// Cost of one message character: making the font from the settings, asking for the glyph
// (size, then bitmap) and drawing it, for a full-width character at height 24. The glyph
// request alone is measured beside it, so the drawing's share shows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "graphics/GlyphRenderer.h"
#include "graphics/Surface.h"
#include "platform/Glyphs.h"

namespace {

constexpr uint32_t kKan = 0x8ABF;

void DrawCharAt24(benchmark::State& state, int32_t format)
{
    Surface target;
    target.Create(64, 64, 24);
    target.FillRect(0, 0, 64, 64, 255, 255, 255);
    GlyphRenderer renderer;
    renderer.format = format;
    for (auto _ : state) {
        const bool ok = renderer.DrawChar(&target, 8, 40, kKan);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DrawCharGray24(benchmark::State& state) { DrawCharAt24(state, 6); }
void BM_DrawCharMono24(benchmark::State& state) { DrawCharAt24(state, 1); }

// The platform part only: the font and the two requests, rendering every time.
void GlyphRequestAt24(benchmark::State& state, uint32_t format)
{
    GlyphRenderer settings;
    std::vector<uint8_t> bits(4096);
    for (auto _ : state) {
        platform::GlyphFontPtr font = platform::CreateGlyphFont(settings.font);
        platform::GlyphMetrics m;
        const uint32_t size = platform::GetGlyphOutline(*font, kKan, format, m, 0, nullptr, platform::kIdentityMat2);
        platform::GetGlyphOutline(*font, kKan, format, m, size, bits.data(), platform::kIdentityMat2);
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GlyphRequestGray24(benchmark::State& state) { GlyphRequestAt24(state, platform::kGgoGray8Bitmap); }
void BM_GlyphRequestMono24(benchmark::State& state) { GlyphRequestAt24(state, platform::kGgoBitmap); }

} // namespace

BENCHMARK(BM_DrawCharGray24);
BENCHMARK(BM_DrawCharMono24);
BENCHMARK(BM_GlyphRequestGray24);
BENCHMARK(BM_GlyphRequestMono24);
