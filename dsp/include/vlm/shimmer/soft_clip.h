// tanh for soft clipping inside feedback loops, in arithmetic only and two lanes at a time, so that
// a bank of loops clips all its lanes in a few vector steps (a libm call per sample and loop would
// dominate the comb bank). A [7/6] Pade approximant at x / 8, taken back up with three doublings
// tanh(2y) = 2 tanh(y) / (1 + tanh(y)^2) carried on numerator and denominator; within a few ulps
// of std::tanh everywhere, NaN for NaN.
#pragma once

namespace vlm::dsp {

// Two doubles in one SIMD register (SSE2 natively, SIMD128 in WebAssembly).
typedef double Double2 __attribute__((vector_size(16)));

inline Double2 soft_clip_tanh(Double2 x) {
  // tanh(20) is 1 to double precision.
  const Double2 hi = {20.0, 20.0}, lo = {-20.0, -20.0};
  Double2 y = x > hi ? hi : x;
  y = (y < lo ? lo : y) * 0.125;
  const Double2 y2 = y * y;
  Double2 num = y * (135135.0 + y2 * (17325.0 + y2 * (378.0 + y2)));
  Double2 den = 135135.0 + y2 * (62370.0 + y2 * (3150.0 + y2 * 28.0));
  // The denominator stays below 1e47 through the doublings.
  for (int k = 0; k < 3; k++) {
    const Double2 nn = 2.0 * num * den;
    den = den * den + num * num;
    num = nn;
  }
  return num / den;
}

inline double soft_clip_tanh(double x) {
  const Double2 v = {x, x};
  return soft_clip_tanh(v)[0];
}

// Eight values in place.
inline void soft_clip_tanh8(double* v) {
  for (int c = 0; c < 8; c += 2) {
    const Double2 x = {v[c], v[c + 1]};
    const Double2 y = soft_clip_tanh(x);
    v[c] = y[0];
    v[c + 1] = y[1];
  }
}

}  // namespace vlm::dsp
