#pragma once
// The sum of a picture's log-luminances as the operators define it: added one
// after another in index order in double precision, then rounded to float.
//
// Spread over the cores: chunks are summed almost exactly in parallel
// together with a bound on how far the one-by-one double sum can stray from
// the exact sum; when everything within that bound rounds to the same float,
// that float is the answer, otherwise the one-by-one sum is run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/parallel.h"

namespace logsum {

inline constexpr std::size_t kChunk = std::size_t(1) << 16;
inline constexpr std::size_t kBlock = 512;

// A chunk's total as eight interleaved double-double sums, and the sum of
// the values' magnitudes.
struct ChunkSum {
    static constexpr int kLanes = 8;
    double hi[kLanes] = {}, lo[kLanes] = {}, magnitude[kLanes] = {};
};

void addToChunk(ChunkSum& c, const float* v, std::size_t n);
// The float the one-by-one sum rounds to, when the chunk sums prove it.
bool provenFloat(const std::vector<ChunkSum>& sums, std::size_t n, float& out);

}  // namespace logsum

// Exactly float(s) for s = ((v[0] + v[1]) + v[2]) + ... in double, where
// `values(begin, count, scratch)` returns a pointer to v[begin .. begin+count)
// (count <= logsum::kBlock), written into `scratch` or found elsewhere.
template <typename Values>
float sequentialSumToFloat(std::size_t n, Values&& values) {
    using namespace logsum;
    const auto literal = [&] {
        float scratch[kBlock];
        double sum = 0.0;
        for (std::size_t b = 0; b < n; b += kBlock) {
            const std::size_t m = std::min(kBlock, n - b);
            const float* v = values(b, m, scratch);
            for (std::size_t i = 0; i < m; ++i) sum += v[i];
        }
        return float(sum);
    };
    if (n < 4 * kChunk || threadLimit() == 1) return literal();
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<ChunkSum> sums(chunks);
    parallelRows(std::int32_t(chunks), [&](std::int32_t c) {
        float scratch[kBlock];
        const std::size_t begin = std::size_t(c) * kChunk, end = std::min(n, begin + kChunk);
        for (std::size_t b = begin; b < end; b += kBlock) {
            const std::size_t m = std::min(kBlock, end - b);
            addToChunk(sums[std::size_t(c)], values(b, m, scratch), m);
        }
    });
    float out;
    return provenFloat(sums, n, out) ? out : literal();
}

inline float sequentialSumToFloat(const float* v, std::size_t n) {
    return sequentialSumToFloat(n, [v](std::size_t b, std::size_t, float*) { return v + b; });
}

// The one-by-one sum itself.
float sequentialSumToFloatLiteral(const float* v, std::size_t n);
