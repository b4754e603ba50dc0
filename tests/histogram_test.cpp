/*
 * Checks the luminance histogram and the highlight mask of EditDocument on small synthetic
 * pictures whose results can be worked out by hand. Helpers build a document whose picture,
 * luminance and matte agree in size, a call to computeHistogram fills the histogram fields, the
 * chart and a text dump, and the tests compare these with expected bins, slopes and bytes. The
 * dump is written to "histogram.txt" in the current folder, so histogram tests run inside a
 * fixture that switches folders. Refusal tests first fill the outputs with marker values and then
 * check that nothing moved. Tests that vary the thread limit set it back to 0, because the setting
 * outlives the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "core/parallel.h"

namespace {

namespace fs = std::filesystem;

// One object pixel per luminance, in a single row; pixels listed in
// `outside` are added after them with the matte clear.
std::unique_ptr<EditDocument> makeDocument(const std::vector<float>& inside, const std::vector<float>& outside = {}) {
    auto doc = std::make_unique<EditDocument>();
    const int w = int(inside.size() + outside.size());
    doc->sourceImage.resize(w, 1);
    doc->sourceLuminance.resize(w, 1);
    doc->matte.resize(w, 1);
    for (int i = 0; i < w; ++i) {
        const bool in = i < int(inside.size());
        // Outside pixels continue after the object, so their index is shifted by the object's
        // length: with 6 inside and 2 outside, pixels 6 and 7 read outside[0] and outside[1].
        doc->sourceLuminance[i] = in ? inside[i] : outside[i - inside.size()];
        // Only the red byte marks the object; the others vary to prove it.
        doc->matte[i][2] = in ? 255 : 0;
        // Outside pixels carry 255 here and object pixels alternate between 0 and 255, so code
        // that tested this element instead of element 2 would pick up the wrong pixels.
        doc->matte[i][0] = (!in || i % 2) ? 255 : 0;
        doc->matte[i][1] = std::uint8_t(i * 37);
    }
    return doc;
}

// Luminance at the centre of bin k for an object spanning 0.01 to 100.
float centreOf(int k) { return float(std::pow(10.0, -2.0 + k * (4.0 / 70.0))); }

// Object spanning 0.01 to 100 (bins 0 and 70 hold one pixel each) with
// `extra[k]` further pixels on the centre of bin k.
std::vector<float> spanWithCounts(const std::vector<std::pair<int, int>>& extra) {
    // The two extremes fix the logarithmic range at -2 to 2 and the step at 4/70, whatever is
    // added later. That is what makes centreOf valid here: bin 35 lies at 10^(-2 + 35 * 4/70) = 1.
    std::vector<float> lums{0.01f, 100.0f};
    for (auto [bin, count] : extra)
        for (int c = 0; c < count; ++c) lums.push_back(centreOf(bin));
    return lums;
}

// Reads in binary mode so that line endings arrive exactly as they are on disk, which the check
// for carriage returns depends on. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test runs in a folder of its own, since "histogram.txt" goes to
// the current folder and test cases may run side by side.
class HistogramTest : public ::testing::Test {
protected:
    // The folder that was current before the test, which TearDown goes back to.
    fs::path previous;
    fs::path folder;
    void SetUp() override {
        previous = fs::current_path();
        std::string templ = (fs::temp_directory_path() / "velmora_hist_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer. A failure leaves SetUp here, before the current folder is changed.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        folder = templ;
        fs::current_path(folder);
    }
    void TearDown() override {
        // The process must leave the folder before it is deleted, otherwise its current folder
        // would no longer exist and the next SetUp could not read it.
        fs::current_path(previous);
        fs::remove_all(folder);
    }
};

TEST_F(HistogramTest, PlacesLuminancesOnTheNearestLogBin) {
    // 10.4 and 10.6 steps above the bottom round to bins 10 and 11.
    const float below = float(std::pow(10.0, -2.0 + 10.4 * (4.0 / 70.0)));
    const float above = float(std::pow(10.0, -2.0 + 10.6 * (4.0 / 70.0)));
    // The two outside values are brighter and darker than the object, so both ends of the range
    // would move if the matte were ignored. Luminance 1 has logarithm 0 and lands on bin 2 /
    // (4/70) = 35.
    auto doc = makeDocument({0.01f, 100.0f, 1.0f, below, above, 0.02f}, {1.0e6f, 0.0001f});
    ASSERT_TRUE(doc->computeHistogram());
    EXPECT_TRUE(doc->histogramReady);
    EXPECT_EQ(doc->maxLuminance, 100.0f);  // the brighter pixel outside the matte is ignored
    // The lower end must be exactly -2, while the step may differ from 4/70 by a few units in the
    // last place.
    EXPECT_EQ(doc->logLow, -2.0f);
    EXPECT_FLOAT_EQ(doc->logStep, 4.0f / 70.0f);
    // log10(2) / (4/70) = 5.27 steps above the bottom
    const std::vector<std::pair<int, int>> expected{{0, 1}, {5, 1}, {10, 1}, {11, 1}, {35, 1}, {70, 1}};
    // Bins that are not listed stay at 0, so the loop below also catches pixels counted in a wrong
    // place.
    std::array<int, kHistogramBins> want{};
    for (auto [bin, count] : expected) want[bin] = count;
    for (int k = 0; k < kHistogramBins; ++k) EXPECT_EQ(doc->histogramCounts[k], want[k]) << "bin " << k;
}

TEST_F(HistogramTest, LuminancesBelowOneThousandthLowerTheRangeButAreNotCounted) {
    // 0.00099 rounds to bin 0 (t = -0.1), yet stays uncounted.
    auto doc = makeDocument({0.0005f, 0.0f, 1.0f, 0.00099f, 0.01f});
    ASSERT_TRUE(doc->computeHistogram());
    // The darkest positive value has logarithm -3.3 and the zero pixel has none that is finite,
    // yet the range stops at -3, one thousandth. With the maximum at 1 the step is (0 + 3) / 70.
    EXPECT_EQ(doc->logLow, -3.0f);
    EXPECT_EQ(doc->maxLuminance, 1.0f);
    EXPECT_FLOAT_EQ(doc->logStep, 3.0f / 70.0f);
    int total = 0;
    for (int c : doc->histogramCounts) total += c;
    // Of the five object pixels only 1.0 and 0.01 reach one thousandth.
    EXPECT_EQ(total, 2);
    EXPECT_EQ(doc->histogramCounts[70], 1);
    EXPECT_EQ(doc->histogramCounts[23], 1);  // 0.01: (−2 + 3) / (3/70) = 23.3
    // Checks that the limit is applied to the luminance itself and not to the rounded bin, since
    // 0.00099 would otherwise show up here.
    EXPECT_EQ(doc->histogramCounts[0], 0);
}

TEST_F(HistogramTest, LowerBoundNeverRisesAboveTenThousand) {
    // The running minimum starts at 10000, so a bright object still has
    // its lowest bin there and every pixel above it.
    auto doc = makeDocument({20000.0f, 1.0e6f, 1.0e6f});
    ASSERT_TRUE(doc->computeHistogram());
    // The range runs from 4 to 6, so bin 0 stands for 10000 although the darkest pixel is 20000.
    EXPECT_EQ(doc->logLow, 4.0f);
    EXPECT_EQ(doc->maxLuminance, 1.0e6f);
    EXPECT_FLOAT_EQ(doc->logStep, 2.0f / 70.0f);
    EXPECT_EQ(doc->histogramCounts[11], 1);  // log10(2) / (2/70) = 10.54
    EXPECT_EQ(doc->histogramCounts[70], 2);
    // The peak is reported as the luminance at the centre of the fullest bin. Bin 70 holds two
    // pixels against one in bin 11, and its centre is 10^(4 + 70 * 2/70) = 1.0e6.
    EXPECT_NEAR(doc->peakLuminance / 1.0e6f, 1.0, 1e-5);
}

TEST_F(HistogramTest, ThresholdAndPeakTiesGoToTheLowerBin) {
    // Counts of 20 on bins 10 and 30: equal rises on 9 and 29, equal falls
    // (−10) on 11 and 31, equal peaks on 10 and 30.
    auto doc = makeDocument(spanWithCounts({{10, 20}, {30, 20}}));
    ASSERT_TRUE(doc->computeHistogram());
    // A slope is half the difference between the two neighbouring counts, so the end bins, with a
    // neighbour on one side only, stay 0. Bin 1 sees one pixel on its left and none on its right:
    // (0 - 1) / 2 = -0.5. Bin 9 sees 20 on its right: (20 - 0) / 2 = 10.
    EXPECT_EQ(doc->histogramSlope[0], 0.0f);
    EXPECT_EQ(doc->histogramSlope[1], -0.5f);
    EXPECT_EQ(doc->histogramSlope[9], 10.0f);
    EXPECT_EQ(doc->histogramSlope[11], -10.0f);
    EXPECT_EQ(doc->histogramSlope[31], -10.0f);
    EXPECT_EQ(doc->histogramSlope[69], 0.5f);
    EXPECT_EQ(doc->histogramSlope[70], 0.0f);
    // The threshold is the centre of the bin with the steepest fall. Bins 11 and 31 both have -10,
    // and the lower one must win, just as bin 10 wins over bin 30 for the peak.
    EXPECT_NEAR(doc->autoThreshold / centreOf(11), 1.0, 1e-5);
    EXPECT_NEAR(doc->peakLuminance / centreOf(10), 1.0, 1e-5);
}

// Counts the blue rows in the first of a bin's three columns; the bytes are ordered blue, green,
// red. It does not check that the rows are contiguous, which the chart test does pixel by pixel.
int barRows(const ByteImage& chart, int bin) {
    int rows = 0;
    for (int r = 0; r < chart.height; ++r) {
        const ColorB& p = chart.at(3 * bin, r);
        if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++rows;
    }
    return rows;
}

TEST_F(HistogramTest, ChartBarsScaleToTheBusiestBin) {
    auto doc = makeDocument(spanWithCounts({{20, 1000}}));
    ASSERT_TRUE(doc->computeHistogram());
    const ByteImage& chart = doc->histogramPicture;
    // 71 bins of three columns each make 213 columns.
    ASSERT_EQ(chart.width, 213);
    ASSERT_EQ(chart.height, 100);
    const int peakRows = barRows(chart, 20);
    EXPECT_TRUE(peakRows == 99 || peakRows == 100) << peakRows;
    // One pixel against a peak of 1000 scales to less than a tenth of a row, but a bin that is not
    // empty must still show one row.
    for (int bin : {0, 70}) EXPECT_EQ(barRows(chart, bin), 1) << bin;  // h = 0.099
    // Bars are three columns wide, solid from row 0; everything else grey.
    int blue = 0;
    for (int r = 0; r < chart.height; ++r)
        for (int c = 0; c < chart.width; ++c) {
            const ColorB& p = chart.at(c, r);
            const int bin = c / 3;
            // Integer division maps columns 60, 61 and 62 to bin 20. The tall bar must fill rows 0
            // to peakRows - 1 without gaps, and the two end bars only row 0.
            const bool bar = (bin == 20 && r < peakRows) || ((bin == 0 || bin == 70) && r == 0);
            if (bar) {
                ++blue;
                EXPECT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 0) << c << "," << r;
            } else {
                EXPECT_TRUE(p[0] == 204 && p[1] == 204 && p[2] == 204) << c << "," << r;
            }
        }
    // The peak bar and the two one-row bars are each three columns wide, so 100 peak rows give 3 *
    // 102 = 306 blue pixels.
    EXPECT_EQ(blue, 3 * (peakRows + 2));
}

TEST_F(HistogramTest, PeakBarIsNinetyNineOrOneHundredRowsForAnyCount) {
    // The busiest bar must reach the top or stop one row short whatever its count. With a count of
    // 1, bins 0, 35 and 70 tie and the peak goes to bin 0; from 2 upwards bin 35 wins outright.
    for (int peak : {1, 2, 3, 7, 99, 101, 1000, 4099}) {
        // A peak of 1 is the lowest of the three single-pixel bins.
        const int bin = peak == 1 ? 0 : 35;
        auto doc = makeDocument(peak == 1 ? spanWithCounts({{35, 1}}) : spanWithCounts({{35, peak}}));
        ASSERT_TRUE(doc->computeHistogram());
        ASSERT_EQ(doc->histogramCounts[bin], peak);
        EXPECT_NEAR(doc->peakLuminance / centreOf(bin), 1.0, 1e-5);
        const int rows = barRows(doc->histogramPicture, bin);
        EXPECT_TRUE(rows == 99 || rows == 100) << "peak " << peak << ": " << rows;
    }
}

// One line of the dump, formatted independently of the stream code.
std::string line(float centre, int count) {
    // %g prints six significant digits, as a stream does by default. Two fields of 20 characters,
    // the line feed and the terminator take 42 bytes of the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%20g%20d\n", double(centre), count);
    return buf;
}
// Form for the inner bins, which also carry a slope. The first and last lines of the dump use the
// shorter overload.
std::string line(float centre, int count, float slope) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%20g%20d%20g\n", double(centre), count, double(slope));
    return buf;
}

TEST_F(HistogramTest, TextDumpHasOneRightAlignedLinePerBin) {
    // Bin 35 (luminance 1) gets 12 pixels, bin 34 gets 7: slope[35] = −3.5.
    auto doc = makeDocument(spanWithCounts({{34, 7}, {35, 12}}));
    // A longer previous dump must be truncated.
    std::ofstream("histogram.txt") << std::string(10000, 'x');
    ASSERT_TRUE(doc->computeHistogram());
    const std::string text = readFile("histogram.txt");

    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits after each line feed and keeps it in the piece. When the loop ends, start is just
    // past the last line feed, so it equals the text size only if the dump ends with one.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl + 1 - start));
    ASSERT_EQ(start, text.size()) << "last line lacks its line feed";
    ASSERT_EQ(lines.size(), 71u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Fields are 20 characters wide: two of them plus the line feed make 41, three make 61. The
    // end bins have no slope column.
    for (int k = 0; k < 71; ++k) EXPECT_EQ(lines[k].size(), (k == 0 || k == 70) ? 41u : 61u) << k;

    // Hand-written lines.
    EXPECT_EQ(lines[0], std::string(16, ' ') + "0.01" + std::string(19, ' ') + "1\n");
    // Bin 35 has 7 pixels on its left and none on its right, hence (0 - 7) / 2 = -3.5.
    EXPECT_EQ(lines[35], std::string(19, ' ') + "1" + std::string(18, ' ') + "12" + std::string(16, ' ') + "-3.5\n");
    // Bin 34 is centred on 10^(-2 + 34 * 4/70) = 0.876712, and its slope is (12 - 0) / 2 = 6.
    EXPECT_EQ(lines[34], std::string(12, ' ') + "0.876712" + std::string(19, ' ') + "7" + std::string(19, ' ') +
                             "6\n");
    EXPECT_EQ(lines[70], std::string(17, ' ') + "100" + std::string(19, ' ') + "1\n");
    // Checks the formatting helper against a hand-written line before the whole file is judged by
    // it.
    EXPECT_EQ(line(0.5f, 12, -3.5f), std::string(17, ' ') + "0.5" + std::string(18, ' ') + "12" +
                                         std::string(16, ' ') + "-3.5\n");

    // The whole file against the document's fields.
    std::string expected;
    for (int k = 0; k < 71; ++k) {
        // The centres are rebuilt from the document's own fields, widened to double before the
        // multiplication and narrowed to float only at the end.
        const float centre = float(std::pow(10.0, double(doc->logLow) + k * double(doc->logStep)));
        expected += (k == 0 || k == 70) ? line(centre, doc->histogramCounts[k])
                                        : line(centre, doc->histogramCounts[k], doc->histogramSlope[k]);
    }
    EXPECT_EQ(text, expected);

    // A second run over the same data writes the same bytes.
    ASSERT_TRUE(doc->computeHistogram());
    // Also shows that the dump is replaced and not appended to.
    EXPECT_EQ(readFile("histogram.txt"), text);
}

TEST_F(HistogramTest, SameHistogramForAnyThreadCount) {
    auto doc = std::make_unique<EditDocument>();
    const int w = 401, h = 333;  // several blocks of pixels, the last one partial
    doc->sourceImage.resize(w, h);
    doc->sourceLuminance.resize(w, h);
    doc->matte.resize(w, h);
    std::int64_t counted = 0;
    unsigned state = 987;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same picture on
    // every run.
    for (std::size_t i = 0; i < doc->sourceImage.size(); ++i) {
        state = state * 1103515245u + 12345u;
        const float l = float((state >> 8) & 0xffff) * 0.002f;  // 0 to 131
        // Leaves roughly three quarters of the pixels in the object. The marker value 9 below
        // shows that any non-zero red byte counts, not just 255.
        const bool in = (state >> 27) % 4 != 0;
        doc->sourceLuminance[i] = l;
        doc->matte[i][2] = in ? 9 : 0;
    }
    // The extremes sit in different blocks.
    doc->sourceLuminance[5] = 0.0005f;
    doc->matte[5][2] = 1;
    // Generated values end near 131, so this pixel alone sets the maximum and is the only one in
    // bin 70. Pixel 5, at 0.0005, pulls the lower end down to -3 without being counted.
    doc->sourceLuminance[doc->sourceImage.size() - 3] = 500.0f;
    doc->matte[doc->sourceImage.size() - 3][2] = 1;
    // Counted only after the two extremes are in place, since they change both the luminances and
    // the matte.
    for (std::size_t i = 0; i < doc->sourceImage.size(); ++i)
        if (doc->matte[i][2] != 0 && doc->sourceLuminance[i] >= 0.001f) ++counted;

    struct Result {
        std::array<std::int32_t, kHistogramBins> counts;
        std::array<float, kHistogramBins> slope;
        std::array<float, 5> fields;
        std::string text;
    };
    std::vector<Result> results;
    // One thread serves as the reference, followed by two and by 0, which removes the limit.
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        ASSERT_TRUE(doc->computeHistogram());
        // The results are copied out because the next run overwrites both the document's fields
        // and the dump.
        results.push_back({doc->histogramCounts, doc->histogramSlope,
                           {doc->autoThreshold, doc->peakLuminance, doc->logLow, doc->maxLuminance, doc->logStep},
                           readFile("histogram.txt")});
    }
    setThreadLimit(0);
    std::int64_t total = 0;
    for (int c : results[0].counts) total += c;
    EXPECT_EQ(total, counted);
    EXPECT_EQ(results[0].fields[2], -3.0f);
    EXPECT_EQ(results[0].fields[3], 500.0f);
    EXPECT_EQ(results[0].counts[70], 1);
    for (std::size_t r = 1; r < results.size(); ++r) {
        // Counts, slopes and scalar fields must match exactly, with no tolerance, so splitting the
        // work may not change even the last bit.
        EXPECT_EQ(results[r].counts, results[0].counts);
        EXPECT_EQ(results[r].slope, results[0].slope);
        EXPECT_EQ(results[r].fields, results[0].fields);
        EXPECT_EQ(results[r].text, results[0].text);
    }
}

TEST_F(HistogramTest, DumpThatCannotBeCreatedIsSkipped) {
    fs::create_directory("histogram.txt");  // opening it for output fails
    auto doc = makeDocument(spanWithCounts({{5, 3}}));
    EXPECT_TRUE(doc->computeHistogram());
    EXPECT_TRUE(doc->histogramReady);
    EXPECT_EQ(doc->histogramCounts[5], 3);
    EXPECT_EQ(doc->histogramPicture.width, 213);
}

TEST_F(HistogramTest, SingleLuminanceGoesToTheLowestBinWithFiniteFields) {
    // The values include 0.001, the lowest one that is counted, and 9999.5, just under the 10000
    // at which the running minimum starts.
    for (float l : {0.5f, 0.001f, 1234.5f, 9999.5f}) {
        auto doc = makeDocument({l, l, l, l, l}, {7.0f});
        ASSERT_TRUE(doc->computeHistogram()) << l;
        // Both ends of the range coincide, so the step is zero and dividing by it would give no
        // usable bin. All five pixels must go to bin 0.
        EXPECT_EQ(doc->logStep, 0.0f);
        EXPECT_EQ(doc->histogramCounts[0], 5) << l;
        for (int k = 1; k < kHistogramBins; ++k) EXPECT_EQ(doc->histogramCounts[k], 0) << l << " bin " << k;
        EXPECT_EQ(doc->maxLuminance, l);
        for (float v : {doc->logLow, doc->autoThreshold, doc->peakLuminance}) EXPECT_TRUE(std::isfinite(v)) << l;
        // With a zero step, the centre of bin 0 is 10 to the power logLow, which must lead back to
        // the single luminance.
        EXPECT_NEAR(doc->peakLuminance / l, 1.0, 1e-6);
        for (float s : doc->histogramSlope) EXPECT_TRUE(std::isfinite(s));
        EXPECT_GE(barRows(doc->histogramPicture, 0), 99);
        const std::string text = readFile("histogram.txt");
        EXPECT_EQ(text.find("nan"), std::string::npos);
        EXPECT_EQ(text.find("inf"), std::string::npos);
    }
}

// Puts recognisable values in every histogram field and a dump on disk.
void stamp(EditDocument& doc) {
    // None of the refused inputs would produce these values by accident. They are repeated in
    // expectStamped, so the two functions must be changed together.
    doc.histogramCounts.fill(42);
    doc.histogramSlope.fill(-4.25f);
    doc.autoThreshold = 11.0f;
    doc.peakLuminance = 12.0f;
    doc.logLow = 13.0f;
    doc.maxLuminance = 14.0f;
    doc.logStep = 15.0f;
    doc.histogramPicture.resize(2, 2);
    doc.histogramPicture[3][1] = 77;
    std::ofstream("histogram.txt") << "previous dump\n";
}

// Confirms that a refused call left no trace: the stamped fields, the 2 x 2 chart and the dump are
// as before. The ready flag is not stamped, so it must still be false from construction.
void expectStamped(const EditDocument& doc) {
    EXPECT_FALSE(doc.histogramReady);
    for (int c : doc.histogramCounts) EXPECT_EQ(c, 42);
    for (float s : doc.histogramSlope) EXPECT_EQ(s, -4.25f);
    EXPECT_EQ(doc.autoThreshold, 11.0f);
    EXPECT_EQ(doc.peakLuminance, 12.0f);
    EXPECT_EQ(doc.logLow, 13.0f);
    EXPECT_EQ(doc.maxLuminance, 14.0f);
    EXPECT_EQ(doc.logStep, 15.0f);
    EXPECT_EQ(doc.histogramPicture.width, 2);
    EXPECT_EQ(doc.histogramPicture.height, 2);
    EXPECT_EQ(doc.histogramPicture[3][1], 77);
    EXPECT_EQ(readFile("histogram.txt"), "previous dump\n");
}

TEST_F(HistogramTest, ObjectWithoutCountablePixelsIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> objects{
        {},                          // empty matte
        {0.0005f, 0.0f, 0.000999f},  // all below one thousandth
        {nan, nan},
        {inf, 0.0f},
        {-1.0f},
    };
    for (const auto& object : objects) {
        // The two outside pixels are perfectly countable, so a histogram that overlooked the matte
        // would succeed here instead of refusing.
        auto doc = makeDocument(object, {5.0f, 0.5f});
        stamp(*doc);
        EXPECT_FALSE(doc->computeHistogram()) << object.size();
        expectStamped(*doc);
    }
}

TEST_F(HistogramTest, MissingOrMismatchedInputsAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(EditDocument&);
    };
    const Case cases[] = {
        {"no picture", [](EditDocument& d) { d.sourceImage.clear(); }},
        {"no matte", [](EditDocument& d) { d.matte.clear(); }},
        {"no luminance", [](EditDocument& d) { d.sourceLuminance.clear(); }},
        {"matte transposed", [](EditDocument& d) { d.matte.resize(1, d.matte.width); }},
        {"matte larger", [](EditDocument& d) { d.matte.resize(d.matte.width + 1, 1); }},
        {"luminance smaller", [](EditDocument& d) { d.sourceLuminance.resize(d.sourceLuminance.width - 1, 1); }},
        {"luminance transposed", [](EditDocument& d) { d.sourceLuminance.resize(1, d.sourceLuminance.width); }},
    };
    for (const Case& c : cases) {
        // Attaches the case name to failures reported inside expectStamped, which does not know
        // the case.
        SCOPED_TRACE(c.name);
        // Four pixels in one row: the transposed variants keep that pixel count, so only a
        // comparison of width and height can detect them.
        auto doc = makeDocument(spanWithCounts({{3, 2}}));
        c.spoil(*doc);
        stamp(*doc);
        EXPECT_FALSE(doc->computeHistogram());
        expectStamped(*doc);
    }
}

// Object pixels 0 to 5, with luminances 0.5, 1, 2, NaN, 0, 4; pixels
// 6 and 7 lie outside the matte with luminances 9 and 1.
std::unique_ptr<EditDocument> maskDocument() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto doc = makeDocument({0.5f, 1.0f, 2.0f, nan, 0.0f, 4.0f}, {9.0f, 1.0f});
    // Reshape to 4 x 2 so the mask must follow the picture's shape.
    doc->sourceImage.resize(4, 2);
    // Going from 8 x 1 to 4 x 2 keeps the pixel count, so the values stay in memory order and
    // pixels 4 to 7 become the second row.
    doc->sourceLuminance.resize(4, 2);
    doc->matte.resize(4, 2);
    return doc;
}

// Turns a mask into one character per pixel in memory order. Anything other than pure white or
// black becomes '?', so a half-written pixel cannot pass as set or clear.
std::string maskBits(const ByteImage& m) {
    std::string s;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const ColorB& p = m[i];
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) s += '1';
        else if (p[0] == 0 && p[1] == 0 && p[2] == 0) s += '0';
        else s += '?';
    }
    return s;
}

TEST(HighlightMask, MarksObjectPixelsAtOrAboveTheThreshold) {
    auto doc = maskDocument();
    // The bits follow pixels 0 to 7. Threshold 1 drops 0.5 and 0 and keeps 1, 2 and 4; comparisons
    // with NaN are false, so neither the NaN pixel nor a NaN threshold marks anything. The last
    // two bits stay 0 because those pixels lie outside the matte.
    const struct {
        float threshold;
        const char* bits;
    } cases[] = {
        {0.0f, "11101100"},  // every object pixel but the NaN one
        {-std::numeric_limits<float>::infinity(), "11101100"},
        {1.0f, "01100100"},  // equal to the threshold counts
        {4.0f, "00000100"},
        {4.0001f, "00000000"},  // above the object's maximum
        {std::numeric_limits<float>::quiet_NaN(), "00000000"},
    };
    for (const auto& c : cases) {
        ByteImage target(7, 3);  // another size: resized to the picture's
        target[0][1] = 99;
        ASSERT_TRUE(doc->buildHighlightMask(c.threshold, target));
        EXPECT_EQ(target.width, 4);
        EXPECT_EQ(target.height, 2);
        EXPECT_EQ(maskBits(target), c.bits) << c.threshold;
    }
    EXPECT_FALSE(doc->DO_HL);  // the direct build leaves the document's mask alone
    EXPECT_TRUE(doc->highlightMask.empty());
}

TEST(HighlightMask, ThresholdSetsTheDocumentMaskAndFlag) {
    auto doc = maskDocument();
    doc->setHighlightThreshold(2.0f);
    EXPECT_EQ(doc->HL_LMIN, 2.0f);
    EXPECT_TRUE(doc->DO_HL);
    EXPECT_EQ(maskBits(doc->highlightMask), "00100100");
    // Lowering the threshold must rebuild the mask: pixel 1, with luminance 1, now joins pixels 2
    // and 5.
    doc->setHighlightThreshold(0.75f);
    EXPECT_EQ(maskBits(doc->highlightMask), "01100100");
}

TEST(HighlightMask, MismatchedSizesBuildNoMask) {
    const struct {
        const char* name;
        void (*spoil)(EditDocument&);
    } cases[] = {
        {"matte transposed", [](EditDocument& d) { d.matte.resize(2, 4); }},
        {"no matte", [](EditDocument& d) { d.matte.clear(); }},
        {"luminance smaller", [](EditDocument& d) { d.sourceLuminance.resize(3, 2); }},
        {"no picture", [](EditDocument& d) { d.sourceImage.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = maskDocument();
        c.spoil(*doc);
        // The threshold is stored even when no mask can be built; only the flag and the mask show
        // the refusal.
        doc->setHighlightThreshold(1.5f);
        EXPECT_EQ(doc->HL_LMIN, 1.5f);
        EXPECT_FALSE(doc->DO_HL);
        EXPECT_TRUE(doc->highlightMask.empty());
        // A refused build must leave the caller's picture alone, in size as well as content.
        ByteImage target(3, 3);
        target[4][0] = 17;
        EXPECT_FALSE(doc->buildHighlightMask(1.5f, target));
        EXPECT_EQ(target.width, 3);
        EXPECT_EQ(target[4][0], 17);
    }
}

TEST(HighlightMask, SameMaskForAnyThreadCount) {
    auto doc = std::make_unique<EditDocument>();
    const int w = 317, h = 211;  // several parallel chunks, the last one partial
    doc->sourceImage.resize(w, h);
    doc->sourceLuminance.resize(w, h);
    doc->matte.resize(w, h);
    std::size_t expectedOn = 0;
    unsigned state = 12345;
    for (std::size_t i = 0; i < doc->sourceImage.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // Luminances run from 0 to 9.99. A draw of 500 rounds to exactly 5.0f, so pixels right on
        // the threshold are possible and must be marked.
        const float l = float((state >> 8) % 1000) * 0.01f;
        const bool in = (state >> 20) % 3 != 0;
        doc->sourceLuminance[i] = l;
        doc->matte[i][2] = in ? 1 : 0;
        if (in && l >= 5.0f) ++expectedOn;
    }
    std::vector<std::string> masks;
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        ByteImage target;
        ASSERT_TRUE(doc->buildHighlightMask(5.0f, target));
        masks.push_back(maskBits(target));
    }
    setThreadLimit(0);
    // The single-thread mask is checked against the independent count, and the other masks are
    // then compared with it pixel by pixel.
    EXPECT_EQ(std::count(masks[0].begin(), masks[0].end(), '1'), std::ptrdiff_t(expectedOn));
    EXPECT_EQ(std::count(masks[0].begin(), masks[0].end(), '?'), 0);
    EXPECT_EQ(masks[1], masks[0]);
    EXPECT_EQ(masks[2], masks[0]);
}

}  // namespace
