/*
 * Times the gloss and re-texture previews of EditDocument on one 12 MP scene. The benchmarks share
 * a single document, so a field set by one is still set when the next one runs; each therefore
 * chooses the mode it measures before its timed loop.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/bench_scenes.h"
#include "core/edit_document.h"

namespace {

// The shared 12 MP material scene with a checkered texture for External Texture.
std::unique_ptr<EditDocument> makeDocument() {
    auto doc = materialScene12MP();
    doc->textureImage = ColorImage(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            // Integer division makes squares of 32 pixels. At (40, 10) the sum is 1 + 0, which is
            // odd, so c is 0.9 and the colour is (0.9, 0.45, 0.1); even squares get (0.2, 0.1,
            // 0.8).
            const float c = ((x / 32 + y / 32) % 2) ? 0.9f : 0.2f;
            doc->textureImage.at(x, y) = ColorF{{c, 0.5f * c, 1.0f - c}};
        }
    return doc;
}

EditDocument& document() {
    // Built on the first call and kept until the process ends. Callers fetch it before their
    // loops, so building the scene is not timed.
    static std::unique_ptr<EditDocument> doc = makeDocument();
    return *doc;
}

void BM_GlossPreview12MP(benchmark::State& state) {
    EditDocument& doc = document();
    doc.glossParameters.IS_GROSS = state.range(0) != 0;
    for (auto _ : state) {
        if (!doc.editGloss()) state.SkipWithError("gloss refused");
        benchmark::DoNotOptimize(doc.glossDisplay.pixels());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(doc.sourceImage.size()));
}
BENCHMARK(BM_GlossPreview12MP)->ArgName("gross")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RetextureTransparencyPreview12MP(benchmark::State& state) {
    EditDocument& doc = document();
    doc.TX_MODE = 1;
    doc.BLACK_GLASS = state.range(0) != 0;
    for (auto _ : state) {
        if (!doc.retexture()) state.SkipWithError("transparency refused");
        benchmark::DoNotOptimize(doc.retextureDisplay.pixels());
    }
    // The external-texture benchmark does not set this flag itself, so without the reset it would
    // inherit the dark setting.
    doc.BLACK_GLASS = false;
    state.SetItemsProcessed(state.iterations() * std::int64_t(doc.sourceImage.size()));
}
BENCHMARK(BM_RetextureTransparencyPreview12MP)
    ->ArgName("dark")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RetextureExternalPreview12MP(benchmark::State& state) {
    EditDocument& doc = document();
    doc.TX_MODE = 0;
    doc.TEX_SIZE = 1.3f;
    for (auto _ : state) {
        if (!doc.retexture()) state.SkipWithError("texture refused");
        benchmark::DoNotOptimize(doc.retextureDisplay.pixels());
    }
    doc.TX_MODE = 1;
    state.SetItemsProcessed(state.iterations() * std::int64_t(doc.sourceImage.size()));
}
BENCHMARK(BM_RetextureExternalPreview12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
