#pragma once
// Timing of a picture operation against a plain memcpy of the same bytes, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <time.h>

namespace bench {

// Seconds on the monotonic clock (<chrono> does not build with the engine's character set).
inline double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The time of one call of fn divided by the time of `copies` memcpy calls of `bytes` bytes from
// src to dst. The machine's load changes while a benchmark runs, so rounds alternate a batch of
// calls with a batch of copies and the median of the rounds' ratios is the result.
template <typename Fn>
double RatioToMemcpy(Fn&& fn, uint8_t* dst, const uint8_t* src, size_t bytes, int copies)
{
    auto time = [](auto&& body, int64_t n) {
        const double start = Now();
        for (int64_t i = 0; i < n; ++i) {
            body();
            benchmark::ClobberMemory();
        }
        return Now() - start;
    };
    auto copy = [&] {
        for (int k = 0; k < copies; ++k) {
            std::memcpy(dst, src, bytes);
        }
    };
    // Batches of about 5 ms each.
    const double once = std::max(time(fn, 3) / 3, 1e-7);
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(0.005 / once));
    std::vector<double> ratios;
    for (int round = 0; round < 21; ++round) {
        const double calls = time(fn, n);
        const double copied = time(copy, n);
        ratios.push_back(calls / copied);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

} // namespace bench
