// The table of parameters against the sliders the pages have always had:
// every position gives the same value and every value the same position,
// bit for bit, so that projects saved from a page do not change.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_parameters.h"

namespace {

// The pages' own formulas, written out as they stood before the table.
struct OldSlider {
    const char* key;
    int first, last;
    float (*valueAt)(int);
    int (*positionOf)(float);
};

int truncated(double v) { return std::isnan(v) ? 0 : int(std::clamp(v, -1.0e6, 1.0e6)); }
// The negated comparison is true for NaN, which therefore lands on first. Both ends are settled
// before lround, so it sees only values between them and its result fits an int. Halves go away
// from zero: 2.5 becomes 3.
int nearest(double v, int first, int last) { return !(v > first) ? first : v >= last ? last : int(std::lround(v)); }
int roundedIn(double p, int first, int last) { return !(p >= first) ? first : p > last ? last : int(p); }
// The product is rounded to float before the fraction is dropped; doing it in double could move a
// value across a whole number. With factor 4, a SCALAR_S of 0.3 gives 1.2 and position 1. NaN and
// negative values give 0.
int truncatedTo1000(float v, float factor) {
    const float p = v * factor;
    return !(p > 0.0f) ? 0 : p >= 1000.0f ? 1000 : int(p);
}

// The mixture of float and double arithmetic is part of each formula: float(p) * 0.001f and
// float(p * 0.001) can differ in the last bit, and the tests compare bits. G_VALUE at position 10
// gives 2.0, and (2.0 - 1.0) * 10 leads back to 10.
const OldSlider kOldSliders[] = {
    {"GROSS_ALPHA", 0, 100, [](int p) { return float(p + 1) * 0.001f; },
     [](float v) { return truncated(double(v) * 1000.0 - 1.0); }},
    {"GROSS_BETA", 0, 100, [](int p) { return float(p + 1) * 0.01f; },
     [](float v) { return truncated(double(v) * 100.0 - 1.0); }},
    {"G_VALUE", 1, 1000, [](int p) { return float(p * 0.1 + 1.0); },
     [](float v) { return roundedIn(std::round((double(v) - 1.0) * 10.0), 1, 1000); }},
    {"SCALAR_S", 0, 1000, [](int p) { return float(p) * 0.25f; }, [](float v) { return truncatedTo1000(v, 4.0f); }},
    {"SCALAR_F", 0, 1000, [](int p) { return float(p) * 0.001f; },
     [](float v) { return truncatedTo1000(v, 1000.0f); }},
    {"SCALAR_TEX", 0, 1000, [](int p) { return float(p) * 0.001f; },
     [](float v) { return truncatedTo1000(v, 1000.0f); }},
    {"TEX_SIZE", 0, 1000, [](int p) { return float(p) * 0.002f; }, [](float v) { return truncatedTo1000(v, 500.0f); }},
    {"DEPTH_RESPONSE", 0, 100, [](int p) { return float(p * 0.01); },
     [](float v) { return nearest(double(v) / 0.01, 0, 100); }},
    {"DEPTH_VARS", 0, 100, [](int p) { return float((p + 1) * 0.0001); },
     [](float v) { return nearest(double(v) / 0.0001 - 1.0, 0, 100); }},
    {"DEPTH_VARL", 0, 100, [](int p) { return float(p * 0.01 + 0.00001); },
     [](float v) { return nearest((double(v) - 0.00001) / 0.01, 0, 100); }},
    {"DEPTH_RESHAPE", 0, 6, [](int p) { return float(p); }, [](float v) {
         // The page clamped the document's integer; a float past int reads as the nearer end.
         if (!(std::fabs(v) < 1.0e9f)) return v > 0.0f ? 6 : 0;
         // Reached only when v is finite and below a thousand million in size, so the cast is
         // defined. It truncates, and 3.9 gives 3.
         return std::clamp(int(v), 0, 6);
     }},
    {"BRDF_RHOD", 0, 1000, [](int p) { return float(p * 0.001); },
     [](float v) { return nearest(double(v) * 1000.0, 0, 1000); }},
    {"BRDF_RHOS", 0, 1000, [](int p) { return float(p * 0.001); },
     [](float v) { return nearest(double(v) * 1000.0, 0, 1000); }},
    {"BRDF_RMS", 1, 1000, [](int p) { return float(p * 0.0002); },
     [](float v) { return nearest(double(v) * 5000.0, 1, 1000); }},
    {"VIEW_DISTANCE", 0, 1000, [](int p) { return float(p + 300); },
     [](float v) { return nearest(double(v) - 300.0, 0, 1000); }},
    {"TM_A", 1, 100, [](int p) { return float(p * 0.01); },
     [](float v) { return roundedIn(std::round(double(v) * 100.0), 1, 100); }},
    {"TM_LW", 5, 200, [](int p) { return float(p * 0.1); },
     [](float v) { return roundedIn(std::round(double(v) * 10.0), 5, 200); }},
};

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN matches a NaN with the same bits.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Keys are compared as sets first, so a slider missing from the table and one without an old
// formula both fail. Then come the ranges, the values and finally the positions.
TEST(ParameterTable, EverySliderMapsAsItsPageDid) {
    std::set<std::string> withSlider;
    for (const ParameterEntry& e : parameterTable())
        if (e.slider) withSlider.insert(e.key);
    std::set<std::string> expected;
    for (const OldSlider& old : kOldSliders) expected.insert(old.key);
    EXPECT_EQ(withSlider, expected);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const OldSlider& old : kOldSliders) {
        SCOPED_TRACE(old.key);
        const ParameterEntry* e = findParameter(old.key);
        ASSERT_TRUE(e && e->slider);
        const SliderMapping& m = *e->slider;
        EXPECT_EQ(m.first, old.first);
        EXPECT_EQ(m.last, old.last);
        std::vector<float> probes = {nan, -inf, inf, -1.0f, 0.0f, 1.0e30f, -1.0e30f};
        // One position past each end is included because the formulas run on there: GROSS_ALPHA at
        // -1 gives 0.0.
        for (int p = old.first - 1; p <= old.last + 1; ++p) {
            const float v = m.valueAt(p);
            ASSERT_TRUE(sameBits(v, old.valueAt(p))) << "position " << p;
            // The value itself, the neighbouring floats, and halfway to the next position.
            probes.insert(probes.end(), {v, std::nextafter(v, -inf), std::nextafter(v, inf),
                                          (v + old.valueAt(p + 1)) * 0.5f});
        }
        // The neighbouring floats matter where a position changes: a truncating formula can switch
        // between two adjacent floats.
        for (float v : probes) ASSERT_EQ(m.positionOf(v), old.positionOf(v)) << "value " << v;
    }
}

