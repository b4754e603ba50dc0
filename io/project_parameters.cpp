/*
 * Ties every project key to the member it stores into and, where a page has a slider for it, to a
 * pair of functions turning positions into values and back. The mappings come first, built on a
 * few rounding helpers that bring not-a-number and huge input to a defined position; the table
 * then refers to them by address. Lookups go through parameterIndex, whose result serves both as
 * row number here and as slot in a ProjectValues array. The table is constant and its accessors
 * take the document or record as an argument, so nothing here holds state of an edit.
 */
#include "io/project_parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "core/assertions.h"
#include "core/edit_document.h"
#include "io/project_file.h"

namespace {

using K = ParameterKind;

// Each slider's two directions, computed as its page always has: the
// roundings differ from slider to slider and a saved project depends on them.

// trunc toward zero, kept inside int for values typed or read from a project.
int truncatedPosition(double v) {
    // Tested before the clamp because std::clamp hands not-a-number straight through, and
    // converting that to int is undefined.
    if (std::isnan(v)) return 0;
    // The limit guards the conversion and is not the slider's range: a gloss alpha of 0.5 gives
    // 499 and one of 0 gives -1, both outside 0 to 100.
    return int(std::clamp(v, -1.0e6, 1.0e6));
}

// The nearest position, first and last for anything beyond (first also for not a number).
int nearestPosition(double p, int first, int last) {
    // Written as a negated comparison so that not-a-number, which fails every ordering test, lands
    // here too.
    if (!(p > first)) return first;
    // The upper end is settled before rounding, so lround never sees a value too large for its
    // result. Halves go away from zero: 2.5 becomes 3.
    return p >= last ? last : int(std::lround(p));
}

// trunc(value * factor) in single precision, stopping at the ends 0 and 1000.
int truncatedInRange(float value, float factor) {
    // The product stays a float on purpose; widening it to double could move a value across a
    // whole number and change the position after truncation.
    const float p = value * factor;
    if (!(p > 0.0f)) return 0;
    // Stopping here also keeps infinity and huge products away from the int conversion below.
    if (p >= 1000.0f) return 1000;
    return int(p);
}

// In double: the single-precision 0.05 times 1000 is a hair above 50.
constexpr SliderMapping kGlossAlpha{0, 100, [](int p) { return float(p + 1) * 0.001f; },
                                    [](float v) { return truncatedPosition(double(v) * 1000.0 - 1.0); }};
constexpr SliderMapping kGlossBeta{0, 100, [](int p) { return float(p + 1) * 0.01f; },
                                   [](float v) { return truncatedPosition(double(v) * 100.0 - 1.0); }};

constexpr SliderMapping kGaussian{1, 1000, [](int p) { return float(p * 0.1 + 1.0); }, [](float v) {
                                      const double p = std::round((double(v) - 1.0) * 10.0);
                                      // A stored 1.0 works out to position 0 and is raised to 1;
                                      // not-a-number takes this way as well.
                                      if (!(p >= 1)) return 1;
                                      return p > 1000 ? 1000 : int(p);
                                  }};

// Covers 0 to 250. A typed 2.6 gives 10.4, cut to position 10, which itself stands for 2.5.
// Quarters are exact in a float, so a value set by the slider returns to its own position.
constexpr SliderMapping kScalarS{0, 1000, [](int p) { return float(p) * 0.25f; },
                                 [](float v) { return truncatedInRange(v, 4.0f); }};
// Covers 0 to 1 and serves both SCALAR_F and SCALAR_TEX, so a change here moves two sliders.
constexpr SliderMapping kScalarF{0, 1000, [](int p) { return float(p) * 0.001f; },
                                 [](float v) { return truncatedInRange(v, 1000.0f); }};
// Covers 0 to 2: position 250 stands for 0.5, and 0.5 * 500 leads back to 250.
constexpr SliderMapping kTexSize{0, 1000, [](int p) { return float(p) * 0.002f; },
                                 [](float v) { return truncatedInRange(v, 500.0f); }};

// Rounds to nearest, so the small error of storing p * 0.01 as a float cannot pull the position
// down by one as truncation might.
constexpr SliderMapping kDepthResponse{0, 100, [](int p) { return float(p * 0.01); },
                                       [](float v) { return nearestPosition(double(v) / 0.01, 0, 100); }};
// The added 1 keeps the variance above zero: position 0 stands for 0.0001 and position 100 for
// 0.0101. A stored 0 works out to -1 and is shown at 0.
constexpr SliderMapping kDepthSpatial{0, 100, [](int p) { return float((p + 1) * 0.0001); },
                                      [](float v) { return nearestPosition(double(v) / 0.0001 - 1.0, 0, 100); }};
// The small offset keeps position 0 from yielding a variance of exactly zero; it is taken off
// again before dividing, so 0.50001 is shown at 50.
constexpr SliderMapping kDepthIntensity{
    0, 100, [](int p) { return float(p * 0.01 + 0.00001); },
    [](float v) { return nearestPosition((double(v) - 0.00001) / 0.01, 0, 100); }};
// Position and value are the same number here. The member is an integer, so callers pass it as a
// float; a fraction would be cut, 2.9 giving 2.
constexpr SliderMapping kDepthReshape{0, 6, [](int p) { return float(p); },
                                      [](float v) { return !(v > 0.0f) ? 0 : v >= 6.0f ? 6 : int(v); }};

// Shared by BRDF_RHOD and BRDF_RHOS, covering 0 to 1 in steps of 0.001.
constexpr SliderMapping kRho{0, 1000, [](int p) { return float(p * 0.001); },
                             [](float v) { return nearestPosition(double(v) * 1000.0, 0, 1000); }};
// The factor 5000 is the inverse of the 0.0002 step: 0.1 is shown at 500. Starting at position 1
// keeps the slider's lowest value at 0.0002 instead of 0.
constexpr SliderMapping kRms{1, 1000, [](int p) { return float(p * 0.0002); },
                             [](float v) { return nearestPosition(double(v) * 5000.0, 1, 1000); }};
// Covers 300 to 1300, so a stored 800 is shown at 500 and anything under 300 at 0.
constexpr SliderMapping kViewDistance{0, 1000, [](int p) { return float(p + 300); },
                                      [](float v) { return nearestPosition(double(v) - 300.0, 0, 1000); }};

// Round to nearest; the first position also for not a number.
int tonePosition(float value, double perUnit, int first, int last) {
    // Rounded before the range tests, so a tone key of 0.184 becomes 18.4 and then 18.
    const double p = std::round(double(value) * perUnit);
    if (!(p >= first)) return first;
    if (p > last) return last;
    return int(p);
}
// Covers 0.01 to 1. Starting at 1 matters because a tone value must be above 0.
constexpr SliderMapping kToneKey{1, 100, [](int p) { return float(p * 0.01); },
                                 [](float v) { return tonePosition(v, 100.0, 1, 100); }};
// Covers 0.5 to 20 in tenths; a stored 0.2 rounds to 2 and is raised to position 5.
constexpr SliderMapping kToneWhite{5, 200, [](int p) { return float(p * 0.1); },
                                   [](float v) { return tonePosition(v, 10.0, 5, 200); }};

using D = EditDocument&;
using R = ProjectRecord&;

// A row's index is also its key's slot in ProjectValues: TEXIMG, at 38 counting from 0, is looked
// up in slot 38 when a project is opened. Moving or inserting a row therefore has to keep step
// with kProjectKeys. The lambdas capture nothing, which lets them convert to plain function
// pointers.
const ParameterEntry kTable[] = {
    {.key = "SRCIMG", .kind = K::Path, .path = [](R r) { return &r.sourcePath; },
     .notSettable = "is the picture path: use --image or --project"},
    {.key = "ALPHAIMG", .kind = K::Path, .path = [](R r) { return &r.mattePath; },
     .notSettable = "is the matte path: use --matte or --project"},
    {.key = "TM_A", .kind = K::Tone, .number = [](D d) { return &d.TM_A; }, .fallback = kDefaultToneKey,
     .slider = &kToneKey},
    {.key = "TM_LW", .kind = K::Tone, .number = [](D d) { return &d.TM_LW; }, .fallback = kDefaultToneWhite,
     .slider = &kToneWhite},
    {.key = "DO_GROSS", .kind = K::Bool, .flag = [](D d) { return &d.DO_GROSS; },
     .notSettable = "is set by running its stage: use --run gloss"},
    {.key = "GROSS_ALPHA", .kind = K::Float, .number = [](D d) { return &d.glossParameters.GROSS_ALPHA; },
     .slider = &kGlossAlpha},
    {.key = "GROSS_BETA", .kind = K::Float, .number = [](D d) { return &d.glossParameters.GROSS_BETA; },
     .slider = &kGlossBeta},
    {.key = "IS_GROSS", .kind = K::Bool, .flag = [](D d) { return &d.glossParameters.IS_GROSS; }},
    {.key = "USE_HIS", .kind = K::Bool, .flag = [](D d) { return &d.glossParameters.USE_HIS; }},
    {.key = "USR_DEF_LMIN", .kind = K::Float, .number = [](D d) { return &d.glossParameters.USR_DEF_LMIN; }},
    {.key = "DO_HL", .kind = K::Bool, .flag = [](D d) { return &d.DO_HL; },
     .notSettable = "is set by running its stage: use --run highlights"},
    {.key = "HL_LMIN", .kind = K::Float, .number = [](D d) { return &d.HL_LMIN; }},
    {.key = "DO_INPAINT", .kind = K::Bool, .flag = [](D d) { return &d.DO_INPAINT; },
     .notSettable = "is set by running its stage: use --run inpaint"},
    {.key = "G_VALUE", .kind = K::Float, .number = [](D d) { return &d.G_VALUE; }, .slider = &kGaussian},
    {.key = "DO_RETEX", .kind = K::Bool, .flag = [](D d) { return &d.DO_RETEX; }},
    {.key = "SCALAR_S", .kind = K::Float, .number = [](D d) { return &d.SCALAR_S; }, .slider = &kScalarS},
    {.key = "SCALAR_F", .kind = K::Float, .number = [](D d) { return &d.SCALAR_F; }, .slider = &kScalarF},
    {.key = "SCALAR_TEX", .kind = K::Float, .number = [](D d) { return &d.SCALAR_TEX; }, .slider = &kScalarF},
    {.key = "TEX_SIZE", .kind = K::Float, .number = [](D d) { return &d.TEX_SIZE; }, .slider = &kTexSize},
    {.key = "COLOR_R", .kind = K::Float, .number = [](D d) { return &d.COLOR_R; }},
    {.key = "COLOR_G", .kind = K::Float, .number = [](D d) { return &d.COLOR_G; }},
    {.key = "COLOR_B", .kind = K::Float, .number = [](D d) { return &d.COLOR_B; }},
    {.key = "BLACK_GLASS", .kind = K::Bool, .flag = [](D d) { return &d.BLACK_GLASS; }},
    {.key = "PRE_HL", .kind = K::Bool, .flag = [](D d) { return &d.PRE_HL; }},
    {.key = "TX_MODE", .kind = K::Mode, .integer = [](D d) { return &d.TX_MODE; }},
    {.key = "DO_DEPTH", .kind = K::Bool, .flag = [](D d) { return &d.DO_DEPTH; },
     .notSettable = "is set by running its stage: use --run depth"},
    {.key = "DEPTH_RESPONSE", .kind = K::Float, .number = [](D d) { return &d.depthEstimator.responseExponent; },
     .slider = &kDepthResponse},
    {.key = "DEPTH_VARS", .kind = K::Float, .number = [](D d) { return &d.depthEstimator.spatialVariance; },
     .slider = &kDepthSpatial},
    {.key = "DEPTH_VARL", .kind = K::Float, .number = [](D d) { return &d.depthEstimator.intensityVariance; },
     .slider = &kDepthIntensity},
    {.key = "DEPTH_RESHAPE", .kind = K::Int, .integer = [](D d) { return &d.depthEstimator.reshapeIterations; },
     .slider = &kDepthReshape, .text = ValueText::Integer},
    {.key = "DO_BRDF", .kind = K::Bool, .flag = [](D d) { return &d.DO_BRDF; },
     .notSettable = "is set by running its stage: use --run brdf"},
    {.key = "BRDF_RHOD", .kind = K::Float, .number = [](D d) { return &d.brdfModel.BRDF_RHOD; }, .slider = &kRho},
    {.key = "BRDF_RHOS", .kind = K::Float, .number = [](D d) { return &d.brdfModel.BRDF_RHOS; }, .slider = &kRho},
    {.key = "BRDF_RMS", .kind = K::Float, .number = [](D d) { return &d.brdfModel.BRDF_RMS; }, .slider = &kRms},
    {.key = "BRDF_GAIN_R", .kind = K::Float, .number = [](D d) { return &d.brdfModel.BRDF_GAIN_R; }},
    {.key = "BRDF_GAIN_G", .kind = K::Float, .number = [](D d) { return &d.brdfModel.BRDF_GAIN_G; }},
    {.key = "BRDF_GAIN_B", .kind = K::Float, .number = [](D d) { return &d.brdfModel.BRDF_GAIN_B; }},
    {.key = "USE_GROSS", .kind = K::Bool, .flag = [](D d) { return &d.USE_GROSS; }},
    {.key = "TEXIMG", .kind = K::Path, .path = [](R r) { return &r.texturePath; },
     .notSettable = "is the texture path: use --texture or --project"},
    {.key = "LIGHT_SEED", .kind = K::Seed, .seed = [](D d) { return &d.brdfModel.LIGHT_SEED; },
     .notSettable = "is the light sampler's seed: use --seed"},
    {.key = "DEPTH_EXACT", .kind = K::Bool, .flag = [](D d) { return &d.depthEstimator.exactFilter; }},
    {.key = "VIEW_DISTANCE", .kind = K::Float, .number = [](D d) { return &d.brdfModel.VIEW_DISTANCE; },
     .slider = &kViewDistance, .text = ValueText::Whole},
};
// Catches a row added or dropped without changing the key count, which would let an index run past
// a ProjectValues array. It does not check the order.
static_assert(std::size(kTable) == kProjectKeyCount);

}  // namespace

