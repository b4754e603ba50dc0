/*
 * Times repeated loads of one generated 4000 x 3000 run-length picture into a single document,
 * through EditDocument::loadSource.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "core/edit_document.h"

namespace {

namespace fs = std::filesystem;

void BM_LoadSourceRle12MP(benchmark::State& state) {
    const std::string path = writeRleScene(4000, 3000);
    auto doc = std::make_unique<EditDocument>();
    // This first load is outside the timed loop, so a failure ends the run early and the timed
    // loads start with a document that already holds a picture.
    if (path.empty() || !doc->loadSource(path.c_str())) {
        state.SkipWithError("could not write or load the picture");
        return;
    }
    for (auto _ : state) {
        const bool ok = doc->loadSource(path.c_str());
        benchmark::DoNotOptimize(ok);
    }
    state.counters["file_MB"] = double(fs::file_size(path)) / 1e6;
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadSourceRle12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