TEST(ParameterTable, SlidersGiveEveryPositionBack) {
    // A page reloaded from the document finds the position its value came
    // from. Not the gloss sliders: they truncate, and some positions come back
    // one lower (as they always have; projects hold the values, not positions).
    for (const ParameterEntry& e : parameterTable()) {
        if (!e.slider) continue;
        const SliderMapping& m = *e.slider;
        int off = 0;
        for (int p = m.first; p <= m.last; ++p) off += m.positionOf(m.valueAt(p)) != p;
        // rfind with start 0 can match only at the beginning, so this tests for the prefix. An
        // example of the loss: GROSS_BETA at 28 gives a float just under 0.29, which becomes about
        // 27.999999 and truncates to 27.
        if (std::string(e.key).rfind("GROSS_", 0) != 0) {
            EXPECT_EQ(off, 0) << e.key;
        }
    }
}

TEST(ParameterTable, KeysInFileOrderEachOnce) {
    const std::vector<std::string> fileOrder = {
        "SRCIMG",      "ALPHAIMG",    "TM_A",           "TM_LW",      "DO_GROSS",   "GROSS_ALPHA",   "GROSS_BETA",
        "IS_GROSS",    "USE_HIS",     "USR_DEF_LMIN",   "DO_HL",      "HL_LMIN",    "DO_INPAINT",    "G_VALUE",
        "DO_RETEX",    "SCALAR_S",    "SCALAR_F",       "SCALAR_TEX", "TEX_SIZE",   "COLOR_R",       "COLOR_G",
        "COLOR_B",     "BLACK_GLASS", "PRE_HL",         "TX_MODE",    "DO_DEPTH",   "DEPTH_RESPONSE", "DEPTH_VARS",
        "DEPTH_VARL",  "DEPTH_RESHAPE", "DO_BRDF",      "BRDF_RHOD",  "BRDF_RHOS",  "BRDF_RMS",      "BRDF_GAIN_R",
        "BRDF_GAIN_G", "BRDF_GAIN_B", "USE_GROSS",      "TEXIMG",     "LIGHT_SEED", "DEPTH_EXACT",   "VIEW_DISTANCE",
    };
    std::vector<std::string> table;
    for (const ParameterEntry& e : parameterTable()) table.emplace_back(e.key);
    EXPECT_EQ(table, fileOrder);
    for (std::size_t i = 0; i < fileOrder.size(); ++i) {
        // An entry's index is its place in the file order, and kProjectKeys runs parallel to the
        // table, so moving an entry in only one of them is caught here.
        EXPECT_EQ(parameterIndex(fileOrder[i]), int(i));
        EXPECT_STREQ(kProjectKeys[i], fileOrder[i].c_str());
    }
    // Lookups respect case, and a key that is not in the table is reported by -1 or by a null
    // pointer.
    EXPECT_EQ(parameterIndex("TM_a"), -1);
    EXPECT_EQ(findParameter(""), nullptr);
}

