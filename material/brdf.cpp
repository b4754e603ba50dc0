// Re-shading of the object with the isotropic Ward reflectance, lit by the
// sampled environment lights. Pixels outside the matte keep the source.

#include "material/brdf.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/simd_dispatch.h"
#include "core/parallel.h"
#include "material/brdf_lights.h"
#include "material/brdf_model.h"

namespace {

constexpr double kInvPi = 0.3183098861837907;
constexpr double kFourPi = 12.566370614359172;

// Rounding can push the cosine of a unit vector slightly past 1, where acos would return
// not-a-number.
double clampUnit(float v) { return std::clamp(double(v), -1.0, 1.0); }

// Overflowing parameters must not leave infinities or not-a-numbers in the
// picture that is tone-mapped and saved.
float finiteOrLimit(float v) {
    if (std::isfinite(v)) return v;
    if (v > 0.0f) return FLT_MAX;
    if (v < 0.0f) return -FLT_MAX;
    return 0.0f;
}

bool finiteParameters(const BrdfModel& m) {
    return std::isfinite(m.BRDF_RHOD) && std::isfinite(m.BRDF_RHOS) && std::isfinite(m.BRDF_RMS) &&
           std::isfinite(m.BRDF_GAIN_R) && std::isfinite(m.BRDF_GAIN_G) && std::isfinite(m.BRDF_GAIN_B);
}

}  // namespace

