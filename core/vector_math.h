#pragma once
// Vectorised exp, log and gamma power for the tone-mapping kernels, with the
// constants they share. Each batch function runs the chosen instruction set;
// SimdLevel::Scalar runs the C library, the reference the others are held to.
//
// expBatch: within 1 ulp of the correctly rounded double exp.
// log10ToFloatBatch, pow10ToFloatBatch, gammaToFloatBatch, scaledPowOfPositivesInPlace,
// offsetPowToFloatBatch:
// the float the C library's double log / pow gives after rounding, bit for
// bit: the vector result carries at most 2^-44 relative error, and any lane
// whose value lies too close to a float rounding boundary (or is outside the
// easy range) is redone with libm.

#include <cstddef>

#include "core/simd_dispatch.h"

namespace vmath {

// 2^(i/16) split into a head and a tail.
alignas(64) inline constexpr double kExp2Hi[16] = {
    0x1p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f09p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0};
alignas(64) inline constexpr double kExp2Lo[16] = {
    0x0p+0, 0x1.8a62e4adc610bp-54, -0x1.19041b9d78a76p-55, 0x1.9b07eb6c70573p-54,
    0x1.6f46ad23182e4p-55, 0x1.ada0911f09ebcp-55, 0x1.d4397afec42e2p-56, 0x1.6324c054647adp-54,
    -0x1.bdd3413b26456p-54, -0x1.41577ee04992fp-55, 0x1.6e9f156864b27p-54, 0x1.c7c46b071f2bep-56,
    0x1.7a1cd345dcc81p-54, 0x1.11065895048ddp-55, 0x1.2ed02d75b3707p-55, -0x1.e9c23179c2893p-54};
// -2^(i/16) / 2, the head as expNegHalfSquare uses it.
alignas(64) inline constexpr double kExp2HiNegHalf[16] = {
    -0x1p-1, -0x1.0b5586cf9890fp-1, -0x1.172b83c7d517bp-1, -0x1.2387a6e756238p-1,
    -0x1.306fe0a31b715p-1, -0x1.3dea64c123422p-1, -0x1.4bfdad5362a27p-1, -0x1.5ab07dd485429p-1,
    -0x1.6a09e667f3bcdp-1, -0x1.7a11473eb0187p-1, -0x1.8ace5422aa0dbp-1, -0x1.9c49182a3f09p-1,
    -0x1.ae89f995ad3adp-1, -0x1.c199bdd85529cp-1, -0x1.d5818dcfba487p-1, -0x1.ea4afa2a490dap-1};
inline constexpr double kInvLn2x16 = 0x1.71547652b82fep+4;
inline constexpr double kLn2Over16Hi = 0x1.62e42fefa39efp-5;
inline constexpr double kLn2Over16Lo = 0x1.abc9e3b39803fp-60;
inline constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
inline constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
// Arguments the vector exp takes without help; outside them libm does the lane.
inline constexpr double kExpLow = -708.0, kExpHigh = 708.0;

// Tables of the table-driven gamma power x^g = 2^(e g) m^g for x = 2^e m:
// m^g = mant[j] (1 + r)^g with r = m recip[j] - 1, j the top four mantissa
// bits; 2^(e g) = high[(e + 159) >> 4] low[(e + 159) & 15]; (1 + r)^g by
// its binomial series, coefficients poly[0..7]. Built for one gamma.
struct GammaTables {
    double gamma;
    alignas(64) double recip[16];
    alignas(64) double mant[16];
    alignas(64) double high[16];
    alignas(64) double low[16];
    double poly[8];
};
// The tables for the colour step's gamma, 1/2.2 in single precision.
const GammaTables& gammaTables();
// The same tables for another exponent; the series bound holds for exponents
// in (0, 2].
GammaTables powerTables(double exponent);

// Tables of the table-driven log: x = 2^e m with m in [1, 2), halved (and e
// raised) when m >= 1.5, so that m lies in [0.75, 1.5); m = (1 + r) / recip[j]
// with j the top four mantissa bits of x, log m = logc[j] + log1p(r), |r| <= 1/16.
// The intervals next to 1 have recip 1 and logc 0, so that logs near 0 keep
// their relative accuracy.
struct LogTables {
    alignas(64) double recip[16];
    alignas(64) double logc[16];
};
const LogTables& logTables();

void expBatch(SimdLevel level, const double* x, double* y, std::size_t n);
// y[i] = exp(-0.5 qq[i]) with expBatch's bits for qq[i] >= 0 (the local
// operator's range weights, from the squared quotient).
void expNegHalfSquareBatch(SimdLevel level, const double* qq, double* y, std::size_t n);
// out[i] = float(log(double(y[i])) * double(scale))
void log10ToFloatBatch(SimdLevel level, const float* y, float scale, float* out, std::size_t n);
// out[i] = float(pow(10.0, double(x[i])))
void pow10ToFloatBatch(SimdLevel level, const float* x, float* out, std::size_t n);
// out[i] = float(pow(double(x[i]), gamma)) for x[i] in [0, 1]
void gammaToFloatBatch(SimdLevel level, const float* x, double gamma, float* out, std::size_t n);
// v[i] = float(scale * pow(double(v[i] * inv), power.gamma)) for each v[i] > 0,
// the product v[i] * inv rounded to float; 0, negative and not-a-number
// elements stay. `power` comes from powerTables, built once for many calls.
void scaledPowOfPositivesInPlace(SimdLevel level, float* v, std::size_t n, float inv, const GammaTables& power,
                                 double scale);
// out[i] = float(offset + scale * pow(double(x[i]), power.gamma)) for any x[i];
// the vector route takes x in (0, 1] where the offset cancels little of the
// scaled power, libm the rest.
void offsetPowToFloatBatch(SimdLevel level, const float* x, std::size_t n, const GammaTables& power, double offset,
                           double scale, float* out);

}  // namespace vmath