TEST(ParameterTable, EachKeyReachesItsOwnMember) {
    // Every member accessor names a different member, and the one its kind uses.
    auto doc = std::make_unique<EditDocument>();
    ProjectRecord record;
    std::set<const void*> members;
    for (const ParameterEntry& e : parameterTable()) {
        SCOPED_TRACE(e.key);
        const void* member = nullptr;
        // Counts the accessors an entry has. With exactly one, member holds the address it gave; a
        // second would overwrite it.
        int set = 0;
        if (e.flag) member = e.flag(*doc), ++set;
        if (e.integer) member = e.integer(*doc), ++set;
        if (e.number) member = e.number(*doc), ++set;
        if (e.seed) member = e.seed(*doc), ++set;
        if (e.path) member = e.path(record), ++set;
        EXPECT_EQ(set, 1);
        // insert reports false for an address already present, which means that two keys reach the
        // same member.
        EXPECT_TRUE(members.insert(member).second);
        switch (e.kind) {
            case ParameterKind::Bool: EXPECT_TRUE(e.flag); break;
            case ParameterKind::Int: case ParameterKind::Mode: EXPECT_TRUE(e.integer); break;
            case ParameterKind::Tone: case ParameterKind::Float: EXPECT_TRUE(e.number); break;
            case ParameterKind::Seed: EXPECT_TRUE(e.seed); break;
            case ParameterKind::Path: EXPECT_TRUE(e.path); break;
        }
    }
    EXPECT_EQ(parameter("TM_A").fallback, kDefaultToneKey);
    EXPECT_EQ(parameter("TM_LW").fallback, kDefaultToneWhite);
    // Distinct addresses alone would not notice two keys swapped, so a couple are checked against
    // the member by name.
    EXPECT_EQ(parameter("GROSS_BETA").number(*doc), &doc->glossParameters.GROSS_BETA);
    EXPECT_EQ(parameter("DEPTH_EXACT").flag(*doc), &doc->depthEstimator.exactFilter);
}

TEST(ParameterTable, TextsAsPrintfInTheCLocaleWhateverTheUsers) {
    // A comma-decimal locale where the machine has one: the texts must not follow it.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and changes nothing when the locale is not installed; the cases then
    // run in the locale already set. The old name was copied into a string because a later call
    // may overwrite the buffer it came from.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        const char* key;
        double value;
        const char* text;
    };
    // Whole-number entries drop the .49 of 1300.49 and write NaN as 0; decimal entries have six
    // places and keep the sign of a negative zero.
    const Case cases[] = {
        {"GROSS_ALPHA", double(0.05f), "0.050000"}, {"DEPTH_VARL", double(0.00001f), "0.000010"},
        {"HL_LMIN", -0.0, "-0.000000"},             {"SCALAR_S", 1.0e7, "10000000.000000"},
        {"VIEW_DISTANCE", 600.0, "600"},            {"VIEW_DISTANCE", 1300.49, "1300"},
        {"DEPTH_RESHAPE", 3.0, "3"},                {"DEPTH_RESHAPE", 2147483647.0, "2147483647"},
        {"DEPTH_RESHAPE", std::nan(""), "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(parameterText(parameter(c.key), c.value), c.text) << c.key << " " << c.value;
    // snprintf follows the locale, so the expected texts below need the decimal point of the C
    // locale.
    std::setlocale(LC_NUMERIC, "C");
    for (const OldSlider& old : kOldSliders) {
        const ParameterEntry& e = parameter(old.key);
        if (e.text != ValueText::Decimals) continue;
        for (int p = old.first; p <= old.last; ++p) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%f", double(old.valueAt(p)));
            ASSERT_EQ(parameterText(e, e.slider->valueAt(p)), expected) << old.key << " at " << p;
        }
    }
    std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace
