#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/bench_scenes.h"
#include "core/edit_document.h"
#include "core/parallel.h"

namespace {


void BM_RenderBrdf2MP(benchmark::State& state) {
    std::int64_t mattePixels = 0;
    auto doc = brdfScene(1600, 1250, 0.0f, 0.0f, mattePixels);  // 2 MP, a third covered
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
