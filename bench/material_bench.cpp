#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/edit_document.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A 12 MP HDR scene with a round object covering about a third of it, its
// gradients, background and histogram fields filled in directly so that only
// the material stages are timed.
std::unique_ptr<EditDocument> makeDocument() {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(kWidth, kHeight);
    doc->matte = ByteImage(kWidth, kHeight);
    doc->gradientImage = ColorImage(kWidth, kHeight);
    doc->inpaintedImage = ColorImage(kWidth, kHeight);
    const float cx = 2000.0f, cy = 1500.0f, radius = 1128.0f;  // pi r^2 ~ 4 MP
    float top = 0.0f;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float t = float(x) / float(kWidth), s = float(y) / float(kHeight);
            const float v = std::pow(10.0f, 3.0f * t - 1.5f) * (1.0f + 0.5f * std::sin(20.0f * s));
            doc->sourceImage.at(x, y) = ColorF{{v * 0.6f, v * 0.9f, v}};
            doc->inpaintedImage.at(x, y) = ColorF{{v * 0.8f, v * 0.7f, v * 0.5f}};
            const float dx = (float(x) - cx) / radius, dy = (float(y) - cy) / radius;
            if (dx * dx + dy * dy < 1.0f) {
                doc->matte.at(x, y) = ColorB{{255, 255, 255}};
                top = std::max(top, luminanceOf(doc->sourceImage.at(x, y)));
            }
            doc->gradientImage.at(x, y) = ColorF{{0.0f, 3.0f * dy, 3.0f * dx}};
        }
    doc->sourceLuminance = luminance(doc->sourceImage);
    doc->maxLuminance = top;
    doc->peakLuminance = 0.3f * top;
    doc->autoThreshold = 0.6f * top;
    doc->histogramReady = true;
    doc->DO_DEPTH = true;
    doc->DO_INPAINT = true;
    doc->textureImage = ColorImage(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const float c = ((x / 32 + y / 32) % 2) ? 0.9f : 0.2f;
            doc->textureImage.at(x, y) = ColorF{{c, 0.5f * c, 1.0f - c}};
        }
    return doc;
}

EditDocument& document() {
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
