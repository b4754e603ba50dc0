/*
 * Computes the bilateral filter, separable blur, BRDF render, gloss remap and Radiance pixel
 * decoding in plain loops, as reference results. The functions are independent of each other and
 * keep no state between calls. Intermediate results are rounded to float or kept in double at
 * chosen places, and sums run in a fixed order; changing either can alter the last bits of a
 * result. Colours are stored blue, green, red, and a matte pixel counts as inside when its channel
 * 2 is not zero.
 */
#include "support/kernel_oracles.h"

#include <algorithm>
#include <cmath>

namespace oracle {

// The filter written out tap by tap from its definition: the full normalised
// kernel, every offset of the window, neighbours past the border skipped.
namespace {

// The spatial kernel and the table of range weights are built once and then serve any number of
// pixels of a picture of width w.
struct BilateralWeights {
    GrayImage kernel;
    int half = 0;
    float table[256];
    BilateralWeights(int w, float spatialVariance, float sigmaR) {
        // The spatial spread follows the picture's width: w = 100 with spatialVariance 0.02 gives
        // p = 2 and a kernel argument of 4.
        const float p = float(w) * spatialVariance;
        kernel = gaussianKernel2D(p * p);
        half = kernel.width / 2;
        for (int k = 0; k < 256; ++k) table[k] = float(gaussianWeight(float(k) / 255.0f, sigmaR));
    }
    float at(const GrayImage& r, int x, int y) const {
        const int w = r.width, h = r.height;
        const float c = r.at(x, y);
        // Each window row summed in float, the rows in double.
        double sumW = 0.0, sumWV = 0.0;
        for (int dy = -half; dy <= half; ++dy) {
            float rowW = 0.0f, rowWV = 0.0f;
            for (int dx = -half; dx <= half; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const float v = r.at(nx, ny);
                // The difference is truncated to a table step, so 0.5 gives 127.5 and then entry
                // 127; the minimum keeps the index inside the table.
                const int k = std::min(255, int(255.0f * std::fabs(v - c)));  // responses lie in [0, 1]
                const float wt = kernel.at(dx + half, dy + half) * table[k];
                rowW += wt;
                rowWV += wt * v;
            }
            sumW += double(rowW);
            sumWV += double(rowWV);
        }
        // Dividing by the weights actually used makes up for the taps skipped at the border, which
        // would otherwise darken the edges.
        return float(sumWV / sumW);
    }
};

}  // namespace

GrayImage bilateralFilter(const GrayImage& r, const ByteImage& matte, float spatialVariance, float sigmaR) {
    const BilateralWeights weights(r.width, spatialVariance, sigmaR);
    GrayImage out(r.width, r.height);
    // The matte only selects which pixels are written; neighbours outside it still contribute to
    // the average.
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (matte.at(x, y)[2] != 0) out.at(x, y) = weights.at(r, x, y);
    return out;
}

float bilateralFilterAt(const GrayImage& r, float spatialVariance, float sigmaR, int x, int y) {
    // Kernel and table are rebuilt on each call, so this suits single pixels rather than whole
    // pictures.
    return BilateralWeights(r.width, spatialVariance, sigmaR).at(r, x, y);
}

// Straight from the formulas: per output pixel, S and K over the taps that
// fall inside, then S x (1/K); horizontal pass, then vertical.
ColorImage convolveSeparable(const ColorImage& img, const std::vector<float>& k) {
    // Tap l lies at offset l - c: five taps reach from -2 to 2, four from -2 to 1.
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
            // With taps 0.25, 0.5, 0.25 at x = 0 the first is skipped and kk is 0.75, so a uniform
            // row keeps its level. Multiplying by the reciprocal can round differently from a
            // direct division.
            for (int e = 0; e < 3; ++e) across.at(x, y)[e] = s[e] * (1.0f / kk);
        }
    // This pass reads rows above and below from the horizontal result, so that one must be
    // finished for the whole picture first.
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

// The render written out step by step in one thread.
ColorImage renderBrdf(const EditDocument& doc, float d) {
    const BrdfModel& m = doc.brdfModel;
    // The factors are 1/pi here and 1/(4 pi) below. Reflectances 0.5 and 0.2 with BRDF_RMS 0.1
    // give about 0.159 for both kd and ks; BRDF_RMS must not be zero.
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
            // The cross product vanishes when normal and view are parallel. There is then no axis
            // to normalise, and M stays the identity.
            const bool axis = T.x != 0.0f || T.y != 0.0f || T.z != 0.0f;
            N = normalize(N);
            V = normalize(V);
            Mat3 M;
            M.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            if (axis) {
                T = normalize(T);
                M = rotationAboutAxis(dot(N, V), T);
            }
            const Vec3 Vr = transform(M, V);
            const float cosR = Vr.z;
            ColorF px;
            for (int l = 0; l < lightSampleCount; ++l) {
                const Vec3 Lr = transform(M, m.lightDirections[std::size_t(l)]);
                const float cosI = Lr.z;
                // Rounding can push the cosine slightly past 1, where acos would give NaN, hence
                // the clamp.
                const float thetaI = float(std::acos(std::clamp(double(cosI), -1.0, 1.0)));
                // Written as a negation so that a NaN cosine is skipped along with lights at or
                // below the horizon.
                if (!(cosI > 0.0f)) continue;
                double s = 0.0;
                // cosI is positive here, so this really tests cosR. It keeps the square root and
                // the division defined; when it fails, the light still adds its diffuse part.
                if (double(cosR) * double(cosI) > 0.0) {
                    const Vec3 Hv = normalizedSum(Vr, Lr);
                    const float thetaH = float(std::acos(std::clamp(double(Hv.z), -1.0, 1.0)));
                    s = double(ks) * std::exp(-(std::tan(double(thetaH)) * std::tan(double(thetaH))) / double(m.BRDF_RMS)) /
                        std::sqrt(double(cosR) * double(cosI));
                }
                // The weight is 0.5 for a light at 45 degrees and falls to zero both straight
                // overhead and at the horizon.
                const double w = std::sin(double(thetaI)) * double(cosI);
                // The gains tint the diffuse part only; the specular term s enters all three
                // channels equally.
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

// Each object pixel's level through its mode's curve, then its colour scaled.
void remapGloss(const GlossCurve& curve, const ColorImage& source, const GrayImage& luminance, const ByteImage& matte,
                GrayImage& remapped, ColorImage& edited) {
    // Both outputs must already have the source's size, since they are written by index. Outside
    // the matte remapped is left untouched.
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (matte[i][2] == 0) {
            edited[i] = source[i];
            continue;
        }
        const float l = luminance[i];
        float lp = l;
        // Levels above the peak are led from peak towards lmin: with peak 2, top 4, lmin 1 and
        // beta 1, level 3 gives q = 0.5 and becomes 1.5.
        if (curve.gross && l > curve.peak) {
            const float q = (l - curve.peak) / (curve.top - curve.peak);
            lp = float(double(curve.peak) + double(curve.lmin - curve.peak) * std::pow(double(q), double(curve.beta)));
        } else if (!curve.gross && l > curve.lmin) {
            // Levels above lmin are bent within the span: with lmin 1, top 3, alpha 1 and beta 2,
            // level 2 gives q = 0.5 and becomes 1.5.
            const float span = curve.top - curve.lmin;
            const float q = curve.alpha * (l - curve.lmin) / span;
            lp = float(double(curve.lmin) + double(span) * std::pow(double(q), double(curve.beta)));
        }
        remapped[i] = lp;
        // One factor for all channels keeps their ratios; the small addend avoids 0/0 on a black
        // pixel.
        const float factor = lp / (l + 1.0e-7f);
        for (int c = 0; c < 3; ++c) edited[i][c] = source[i][c] * factor;
    }
}

namespace {

ColorF decodePixel(int red, int green, int blue, int exponent) {
    if (exponent == 0) return ColorF{};
    // 136 is the exponent bias of 128 plus 8 for the mantissa's bits: mantissa 128 with exponent
    // 129 gives 128 / 128 = 1.
    const double f = std::ldexp(1.0, exponent - 136);
    return ColorF{{float(blue * f), float(green * f), float(red * f)}};
}

bool readFlatPixels(std::FILE* file, ColorF* dst, long long n) {
    for (long long i = 0; i < n; ++i) {
        int b[4];
        for (int& v : b)
            if ((v = std::getc(file)) == EOF) return false;
        dst[i] = decodePixel(b[0], b[1], b[2], b[3]);
    }
    return true;
}

}  // namespace

bool readRgbePixels(std::FILE* file, ColorF* dst, int width, int height) {
    // Scanlines of these widths cannot be run-length coded, so the data must be flat. The cast
    // keeps the product from overflowing int.
    if (width < 8 || width > 32767) return readFlatPixels(file, dst, (long long)width * height);
    std::vector<int> quarter(4 * std::size_t(width));
    for (int y = 0; y < height; ++y) {
        int m[4];
        for (int& v : m)
            if ((v = std::getc(file)) == EOF) return false;
        if (m[0] != 2 || m[1] != 2 || m[2] >= 128) {
            *dst = decodePixel(m[0], m[1], m[2], m[3]);
            // Without a scanline header the four bytes were a pixel, and all the rest is read as
            // flat. For width 10, height 5 and y = 2, 29 pixels remain.
            return readFlatPixels(file, dst + 1, (long long)width * (height - y) - 1);
        }
        if (m[2] * 256 + m[3] != width) return false;
        // A coded scanline holds all its red bytes, then green, blue and exponent, each filling
        // its own quarter of the buffer.
        for (int c = 0; c < 4; ++c) {
            int* q = quarter.data() + std::size_t(c) * std::size_t(width);
            for (int at = 0; at < width;) {
                const int count = std::getc(file);
                if (count == EOF) return false;
                const int n = count > 128 ? count - 128 : count;
                // A zero count would never advance the loop, and a longer one would spill past
                // this component's quarter.
                if (n == 0 || n > width - at) return false;
                for (int k = 0; k < n; ++k) {
                    // Count 131 means one byte repeated 3 times, count 3 means three separate
                    // bytes. Only the first step of a run reads the file.
                    const int v = count > 128 && k > 0 ? q[at - 1] : std::getc(file);
                    if (v == EOF) return false;
                    q[at++] = v;
                }
            }
        }
        for (int x = 0; x < width; ++x)
            *dst++ = decodePixel(quarter[std::size_t(x)], quarter[std::size_t(width + x)],
                                 quarter[std::size_t(2 * width + x)], quarter[std::size_t(3 * width + x)]);
    }
    return true;
}

}  // namespace oracle
