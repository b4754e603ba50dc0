// Loading a 12-megapixel picture in each linear format, beside the Radiance
// run-length picture of the same scene, and writing the linear results.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_scenes.h"
#include "core/edit_document.h"
#include "io/exr_writer.h"
#include "io/pfm_writer.h"
#include "io/rgbe_writer.h"

namespace {

namespace fs = std::filesystem;

// The values are also the benchmark's arguments, 0 to 3. DenseRange runs from kHalfExr to
// kRadiance, so a new format must go between those two to be measured.
enum Format { kHalfExr, kFloatExr, kPfm, kRadiance };

// The Radiance scene decoded once and written in the format asked for.
std::string sceneFile(Format format, const EditDocument& from) {
    // The format's number ends the name, as in velmora-bench-scene-2 for kPfm. There is no
    // extension, so the path does not tell loadSource the format.
    const std::string path = (fs::temp_directory_path() / ("velmora-bench-scene-" + std::to_string(format))).string();
    std::string error;
    bool ok = false;
    switch (format) {
        case kHalfExr: ok = writeExr(from.sourceImage, ExrSamples::Half, path, error); break;
        case kFloatExr: ok = writeExr(from.sourceImage, ExrSamples::Float, path, error); break;
        case kPfm: ok = writePfm(from.sourceImage, path, error); break;
        case kRadiance: ok = writeRgbe(from.sourceImage, path, error); break;
    }
    // An empty path reports a failed write; the caller tests for it before loading.
    return ok ? path : std::string();
}

void BM_LoadPicture12MP(benchmark::State& state) {
    const std::string rle = writeRleScene(4000, 3000);
    auto doc = std::make_unique<EditDocument>();
    if (rle.empty() || !doc->loadSource(rle.c_str())) {
        state.SkipWithError("could not write or load the picture");
        return;
    }
    // The first load had to come before this, because its decoded pixels are what gets written.
    // Once they are in the new file, the run-length one can go.
    const std::string path = sceneFile(Format(state.range(0)), *doc);
    std::remove(rle.c_str());
    if (path.empty() || !doc->loadSource(path.c_str())) {
        state.SkipWithError("could not write or load the picture");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(doc->loadSource(path.c_str()));
    // The size has to be read before the file is removed below.
    state.counters["file_MB"] = double(fs::file_size(path)) / 1e6;
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadPicture12MP)
    ->ArgName("half_exr_float_exr_pfm_radiance")
    ->DenseRange(kHalfExr, kRadiance)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
