#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/edit_document.h"

namespace {

// A smooth HDR gradient with a few bright spots, values over five decades.
ColorImage makeScene(int w, int h) {
    ColorImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = float(x) / float(w), s = float(y) / float(h);
            const float v = std::pow(10.0f, 4.0f * t - 2.0f) * (1.0f + 0.5f * std::sin(20.0f * s));
            img.at(x, y) = ColorF{{v * 0.6f, v * 0.9f, v}};
        }
    return img;
}

void BM_ToneMapPreviewToBytes12MP(benchmark::State& state) {
    auto doc = std::make_unique<EditDocument>();
    const ColorImage src = makeScene(4000, 3000);
    ColorImage out;
    for (auto _ : state) {
        doc->toneMapPreview(src, out, 0.36f, 3.0f);
        ByteImage bytes = toByteImage(out);
        benchmark::DoNotOptimize(bytes.pixels());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(src.size()));
}
BENCHMARK(BM_ToneMapPreviewToBytes12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToneMapFull1MP(benchmark::State& state) {
    auto doc = std::make_unique<EditDocument>();
    const ColorImage src = makeScene(1024, 1024);
    ColorImage out;
    for (auto _ : state) {
        doc->toneMapFull(src, out, 0.36f, 3.0f);
        benchmark::DoNotOptimize(out.pixels());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(src.size()));
}
BENCHMARK(BM_ToneMapFull1MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
