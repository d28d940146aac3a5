// A full page of a message window: 200 full-width characters laid out in 10 lines of 20 at
// height 24 with the shadow, each glyph drawn into the mask and composited with its shadow onto
// the screen, as the message command types them (or shows a page at once). Beside it, the
// layout without rendering, and the page composited again from its mask, as over every
// transition frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "graphics/Surface.h"
#include "screens/MessageFlow.h"

namespace {

constexpr int32_t kChars = 200;
constexpr Rect kWindowRect = {40, 200, 560, 270};
constexpr Rect kTextArea = {60, 210, 500, 250}; // 20 cells of 25, 10 lines of 25

// Hiragana and kanji by turns, none of which hangs or opens a bracket, so the page is exactly
// 10 full lines.
std::string PageText()
{
    std::string text;
    for (int32_t i = 0; i < kChars; ++i) {
        const int32_t code = i % 2 == 0 ? 0x82A0 + (i / 2) % 82 : 0x889F + (i / 2) % 94;
        text += static_cast<char>(code >> 8);
        text += static_cast<char>(code & 0xFF);
    }
    return text;
}

struct Page {
    Surface screen;
    MessageFlow flow;
    std::string text = PageText();

    Page()
    {
        screen.Create(640, 480, 24);
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                uint8_t* p = screen.Pixel(x, y);
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x + y);
            }
        flow.target = &screen;
        flow.windowRect = kWindowRect;
        flow.textArea = kTextArea;
        flow.CreateSurfaces();
    }

    // One page typed from the top; the number of characters drawn, or -1 when the page did
    // not hold them all.
    int32_t Type()
    {
        (flow.*flow.newPageHandler)();
        flow.SetText(text.c_str());
        int32_t drawn = 0;
        for (;;) {
            const int32_t r = (flow.*flow.stepHandler)();
            if (r == StepResult::Drawn)
                ++drawn;
            else if (r == StepResult::NewLine)
                (flow.*flow.newLineHandler)();
            else if (r == StepResult::End)
                return drawn;
            else
                return -1;
        }
    }
};

bool CheckPage(benchmark::State& state, Page& page)
{
    if (page.Type() != kChars || page.flow.penY != kTextArea.y + 9 * 25) {
        state.SkipWithError("the page does not hold 200 characters in 10 lines");
        return false;
    }
    int32_t ink = 0;
    for (int32_t y = 0; y < kWindowRect.h; ++y)
        for (int32_t x = 0; x < kWindowRect.w; ++x)
            ink += page.flow.mask->Pixel(x, y)[0] < 128;
    if (ink < kChars * 40) {
        state.SkipWithError("the glyphs were not drawn: the gothic face is missing");
        return false;
    }
    state.counters["inkPx"] = ink;
    return true;
}

void BM_TypeFullPage(benchmark::State& state)
{
    Page page;
    if (!CheckPage(state, page))
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.Type());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChars);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The layout, the page record and the making of the font, without rendering: a glyph format
// that does not exist makes every glyph request fail, so nothing is drawn or composited.
void BM_LayoutFullPageOnly(benchmark::State& state)
{
    Page page;
    if (!CheckPage(state, page))
        return;
    page.flow.glyph.format = 99;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.Type());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}

void BM_BlitAreaFullPage(benchmark::State& state)
{
    Page page;
    if (!CheckPage(state, page))
        return;
    for (auto _ : state) {
        page.flow.BlitArea(640, 480);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * int64_t{kWindowRect.w} * kWindowRect.h * 3);
}

} // namespace

BENCHMARK(BM_TypeFullPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutFullPageOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitAreaFullPage)->Unit(benchmark::kMicrosecond);
