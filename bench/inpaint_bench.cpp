/*
 * Times the document's inpaint stage and, separately, a separable Gaussian blur on the same
 * generated 4000 x 3000 background. Inputs are built before each loop; inpaint takes no arguments,
 * so picture and matte must already be in the document.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "analysis/convolve.h"
#include "core/edit_document.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

ColorImage makeBackground(int w, int h) {
    ColorImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The power runs from 0.1 at the left to almost 100 at the right, an HDR range of
            // three decades. The sine factor stays between 0.2 and 2.2, so values remain positive.
            const float v = std::pow(10.0f, 3.0f * float(x) / float(w) - 1.0f) * (1.2f + std::sin(0.01f * float(y)));
            img.at(x, y) = ColorF{{v * 0.7f, v * 0.8f, v}};
        }
    return img;
}

// A round object a third of the picture's height across.
ByteImage makeDiscMatte(int w, int h) {
    ByteImage matte(w, h);
    // The radius is a third of the height: 1000 pixels here, putting about 26% of the picture in
    // the matte.
    const float cx = 0.5f * float(w), cy = 0.5f * float(h), r = float(h) / 3.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = float(x) - cx, dy = float(y) - cy;
            if (dx * dx + dy * dy <= r * r) matte.at(x, y)[2] = 255;
        }
    return matte;
}

void BM_Inpaint12MP(benchmark::State& state) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = makeBackground(kWidth, kHeight);
    doc->matte = makeDiscMatte(kWidth, kHeight);
    doc->G_VALUE = 3.0f;
    for (auto _ : state) {
        const bool ok = doc->inpaint();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(doc->inpaintedDisplay.pixels());
    }
    // Counts the whole picture, 12 million items per iteration, not just the matte.
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_Inpaint12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvolveSeparable12MP(benchmark::State& state) {
    const ColorImage img = makeBackground(kWidth, kHeight);
    const std::vector<float> kernel = gaussianKernel1D(3.0f);
    ColorImage out;
    for (auto _ : state) {
        convolveSeparableInto(img, kernel, out);
        benchmark::DoNotOptimize(out.pixels());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_ConvolveSeparable12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
