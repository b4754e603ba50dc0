/*
 * Times the bilateral filter alone and then the whole depth run on a synthetic shaded ellipse,
 * built before the timed loop. The filter benchmarks first fill est.response from the luminance,
 * because bilateralFilter is handed just the matte and an output. The run benchmark passes
 * luminance and matte straight to run, which produces the filtered picture, gradients and normals.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/parallel.h"
#include "shape/depth_estimator.h"

namespace {

// A shaded ellipse filling most of a 1024 x 2048 picture, on a bright ground.
struct Scene {
    GrayImage luminance;
    ByteImage matte;
    std::int64_t mattePixels = 0;
};

Scene makeScene(int w, int h) {
    Scene s;
    s.luminance = GrayImage(w, h);
    s.matte = ByteImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
            // The divisor 0.9 puts the rim at u or v = 0.949, short of the picture's edges. The
            // ellipse covers about 71% of the area: some 1.48 million pixels at 1024 x 2048.
            const float r2 = u * u / 0.9f + v * v / 0.9f;
            float lum = 5.0f;
            if (r2 < 1.0f) {
                const float nz = std::sqrt(1.0f - r2);
                // The clamp leaves the side turned from the light at 0.05, plus a repeatable grain
                // of 0 to 0.10. The object stays below 2.2, clearly apart from the ground's 5.0.
                lum = 0.05f + 2.0f * std::max(0.0f, 0.4f * u + 0.3f * v + 0.87f * nz) + 0.01f * float((x * 7 + y * 13) % 11);
                s.matte.at(x, y) = ColorB{{0, 0, 255}};
                ++s.mattePixels;
            }
            s.luminance.at(x, y) = lum;
        }
    return s;
}

// The panel's default settings: (40 + 1) 0.0001, 10 0.01 + 0.00001, 0.73, 3.
void configure(DepthEstimator& est) {
    est.setParameters(float((40 + 1) * 0.0001), float(10 * 0.01 + 0.00001), float(73 * 0.01), 3);
}

void BM_BilateralFilterPanelDefaults2MP(benchmark::State& state) {
    const Scene scene = makeScene(1024, 2048);  // window 93 x 93
    DepthEstimator est;
    configure(est);
    est.response = std::make_unique<GrayImage>(1024, 2048);
    est.computeResponse(scene.luminance, scene.matte);
    GrayImage filtered(1024, 2048);
    for (auto _ : state) {
        est.bilateralFilter(scene.matte, filtered);
        benchmark::DoNotOptimize(filtered.pixels());
    }
    state.counters["mattePixels"] = double(scene.mattePixels);
    // Seconds per matte pixel, printed with an SI prefix: 148 ms per iteration over 1.48 million
    // pixels shows as about 100n.
    state.counters["nsPerMattePixel"] = benchmark::Counter(
        double(scene.mattePixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * scene.mattePixels);
}
BENCHMARK(BM_BilateralFilterPanelDefaults2MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One core, a 1024 x 128 band (same 93 x 93 window): the cost of one tap.
void BM_BilateralFilterOneThreadBand(benchmark::State& state) {
    const Scene scene = makeScene(1024, 128);
    DepthEstimator est;
    configure(est);
    est.response = std::make_unique<GrayImage>(1024, 128);
    est.computeResponse(scene.luminance, scene.matte);
    GrayImage filtered(1024, 128);
    // Set after the response is computed, so that only the filter is held to one core. The limit
    // outlives this function, hence the reset to 0 (all cores) below.
    setThreadLimit(1);
    for (auto _ : state) {
        est.bilateralFilter(scene.matte, filtered);
        benchmark::DoNotOptimize(filtered.pixels());
    }
    setThreadLimit(0);
    state.counters["nsPerMattePixel"] = benchmark::Counter(
        double(scene.mattePixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BilateralFilterOneThreadBand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DepthRunPanelDefaults2MP(benchmark::State& state) {
    const Scene scene = makeScene(1024, 2048);
    DepthEstimator est;
    configure(est);
    // Declared outside the loop, so the outputs carry over from one iteration to the next.
    GrayImage filtered;
    ColorImage gradients, normals;
    bool done = false;
    for (auto _ : state) {
        est.run(scene.luminance, scene.matte, {filtered, gradients, normals}, done);
        benchmark::DoNotOptimize(normals.pixels());
    }
    state.SetItemsProcessed(state.iterations() * scene.mattePixels);
}
BENCHMARK(BM_DepthRunPanelDefaults2MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
