// One run per kernel on one picture: the fast version on 1, 2 and all cores,
// the literal one-pixel-at-a-time version on one core, and for the streaming
// passes the time of a plain copy of as many bytes. Ratios are counters:
//   per_core_x   literal time / fast time, both on one core
//   eff_2, eff_all  parallel efficiency t1 / (p tp)
//   x_floor      pass time / copy time (streaming passes)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/convolve.h"
#include "core/simd_dispatch.h"
#include "support/kernel_oracles.h"
#include "bench/bench_scenes.h"
#include "bench/floor_bench.h"
#include "core/edit_document.h"
#include "core/parallel.h"
#include "io/rgbe_reader.h"
#include "material/brdf_model.h"
#include "material/gloss_remap.h"
#include "material/gloss_stage.h"
#include "shape/depth_estimator.h"

namespace {

// The fastest of `repeats` runs.
double seconds(const std::function<void()>& f, int repeats = 1) { return bestOf(repeats, f); }

int allCores() {
    setThreadLimit(0);
    return threadLimit();
}

// Fast times on 1, 2 and all cores into counters; returns the one-core time.
// The three thread counts and the machine's exponential loop on one and on
// all cores are taken in turns, every round once each, so that the
// efficiencies compare moments of the same stretch of a machine whose speed
// drifts; the best of nine rounds of each is kept.
double scaling(benchmark::State& state, const std::function<void()>& f) {
    const int all = allCores();
    const auto on = [&](int threads) {
        return std::function<double()>([&f, threads] {
            setThreadLimit(threads);
            return bestOf(1, f);
        });
    };
    const auto machine = [](int threads) {
        return std::function<double()>([threads] {
            setThreadLimit(threads);
            return expFloorSeconds(std::int64_t(1) << 16, 1);
        });
    };
    const auto t = bestOfEachInTurns<5>(9, {on(1), on(2), on(0), machine(1), machine(0)});
    setThreadLimit(0);
    const double t1 = t[0], t2 = t[1], ta = t[2];
    const double machineAll = t[3] / (double(all) * t[4]);
    state.counters["cores"] = all;
    state.counters["fast_1t_ms"] = 1e3 * t1;
    state.counters["fast_2t_ms"] = 1e3 * t2;
    state.counters["fast_all_ms"] = 1e3 * ta;
    state.counters["eff_2"] = t1 / (2.0 * t2);
    state.counters["eff_all"] = t1 / (double(all) * ta);
    state.counters["machine_eff_all"] = machineAll;
    state.counters["eff_all/machine"] = t1 / (double(all) * ta) / machineAll;
    return t1;
}

// Copy on all cores of as many bytes as a pass reads and writes in total.
double copyFloor(std::size_t bytes) {
    setThreadLimit(0);
    return copyFloorSeconds(bytes / 2, bytes - bytes / 2);
}

// ---------------------------------------------------------------- bilateral


void BM_Ratio_BilateralFilter(benchmark::State& state) {
    // 1024 wide with the panel defaults: a 93 x 93 window.
    const int w = 1024, h = 192;
    ByteImage matte(w, h);
    GrayImage lum(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
            lum.at(x, y) = 5.0f;
            if (u * u < 0.8f) {
                matte.at(x, y) = ColorB{{0, 0, 255}};
                lum.at(x, y) = 0.05f + 2.0f * std::max(0.0f, 0.4f * u + 0.8f) + 0.01f * float((x * 7 + y * 13) % 11);
            }
        }
    DepthEstimator est;
    est.setParameters(float((40 + 1) * 0.0001), float(10 * 0.01 + 0.00001), 0.73f, 3);
    est.response = std::make_unique<GrayImage>(w, h);
    est.computeResponse(lum, matte);
    GrayImage out(w, h);
    for (auto _ : state) {
        const double fast = scaling(state, [&] { est.bilateralFilter(matte, out); });
        setThreadLimit(1);
        const double literal =
            seconds([&] { benchmark::DoNotOptimize(oracle::bilateralFilter(*est.response, matte, est.spatialVariance,
                                                                    est.intensityVariance)); });
        setThreadLimit(0);
        state.counters["literal_1t_ms"] = 1e3 * literal;
        state.counters["per_core_x"] = literal / fast;
    }
}
BENCHMARK(BM_Ratio_BilateralFilter)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- blur


void BM_Ratio_ConvolveSeparable(benchmark::State& state) {
    const int w = 4000, h = 3000;
    ColorImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = ColorF{{float(i % 97), float(i % 13), 0.5f}};
    const std::vector<float> kernel = gaussianKernel1D(3.0f);
    ColorImage out;
    for (auto _ : state) {
        const double fast = scaling(state, [&] { convolveSeparableInto(img, kernel, out); });
        const double literal = seconds([&] { benchmark::DoNotOptimize(oracle::convolveSeparable(img, kernel)); });
        state.counters["literal_1t_ms"] = 1e3 * literal;
        state.counters["per_core_x"] = literal / fast;
        // Rows are blurred across into a small ring and then down, so the
        // picture is read once and the result written once.
        const double floor = copyFloor(2 * img.size() * sizeof(ColorF));
        state.counters["floor_all_ms"] = 1e3 * floor;
        state.counters["all_x_floor"] = state.counters["fast_all_ms"] / (1e3 * floor);
    }
}
BENCHMARK(BM_Ratio_ConvolveSeparable)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- BRDF


void BM_Ratio_RenderBrdf(benchmark::State& state) {
    std::int64_t mattePixels = 0;
    auto doc = brdfScene(800, 600, 0.37f, 0.21f, mattePixels);
    for (auto _ : state) {
        const double fast = scaling(state, [&] { doc->renderBrdf(600.0f); });
        const double literal = seconds([&] { benchmark::DoNotOptimize(oracle::renderBrdf(*doc, 600.0f)); });
        state.counters["literal_1t_ms"] = 1e3 * literal;
        state.counters["per_core_x"] = literal / fast;
    }
}
BENCHMARK(BM_Ratio_RenderBrdf)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- loading


void BM_Ratio_ReadHdr12MP(benchmark::State& state) {
    const std::string path = writeRleScene(4000, 3000);
    ColorImage pixels(4000, 3000);
    // The pixel data after the header, decoded into the picture.
    const auto decode = [&](bool literal) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::int32_t w = 0, h = 0;
        const bool ok = f && readRgbeHeader(f, w, h) && w == pixels.width && h == pixels.height &&
                        (literal ? oracle::readRgbePixels(f, pixels.pixels(), w, h)
                                 : readRgbePixels(f, pixels.pixels(), w, h));
        if (f) std::fclose(f);
        return ok;
    };
    if (path.empty() || !decode(false)) {
        state.SkipWithError("could not write or read the picture");
        return;
    }
    for (auto _ : state) {
        const double fast = scaling(state, [&] { decode(false); });
        const double literal = seconds([&] { decode(true); });
        state.counters["literal_1t_ms"] = 1e3 * literal;
        state.counters["per_core_x"] = literal / fast;
        // Reads the file, writes the picture.
        setThreadLimit(0);
        const double floor = copyFloorSeconds(std::size_t(std::filesystem::file_size(path)), pixels.size() * sizeof(ColorF));
        state.counters["floor_all_ms"] = 1e3 * floor;
        state.counters["all_x_floor"] = state.counters["fast_all_ms"] / (1e3 * floor);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_Ratio_ReadHdr12MP)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- previews


// Whole preview, its display ending alone, and their difference: the pass.
void previewFigures(benchmark::State& state, EditDocument& doc, const std::function<void()>& run,
                    const ColorImage& linear, std::size_t passBytes) {
    scaling(state, run);
    setThreadLimit(0);
    // In turns, so that their difference is not the machine's drift.
    ByteImage display;
    const SideBySide allCores =
        bestInTurns(5, run, [&] { return bestOf(1, [&] { doc.renderDisplay(linear, display); }); });
    const double all = allCores.a, ending = allCores.b;
    const double floor = copyFloor(passBytes);
    // The display ending reads the result twice and writes its display
    // luminance and bytes.
    const std::size_t wholeBytes = passBytes + linear.size() * (2 * sizeof(ColorF) + sizeof(float) + sizeof(ColorB));
    const double wholeFloor = copyFloor(wholeBytes);
    // The whole preview against its floor on two cores as well, in turns.
    setThreadLimit(2);
    const SideBySide two =
        bestInTurns(7, run, [&] { return copyFloorSeconds(wholeBytes / 2, wholeBytes - wholeBytes / 2, 1); });
    setThreadLimit(0);
    state.counters["whole_2t_ms"] = 1e3 * two.a;
    state.counters["whole_2t_x_floor"] = two.a / two.b;
    state.counters["display_ending_ms"] = 1e3 * ending;
    state.counters["pass_ms"] = 1e3 * (all - ending);
    state.counters["pass_floor_ms"] = 1e3 * floor;
    state.counters["pass_x_floor"] = (all - ending) / floor;
    state.counters["whole_x_floor"] = all / wholeFloor;
}

void BM_Ratio_GlossPreview12MP(benchmark::State& state) {
    auto doc = materialScene12MP();
    doc->glossParameters.IS_GROSS = state.range(0) != 0;
    for (auto _ : state) {
        // Reads colour, luminance and matte; writes colour and luminance.
        const std::size_t bytes = doc->sourceImage.size() * (12 + 4 + 3 + 12 + 4);
        previewFigures(state, *doc, [&] { doc->editGloss(); }, doc->sourceImage, bytes);
        // The remap alone, fast and literal, on one core.
        const GlossCurve curve = glossCurveOf(*doc);
        GrayImage levels(doc->sourceImage.width, doc->sourceImage.height);
        ColorImage edited(doc->sourceImage.width, doc->sourceImage.height);
        setThreadLimit(1);
        const double fast = seconds(
            [&] { remapGloss(curve, doc->sourceImage, doc->sourceLuminance, doc->matte, levels, edited); }, 3);
        setThreadLimit(0);
        const double literal = seconds(
            [&] { oracle::remapGloss(curve, doc->sourceImage, doc->sourceLuminance, doc->matte, levels, edited); });
        state.counters["remap_1t_ms"] = 1e3 * fast;
        state.counters["remap_literal_1t_ms"] = 1e3 * literal;
        state.counters["remap_per_core_x"] = literal / fast;
    }
}
BENCHMARK(BM_Ratio_GlossPreview12MP)->ArgName("gross")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Ratio_RetexturePreview12MP(benchmark::State& state) {
    auto doc = materialScene12MP();
    doc->TX_MODE = 1;
    doc->BLACK_GLASS = state.range(0) != 0;
    for (auto _ : state) {
        // Reads matte, gradients, source and background; writes the composite.
        const std::size_t bytes = doc->sourceImage.size() * (3 + 12 + 12 + 12 + 12);
        previewFigures(state, *doc, [&] { doc->retexture(); }, doc->sourceImage, bytes);
        // The pass alone on one core, the stage less its display ending: with
        // the vector kernels, and with the scalar loops the vector ones are
        // tested against.
        const auto passOnOneCore = [&](SimdLevel level, int repeats) {
            setSimdLevel(level);
            setThreadLimit(1);
            ByteImage display;
            const double whole = seconds([&] { doc->retexture(); }, repeats);
            const double ending = seconds([&] { doc->renderDisplay(doc->retextureImage, display); }, repeats);
            setSimdLevel(detectedSimdLevel());
            setThreadLimit(0);
            return whole - ending;
        };
        const double fast = passOnOneCore(detectedSimdLevel(), 5);
        const double literal = passOnOneCore(SimdLevel::Scalar, 2);
        state.counters["pass_1t_ms"] = 1e3 * fast;
        state.counters["pass_literal_1t_ms"] = 1e3 * literal;
        state.counters["pass_per_core_x"] = literal / fast;
    }
}
BENCHMARK(BM_Ratio_RetexturePreview12MP)->ArgName("dark")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
