// One run per kernel on one picture: the fast version on 1, 2 and all cores,
// the literal one-pixel-at-a-time version on one core, and for the streaming
// passes the time of a plain copy of as many bytes. Ratios are counters:
//   per_core_x   literal time / fast time, both on one core
//   eff_2, eff_all  parallel efficiency t1 / (p tp)
//   x_floor      pass time / copy time (streaming passes)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/convolve.h"
#include "core/simd_dispatch.h"
#include "core/edit_document.h"
#include "core/parallel.h"
#include "material/brdf_model.h"
#include "shape/depth_estimator.h"

namespace {

double seconds(const std::function<void()>& f, int repeats = 1) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

int allCores() {
    setThreadLimit(0);
    return threadLimit();
}

// Fast times on 1, 2 and all cores into counters; returns the one-core time.
double scaling(benchmark::State& state, const std::function<void()>& f, int repeats) {
    const int all = allCores();
    setThreadLimit(1);
    const double t1 = seconds(f, repeats);
    setThreadLimit(2);
    const double t2 = seconds(f, repeats);
    setThreadLimit(0);
    const double ta = seconds(f, repeats);
    state.counters["cores"] = all;
    state.counters["fast_1t_ms"] = 1e3 * t1;
    state.counters["fast_2t_ms"] = 1e3 * t2;
    state.counters["fast_all_ms"] = 1e3 * ta;
    state.counters["eff_2"] = t1 / (2.0 * t2);
    state.counters["eff_all"] = t1 / (double(all) * ta);
    return t1;
}

// Copy of `bytes` bytes on all cores: the floor of a pass that reads and
// writes that many bytes in total.
double copyFloor(std::size_t bytes) {
    const std::size_t half = bytes / 2;
    static std::vector<char> a, b;
    a.resize(half);
    b.resize(half);
    parallelRange(std::int64_t(half), [&](std::int64_t s, std::int64_t e) { std::memset(&a[std::size_t(s)], 1, std::size_t(e - s)); });
    return seconds(
        [&] {
            parallelRange(std::int64_t(half) / 4096 + 1, [&](std::int64_t s, std::int64_t e) {
                const std::size_t lo = std::size_t(s) * 4096, hi = std::min(half, std::size_t(e) * 4096);
                if (lo < hi) std::memcpy(&b[lo], &a[lo], hi - lo);
            });
            benchmark::DoNotOptimize(b.data());
        },
        5);
}

// ---------------------------------------------------------------- bilateral

GrayImage literalBilateral(const GrayImage& r, const ByteImage& matte, float spatialVariance, float sigmaR) {
    const int w = r.width, h = r.height;
    const float p = float(w) * spatialVariance;
    const GrayImage kernel = gaussianKernel2D(p * p);
    const int half = kernel.width / 2;
    float table[256];
    for (int k = 0; k < 256; ++k) table[k] = float(gaussianWeight(float(k) / 255.0f, sigmaR));
    GrayImage out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (matte.at(x, y)[2] == 0) continue;
            const float c = r.at(x, y);
            float sumW = 0.0f, sumWV = 0.0f;
            for (int dy = -half; dy <= half; ++dy)
                for (int dx = -half; dx <= half; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const float v = r.at(nx, ny);
                    const int k = int(255.0f * std::fabs(v - c));
                    const float wt = kernel.at(dx + half, dy + half) * table[k];
                    sumW += wt;
                    sumWV += wt * v;
                }
            out.at(x, y) = sumWV / sumW;
        }
    return out;
}

void BM_Ratio_BilateralFilter(benchmark::State& state) {
    // 1024 wide with the panel defaults: a 93 x 93 window.
    const int w = 1024, h = 192;
    ByteImage matte(w, h);
    GrayImage lum(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
            lum.at(x, y) = 5.0f;
            if (u * u < 0.8f) {
                matte.at(x, y) = ColorB{{0, 0, 255}};
                lum.at(x, y) = 0.05f + 2.0f * std::max(0.0f, 0.4f * u + 0.8f) + 0.01f * float((x * 7 + y * 13) % 11);
            }
        }
    DepthEstimator est;
    est.setParameters(float((40 + 1) * 0.0001), float(10 * 0.01 + 0.00001), 0.73f, 3);
    est.response = std::make_unique<GrayImage>(w, h);
    est.computeResponse(lum, matte);
    GrayImage out(w, h);
    for (auto _ : state) {
        const double fast = scaling(state, [&] { est.bilateralFilter(matte, out); }, 2);
        setThreadLimit(1);
        const double literal =
            seconds([&] { benchmark::DoNotOptimize(literalBilateral(*est.response, matte, est.spatialVariance,
                                                                    est.intensityVariance)); });
        setThreadLimit(0);
        state.counters["literal_1t_ms"] = 1e3 * literal;
        state.counters["per_core_x"] = literal / fast;
    }
}
BENCHMARK(BM_Ratio_BilateralFilter)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- blur

