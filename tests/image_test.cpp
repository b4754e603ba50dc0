/*
 * Pins down the basic picture operations: how storage behaves on resize and copy, how values
 * convert between float and byte, how luminance is weighted and how Gaussian kernels are sized and
 * scaled. Most checks demand exact equality, because other tests compare whole pictures bit by
 * bit. The tests are independent of each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/image.h"

TEST(ImageResize, SamePixelCountKeepsPixelsInMemoryOrder) {
    GrayImage img(4, 6);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = float(i + 1);
    const float* before = img.pixels();
    // 4 x 6 and 6 x 4 both hold 24 pixels, so only the shape changes and the array stays where it
    // is. Pointers to it remain valid.
    img.resize(6, 4);
    EXPECT_EQ(img.pixels(), before);
    EXPECT_EQ(img.width, 6);
    EXPECT_EQ(img.height, 4);
    for (std::size_t i = 0; i < img.size(); ++i) EXPECT_EQ(img[i], float(i + 1));
    // 25 pixels no longer match the 24 in the array, so the old values are dropped and the picture
    // starts at zero.
    img.resize(5, 5);
    ASSERT_EQ(img.size(), 25u);
    for (std::size_t i = 0; i < img.size(); ++i) EXPECT_EQ(img[i], 0.0f);
}

TEST(ImageCopy, EmptyStaysEmptyAndCopiesOwnTheirPixels) {
    ColorImage empty;
    ColorImage copy(empty);
    EXPECT_EQ(copy.width, 0);
    EXPECT_EQ(copy.height, 0);
    EXPECT_EQ(copy.pixels(), nullptr);

    ByteImage a(3, 2);
    a.at(2, 1)[2] = 200;
    ByteImage b(a);
    b.at(2, 1)[2] = 7;
    EXPECT_EQ(a.at(2, 1)[2], 200);
    ByteImage c(6, 1);
    const ColorB* reused = c.pixels();
    c = a;  // same pixel count: the array is reused
    EXPECT_EQ(c.pixels(), reused);
    EXPECT_EQ(c.width, 3);
    EXPECT_EQ(c.at(2, 1)[2], 200);
}

TEST(SameBytes, FindsOneDifferingByteAnywhereInSmallAndSplitArrays) {
    // Below and above the size where the comparison is spread over blocks.
    for (std::size_t n : {std::size_t(1000), (std::size_t(5) << 20) + 17}) {
        std::vector<unsigned char> a(n), b(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7);
        EXPECT_TRUE(sameBytes(a.data(), b.data(), n)) << n;
        for (std::size_t at : {std::size_t(0), n / 2, n - 1}) {
            // Flips the lowest bit of one byte at the start, middle or end; the second flip
            // restores it, so each position is tested alone.
            b[at] ^= 1;
            EXPECT_FALSE(sameBytes(a.data(), b.data(), n)) << n << " " << at;
            b[at] ^= 1;
        }
    }
    EXPECT_TRUE(sameBytes(nullptr, nullptr, 0));
}

TEST(ToByteImage, ClampsAndRoundsHalfUp) {
    // Scaling by 255 and rounding gives 0.5 -> 127.5 -> 128, 0.001 -> 0.255 -> 0 and 0.002 -> 0.51
    // -> 1. Values above 1 clamp to 255, and negative values and NaN become 0.
    const struct { float in; int out; } cases[] = {
        {1.0f, 255}, {1.0000001f, 255}, {0.5f, 128}, {0.001f, 0}, {0.002f, 1}, {-0.3f, 0}, {NAN, 0}};
    ColorImage img(int(std::size(cases)), 1);
    for (int i = 0; i < img.width; ++i) img[std::size_t(i)] = ColorF{{cases[i].in, cases[i].in, cases[i].in}};
    const ByteImage bytes = toByteImage(img);
    for (int i = 0; i < img.width; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(bytes[std::size_t(i)][c], cases[i].out) << "value " << cases[i].in;
}

TEST(ToColorImage, RoundTripsEveryByte) {
    ByteImage bytes(256, 1);
    for (int i = 0; i < 256; ++i) bytes[std::size_t(i)] = ColorB{{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i)}};
    const ByteImage back = toByteImage(toColorImage(bytes));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back[std::size_t(i)][c], bytes[std::size_t(i)][c]);
}

TEST(Luminance, UsesSinglePrecisionWeights) {
    ColorImage img(2, 1);
    // Element 2 is red and element 0 is blue, so a swapped channel order would exchange the
    // weights 0.299 and 0.114.
    img[0] = ColorF{{0.0f, 0.0f, 1.0f}};
    img[1] = ColorF{{1.0f, 0.0f, 0.0f}};
    const GrayImage l = luminance(img);
    EXPECT_EQ(l[0], 0.299f);
    EXPECT_FLOAT_EQ(l[0], 0.29899999499f);
    EXPECT_EQ(l[1], 0.114f);
}

TEST(GaussianKernel, RadiusAndTaps) {
    // The number of taps is odd, twice the radius plus one: sigma 3 gives radius 8 and 17 taps.
    const struct { float sigma; std::size_t taps; } cases[] = {
        {0.0f, 1}, {0.25f, 3}, {0.57f, 3}, {1.0f, 7}, {3.0f, 17}, {5.0f, 27}};
    for (const auto& c : cases) EXPECT_EQ(gaussianKernel1D(c.sigma).size(), c.taps) << c.sigma;
    const auto k = gaussianKernel1D(0.25f);
    EXPECT_EQ(k[1], 1.0f);
    // One step from the centre the exponent is -1 / (2 * 0.25 * 0.25) = -8. The one-dimensional
    // taps are not normalised, so the centre stays 1.
    EXPECT_EQ(k[0], float(std::exp(-8.0)));
    EXPECT_EQ(k[2], k[0]);
}

TEST(GaussianKernel, UnusableWidthsAreRefusedNotAllocated) {
    // NaN falls back to a single tap, whereas huge or infinite widths throw before any memory is
    // requested.
    EXPECT_EQ(gaussianKernel1D(NAN).size(), 1u);
    EXPECT_THROW(gaussianKernel1D(1e30f), std::length_error);
    EXPECT_THROW(gaussianKernel1D(INFINITY), std::length_error);
}

TEST(GaussianKernel, TwoDimensionalIsNormalisedAndPeaksInTheCentre) {
    const GrayImage k = gaussianKernel2D(5.0f);
    ASSERT_EQ(k.width, 27);
    ASSERT_EQ(k.height, 27);
    double sum = 0.0;
    for (std::size_t i = 0; i < k.size(); ++i) sum += k[i];
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // With 27 taps a side the centre is at index 13.
    EXPECT_GT(k.at(13, 13), k.at(12, 13));
    EXPECT_EQ(k.at(0, 0), k.at(26, 26));
    EXPECT_EQ(k.at(0, 26), k.at(26, 0));
    const GrayImage one = gaussianKernel2D(0.0f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], 1.0f);
}

TEST(GaussianWeight, OneAtZeroAndSymmetric) {
    EXPECT_EQ(gaussianWeight(0.0f, 0.4f), 1.0);
    EXPECT_EQ(gaussianWeight(0.3f, 0.4f), gaussianWeight(-0.3f, 0.4f));
    EXPECT_NEAR(gaussianWeight(0.4f, 0.4f), std::exp(-0.5), 1e-12);
}