bool shadeBrdf(const BrdfModel& model, const ColorImage& source, const ByteImage& matteImage,
               const ColorImage& normalImage, float viewDistance, ColorImage& brdfImage) {
    // All checks come before the resize, so a refusal leaves brdfImage as it was.
    if (source.empty() || !matteImage.sameSize(source) || !normalImage.sameSize(source)) return false;
    const float BRDF_RHOD = model.BRDF_RHOD, BRDF_RHOS = model.BRDF_RHOS, BRDF_RMS = model.BRDF_RMS;
    const float BRDF_GAIN_R = model.BRDF_GAIN_R, BRDF_GAIN_G = model.BRDF_GAIN_G, BRDF_GAIN_B = model.BRDF_GAIN_B;
    const std::vector<Vec3>& lightDirections = model.lightDirections;
    const ColorImage& lightColors = model.lightColors;
    const float probeCenterX = model.probeCenterX, probeCenterY = model.probeCenterY;
    // The roughness divides the exponent and the normalisation; the viewer
    // must stand in front of the picture so that V never vanishes.
    if (!finiteParameters(model) || !(BRDF_RMS > 0.0f)) return false;
    if (!std::isfinite(viewDistance) || !(viewDistance > 0.0f)) return false;

    // The diffuse factor is rho / pi and the specular one rho / (4 pi rms). A BRDF_RHOD of 0.5
    // gives kd of about 0.159; a BRDF_RHOS of 0.1 with a BRDF_RMS of 0.04 gives ks of about 0.199.
    // The gains scale only the diffuse part, so highlights keep the colour of the light.
    const float kd = float(double(BRDF_RHOD) * kInvPi);
    const float ks = float(double(BRDF_RHOS) / (double(BRDF_RMS) * kFourPi));
    const double kdR = double(kd) * double(BRDF_GAIN_R);
    const double kdG = double(kd) * double(BRDF_GAIN_G);
    const double kdB = double(kd) * double(BRDF_GAIN_B);
    const double rms = double(BRDF_RMS);
    const double ksd = double(ks);

    const std::int32_t W = source.width, H = source.height;
    brdfImage.resize(W, H);

    // A direction without a colour, or a colour without a direction, is ignored.
    const std::size_t lights = std::min(lightDirections.size(), lightColors.size());
    const Vec3* dirs = lightDirections.data();
    const ColorF* colors = lightColors.pixels();
    const ColorF* src = source.pixels();
    const ColorB* matte = matteImage.pixels();
    const ColorF* normals = normalImage.pixels();
    ColorF* out = brdfImage.pixels();
    const std::int32_t matteWidth = matteImage.width, normalWidth = normalImage.width;
    const double cx = double(probeCenterX), cy = double(probeCenterY);

    Mat3 identity;
    identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;

    // The rotation that takes the normal to the view axis, and the viewer
    // seen from there: the per-pixel part in front of the light loop.
    const auto setup = [&](std::int32_t i, std::int32_t j) {
        // From the probe centre to the pixel, with viewDistance as depth: centre (100, 50), column
        // 130, row 90 and distance 500 give (30, 40, 500). The depth is positive, so normalize
        // never meets a zero vector.
        Vec3 v{float(double(j) - cx), float(double(i) - cy), viewDistance};
        const ColorF& np = normals[std::size_t(i) * std::size_t(normalWidth) + std::size_t(j)];
        // Normals are stored like colours, with x in element 2, y in 1 and z in 0.
        Vec3 n{np[2], np[1], np[0]};
        Vec3 t = cross(n, v);
        v = normalize(v);
        // A normal along the view direction (or no usable normal) has no
        // rotation axis: the surface is seen as it is.
        BrdfPixel px;
        px.m = identity;
        // Squared length of the axis, summed in double so that large floats do not overflow. It is
        // 0 for a zero normal or one parallel to v, and a not-a-number fails the comparison; n and
        // t are normalised only after this test, which avoids a division by zero.
        const double t2 = double(t.x) * t.x + double(t.y) * t.y + double(t.z) * t.z;
        if (t2 > 0.0 && std::isfinite(t2)) {
            n = normalize(n);
            t = normalize(t);
            // The cosine between normal and view, together with the axis t perpendicular to both,
            // fixes the rotation.
            const float c = dot(n, v);
            px.m = rotationAboutAxis(c, t);
        }
        px.vr = transform(px.m, v);
        return px;
    };
    // Limits the finished sums only; source pixels copied outside the matte do not pass through
    // here.
    const auto store = [](ColorF& o, const ColorF& sum) {
        for (int e = 0; e < 3; ++e) o[e] = finiteOrLimit(sum[e]);
    };

#ifndef VELMORA_SCALAR_ONLY
    const SimdLevel isa = simdLevel();
    if (isa != SimdLevel::Scalar) {
        // Object pixels of a row in groups of neighbours, one per lane.
        const BrdfLights lt{dirs, colors, lights, kdR, kdG, kdB, rms, ksd};
        const int lanes = isa == SimdLevel::Avx512 ? 8 : 4;
        // The batch lives inside the row's lambda, so rows running in parallel share no working
        // state and write to separate parts of out.
        parallelRows(H, [&](std::int32_t i) {
            BrdfPixel batch[8];
            std::size_t where[8];
            ColorF sums[8];
            int n = 0;
            // where remembers the pixel of each lane, since skipped matte pixels can leave gaps
            // between the members of a batch.
            const auto flush = [&] {
                if (isa == SimdLevel::Avx512) shadeLightsAvx512(lt, batch, n, sums);
                else shadeLightsAvx2(lt, batch, n, sums);
                for (int k = 0; k < n; ++k) store(out[where[k]], sums[k]);
                n = 0;
            };
            for (std::int32_t j = 0; j < W; ++j) {
                const std::size_t p = std::size_t(i) * std::size_t(W) + std::size_t(j);
                // Any nonzero matte value counts as object in full; there is no blending at the
                // edge.
                if (matte[std::size_t(i) * std::size_t(matteWidth) + std::size_t(j)][2] == 0) {
                    out[p] = src[p];
                    continue;
                }
                batch[n] = setup(i, j);
                where[n++] = p;
                if (n == lanes) flush();
            }
            // The rest of the row: 10 object pixels in 4 lanes go out as 4, 4 and 2. Without this
            // call the last two would never be written.
            if (n > 0) flush();
        });
        return true;
    }
#endif

    // The same shading one pixel at a time, for processors without the vector paths or builds that
    // leave them out. A change to the formula or its rounding here has to be repeated in both
    // functions of brdf_lights.cpp.
    parallelRows(H, [&](std::int32_t i) {
        for (std::int32_t j = 0; j < W; ++j) {
            const std::size_t p = std::size_t(i) * std::size_t(W) + std::size_t(j);
            if (matte[std::size_t(i) * std::size_t(matteWidth) + std::size_t(j)][2] == 0) {
                out[p] = src[p];
                continue;
            }
            const BrdfPixel px = setup(i, j);
            const Mat3& m = px.m;
            const Vec3& vr = px.vr;
            const float cosR = vr.z;
            // With cosR at or below 0 the square root in the specular term would give not-a-number
            // or a division by zero, so only the diffuse term stays.
            const bool specular = cosR > 0.0f;

            float r = 0.0f, g = 0.0f, b = 0.0f;
            for (std::size_t k = 0; k < lights; ++k) {
                const Vec3 l = transform(m, dirs[k]);
                const float cosI = l.z;
                // Written as a negation so that a not-a-number is skipped along with lights behind
                // the surface.
                if (!(cosI > 0.0f)) continue;
                const float thetaI = float(std::acos(clampUnit(cosI)));
                double s = 0.0;
                if (specular) {
                    const Vec3 h = normalizedSum(vr, l);
                    // Angle between the surface axis and the half vector of viewer and light. The
                    // highlight peaks at 0 and falls with the squared tangent: rms 0.04 and a
                    // tangent of 0.2 give exp(-1), about 0.37 of the peak.
                    const float thetaH = float(std::acos(clampUnit(h.z)));
                    const double tanH = std::tan(double(thetaH));
                    s = ksd * std::exp(-(tanH * tanH) / rms) / std::sqrt(double(cosR) * double(cosI));
                }
                // Each light is weighted by sine times cosine of its angle: 0.5 at 45 degrees, 0
                // straight along the axis.
                const double w = std::sin(double(thetaI)) * double(cosI);
                const float fR = float(w * (kdR + s));
                const float fG = float(w * (kdG + s));
                const float fB = float(w * (kdB + s));
                const ColorF& lc = colors[k];
                // The sum goes back to float after each light, so the order of the lights can
                // affect the last digits. The vector versions round at the same point.
                r = float(double(r) + double(fR) * double(lc[2]));
                g = float(double(g) + double(fG) * double(lc[1]));
                b = float(double(b) + double(fB) * double(lc[0]));
            }
            store(out[p], ColorF{{b, g, r}});
        }
    });

    return true;
}
