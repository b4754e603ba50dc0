// The user's whole job on a generated 12 MP photograph, stage by stage, as
// the window's buttons run it: open the picture and the matte, highlights,
// depth at the page's defaults, inpaint, lights, gloss, re-texture, BRDF,
// and Save Result of the BRDF picture (its local tone mapping and the BMP
// file). Each run starts from a new document, as a new edit does; every
// stage keeps its best of the runs. Printed as a table for 2 cores and all.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "core/edit_document.h"
#include "core/parallel.h"
#include "io/bmp_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int W = 4000, H = 3000;

struct Stage {
    const char* name;
    std::function<bool(EditDocument&)> run;
};

std::vector<Stage> typicalEdit(const std::string& picture, const std::string& matte, const std::string& saved) {
    return {
        {"open picture", [=](EditDocument& d) { return d.loadSource(picture.c_str()); }},
        {"open matte + histogram", [=](EditDocument& d) { return d.loadMatte(matte.c_str()); }},
        {"highlights", [](EditDocument& d) {
             d.setHighlightThreshold(d.autoThreshold);
             return d.DO_HL;
         }},
        {"depth (page defaults)", [](EditDocument& d) {
             d.depthEstimator.setParameters(float((40 + 1) * 0.0001), float(10 * 0.01 + 0.00001), float(73 * 0.01), 3);
             return d.runDepth();
         }},
        {"inpaint", [](EditDocument& d) { return d.inpaint(); }},
        {"lights", [](EditDocument& d) {
             d.brdfModel.random.seed(1);
             d.brdfModel.sampleLights(d.mirrorFill);
             return true;
         }},
        {"gloss", [](EditDocument& d) { return d.editGloss(); }},
        {"re-texture", [](EditDocument& d) { return d.retexture(); }},
        {"BRDF", [](EditDocument& d) {
             if (!d.renderBrdf(600.0f)) return false;
             d.renderBrdfDisplay();
             return true;
         }},
        {"save result (local tone map + BMP)", [=](EditDocument& d) {
             d.renderFinal(1);  // the BRDF picture's display, with the local operator
             return writeBmp(d.brdfDisplay, saved.c_str());
         }},
    };
}

void BM_TypicalEdit12MPReport(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("velmora_edit_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string picture = writeRleScene(W, H);
    // A third of the picture, around the scene's ball.
    ByteImage matte(W, H);
    const double radius = std::sqrt(double(W) * H / (3.0 * M_PI));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = x - 0.5 * W, dy = y - 0.55 * H;
            if (dx * dx + dy * dy < radius * radius) matte.at(x, y) = ColorB{{255, 255, 255}};
        }
    const std::string mattePath = (dir / "matte.bmp").string(), saved = (dir / "brdf.bmp").string();
    if (picture.empty() || !writeBmp(matte, mattePath.c_str())) {
        state.SkipWithError("could not write the scene");
        return;
    }
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);  // "histogram.txt" goes to the current folder
    const std::vector<Stage> stages = typicalEdit(picture, mattePath, saved);
    const int configs[] = {2, 0};
    std::vector<std::vector<double>> best(2, std::vector<double>(stages.size(), 1e300));

    for (auto _ : state) {
        // Rounds take the thread counts in turns.
        for (int round = 0; round < 2; ++round)
            for (int c = 0; c < 2; ++c) {
                setThreadLimit(configs[c]);
                auto doc = std::make_unique<EditDocument>();
                for (std::size_t s = 0; s < stages.size(); ++s) {
                    const auto t0 = std::chrono::steady_clock::now();
                    const bool ok = stages[s].run(*doc);
                    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    if (!ok) {
                        state.SkipWithError((std::string(stages[s].name) + " failed").c_str());
                        break;
                    }
                    best[std::size_t(c)][s] = std::min(best[std::size_t(c)][s], t);
                }
            }
        setThreadLimit(0);
        const int all = threadLimit();
        double total[2] = {0.0, 0.0};
        std::printf("\n  the typical edit on %d x %d, seconds (best of 2 runs each)\n  %-36s %9s %9s\n", W, H, "stage",
                    "2 cores", (std::to_string(all) + " cores").c_str());
        for (std::size_t s = 0; s < stages.size(); ++s) {
            std::printf("  %-36s %9.3f %9.3f\n", stages[s].name, best[0][s], best[1][s]);
            total[0] += best[0][s];
            total[1] += best[1][s];
        }
        std::printf("  %-36s %9.3f %9.3f\n\n", "total", total[0], total[1]);
        state.SetIterationTime(total[1]);
        state.counters["cores"] = all;
        state.counters["total_2t_s"] = total[0];
        state.counters["total_all_s"] = total[1];
    }
    fs::current_path(cwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove(picture, ec);
}
BENCHMARK(BM_TypicalEdit12MPReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
