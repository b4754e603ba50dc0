// Depth at the page's defaults on full-size pictures: the whole depth run
// with the grid filter on 2 cores and on all, the tap-by-tap filter's time
// on the same picture extrapolated from a band of it, and how the run's
// time grows with the picture from 0.75 MP to 12 MP.
//
// The tap-by-tap filter would take minutes on 12 MP, so it runs on a band
// of rows across the middle of the object, whose windows reach as far as any
// window of the picture's interior; its time beyond what it spends with an
// empty matte, per tap, is scaled by the taps of the whole object (each
// matte pixel's window cut to the picture):
//   exact_all_s, exact_2t_s   extrapolated tap-by-tap times
//   run_all_s, run_2t_s       the depth run as the page's Apply runs it
//   speedup_all, speedup_2t   the first over the second

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/floor_bench.h"
#include "core/parallel.h"
#include "shape/depth_estimator.h"
#include "shape/depth_filter_choice.h"
#include "shape/depth_filter_kernels.h"
#include "shape/fast_bilateral.h"

namespace {

// A shaded ball over a third of a w x h picture, with a little grain, on a
// bright ground.
struct Scene {
    GrayImage luminance;
    ByteImage matte;
    std::int64_t mattePixels = 0;
};

Scene ballOverAThird(int w, int h) {
    Scene s{GrayImage(w, h), ByteImage(w, h)};
    const double cx = 0.5 * w, cy = 0.5 * h, radius = std::sqrt(double(w) * h / (3.0 * M_PI));
    std::uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x - cx) / radius, v = (y - cy) / radius, r2 = u * u + v * v;
            float lum = 5.0f;
            if (r2 < 1.0) {
                seed = seed * 1664525u + 1013904223u;
                const double nz = std::sqrt(1.0 - r2);
                lum = float(0.05 + 2.0 * std::max(0.0, 0.4 * u - 0.3 * v + 0.87 * nz) +
                            0.02 * double(seed >> 8) / double(1u << 24));
                s.matte.at(x, y) = ColorB{{0, 0, 255}};
                ++s.mattePixels;
            }
            s.luminance.at(x, y) = lum;
        }
    return s;
}

void pageDefaults(DepthEstimator& est) {
    est.setParameters(float((40 + 1) * 0.0001), float(10 * 0.01 + 0.00001), float(73 * 0.01), 3);
}

// Taps of the tap-by-tap filter over the matte: each pixel's window cut to
// the picture.
double tapsOver(const ByteImage& matte, int half) {
    const int w = matte.width, h = matte.height;
    double taps = 0.0;
    for (int y = 0; y < h; ++y) {
        const double rows = double(std::min(h - 1, y + half) - std::max(0, y - half) + 1);
        for (int x = 0; x < w; ++x)
            if (matte.at(x, y)[2] != 0) taps += rows * double(std::min(w - 1, x + half) - std::max(0, x - half) + 1);
    }
    return taps;
}

// One depth run as Apply runs it; seconds.
double depthRun(const Scene& s, DepthEstimator& est, GrayImage& f, ColorImage& g, ColorImage& n) {
    bool done = false;
    return bestOf(1, [&] { est.run(s.luminance, s.matte, {f, g, n}, done); });
}

