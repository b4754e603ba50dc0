// What a step of the edit history costs at 12 MP on top of the stage: the
// copy taken when a gloss slider is pressed, the comparison when it is
// released, and an undo (a swap). The held bytes are reported per step.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_scenes.h"
#include "core/edit_document.h"
#include "core/edit_snapshot.h"

namespace {

EditDocument& document() {
    static std::unique_ptr<EditDocument> doc = [] {
        auto d = materialScene12MP();
        d->editGloss();
        return d;
    }();
    return *doc;
}

void BM_GlossStepTakeAndKeep12MP(benchmark::State& state) {
    EditDocument& doc = document();
    std::size_t held = 0;
    for (auto _ : state) {
        EditSnapshot step = EditSnapshot::copyOf(doc, glossParts());
        doc.glossParameters.GROSS_BETA = doc.glossParameters.GROSS_BETA == 0.05f ? 0.3f : 0.05f;
        state.PauseTiming();
        doc.editGloss();
        state.ResumeTiming();
        if (!step.keepChanges(doc)) state.SkipWithError("no change seen");
        held = step.bytes();
        benchmark::DoNotOptimize(held);
    }
    state.counters["held_MB"] = double(held) / double(1 << 20);
}
BENCHMARK(BM_GlossStepTakeAndKeep12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlossStepUndo12MP(benchmark::State& state) {
    EditDocument& doc = document();
    EditSnapshot step = EditSnapshot::copyOf(doc, glossParts());
    doc.glossParameters.GROSS_BETA = 0.4f;
    doc.editGloss();
    step.keepChanges(doc);
    for (auto _ : state) {
        step.swapWith(doc);
        benchmark::DoNotOptimize(doc.glossDisplay.pixels());
    }
}
BENCHMARK(BM_GlossStepUndo12MP)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
