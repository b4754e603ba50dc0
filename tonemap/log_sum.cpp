#include "tonemap/log_sum.h"

#include <cmath>

#include "core/simd_dispatch.h"

namespace logsum {
namespace {

// Error-free addition: a + b = s + e exactly.
inline void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double z = s - a;
    e = (a - (s - z)) + (b - z);
}

}  // namespace

// Lane i % 8 takes value i; the lanes are independent, so they vectorise.
VELMORA_CLONES
void addToChunk(ChunkSum& c, const float* v, std::size_t n) {
    constexpr int L = ChunkSum::kLanes;
    double hi[L], lo[L], mag[L];
    for (int j = 0; j < L; ++j) hi[j] = c.hi[j], lo[j] = c.lo[j], mag[j] = c.magnitude[j];
    std::size_t i = 0;
    for (; i + L <= n; i += L)
        for (int j = 0; j < L; ++j) {
            const double x = double(v[i + std::size_t(j)]);
            const double s = hi[j] + x, z = s - hi[j];
            lo[j] += (hi[j] - (s - z)) + (x - z);
            hi[j] = s;
            mag[j] += std::fabs(x);
        }
    for (int j = 0; i < n; ++i, ++j) {
        double s, e;
        twoSum(hi[j], double(v[i]), s, e);
        hi[j] = s;
        lo[j] += e;
        mag[j] += std::fabs(double(v[i]));
    }
    for (int j = 0; j < L; ++j) c.hi[j] = hi[j], c.lo[j] = lo[j], c.magnitude[j] = mag[j];
}

bool provenFloat(const std::vector<ChunkSum>& sums, std::size_t n, float& out) {
    // Running totals of the chunks in double-double, and the sum of |s_k|
    // over every partial sum s_k of the whole sequence, bounded from above.
    // Inside chunk c every partial sum is the total before it, P_c, plus at
    // most the chunk's sum of magnitudes A_c: sum |s_k| <= n_c (|P_c| + A_c).
    double hi = 0.0, lo = 0.0, magnitude = 0.0;
    for (std::size_t c = 0; c < sums.size(); ++c) {
        const double count = double(std::min(kChunk, n - c * kChunk));
        double chunkMagnitude = 0.0;
        for (int j = 0; j < ChunkSum::kLanes; ++j) chunkMagnitude += sums[c].magnitude[j];
        magnitude += count * (std::fabs(hi) + std::fabs(lo) + chunkMagnitude);
        for (int j = 0; j < ChunkSum::kLanes; ++j) {
            double s, e;
            twoSum(hi, sums[c].hi[j], s, e);
            lo += e + sums[c].lo[j];
            hi = s;
        }
    }
    // One-by-one double summation strays at most u/(1-u) * sum |computed s_k|
    // from the exact sum (u = 2^-53); with n u far below 1 that is under
    // 2u * sum |exact s_k|, which also covers the slack of the bounds above.
    const double bound = 0x1p-52 * magnitude;
    double low = hi + (lo - bound), high = hi + (lo + bound);
    for (int i = 0; i < 4; ++i) {
        low = std::nextafter(low, -INFINITY);
        high = std::nextafter(high, INFINITY);
    }
    if (!std::isfinite(low) || !std::isfinite(high) || float(low) != float(high)) return false;
    out = float(low);
    return true;
}

}  // namespace logsum

float sequentialSumToFloatLiteral(const float* v, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += v[i];
    return float(sum);
}
