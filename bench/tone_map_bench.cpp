#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "bench/floor_bench.h"
#include "core/edit_document.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "support/tone_map_oracle.h"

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

// One line per kernel and thread count: fast, literal, floor and their ratios.
// `single` is the fast version on one thread, for the parallel efficiency;
// `machine` the machine's own efficiency on these threads.
void report(benchmark::State& state, double fast, double literal, double floor, double single, double machine) {
    const int threads = threadLimit();
    state.counters["threads"] = threads;
    state.counters["fast_ms"] = fast * 1e3;
    state.counters["literal_ms"] = literal * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["fast/floor"] = fast / floor;
    state.counters["literal/fast"] = literal / fast;
    state.counters["efficiency"] = single / (fast * threads);
    state.counters["machine_eff"] = machine;
    state.counters["eff/machine"] = single / (fast * threads) / machine;
    state.SetLabel(simdLevelName(simdLevel()));
}

ByteImage literalBytes(const ColorImage& in) {
    ByteImage out(in.width, in.height);
    for (std::size_t i = 0; i < in.size(); ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = toByte(in[i][c]);
    return out;
}

// The final render's local operator; the literal version runs once, single-threaded.
// The operator and its exponential floor run in turns on these threads and on
// one, so that the ratio and both efficiencies compare the same stretch of a
// machine whose speed drifts.
void BM_ToneMapFullReport(benchmark::State& state) {
    auto doc = std::make_unique<EditDocument>();
    const ColorImage src = makeScene(1024, 512);
    static const double literal = bestOf(1, [&] { oracle::toneMapFull(src, 0.36f, 3.0f); });
    ColorImage out;
    const int threads = int(state.range(0));
    const auto fast = [&](int p) {
        return std::function<double()>([&, p] {
            setThreadLimit(p);
            return bestOf(1, [&] { doc->toneMapFull(src, out, 0.36f, 3.0f); });
        });
    };
    const auto floor = [&](int p) {
        return std::function<double()>([&, p] {
            setThreadLimit(p);
            return expFloorSeconds(std::int64_t(src.size()), 1);
        });
    };
    for (auto _ : state) {
        const auto t = bestOfEachInTurns<4>(5, {fast(threads), floor(threads), fast(1), floor(1)});
        setThreadLimit(threads);
        const int p = threadLimit();
        state.SetIterationTime(t[0]);
        report(state, t[0], literal, t[1], t[2], t[3] / (double(p) * t[1]));
    }
    setThreadLimit(0);
}
BENCHMARK(BM_ToneMapFullReport)->Arg(1)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// An interactive preview: tone mapping and conversion to the 8-bit picture.
// Bytes touched: the source is read twice (the log-average, then the
// mapping), displayLuminance and the byte picture are written.
void BM_PreviewToBytesReport(benchmark::State& state) {
    auto doc = std::make_unique<EditDocument>();
    const ColorImage src = makeScene(4000, 3000);
    const std::size_t n = src.size();
    static const double literal = bestOf(1, [&] { literalBytes(oracle::toneMapPreview(src, 0.36f, 3.0f).out); });
    ByteImage display;
    setThreadLimit(1);
    const double single = bestOf(5, [&] { doc->renderDisplay(src, display); });
    setThreadLimit(int(state.range(0)));
    for (auto _ : state) {
        const SideBySide t = bestInTurns(
            9, [&] { doc->renderDisplay(src, display); },
            [&] { return copyFloorSeconds(n * (sizeof(ColorF) * 2), n * (sizeof(float) + sizeof(ColorB)), 1); });
        state.SetIterationTime(t.a);
        report(state, t.a, literal, t.b, single, machineEfficiency(int(state.range(0))));
    }
    setThreadLimit(0);
}
BENCHMARK(BM_PreviewToBytesReport)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The streaming conversions on 12 MP, each against a single-threaded loop of
// its formula and a copy of the bytes it reads and writes.
enum Conversion { kLuminance, kToBytes, kToColor };

void BM_ConversionReport(benchmark::State& state) {
    const ColorImage src = makeScene(4000, 3000);
    const ByteImage bytes = literalBytes(src);
    const std::size_t n = src.size();
    const auto run = [&](Conversion c) {
        if (c == kLuminance) benchmark::DoNotOptimize(luminance(src).pixels());
        else if (c == kToBytes) benchmark::DoNotOptimize(toByteImage(src).pixels());
        else benchmark::DoNotOptimize(toColorImage(bytes).pixels());
    };
    const auto literal = [&](Conversion c) {
        if (c == kLuminance) {
            GrayImage out(src.width, src.height);
            for (std::size_t i = 0; i < n; ++i) out[i] = luminanceOf(src[i]);
            benchmark::DoNotOptimize(out.pixels());
        } else if (c == kToBytes) {
            benchmark::DoNotOptimize(literalBytes(src).pixels());
        } else {
            ColorImage out(bytes.width, bytes.height);
            for (std::size_t i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) out[i][k] = float(bytes[i][k]) * (1.0f / 255.0f);
            benchmark::DoNotOptimize(out.pixels());
        }
    };
    const Conversion c = Conversion(state.range(1));
    const std::size_t readBytes = n * (c == kToColor ? sizeof(ColorB) : sizeof(ColorF));
    const std::size_t writeBytes = n * (c == kLuminance ? sizeof(float) : c == kToBytes ? sizeof(ColorB) : sizeof(ColorF));
    setThreadLimit(1);
    const double lit = bestOf(1, [&] { literal(c); });
    const double single = bestOf(2, [&] { run(c); });
    setThreadLimit(int(state.range(0)));
    for (auto _ : state) {
        const double fast = bestOf(5, [&] { run(c); });
        state.SetIterationTime(fast);
        report(state, fast, lit, copyFloorSeconds(readBytes, writeBytes), single, machineEfficiency(int(state.range(0))));
    }
    setThreadLimit(0);
}
BENCHMARK(BM_ConversionReport)
    ->ArgsProduct({{2, 0}, {kLuminance, kToBytes, kToColor}})
    ->ArgNames({"threads", "luminance|toByte|toColor"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A fresh zero-filled 12 MP colour picture against a single-threaded memset.
void BM_ZeroFilledPictureReport(benchmark::State& state) {
    const std::size_t bytes = std::size_t(4000) * 3000 * sizeof(ColorF);
    const double lit = bestOf(3, [&] {
        std::unique_ptr<unsigned char[]> p(new unsigned char[bytes]);
        std::memset(p.get(), 0, bytes);
        benchmark::DoNotOptimize(p.get());
    });
    setThreadLimit(1);
    const double single = bestOf(3, [&] { benchmark::DoNotOptimize(ColorImage(4000, 3000).pixels()); });
    setThreadLimit(int(state.range(0)));
    for (auto _ : state) {
        const double fast = bestOf(5, [&] { benchmark::DoNotOptimize(ColorImage(4000, 3000).pixels()); });
        state.SetIterationTime(fast);
        report(state, fast, lit, copyFloorSeconds(1 << 20, bytes), single, machineEfficiency(int(state.range(0))));
    }
    setThreadLimit(0);
}
BENCHMARK(BM_ZeroFilledPictureReport)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
