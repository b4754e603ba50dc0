#include "core/vector_math.h"

#ifndef VELMORA_SCALAR_ONLY
#include <immintrin.h>
#endif

#include <cmath>
#include <cstddef>

#ifndef VELMORA_SCALAR_ONLY
// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw,fma")
namespace vmath_avx512 {
#include "core/simd_ops_avx512.inc"
#include "core/vector_math.inc"
}  // namespace vmath_avx512
#pragma GCC pop_options
#pragma GCC diagnostic pop

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace vmath_avx2 {
#include "core/simd_ops_avx2.inc"
#include "core/vector_math.inc"
}  // namespace vmath_avx2
#pragma GCC pop_options
#endif

namespace vmath {

namespace {

LogTables buildLogTables() {
    LogTables t{};
    // For j = 8 the centre 1.53125 is halved to 0.765625, giving recip near 1.306 and logc near
    // -0.267.
    for (int j = 0; j < 16; ++j) {
        // The centre of the interval m falls in; the halved one for j >= 8.
        long double c = j < 8 ? 1.0L + (j + 0.5L) / 16.0L : (1.0L + (j + 0.5L) / 16.0L) / 2.0L;
        if (j == 0 || j == 15) c = 1.0L;
        t.recip[j] = double(1.0L / c);
        // Taken from the recip already rounded to double, not from c, so the pair stays consistent
        // and the rounding of recip adds no error to the log.
        t.logc[j] = double(-std::log((long double)t.recip[j]));
    }
    return t;
}

}  // namespace

const LogTables& logTables() {
    // Built on the first call; the language makes this initialisation safe when several threads
    // arrive together.
    static const LogTables tables = buildLogTables();
    return tables;
}

GammaTables powerTables(double gamma) {
    GammaTables t{};
    t.gamma = gamma;
    // Long double keeps each entry well inside a double rounding of exact.
    const long double g = t.gamma;
    for (int j = 0; j < 16; ++j) {
        t.recip[j] = double(1.0L / (1.0L + (j + 0.5L) / 16.0L));
        // Raises the inverse of the stored, rounded recip, since r is measured from that value and
        // not from the exact centre.
        t.mant[j] = double(std::pow(1.0L / (long double)t.recip[j], g));
    }
    // Splitting the exponent lets 32 entries cover e from -159 to 96. For e = 0 the index is 159,
    // so high[9] = 2^(-15g) meets low[15] = 2^(15g) and the product is 1.
    for (int a = 0; a < 16; ++a) t.high[a] = double(std::exp2((16.0L * a - 159.0L) * g));
    for (int b = 0; b < 16; ++b) t.low[b] = double(std::exp2((long double)b * g));
    long double c = 1.0L;
    for (int k = 0; k < 8; ++k) {
        t.poly[k] = double(c);
        // Steps from one binomial coefficient to the next; g = 0.5 gives 1, 0.5, -0.125 and so on.
        c = c * (g - k) / (k + 1);
    }
    return t;
}

const GammaTables& gammaTables() {
    // The division is done in float and then widened, so the exponent differs slightly from the
    // double 1/2.2.
    static const GammaTables tables = powerTables(double(1.0f / 2.2f));
    return tables;
}

void expBatch(SimdLevel level, const double* x, double* y, std::size_t n) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: vmath_avx512::expArray(x, y, n); return;
        case SimdLevel::Avx2: vmath_avx2::expArray(x, y, n); return;
#endif
        default:
            for (std::size_t i = 0; i < n; ++i) y[i] = std::exp(x[i]);
    }
}

void expNegHalfSquareBatch(SimdLevel level, const double* qq, double* y, std::size_t n) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: vmath_avx512::expNegHalfSquareArray(qq, y, n); return;
        case SimdLevel::Avx2: vmath_avx2::expNegHalfSquareArray(qq, y, n); return;
#endif
        default:
            // A quotient of 0 gives 1, and qq = 4 gives exp(-2), about 0.135.
            for (std::size_t i = 0; i < n; ++i) y[i] = std::exp(-0.5 * qq[i]);
    }
}

void log10ToFloatBatch(SimdLevel level, const float* y, float scale, float* out, std::size_t n) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: vmath_avx512::log10Array(y, scale, out, n); return;
        case SimdLevel::Avx2: vmath_avx2::log10Array(y, scale, out, n); return;
#endif
        default:
            // The log is natural; scale picks the base, so about 0.4343 turns y = 100 into 2.
            for (std::size_t i = 0; i < n; ++i) out[i] = float(std::log(double(y[i])) * double(scale));
    }
}

void pow10ToFloatBatch(SimdLevel level, const float* x, float* out, std::size_t n) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: vmath_avx512::pow10Array(x, out, n); return;
        case SimdLevel::Avx2: vmath_avx2::pow10Array(x, out, n); return;
#endif
        default:
            // An x of 39 still fits a double but becomes infinity as a float.
            for (std::size_t i = 0; i < n; ++i) out[i] = float(std::pow(10.0, double(x[i])));
    }
}

void gammaToFloatBatch(SimdLevel level, const float* x, double gamma, float* out, std::size_t n) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: vmath_avx512::gammaArray(x, gamma, out, n); return;
        case SimdLevel::Avx2: vmath_avx2::gammaArray(x, gamma, out, n); return;
#endif
        default:
            // gamma is the exponent itself, not its reciprocal: x = 0.25 with gamma 0.5 gives 0.5.
            for (std::size_t i = 0; i < n; ++i) out[i] = float(std::pow(double(x[i]), gamma));
    }
}

void scaledPowOfPositivesInPlace(SimdLevel level, float* v, std::size_t n, float inv, const GammaTables& power,
                                 double scale) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: vmath_avx512::scaledPowOfPositivesArray(v, n, inv, power, scale); return;
        case SimdLevel::Avx2: vmath_avx2::scaledPowOfPositivesArray(v, n, inv, power, scale); return;
#endif
        default:
            for (std::size_t i = 0; i < n; ++i)
                if (v[i] > 0.0f) v[i] = float(scale * std::pow(double(v[i] * inv), power.gamma));
    }
}

void offsetPowToFloatBatch(SimdLevel level, const float* x, std::size_t n, const GammaTables& power, double offset,
                           double scale, float* out) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: vmath_avx512::offsetPowArray(x, n, power, offset, scale, out); return;
        case SimdLevel::Avx2: vmath_avx2::offsetPowArray(x, n, power, offset, scale, out); return;
#endif
        default:
            // The sum is formed in double before the single rounding; a negative x with a
            // fractional exponent gives not-a-number.
            for (std::size_t i = 0; i < n; ++i) out[i] = float(offset + scale * std::pow(double(x[i]), power.gamma));
    }
}

}  // namespace vmath
