#include "bench/bench_scenes.h"

#include <algorithm>
#include <cmath>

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
    return doc;
}

std::unique_ptr<EditDocument> brdfScene(int W, int H, float shiftX, float shiftY, std::int64_t& mattePixels) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage.resize(W, H);
    doc->matte.resize(W, H);
    doc->normalImage.resize(W, H);
    const float cx = W * 0.5f + shiftX, cy = H * 0.5f + shiftY;
    const float r = std::sqrt(float(W) * float(H) / (3.0f * 3.14159265f));
    mattePixels = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            doc->sourceImage.at(j, i) = ColorF{{0.2f, 0.4f, 0.6f}};
            const float x = (j - cx) / r, y = (i - cy) / r, rr = x * x + y * y;
            if (rr < 1.0f) {
                doc->matte.at(j, i)[2] = 255;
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
    doc->brdfModel.random.seed(5);
    doc->brdfModel.sampleLights(surround);
    return doc;
}
