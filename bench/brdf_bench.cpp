#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/edit_document.h"
#include "core/parallel.h"

namespace {

// 1600 x 1250 picture with a sphere-shaped object over a third of it.
std::unique_ptr<EditDocument> makeBrdfScene(std::int64_t& mattePixels) {
    constexpr int W = 1600, H = 1250;
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage.resize(W, H);
    doc->matte.resize(W, H);
    doc->normalImage.resize(W, H);
    const float cx = W * 0.5f, cy = H * 0.5f;
    const float r = std::sqrt(float(W) * float(H) / (3.0f * 3.14159265f));
    mattePixels = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            doc->sourceImage.at(j, i) = ColorF{{0.2f, 0.4f, 0.6f}};
            const float x = (j - cx) / r, y = (i - cy) / r, rr = x * x + y * y;
            if (rr < 1.0f) {
                doc->matte.at(j, i)[2] = 255;
                doc->normalImage.at(j, i) = ColorF{{std::sqrt(1.0f - rr), y, x}};
                ++mattePixels;
            }
        }
    doc->DO_INPAINT = true;
    doc->DO_DEPTH = true;
    // Lights sampled from a generated surround, the way the inpainting page does.
    ColorImage surround(W, H);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const float v = 0.2f + 3.0f * float(i) / float(H) + std::sin(0.01f * float(j));
            surround.at(j, i) = ColorF{{v * 0.8f, v, v * 1.1f}};
        }
    doc->brdfModel.random.seed(5);
    doc->brdfModel.sampleLights(surround);
    return doc;
}

void BM_RenderBrdf2MP(benchmark::State& state) {
    std::int64_t mattePixels = 0;
    auto doc = makeBrdfScene(mattePixels);
    setThreadLimit(int(state.range(0)));  // 0 = all cores
    for (auto _ : state) {
        doc->renderBrdf(600.0f);
        benchmark::DoNotOptimize(doc->brdfImage.pixels());
    }
    setThreadLimit(0);
    const double lightEvaluations = double(mattePixels) * double(lightSampleCount);
    state.counters["matte_px"] = double(mattePixels);
    // Wall-clock seconds per matte pixel and light (shown with an SI prefix, n = ns).
    state.counters["s_per_px_light"] = benchmark::Counter(
        lightEvaluations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderBrdf2MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->ArgName("threads")->Arg(0)->Arg(1);

}  // namespace
