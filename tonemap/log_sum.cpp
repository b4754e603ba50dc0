#include "tonemap/log_sum.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/parallel.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;

struct ChunkSum {
    double hi = 0.0, lo = 0.0;  // the chunk's total, head and tail
    double prefixMagnitude = 0.0;  // sum of |running sum| inside the chunk
};

// Error-free addition of b to a: a + b = s + e exactly.
inline void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double z = s - a;
    e = (a - (s - z)) + (b - z);
}

ChunkSum sumChunk(const float* v, std::size_t n) {
    ChunkSum c;
    double running = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double s, e;
        twoSum(c.hi, double(v[i]), s, e);
        c.hi = s;
        c.lo += e;
        running += double(v[i]);
        c.prefixMagnitude += std::fabs(running);
    }
    return c;
}

}  // namespace

float sequentialSumToFloatLiteral(const float* v, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += v[i];
    return float(sum);
}

float sequentialSumToFloat(const float* v, std::size_t n) {
    if (n < 4 * kChunk || threadLimit() == 1) return sequentialSumToFloatLiteral(v, n);
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<ChunkSum> sums(chunks);
    parallelRows(std::int32_t(chunks), [&](std::int32_t c) {
        const std::size_t begin = std::size_t(c) * kChunk;
        sums[std::size_t(c)] = sumChunk(v + begin, std::min(kChunk, n - begin));
    });
    // Running totals of the chunks in double-double, and the sum of |s_k|
    // over every partial sum s_k of the whole sequence, bounded from above.
    double hi = 0.0, lo = 0.0, magnitude = 0.0;
    for (std::size_t c = 0; c < chunks; ++c) {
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
    if (std::isfinite(low) && std::isfinite(high) && float(low) == float(high)) return float(low);
    return sequentialSumToFloatLiteral(v, n);
}
