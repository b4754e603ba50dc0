#include "tonemap/log_sum.h"

#include <cmath>

namespace logsum {
namespace {

// Error-free addition: a + b = s + e exactly.
inline void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double z = s - a;
    e = (a - (s - z)) + (b - z);
}

}  // namespace

void addToChunk(ChunkSum& c, double& running, const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double s, e;
        twoSum(c.hi, double(v[i]), s, e);
        c.hi = s;
        c.lo += e;
        running += double(v[i]);
        c.prefixMagnitude += std::fabs(running);
    }
}

bool provenFloat(const std::vector<ChunkSum>& sums, std::size_t n, float& out) {
    // Running totals of the chunks in double-double, and the sum of |s_k|
    // over every partial sum s_k of the whole sequence, bounded from above.
    double hi = 0.0, lo = 0.0, magnitude = 0.0;
    for (std::size_t c = 0; c < sums.size(); ++c) {
        const double count = double(std::min(kChunk, n - c * kChunk));
        magnitude += count * (std::fabs(hi) + std::fabs(lo)) + sums[c].prefixMagnitude;
        double s, e;
        twoSum(hi, sums[c].hi, s, e);
        lo += e + sums[c].lo;
        hi = s;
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
