#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/image.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"

namespace {

// Large enough for the parallel clear and copy and for huge pages.
constexpr int kW = 2003, kH = 1001;

template <typename T>
bool allZero(const Image<T>& img) {
    const auto* p = reinterpret_cast<const unsigned char*>(img.pixels());
    for (std::size_t i = 0; i < img.size() * sizeof(T); ++i)
        if (p[i] != 0) return false;
    return true;
}

class ImageStorageTest : public ::testing::Test {
protected:
    void TearDown() override {
        setThreadLimit(0);
        setSimdLevel(detectedSimdLevel());
    }
};

// Freed dirty arrays come back from the allocator; a new or resized picture
// must still start all zero, whatever the thread count.
TEST_F(ImageStorageTest, FreshLargePicturesAreZeroEvenOverReusedMemory) {
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        {
            ColorImage dirty(kW, kH);
            std::memset(static_cast<void*>(dirty.pixels()), 0xAB, dirty.size() * sizeof(ColorF));
        }
        const ColorImage fresh(kW, kH);
        EXPECT_TRUE(allZero(fresh)) << threads;
        GrayImage g(kW, kH);
        std::memset(static_cast<void*>(g.pixels()), 0xCD, g.size() * sizeof(float));
        g.resize(kW + 1, kH);  // new pixel count: new zero array
        EXPECT_TRUE(allZero(g)) << threads;
        ByteImage b(7, 3);
        b[5] = ColorB{{1, 2, 3}};
        b.resize(3, 7);  // same count: kept, not cleared
        EXPECT_EQ(b[5][2], 3);
    }
}

TEST_F(ImageStorageTest, LargeCopiesAreExactAndOverwriteResizeKeepsSameCount) {
    ColorImage a(kW, kH);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = ColorF{{float(i), -float(i), 0.5f}};
    const ColorImage copy(a);
    EXPECT_EQ(std::memcmp(copy.pixels(), a.pixels(), a.size() * sizeof(ColorF)), 0);
    ColorImage assigned(5, 5);
    assigned = a;
    EXPECT_EQ(std::memcmp(assigned.pixels(), a.pixels(), a.size() * sizeof(ColorF)), 0);
    const ColorF* before = a.pixels();
    a.resizeForOverwrite(kH, kW);
    EXPECT_EQ(a.pixels(), before);
    EXPECT_EQ(a[12345][0], 12345.0f);
}

// The conversions on a picture whose size leaves tails in every chunk and
// vector, with values around every clamp, against the per-value formulas.
TEST_F(ImageStorageTest, ConversionsFollowThePerValueFormulas) {
    const float specials[] = {1.0f, 1.0000001f, 0.5f, 0.001f, 0.002f, -0.3f, 0.0f, -0.0f, 2.5f,
                              std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 127.5f / 255.0f};
    const int w = 1031, h = 67;
    ColorImage in(w, h);
    for (std::size_t i = 0; i < in.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const std::size_t k = 3 * i + std::size_t(c);
            in[i][c] = k % 7 == 0 ? specials[(k / 7) % std::size(specials)] : float(k % 1000) / 997.0f;
        }
    for (int run = 0; run < 4; ++run) {
        // Every instruction set on one thread, then the best on all threads.
        const SimdLevel level = run < 3 ? SimdLevel(run) : detectedSimdLevel();
        if (level > detectedSimdLevel()) continue;
        setSimdLevel(level);
        setThreadLimit(run < 3 ? 1 : 0);
        const GrayImage lum = luminance(in);
        const ByteImage bytes = toByteImage(in);
        ASSERT_TRUE(lum.sameSize(in) && bytes.sameSize(in));
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float want = luminanceOf(in[i]);
            ASSERT_TRUE(lum[i] == want || (std::isnan(lum[i]) && std::isnan(want))) << i;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(bytes[i][c], toByte(in[i][c])) << i << " " << in[i][c];
        }
        ByteImage reused(w, h);
        const ColorB* array = reused.pixels();
        toByteImageInto(in, reused);
        EXPECT_EQ(reused.pixels(), array);
        EXPECT_EQ(std::memcmp(reused.pixels(), bytes.pixels(), bytes.size() * 3), 0);
        const ColorImage back = toColorImage(bytes);
        for (std::size_t i = 0; i < in.size(); ++i)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(back[i][c], float(bytes[i][c]) * (1.0f / 255.0f));
        EXPECT_TRUE(std::memcmp(toByteImage(back).pixels(), bytes.pixels(), bytes.size() * 3) == 0);
    }
}

}  // namespace