// The span views static storage, so it and pointers to its entries stay valid while the program
// runs.
std::span<const ParameterEntry> parameterTable() { return kTable; }

// A linear scan comparing whole keys with case: "TM_A" gives 2, "tm_a" gives -1.
int parameterIndex(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        if (key == kTable[i].key) return int(i);
    return -1;
}

// Tests for -1 before the cast to std::size_t, which would turn it into a huge index.
const ParameterEntry* findParameter(std::string_view key) {
    const int i = parameterIndex(key);
    return i < 0 ? nullptr : &kTable[std::size_t(i)];
}

// Meant for keys fixed in the code; a key that comes from a user or a file belongs with
// findParameter, which can answer null.
const ParameterEntry& parameter(std::string_view key) {
    const ParameterEntry* e = findParameter(key);
    VELMORA_ASSERT(e != nullptr);
    // Should execution go on past the assertion, the reference still has to bind to something, so
    // the first row stands in. That row is a path, and its number accessor is null.
    return e ? *e : kTable[0];
}

// Integer text drops the fraction, 3.9 giving "3", and shows not-a-number as "0". The clamp to
// 1e15 keeps the conversion to 64 bits defined.
std::string parameterText(const ParameterEntry& entry, double value) {
    if (entry.text == ValueText::Integer)
        return std::to_string(std::isnan(value) ? 0 : std::int64_t(std::clamp(value, -1.0e15, 1.0e15)));
    // As printf's "%f" and "%.0f" in the C locale.
    char buffer[64];
    // Whole turns 800.4 into "800"; Decimals turns 0.05 into "0.050000".
    const int precision = entry.text == ValueText::Whole ? 0 : 6;
    // to_chars ignores the locale and adds no terminating zero, so the string is built from the
    // returned end.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    // Any finite float fits, at most 47 characters with sign, point and six decimals. A double
    // such as 1e100 needs more than 64 and gives an empty text.
    if (ec != std::errc()) return std::string();
    return std::string(buffer, end);
}
