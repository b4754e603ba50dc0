#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "tonemap/log_sum.h"

namespace {

class LogSumTest : public ::testing::Test {
protected:
    void TearDown() override { setThreadLimit(0); }
    static void expectSequential(const std::vector<float>& v, const char* what) {
        const float want = sequentialSumToFloatLiteral(v.data(), v.size());
        for (int threads : {1, 2, 0}) {
            setThreadLimit(threads);
            const float got = sequentialSumToFloat(v.data(), v.size());
            EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
                << what << " threads " << threads << ": " << got << " vs " << want;
        }
    }
};

TEST_F(LogSumTest, LargeRandomSumsMatchTheOneByOneSum) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> logs(-6.0f, 6.0f), positive(-1.0f, 38.0f);
    for (std::size_t n : {std::size_t(1000), std::size_t(262144), std::size_t(1) << 20, std::size_t(3000017)}) {
        std::vector<float> v(n);
        for (float& x : v) x = logs(rng);
        expectSequential(v, "balanced");
        for (float& x : v) x = positive(rng);
        expectSequential(v, "growing");
    }
}

// Where one-by-one rounding and the exact sum round to different floats, the
// one-by-one answer must win: 2^60 + 2^36 lies halfway between two floats,
// the ones added after it vanish one by one in double but not in the exact sum.
TEST_F(LogSumTest, RoundingOfThePartialSumsIsKept) {
    std::vector<float> v(1 << 20, 0.0f);
    v[0] = 0x1p60f;
    v[1] = 0x1p36f;
    for (std::size_t i = 2; i < 300002; ++i) v[i] = 1.0f;
    ASSERT_EQ(sequentialSumToFloatLiteral(v.data(), v.size()), 0x1p60f);
    expectSequential(v, "halfway");
    // An exact tie after all: 2^24 + 1 rounds to even.
    std::vector<float> tie(1 << 19, 0.0f);
    tie[7] = 16777216.0f;
    tie[400000] = 1.0f;
    expectSequential(tie, "tie");
}

TEST_F(LogSumTest, NonFiniteValuesGiveTheOneByOneResult) {
    std::vector<float> v(1 << 19, 0.25f);
    v[1000] = INFINITY;
    expectSequential(v, "infinite");
    v[2000] = -INFINITY;
    expectSequential(v, "both infinities");
    v[1000] = NAN;
    expectSequential(v, "not a number");
    std::vector<float> huge(1 << 19, 3e38f);
    expectSequential(huge, "beyond float range");
}

}  // namespace
