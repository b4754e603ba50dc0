/*
 * Builds repeatable benchmark inputs from formulas and fixed seeds. Two functions fill an
 * EditDocument in memory as if earlier stages had run: pictures, a matte disc sized to about a
 * third of the picture, and the flags those stages leave set. The third writes a Radiance HDR
 * picture to the temporary folder, turning each row into four-byte pixels, splitting it into
 * channel planes and run-length coding each plane.
 */
#include "bench/bench_scenes.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

std::unique_ptr<EditDocument> materialScene12MP() {
    constexpr int W = 4000, H = 3000;
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(W, H);
    doc->matte = ByteImage(W, H);
    doc->gradientImage = ColorImage(W, H);
    doc->inpaintedImage = ColorImage(W, H);
    const float cx = 2000.0f, cy = 1500.0f, radius = 1128.0f;  // pi r^2 ~ 4 MP
    float top = 0.0f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float t = float(x) / float(W), s = float(y) / float(H);
            // Spans three decades from left to right, about 0.03 to 32, and the sine shifts each
            // row by up to half either way.
            const float v = std::pow(10.0f, 3.0f * t - 1.5f) * (1.0f + 0.5f * std::sin(20.0f * s));
            doc->sourceImage.at(x, y) = ColorF{{v * 0.6f, v * 0.9f, v}};
            doc->inpaintedImage.at(x, y) = ColorF{{v * 0.8f, v * 0.7f, v * 0.5f}};
            const float dx = (float(x) - cx) / radius, dy = (float(y) - cy) / radius;
            if (dx * dx + dy * dy < 1.0f) {
                doc->matte.at(x, y) = ColorB{{255, 255, 255}};
                // Only matte pixels count, as in buildHistogram, so the brighter right side of the
                // picture does not raise the maximum.
                top = std::max(top, luminanceOf(doc->sourceImage.at(x, y)));
            }
            doc->gradientImage.at(x, y) = ColorF{{0.0f, 3.0f * dy, 3.0f * dx}};
        }
    doc->sourceLuminance = luminance(doc->sourceImage);
    // Set directly instead of running the histogram; the bin counts and slopes are not filled.
    doc->maxLuminance = top;
    doc->peakLuminance = 0.3f * top;
    doc->autoThreshold = 0.6f * top;
    doc->histogramReady = true;
    doc->DO_DEPTH = true;
    doc->DO_INPAINT = true;
    return doc;
}

std::unique_ptr<EditDocument> brdfScene(int W, int H, float shiftX, float shiftY, std::int64_t& mattePixels) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage.resize(W, H);
    doc->matte.resize(W, H);
    doc->normalImage.resize(W, H);
    const float cx = W * 0.5f + shiftX, cy = H * 0.5f + shiftY;
    // Solves pi r^2 = W H / 3: 4000 x 3000 gives about 1128, the radius used above.
    const float r = std::sqrt(float(W) * float(H) / (3.0f * 3.14159265f));
    mattePixels = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            doc->sourceImage.at(j, i) = ColorF{{0.2f, 0.4f, 0.6f}};
            const float x = (j - cx) / r, y = (i - cy) / r, rr = x * x + y * y;
            if (rr < 1.0f) {
                doc->matte.at(j, i)[2] = 255;
                // Unit normal of a sphere, stored as depth, row, column: x = 0.6, y = 0 gives 0.8,
                // 0, 0.6.
                doc->normalImage.at(j, i) = ColorF{{std::sqrt(1.0f - rr), y, x}};
                ++mattePixels;
            }
        }
    doc->DO_INPAINT = true;
    doc->DO_DEPTH = true;
    // Lights sampled from a generated surround, the way the inpainting page does.
    ColorImage surround(W, H);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const float v = 0.2f + 3.0f * float(i) / float(H) + std::sin(0.01f * float(j));
            surround.at(j, i) = ColorF{{v * 0.8f, v, v * 1.1f}};
        }
    // The one-argument sampleLights does not seed, so this must come first for every run to get
    // the same lights.
    doc->brdfModel.random.seed(5);
    doc->brdfModel.sampleLights(surround);
    return doc;
}

namespace {

void toRgbe(float r, float g, float b, std::uint8_t* out) {
    const float v = std::max(r, std::max(g, b));
    if (v < 1e-32f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int e = 0;
    // frexp splits v into a fraction in [0.5, 1) and a power of two, so the largest channel lands
    // in 128 ... 255. For v = 1 the fraction is 0.5 and e is 1: scale 128, exponent byte 129.
    const double scale = std::frexp(double(v), &e) * 256.0 / double(v);
    out[0] = std::uint8_t(double(r) * scale);
    out[1] = std::uint8_t(double(g) * scale);
    out[2] = std::uint8_t(double(b) * scale);
    out[3] = std::uint8_t(e + 128);
}

// Runs of 3 to 127 equal bytes become 128 + length and the value; other bytes follow a plain count
// of at most 128. So 5 5 5 5 7 8 becomes 132 5 2 7 8.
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
        // Literals stop just before three equal bytes, leaving those to the next turn as a run.
        // With run below 3 here, k ends at 1 or more, so the loop advances.
        std::size_t k = 0;
        while (i + k < n && k < 128 && !(i + k + 2 < n && v[i + k] == v[i + k + 1] && v[i + k] == v[i + k + 2])) ++k;
        out.push_back(std::uint8_t(k));
        out.insert(out.end(), v + i, v + i + k);
        i += k;
    }
}

}  // namespace

// A photograph-like scene: a sky graded by row (long runs), a noisy textured
// band (literals) and a bright glossy ball (short runs and literals).
std::string writeRleScene(int w, int h) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("velmora_bench_" + std::to_string(::getpid()) + ".hdr");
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
                // The top 24 bits fit a float exactly, so n stays below 1.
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
        // Coding one channel at a time puts equal bytes side by side: a sky row has one colour, so
        // each plane is nothing but long runs.
        for (int c = 0; c < 4; ++c) {
            for (int x = 0; x < w; ++x) planes[std::size_t(x)] = quads[std::size_t(x) * 4 + std::size_t(c)];
            encodeChannel(out, planes.data(), planes.size());
        }
        std::fwrite(out.data(), 1, out.size(), f);
    }
    std::fclose(f);
    return path.string();
}
