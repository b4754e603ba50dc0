#pragma once
// The sum of a picture's log-luminances as the operators define it: added one
// after another in index order in double precision, then rounded to float.

#include <cstddef>

// Exactly float(s) for s = ((v[0] + v[1]) + v[2]) + ... in double. Spread
// over the cores: chunks are summed almost exactly in parallel together with
// a bound on how far the one-by-one double sum can stray from the exact sum;
// when everything within that bound rounds to the same float, that float is
// the answer, otherwise the one-by-one sum is run.
float sequentialSumToFloat(const float* v, std::size_t n);

// The one-by-one sum itself.
float sequentialSumToFloatLiteral(const float* v, std::size_t n);