ColorImage literalConvolve(const ColorImage& img, const std::vector<float>& k) {
    const int n = int(k.size()), c = n / 2, w = img.width, h = img.height;
    ColorImage across(w, h), out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s[3] = {0.0f, 0.0f, 0.0f};
            float kk = 0.0f;
            for (int l = 0; l < n; ++l) {
                const int xx = x + l - c;
                if (xx < 0 || xx >= w) continue;
                for (int e = 0; e < 3; ++e) s[e] += k[l] * img.at(xx, y)[e];
                kk += k[l];
            }
            for (int e = 0; e < 3; ++e) across.at(x, y)[e] = s[e] * (1.0f / kk);
        }
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            float s[3] = {0.0f, 0.0f, 0.0f};
            float kk = 0.0f;
            for (int l = 0; l < n; ++l) {
                const int yy = y + l - c;
                if (yy < 0 || yy >= h) continue;
                for (int e = 0; e < 3; ++e) s[e] += k[l] * across.at(x, yy)[e];
                kk += k[l];
            }
            for (int e = 0; e < 3; ++e) out.at(x, y)[e] = s[e] * (1.0f / kk);
        }
    return out;
}

void BM_Ratio_ConvolveSeparable(benchmark::State& state) {
    const int w = 4000, h = 3000;
    ColorImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = ColorF{{float(i % 97), float(i % 13), 0.5f}};
    const std::vector<float> kernel = gaussianKernel1D(3.0f);
    ColorImage out;
    for (auto _ : state) {
        const double fast = scaling(state, [&] { convolveSeparableInto(img, kernel, out); }, 2);
        const double literal = seconds([&] { benchmark::DoNotOptimize(literalConvolve(img, kernel)); });
        state.counters["literal_1t_ms"] = 1e3 * literal;
        state.counters["per_core_x"] = literal / fast;
        // Two passes, each reading and writing the picture once.
        state.counters["floor_all_ms"] = 1e3 * copyFloor(4 * img.size() * sizeof(ColorF));
    }
}
BENCHMARK(BM_Ratio_ConvolveSeparable)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- BRDF

ColorImage literalRender(const EditDocument& doc, float d) {
    const BrdfModel& m = doc.brdfModel;
    const float kd = float(m.BRDF_RHOD * 0.3183098861837907);
    const float ks = float(m.BRDF_RHOS / (m.BRDF_RMS * 12.566370614359172));
    const int W = doc.sourceImage.width, H = doc.sourceImage.height;
    ColorImage out(W, H);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            if (doc.matte.at(j, i)[2] == 0) {
                out.at(j, i) = doc.sourceImage.at(j, i);
                continue;
            }
            Vec3 V{float(j - m.probeCenterX), float(i - m.probeCenterY), d};
            const ColorF& np = doc.normalImage.at(j, i);
            Vec3 N{np[2], np[1], np[0]};
            Vec3 T = cross(N, V);
            N = normalize(N);
            V = normalize(V);
            T = normalize(T);
            const Mat3 M = rotationAboutAxis(dot(N, V), T);
            const Vec3 Vr = transform(M, V);
            const float cosR = Vr.z;
            ColorF px;
            for (int l = 0; l < lightSampleCount; ++l) {
                const Vec3 Lr = transform(M, m.lightDirections[std::size_t(l)]);
                const float cosI = Lr.z;
                const float thetaI = float(std::acos(std::clamp(double(cosI), -1.0, 1.0)));
                if (!(cosI > 0.0f)) continue;
                const Vec3 Hv = normalizedSum(Vr, Lr);
                const float thetaH = float(std::acos(std::clamp(double(Hv.z), -1.0, 1.0)));
                const double t = std::tan(double(thetaH));
                const double s = double(ks) * std::exp(-(t * t) / double(m.BRDF_RMS)) / std::sqrt(double(cosR) * double(cosI));
                const double w = std::sin(double(thetaI)) * double(cosI);
                const float fR = float(w * (double(kd) * double(m.BRDF_GAIN_R) + s));
                const float fG = float(w * (double(kd) * double(m.BRDF_GAIN_G) + s));
                const float fB = float(w * (double(kd) * double(m.BRDF_GAIN_B) + s));
                const ColorF& lc = m.lightColors[std::size_t(l)];
                px[2] = float(px[2] + double(fR) * lc[2]);
                px[1] = float(px[1] + double(fG) * lc[1]);
                px[0] = float(px[0] + double(fB) * lc[0]);
            }
            out.at(j, i) = px;
        }
    return out;
}

