// The pixel operations over a whole 640x480 24-bit picture, each against a plain memcpy of the
// same 921600 bytes measured in the same run. The counter x_memcpy is the operation's time per
// picture divided by the copy's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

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

using Clock = std::chrono::steady_clock;

// Mean time of one memcpy of a whole picture, the median of several batches.
double MemcpySeconds()
{
    static const double seconds = [] {
        Pictures& p = Shared();
        const size_t bytes = p.a.header.biSizeImage;
        std::vector<double> batches;
        for (int batch = 0; batch < 7; ++batch) {
            int64_t n = 0;
            const Clock::time_point start = Clock::now();
            Clock::time_point now = start;
            while (now - start < std::chrono::milliseconds(40)) {
                std::memcpy(p.dst.bits, p.a.bits, bytes);
                benchmark::ClobberMemory();
                ++n;
                now = Clock::now();
            }
            batches.push_back(std::chrono::duration<double>(now - start).count() / n);
        }
        std::sort(batches.begin(), batches.end());
        return batches[batches.size() / 2];
    }();
    return seconds;
}

template <typename Fn>
void Measure(benchmark::State& state, Fn&& fn)
{
    const double reference = MemcpySeconds();
    Pictures& p = Shared();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        fn(p);
        benchmark::ClobberMemory();
    }
    const double perPicture = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
    state.counters["x_memcpy"] = perPicture / reference;
    state.SetBytesProcessed(state.iterations() * int64_t(p.dst.header.biSizeImage));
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

} // namespace
