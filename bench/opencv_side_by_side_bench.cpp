// The same work done by OpenCV, where it is installed, timed in the same run
// on the same threads: reading the .hdr, the bilateral filter of the
// log-luminance under the local tone-mapping operator, and the inpainting
// blur. Ratios are velmora time / OpenCV time (below 1: velmora is faster).
// OpenCV's filters use their own approximations, so only the times compare.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "analysis/convolve.h"
#include "bench/bench_scenes.h"
#include "bench/floor_bench.h"
#include "core/edit_document.h"
#include "core/parallel.h"
#include "io/rgbe_reader.h"

namespace {

// Thread counts for both libraries: 0 = all cores.
void useThreads(int threads) {
    setThreadLimit(threads);
    cv::setNumThreads(threads == 0 ? threadLimit() : threads);
}

void sideBySide(benchmark::State& state, double velmora, double opencv) {
    state.counters["threads"] = threadLimit();
    state.counters["velmora_ms"] = 1e3 * velmora;
    state.counters["opencv_ms"] = 1e3 * opencv;
    state.counters["velmora/opencv"] = velmora / opencv;
}

void BM_SideBySide_ReadHdr12MP(benchmark::State& state) {
    const std::string path = writeRleScene(4000, 3000);
    if (path.empty()) {
        state.SkipWithError("could not write the picture");
        return;
    }
    useThreads(int(state.range(0)));
    ColorImage pixels;
    auto doc = std::make_unique<EditDocument>();
    // Decoding alone matches what imread does; loadSource also maps the
    // picture for the screen.
    const auto decode = [&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::int32_t w = 0, h = 0;
        if (f && readRgbeHeader(f, w, h)) {
            pixels.resizeForOverwrite(w, h);
            readRgbePixels(f, pixels.pixels(), w, h);
        }
        if (f) std::fclose(f);
    };
    for (auto _ : state) {
        const double ours = bestOf(5, decode);
        const double load = bestOf(3, [&] { doc->loadSource(path.c_str()); });
        const double theirs = bestOf(5, [&] { benchmark::DoNotOptimize(cv::imread(path, cv::IMREAD_UNCHANGED).data); });
        state.SetIterationTime(ours);
        sideBySide(state, ours, theirs);
        state.counters["loadSource_ms"] = 1e3 * load;
    }
    std::remove(path.c_str());
    useThreads(0);
}
BENCHMARK(BM_SideBySide_ReadHdr12MP)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole local operator against OpenCV's bilateral filter of the same
// log-luminance (d = 27, sigmaSpace 5, sigmaColor 0.4), which is only its
// base layer.
void BM_SideBySide_LocalToneMap(benchmark::State& state) {
    const std::unique_ptr<EditDocument> scene = materialScene12MP();
    ColorImage src(1024, 512);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) src.at(x, y) = scene->sourceImage.at(x * 3, y * 5);
    const GrayImage lw = luminance(src);
    cv::Mat ell(src.height, src.width, CV_32F), base;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) ell.at<float>(y, x) = std::log10(lw.at(x, y) + 1e-6f);
    useThreads(int(state.range(0)));
    auto doc = std::make_unique<EditDocument>();
    ColorImage out;
    for (auto _ : state) {
        const double ours = bestOf(3, [&] { doc->toneMapFull(src, out, 0.36f, 3.0f); });
        const double theirs = bestOf(3, [&] { cv::bilateralFilter(ell, base, 27, 0.4, 5.0); });
        state.SetIterationTime(ours);
        sideBySide(state, ours, theirs);
    }
    useThreads(0);
}
BENCHMARK(BM_SideBySide_LocalToneMap)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The inpainting blur at the panel's default width on 12 MP.
void BM_SideBySide_InpaintBlur12MP(benchmark::State& state) {
    const std::unique_ptr<EditDocument> scene = materialScene12MP();
    const ColorImage& src = scene->sourceImage;
    const float sigma = EditDocument().G_VALUE;
    const std::vector<float> kernel = gaussianKernel1D(sigma);
    const int n = int(kernel.size());
    const cv::Mat in(src.height, src.width, CV_32FC3, const_cast<ColorF*>(src.pixels()));
    cv::Mat blurred;
    useThreads(int(state.range(0)));
    ColorImage out;
    for (auto _ : state) {
        const double ours = bestOf(3, [&] { convolveSeparableInto(src, kernel, out); });
        const double theirs = bestOf(3, [&] { cv::GaussianBlur(in, blurred, cv::Size(n, n), sigma, sigma); });
        state.SetIterationTime(ours);
        sideBySide(state, ours, theirs);
        state.counters["taps"] = n;
    }
    useThreads(0);
}
BENCHMARK(BM_SideBySide_InpaintBlur12MP)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
