// The compositor's per-frame work on the full 640x480 picture, each against a plain memcpy of
// the same bytes measured in the same run. The counter x_memcpy is the time of one call divided
// by the time of copying, picture by picture, as many 921600-byte pictures as the call writes
// (the counter passes).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "MemcpyRatio.h"
#include "graphics/Compositor.h"
#include "platform/headless/Headless.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kLayers = 4;

void FillRandom(Surface& s, std::mt19937& rng)
{
    for (uint32_t k = 0; k < s.header.biSizeImage; ++k) {
        s.bits[k] = static_cast<uint8_t>(rng());
    }
}

// A compositor as start-up makes it, with four full-screen layers, each drawn through a mask of
// its own in the three drawing modes, and a screen filter in force.
struct Scene {
    Surface screen, back, work;
    Compositor c;

    Scene()
    {
        headless::Install(); // the compositor's timer reads the clock
        std::mt19937 rng(1);
        for (Surface* s : {&screen, &back, &work}) {
            s->Create(kWidth, kHeight, 24);
            FillRandom(*s, rng);
        }
        c.AttachSurfaces(&screen, &back, &work);
        c.AllocSlots(kLayers, false);
        c.AllocSlots(kLayers, true);
        const int32_t modes[kLayers] = {-1, 1, 0, -1}; // layer 3 drawn first
        const int32_t levels[kLayers] = {0, 200, 30, 0};
        for (int32_t i = 0; i < kLayers; ++i) {
            LayerSlot& layer = c.layers[i];
            layer.surface->Create(kWidth, kHeight, 24);
            FillRandom(*layer.surface, rng);
            layer.width = kWidth;
            layer.height = kHeight;
            layer.visible = 1;
            layer.mask = i;
            layer.mode = modes[i];
            layer.level = levels[i];
            c.masks[i].surface->Create(kWidth, kHeight, 24);
            FillRandom(*c.masks[i].surface, rng);
        }
        c.brightMode = 0;
        c.brightLevel = -40;
        c.Compose(); // the filter shows from the composition after the one that set it
    }
};

Scene& Shared()
{
    static Scene scene;
    return scene;
}

template <typename Fn>
void Measure(benchmark::State& state, int passes, Fn&& fn)
{
    Scene& s = Shared();
    for (auto _ : state) {
        fn(s);
        benchmark::ClobberMemory();
    }
    const size_t bytes = s.back.header.biSizeImage;
        Surface target;
    target.Create(kWidth, kHeight, 24);
    state.counters["x_memcpy"] = bench::RatioToMemcpy([&] { fn(s); }, target.bits, s.work.bits, bytes, passes);
    state.counters["passes"] = passes;
    state.SetBytesProcessed(state.iterations() * int64_t(passes) * int64_t(bytes));
}

void BM_MemcpyPicture(benchmark::State& state)
{
    Measure(state, 1, [](Scene& s) { std::memcpy(s.back.bits, s.work.bits, s.back.header.biSizeImage); });
}
BENCHMARK(BM_MemcpyPicture);

// Four masked layers and the whole-picture brightness: five passes over back.
void BM_ComposeFourMaskedLayers(benchmark::State& state)
{
    Measure(state, kLayers + 1, [](Scene& s) { s.c.Compose(); });
}
BENCHMARK(BM_ComposeFourMaskedLayers);

// One frame of the cross-fade, half way.
void BM_CrossFadeStep(benchmark::State& state)
{
    Scene& scene = Shared();
    scene.c.SetEffect(0);
    scene.c.end = 256;
    scene.c.step = 1;
    Measure(state, 1, [](Scene& s) {
        s.c.pos = 128;
        s.c.StepCrossFade();
    });
}
BENCHMARK(BM_CrossFadeStep);

// One frame of the rule wipe through a full-screen rule picture, in mid course.
void BM_RuleWipeStep(benchmark::State& state)
{
    Scene& scene = Shared();
    scene.c.SetEffect(1);
    scene.c.end = 511;
    scene.c.step = 16;
    scene.c.ruleMask = 0;
    Measure(state, 1, [](Scene& s) {
        s.c.pos = 300;
        s.c.StepRuleWipe();
    });
}
BENCHMARK(BM_RuleWipeStep);

} // namespace