void BM_DepthPageDefaults12MPReport(benchmark::State& state) {
    constexpr int W = 4000, H = 3000;
    const Scene scene = ballOverAThird(W, H);
    DepthEstimator est;
    pageDefaults(est);
    const float sigma = depthSpatialSigma(W, est.spatialVariance);
    const int half = int(depthHalfWidth(sigma));
    GrayImage filtered;
    ColorImage gradients, normals;

    // The band: 16 rows through the object's middle.
    Scene band{scene.luminance, ByteImage(W, H)};
    for (int y = H / 2 - 8; y < H / 2 + 8; ++y)
        for (int x = 0; x < W; ++x) band.matte.at(x, y) = scene.matte.at(x, y);
    DepthEstimator exact;
    pageDefaults(exact);
    exact.response = std::make_unique<GrayImage>(W, H);
    exact.computeResponse(band.luminance, band.matte);
    GrayImage bandOut(W, H);
    const double bandTaps = tapsOver(band.matte, half), wholeTaps = tapsOver(scene.matte, half);
    // What the filter spends whatever the matte (its passes over every row).
    const ByteImage none(W, H);
    auto exactOn = [&](int threads, const ByteImage& matte) {
        return std::function<double()>([&, threads] {
            setThreadLimit(threads);
            return bestOf(1, [&] { exact.bilateralFilter(matte, bandOut); });
        });
    };

    const std::vector<float> range = depthRangeTable(est.intensityVariance);
    est.response = std::make_unique<GrayImage>(W, H);
    est.computeResponse(scene.luminance, scene.matte);
    GrayImage gridOut(W, H);
    const double gridWork = fastBilateralWork(sigma, range, W, H, scene.mattePixels);

    for (auto _ : state) {
        setThreadLimit(0);
        const double gridAll = bestOf(3, [&] { fastBilateralFilter(*est.response, scene.matte, sigma, range, gridOut); });
        const auto t = bestOfEachInTurns<6>(3, {
            [&] { setThreadLimit(2); return depthRun(scene, est, filtered, gradients, normals); },
            [&] { setThreadLimit(0); return depthRun(scene, est, filtered, gradients, normals); },
            exactOn(2, band.matte), exactOn(0, band.matte), exactOn(2, none), exactOn(0, none),
        });
        setThreadLimit(0);
        state.SetIterationTime(t[1]);
        const double exact2 = t[4] + (t[2] - t[4]) / bandTaps * wholeTaps;
        const double exactAll = t[5] + (t[3] - t[5]) / bandTaps * wholeTaps;
        state.counters["cores"] = threadLimit();
        state.counters["matte_MP"] = double(scene.mattePixels) / 1e6;
        state.counters["window"] = 2 * half + 1;
        state.counters["run_2t_s"] = t[0];
        state.counters["run_all_s"] = t[1];
        state.counters["exact_2t_s"] = exact2;
        state.counters["exact_all_s"] = exactAll;
        state.counters["exact_ns_per_tap_all"] = 1e9 * (t[3] - t[5]) / bandTaps;
        // The choice counts the grid filter's time in taps: this over the
        // tap's time says how well that estimate holds here.
        state.counters["grid_ns_per_work_all"] = 1e9 * gridAll / gridWork;
        state.counters["grid_filter_all_s"] = gridAll;
        state.counters["speedup_2t"] = exact2 / t[0];
        state.counters["speedup_all"] = exactAll / t[1];
    }
}
BENCHMARK(BM_DepthPageDefaults12MPReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The depth run at the page's defaults from 0.75 MP to 12 MP on 1, 2 and
// all cores (with the filter the run chooses), and the grid filter alone on
// the same pictures; the exponents of least-squares fits of log time
// against log pixels. One core shows the work itself; on a loaded machine
// the all-core figures also carry the threads' hand-overs.
double growthExponent(const std::vector<double>& pixels, const std::vector<double>& seconds) {
    const double n = double(pixels.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) mx += std::log(pixels[i]) / n, my += std::log(seconds[i]) / n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const double dx = std::log(pixels[i]) - mx;
        sxy += dx * (std::log(seconds[i]) - my);
        sxx += dx * dx;
    }
    return sxy / sxx;
}

void BM_DepthGrowthReport(benchmark::State& state) {
    const int widths[] = {1000, 1414, 2000, 2828, 4000};
    const int threads = int(state.range(0));
    setThreadLimit(threads);
    for (auto _ : state) {
        std::vector<double> pixels, run, grid;
        std::printf("\n  depth at the page's defaults on %d threads, seconds (best of 3)\n  %-11s %6s %7s %11s %8s %8s\n",
                    threadLimit(), "picture", "MP", "window", "run's filter", "run", "grid");
        for (int w : widths) {
            const int h = w * 3 / 4;
            const Scene scene = ballOverAThird(w, h);
            DepthEstimator est;
            pageDefaults(est);
            const float sigma = depthSpatialSigma(w, est.spatialVariance);
            const std::vector<float> range = depthRangeTable(est.intensityVariance);
            const bool chosen = chooseDepthFilter(sigma, range, w, h, scene.mattePixels, false) == DepthFilterKind::Fast;
            GrayImage f;
            ColorImage g, n;
            depthRun(scene, est, f, g, n);  // first touch of the outputs
            double best = 1e300, bestGrid = 1e300;
            for (int r = 0; r < 3; ++r) {
                best = std::min(best, depthRun(scene, est, f, g, n));
                bestGrid = std::min(bestGrid, bestOf(1, [&] { fastBilateralFilter(*est.response, scene.matte, sigma, range, f); }));
            }
            std::printf("  %4d x %-4d %6.2f %7d %11s %8.3f %8.3f\n", w, h, double(w) * h / 1e6,
                        2 * int(depthHalfWidth(sigma)) + 1, chosen ? "grid" : "tap by tap", best, bestGrid);
            pixels.push_back(double(w) * h);
            run.push_back(best);
            grid.push_back(bestGrid);
        }
        state.counters["exponent_run"] = growthExponent(pixels, run);
        state.counters["exponent_grid"] = growthExponent(pixels, grid);
        state.SetIterationTime(run.back());
        std::printf("  the run grows as pixels^%.2f, the grid filter alone as pixels^%.2f\n\n",
                    growthExponent(pixels, run), growthExponent(pixels, grid));
    }
    setThreadLimit(0);
}
BENCHMARK(BM_DepthGrowthReport)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
