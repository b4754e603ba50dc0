// Inputs the fuzzers found troublesome, kept in tests/regressions/<target>/
// in the fuzz targets' own format, each run through the same path again with
// the outcome it must have now; and the unit checks of the fixes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "io/eight_bit_inputs.h"
#include "io/project_file.h"
#include "io/project_stages.h"
#include "shape/depth_estimator.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kRegressions = fs::path(__FILE__).parent_path() / "regressions";

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

class FuzzRegression : public ::testing::Test {
protected:
    fs::path dir, previous;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velmora-regression-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        previous = fs::current_path();
        fs::current_path(dir);  // "histogram.txt" lands here
    }
    void TearDown() override {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    struct Opened {
        std::unique_ptr<EditDocument> doc = std::make_unique<EditDocument>();
        ProjectRecord record;
        ProjectOpenResult result;
    };

    // The project fuzz target's input: two 16-bit lengths, the picture, the
    // matte, then the project text naming "scene.hdr" and "matte.bmp".
    Opened openProjectInput(const std::string& name) {
        const Bytes input = readFile(kRegressions / "project" / name);
        EXPECT_GE(input.size(), 4u) << name;
        std::size_t size = input.size() >= 4 ? input.size() - 4 : 0;
        const std::uint8_t* data = input.data() + 4;
        const std::size_t picture = std::min<std::size_t>(input[0] | (input[1] << 8), size);
        const std::size_t matte = std::min<std::size_t>(input[2] | (input[3] << 8), size - picture);
        writeFile(dir / "scene.hdr", data, picture);
        writeFile(dir / "matte.bmp", data + picture, matte);
        writeFile(dir / "edit.prj", data + picture + matte, size - picture - matte);
        Opened o;
        o.result = openProjectSequence(*o.doc, o.record, (dir / "edit.prj").string());
        return o;
    }
};

float reshapeEveryPass(float x, std::int32_t passes) {
    float y = std::fabs(x);
    for (std::int32_t i = 0; i < passes; ++i) y = 3.0f * y - 6.0f * y * y + 4.0f * y * y * y;
    return x < 0.0f ? -y : y;
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Skipping settled passes must give what running every pass gives, for any
// slope, in range or not, and for counts on both sides of the settling point.
TEST(ReshapePasses, SkippingSettledPassesChangesNoValue) {
    std::vector<float> xs = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.25f, 1e-30f, 1.0000001f, 0.99999994f, 2.0f, -3.5f, 1e30f,
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min()};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    for (int i = 0; i < 400; ++i) xs.push_back(any(rng));
    DepthEstimator estimator;
    for (const std::int32_t passes : {-5, 0, 1, 3, 6, 63, 64, 65, 66, 71, 72, 73, 100, 839, 840, 1001, 20011}) {
        estimator.reshapeIterations = passes;
        for (const float x : xs)
            ASSERT_TRUE(sameFloat(estimator.reshape(x), reshapeEveryPass(x, passes)))
                << "x " << x << " passes " << passes;
    }
}

TEST(ReshapePasses, HugeCountFollowsTheCycle) {
    DepthEstimator estimator;
    const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
    estimator.reshapeIterations = huge;
    // A count with the same remainder for every cycle length up to 8 (their
    // least common multiple is 840), short enough to run pass by pass.
    const std::int32_t same = 64 + (huge - 64) % 840 + 840;
    // A regression to pass-by-pass reshaping hangs here (ctest's time limit).
    for (int i = 0; i <= 1000; ++i) {
        const float x = float(i) / 1000.0f;
        ASSERT_TRUE(sameFloat(estimator.reshape(x), reshapeEveryPass(x, same))) << x;
    }
}

}  // namespace

namespace {

// DEPTH_RESHAPE 2147483647 ran two billion reshaping passes per pixel; the
// second input's slopes were small enough not to settle in the passes first
// tried, and so ran them all again.
TEST_F(FuzzRegression, HugeReshapeCountOpens) {
    for (const char* name : {"huge_reshape_count.bin", "tiny_slopes_reshaped_int_max_times.bin"}) {
        SCOPED_TRACE(name);
        const Opened o = openProjectInput(name);
        EXPECT_TRUE(o.result.projectRead && o.result.sourceLoaded && o.result.matteLoaded);
        EXPECT_EQ(o.doc->depthEstimator.reshapeIterations, 2147483647);
        EXPECT_TRUE(o.doc->DO_DEPTH);  // a regression hangs instead (ctest's time limit)
        // Slopes inside (0, 1) settle on one half of the largest slope.
        bool settled = false;
        for (std::size_t i = 0; i < o.doc->gradientImage.size(); ++i) {
            const float g = o.doc->gradientImage[i][2];
            EXPECT_TRUE(std::isfinite(g));
            settled = settled || (g != 0.0f);
        }
        EXPECT_TRUE(settled);
    }
}

// The pictures target's finds, loaded as it loads them: a display window of
// a quarter of a billion pixels around an 8 x 4 data window in a 496-byte
// file is refused before anything is allocated; a data window whose
// attribute says 0 bytes, which the library reads as 16 and so parted from
// the header check and then sized a value from pixel bytes at 1.4 GB, and a
// second channel list under another name, whose end the library looked for
// past its size, are refused by the check; a grey PFM, whose rows once were
// addressed from a null buffer, loads.
TEST_F(FuzzRegression, PicturesTargetInputs) {
    auto doc = std::make_unique<EditDocument>();
    EXPECT_FALSE(doc->loadSource((kRegressions / "pictures" / "huge_display_window.exr").c_str()));
    // Its channel list also runs a byte past the list's end, which is found first.
    EXPECT_NE(doc->sourceFailure.find("channel list is damaged"), std::string::npos) << doc->sourceFailure;
    EXPECT_TRUE(doc->sourceImage.empty());
    EXPECT_FALSE(doc->loadSource((kRegressions / "pictures" / "exr_box_of_size_zero.exr").c_str()));
    EXPECT_NE(doc->sourceFailure.find("\"dataWindow\" has the wrong size"), std::string::npos) << doc->sourceFailure;
    EXPECT_TRUE(doc->sourceImage.empty());
    EXPECT_FALSE(doc->loadSource((kRegressions / "pictures" / "exr_second_channel_list.exr").c_str()));
    EXPECT_NE(doc->sourceFailure.find("channel list is damaged"), std::string::npos) << doc->sourceFailure;
    ASSERT_TRUE(doc->loadSource((kRegressions / "pictures" / "pfm_row_offset.pfm").c_str())) << doc->sourceFailure;
    EXPECT_TRUE(doc->sourceImage.sameSize(8, 4));
}

// The eight_bit target's find: a PNG whose text chunk claims 2 GB, which
// libpng once sized a buffer for before reading it. The chunk is skipped now;
// the file, cut off inside it, is refused as a texture and as a matte.
TEST_F(FuzzRegression, EightBitTargetInputs) {
    const std::string png = (kRegressions / "eight_bit" / "png_text_of_two_gigabytes.png").string();
    EXPECT_THROW(readTextureFile(png.c_str()), std::exception);
    EXPECT_THROW(readMatteFile(png.c_str()), std::exception);
}

}  // namespace
