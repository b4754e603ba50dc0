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

#include "core/edit_document.h"

namespace {

namespace fs = std::filesystem;

void toRgbe(float r, float g, float b, std::uint8_t* out) {
    const float v = std::max(r, std::max(g, b));
    if (v < 1e-32f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int e = 0;
    const double scale = std::frexp(double(v), &e) * 256.0 / double(v);
    out[0] = std::uint8_t(double(r) * scale);
    out[1] = std::uint8_t(double(g) * scale);
    out[2] = std::uint8_t(double(b) * scale);
    out[3] = std::uint8_t(e + 128);
}

void encodeChannel(std::vector<std::uint8_t>& out, const std::uint8_t* v, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 127 && v[i + run] == v[i]) ++run;
        if (run >= 3) {
            out.push_back(std::uint8_t(128 + run));
            out.push_back(v[i]);
            i += run;
            continue;
        }
        std::size_t k = 0;
        while (i + k < n && k < 128 && !(i + k + 2 < n && v[i + k] == v[i + k + 1] && v[i + k] == v[i + k + 2])) ++k;
        out.push_back(std::uint8_t(k));
        out.insert(out.end(), v + i, v + i + k);
        i += k;
    }
}

// A photograph-like scene: a sky graded by row (long runs), a noisy textured
// band (literals) and a bright glossy ball (short runs and literals).
std::string writeScene(int w, int h) {
    const fs::path path = fs::temp_directory_path() / ("velmora_bench_" + std::to_string(::getpid()) + ".hdr");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fprintf(f, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", h, w);
    std::vector<std::uint8_t> quads(std::size_t(w) * 4), planes(std::size_t(w), 0), out;
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float r, g, b;
            const float fy = float(y) / float(h), fx = float(x) / float(w);
            if (fy < 0.35f) {
                r = 0.4f + fy;
                g = 0.6f + fy;
                b = 1.5f - fy;
            } else if (fy > 0.75f) {
                seed = seed * 1664525u + 1013904223u;
                const float n = float(seed >> 8) / float(1u << 24);
                r = 0.05f + 0.1f * n;
                g = 0.04f + 0.08f * n;
                b = 0.03f + 0.05f * n;
            } else {
                const float dx = fx - 0.5f, dy = (fy - 0.55f) * 1.33f;
                const float d2 = dx * dx + dy * dy;
                const float ball = d2 < 0.03f ? 0.3f + 40.0f * std::exp(-d2 * 900.0f) : 0.0f;
                r = 0.2f + ball;
                g = 0.18f + ball * 0.9f;
                b = 0.15f + ball * 0.8f;
            }
            toRgbe(r, g, b, &quads[std::size_t(x) * 4]);
        }
        out.clear();
        out.insert(out.end(), {2, 2, std::uint8_t(w >> 8), std::uint8_t(w & 255)});
        for (int c = 0; c < 4; ++c) {
            for (int x = 0; x < w; ++x) planes[std::size_t(x)] = quads[std::size_t(x) * 4 + std::size_t(c)];
            encodeChannel(out, planes.data(), planes.size());
        }
        std::fwrite(out.data(), 1, out.size(), f);
    }
    std::fclose(f);
    return path.string();
}

void BM_LoadSourceRle12MP(benchmark::State& state) {
    const std::string path = writeScene(4000, 3000);
    auto doc = std::make_unique<EditDocument>();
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