void BM_Ratio_RenderBrdf(benchmark::State& state) {
    const int W = 800, H = 600;
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage.resize(W, H);
    doc->matte.resize(W, H);
    doc->normalImage.resize(W, H);
    const float cx = W * 0.5f + 0.37f, cy = H * 0.5f + 0.21f, r = std::sqrt(float(W) * float(H) / (3.0f * 3.14159265f));
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            doc->sourceImage.at(j, i) = ColorF{{0.2f, 0.4f, 0.6f}};
            const float x = (j - cx) / r, y = (i - cy) / r, rr = x * x + y * y;
            if (rr < 1.0f) {
                doc->matte.at(j, i)[2] = 255;
                doc->normalImage.at(j, i) = ColorF{{std::sqrt(1.0f - rr), y, x}};
            }
        }
    doc->DO_INPAINT = doc->DO_DEPTH = true;
    ColorImage surround(W, H);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const float v = 0.2f + 3.0f * float(i) / float(H) + std::sin(0.01f * float(j));
            surround.at(j, i) = ColorF{{v * 0.8f, v, v * 1.1f}};
        }
    doc->brdfModel.random.seed(5);
    doc->brdfModel.sampleLights(surround);
    for (auto _ : state) {
        const double fast = scaling(state, [&] { doc->renderBrdf(600.0f); }, 1);
        const double literal = seconds([&] { benchmark::DoNotOptimize(literalRender(*doc, 600.0f)); });
        state.counters["literal_1t_ms"] = 1e3 * literal;
        state.counters["per_core_x"] = literal / fast;
    }
}
BENCHMARK(BM_Ratio_RenderBrdf)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- previews

// 12 MP picture with a round object over a third of it.
std::unique_ptr<EditDocument> previewDocument() {
    constexpr int W = 4000, H = 3000;
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(W, H);
    doc->matte = ByteImage(W, H);
    doc->gradientImage = ColorImage(W, H);
    doc->inpaintedImage = ColorImage(W, H);
    float top = 0.0f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = std::pow(10.0f, 3.0f * float(x) / float(W) - 1.5f) * (1.0f + 0.5f * std::sin(20.0f * float(y) / float(H)));
            doc->sourceImage.at(x, y) = ColorF{{v * 0.6f, v * 0.9f, v}};
            doc->inpaintedImage.at(x, y) = ColorF{{v * 0.8f, v * 0.7f, v * 0.5f}};
            const float dx = (float(x) - 2000.0f) / 1128.0f, dy = (float(y) - 1500.0f) / 1128.0f;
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
    doc->DO_DEPTH = doc->DO_INPAINT = true;
    return doc;
}

// Whole preview, its display ending alone, and their difference: the pass.
void previewFigures(benchmark::State& state, EditDocument& doc, const std::function<void()>& run,
                    const ColorImage& linear, std::size_t passBytes) {
    const double whole = scaling(state, run, 3);
    (void)whole;
    setThreadLimit(0);
    const double all = seconds(run, 5);
    ByteImage display;
    const double ending = seconds([&] { doc.renderDisplay(linear, display); }, 5);
    const double floor = copyFloor(passBytes);
    const double wholeFloor = copyFloor(passBytes + linear.size() * (sizeof(ColorF) + sizeof(ColorB)));
    state.counters["display_ending_ms"] = 1e3 * ending;
    state.counters["pass_ms"] = 1e3 * (all - ending);
    state.counters["pass_floor_ms"] = 1e3 * floor;
    state.counters["pass_x_floor"] = (all - ending) / floor;
    state.counters["whole_x_floor"] = all / wholeFloor;
}

void BM_Ratio_GlossPreview12MP(benchmark::State& state) {
    auto doc = previewDocument();
    doc->glossParameters.IS_GROSS = state.range(0) != 0;
    for (auto _ : state) {
        // Reads colour, luminance and matte; writes colour and luminance.
        const std::size_t bytes = doc->sourceImage.size() * (12 + 4 + 3 + 12 + 4);
        previewFigures(state, *doc, [&] { doc->editGloss(); }, doc->sourceImage, bytes);
    }
}
BENCHMARK(BM_Ratio_GlossPreview12MP)->ArgName("gross")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Ratio_RetexturePreview12MP(benchmark::State& state) {
    auto doc = previewDocument();
    doc->TX_MODE = 1;
    doc->BLACK_GLASS = state.range(0) != 0;
    for (auto _ : state) {
        // Reads matte, gradients, source and background; writes the composite.
        const std::size_t bytes = doc->sourceImage.size() * (3 + 12 + 12 + 12 + 12);
        previewFigures(state, *doc, [&] { doc->retexture(); }, doc->sourceImage, bytes);
    }
}
BENCHMARK(BM_Ratio_RetexturePreview12MP)->ArgName("dark")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
