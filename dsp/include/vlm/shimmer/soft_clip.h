// tanh for soft clipping inside feedback loops, in float arithmetic only and four lanes at a time,
// so that a bank of loops clips all its lanes in a few vector steps (a libm call per sample and loop
// would dominate the comb bank; the loops store float, so float is all the clip needs). The [7/6]
// Pade approximant at x / 2, taken back up with one doubling tanh(2y) = 2 tanh(y) / (1 + tanh(y)^2)
// carried on numerator and denominator. Against tanh in double: at most 2.1e-7 absolute and 3.6e-7
// relative (about 6 float ulps) for normal floats, whose halving keeps every bit; 0 for 0, NaN for NaN.
#pragma once

namespace vlm::dsp {

// Four floats in one SIMD register (SSE natively, SIMD128 in WebAssembly).
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 soft_clip_tanh(Float4 x) {
  // tanh(10) rounds to 1 in float; a NaN passes the clamp.
  const Float4 hi = {10.0f, 10.0f, 10.0f, 10.0f}, lo = -hi;
#if defined(__wasm_simd128__)
  // One instruction each way: the selects below would become f32x4.min and max, whose NaN and
  // signed-zero rules the engine spells out in long sequences.
  const Float4 y = __builtin_wasm_pmax_f32x4(__builtin_wasm_pmin_f32x4(x, hi), lo) * 0.5f;
#else
  Float4 y = x > hi ? hi : x;
  y = (y < lo ? lo : y) * 0.5f;
#endif
  const Float4 y2 = y * y;
  // y (135135 + 17325 y^2 + 378 y^4 + y^6) / (135135 + 62370 y^2 + 3150 y^4 + 28 y^6), both
  // divided by 135135: the denominator stays below 31, and below 2000 after the doubling.
  const Float4 n = y * (1.0f + y2 * (static_cast<float>(17325.0 / 135135.0) +
                                     y2 * (static_cast<float>(378.0 / 135135.0) + y2 * static_cast<float>(1.0 / 135135.0))));
  const Float4 d = 1.0f + y2 * (static_cast<float>(62370.0 / 135135.0) +
                                y2 * (static_cast<float>(3150.0 / 135135.0) + y2 * static_cast<float>(28.0 / 135135.0)));
  return 2.0f * n * d / (d * d + n * n);
}

inline float soft_clip_tanh(float x) {
  const Float4 v = {x, x, x, x};
  return soft_clip_tanh(v)[0];
}

}  // namespace vlm::dsp
