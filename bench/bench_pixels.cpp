// The pixel operations over a whole 640x480 24-bit picture, each against a plain memcpy of the
// same 921600 bytes measured in the same run. The counter x_memcpy is the operation's time per
// picture divided by the copy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "MemcpyRatio.h"
#include "graphics/Surface.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

struct Pictures {
    Surface a, b, mask, rule, dst;

    Pictures()
    {
        std::mt19937 rng(1);
        for (Surface* s : {&a, &b, &mask, &rule, &dst}) {
            s->Create(kWidth, kHeight, 24);
            for (uint32_t k = 0; k < s->header.biSizeImage; ++k) {
                s->bits[k] = static_cast<uint8_t>(rng());
            }
        }
    }
};

Pictures& Shared()
{
    static Pictures pictures;
    return pictures;
}

template <typename Fn>
void Measure(benchmark::State& state, Fn&& fn)
{
    Pictures& p = Shared();
    for (auto _ : state) {
        fn(p);
        benchmark::ClobberMemory();
    }
    const size_t bytes = p.dst.header.biSizeImage;
    state.counters["x_memcpy"] = bench::RatioToMemcpy([&] { fn(p); }, p.dst.bits, p.b.bits, bytes, 1);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

void BM_Memcpy(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { std::memcpy(p.dst.bits, p.a.bits, p.a.header.biSizeImage); });
}
BENCHMARK(BM_Memcpy);

void BM_CopyFrom(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { p.dst.CopyFrom(p.a); });
}
BENCHMARK(BM_CopyFrom);

void BM_BlendMasked(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { p.dst.BlendMasked(&p.a, 0, 0, kWidth, kHeight, 0, 0, &p.mask); });
}
BENCHMARK(BM_BlendMasked);

void BM_CrossFade(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { p.dst.CrossFade(&p.a, &p.b, 0, 0, kWidth, kHeight, 0, 0, 128); });
}
BENCHMARK(BM_CrossFade);

void BM_RuleBlend(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { p.dst.RuleBlend(&p.a, &p.b, 0, 0, kWidth, kHeight, 0, 0, &p.rule, 300); });
}
BENCHMARK(BM_RuleBlend);

void BM_AddBrightness(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { p.dst.AddBrightness(&p.a, 0, 0, kWidth, kHeight, 0, 0, -40); });
}
BENCHMARK(BM_AddBrightness);

// The whole-picture brightness of a composition works in place.
void BM_AddBrightnessInPlace(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { p.dst.AddBrightness(&p.dst, 0, 0, kWidth, kHeight, 0, 0, 1); });
}
BENCHMARK(BM_AddBrightnessInPlace);

void BM_BlendMaskedBrightness(benchmark::State& state)
{
    Measure(state,
        [](Pictures& p) { p.dst.BlendMaskedBrightness(&p.a, 0, 0, kWidth, kHeight, 0, 0, &p.mask, 30); });
}
BENCHMARK(BM_BlendMaskedBrightness);

void BM_BlendMaskedLevel(benchmark::State& state)
{
    Measure(state, [](Pictures& p) { p.dst.BlendMaskedLevel(&p.a, 0, 0, kWidth, kHeight, 0, 0, &p.mask, 128); });
}
BENCHMARK(BM_BlendMaskedLevel);

// A masked draw of one 100x80 cell, as the game screens draw their buttons and icons.
void BM_BlendMaskedCell(benchmark::State& state)
{
    Pictures& p = Shared();
    for (auto _ : state) {
        p.dst.BlendMasked(&p.a, 200, 150, 100, 80, 10, 20, &p.mask);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlendMaskedCell);

} // namespace
