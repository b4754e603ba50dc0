// Gloss and specular editing: remaps the luminance of the object's bright
// pixels and rescales each object pixel's colour to its new luminance.

#include <cmath>

#include "core/edit_document.h"
#include "core/parallel.h"

namespace {

struct GlossCurve {
    bool gross = true;
    float peak = 0.0f;   // P
    float top = 0.0f;    // M
    float lmin = 0.0f;
    float alpha = 0.0f;
    float beta = 0.0f;

    float operator()(float l) const {
        if (gross) {
            // (P, M] onto (P, Lmin]; the peak itself stays where it is.
            if (!(l > peak)) return l;
            const float q = (l - peak) / (top - peak);
            return float(double(peak) + double(lmin - peak) * std::pow(double(q), double(beta)));
        }
        if (!(l > lmin)) return l;
        const float span = top - lmin;
        const float q = alpha * (l - lmin) / span;
        return float(double(lmin) + double(span) * std::pow(double(q), double(beta)));
    }
};

}  // namespace

bool EditDocument::editGloss() {
    if (matte.empty()) return false;
    // Every loop below reads the matte and the luminance with the picture's index.
    if (sourceImage.empty() || !matte.sameSize(sourceImage) || !sourceLuminance.sameSize(sourceImage))
        return false;
    // Before touching glossLuminance, so that a refused run leaves it as it was.
    if (!histogramReady && !computeHistogram()) return false;

    const std::int32_t W = sourceImage.width, H = sourceImage.height;
    glossLuminance.resize(W, H);

    GlossCurve curve;
    curve.gross = glossParameters.IS_GROSS;
    curve.peak = peakLuminance;
    curve.top = maxLuminance;
    curve.lmin = glossParameters.USE_HIS ? autoThreshold : glossParameters.USR_DEF_LMIN;
    curve.alpha = glossParameters.GROSS_ALPHA;
    curve.beta = glossParameters.GROSS_BETA;

    // The edited colours are only a step towards the display picture; the
    // buffer is kept per thread so that dragging a slider does not fault in
    // a fresh picture-sized array on every move. Every pixel is rewritten.
    thread_local ColorImage edited;
    edited.resize(W, H);
    const ColorF* src = sourceImage.pixels();
    const float* lum = sourceLuminance.pixels();
    const ColorB* inside = matte.pixels();
    float* out = glossLuminance.pixels();
    ColorF* dst = edited.pixels();
    parallelRange(std::int64_t(sourceImage.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) {
            if (inside[i][2] == 0) {
                dst[i] = src[i];
                continue;
            }
            const float l = lum[i];
            const float lp = curve(l);
            out[i] = lp;
            const float factor = lp / (l + 1.0e-7f);
            for (int c = 0; c < 3; ++c) dst[i][c] = src[i][c] * factor;
        }
    });

    renderDisplay(edited, glossDisplay);
    DO_GROSS = true;
    return true;
}
