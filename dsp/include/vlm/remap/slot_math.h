// The slot filters' fast arithmetic: exp, sin and cos without library calls (so that a block of
// filter designs vectorises), and the shared-anchor forms for runs of values close together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace vlm::dsp::slot_math {

// exp(x), sin(h) and cos(h) without a library call and without a branch, so that a block of
// designs has no chain from one sample to the next and the loops over it vectorise. Both are within a
// few units in the last place: exp by Cody and Waite's reduction to |r| <= ln 2 / 2 and its Taylor
// series to r^12 (the next term is below 2e-16 of the result); sin and cos for 0 <= h <= 0.8 by their
// series to h^17 and h^16 (next terms below 1e-19).
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // k ln2hi is exact for |k| < 2^11
constexpr double kLn2Lo = 1.90821492927058770002e-10;

// c0 + c1 z + ... + c7 z^7 in Estrin's order: a few levels of independent steps instead of one
// chain of seven.
inline double poly8(double z, double c0, double c1, double c2, double c3, double c4, double c5, double c6,
                    double c7) {
  const double z2 = z * z, z4 = z2 * z2;
  return ((c0 + c1 * z) + z2 * (c2 + c3 * z)) + z4 * ((c4 + c5 * z) + z2 * (c6 + c7 * z));
}

// For -700 < x < 700.
inline double exp_series(double x) {
  const double k = std::floor(x * kLog2e + 0.5);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;
  // e^r = 1 + r + r^2/2! + ... + r^12/12!
  const double r4 = (r * r) * (r * r);
  const double p = poly8(r, 1.0, 1.0, 0.5, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0, 1.0 / 5040.0) +
                   (r4 * r4) * ((1.0 / 40320.0 + r * (1.0 / 362880.0)) +
                                (r * r) * (1.0 / 3628800.0 + r * (1.0 / 39916800.0)) + r4 * (1.0 / 479001600.0));
  // 2^k from its bits: 2^52 + k + 1023 holds k + 1023 in its low bits, and a shift by 52 leaves
  // them in the exponent field alone.
  const double shifted = k + (4503599627370496.0 + 1023.0);
  std::uint64_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  const std::uint64_t scale_bits = bits << 52;
  double scale;
  std::memcpy(&scale, &scale_bits, sizeof scale);
  return p * scale;
}

inline void sin_cos_series(double h, double& sn, double& cs) {
  const double h2 = h * h;
  // sin h = h (1 - h^2/3! + ... + h^16/17!), cos h = 1 - h^2/2! + ... + h^16/16!
  const double s = poly8(h2, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0,
                         1.0 / 6227020800.0, -1.0 / 1307674368000.0, 1.0 / 355687428096000.0);
  sn = h + h * h2 * s;
  const double c = poly8(h2, -0.5, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0,
                         -1.0 / 87178291200.0, 1.0 / 20922789888000.0);
  cs = 1.0 + h2 * c;
}

// sin and cos of 0 <= w <= pi: the series at w / 4, doubled twice.
inline void sin_cos(double w, double& sn, double& cs) {
  double s, c;
  sin_cos_series(0.25 * w, s, c);
  double s2 = 2.0 * s * c, c2 = 1.0 - 2.0 * s * s;
  sn = 2.0 * s2 * c2;
  cs = 1.0 - 2.0 * s2 * s2;
}

// The smoothed cutoffs of a few samples in a row lie close together, and so do their targets: a
// span of kSpan values within kNear of its middle shares one exp (or one sin and cos) at the middle,
// each value taking the rest from a short series in its distance d from it (|d| <= 2^-8: the first
// term left out is below 1e-17 of the result).
constexpr std::size_t kSpan = 32;
constexpr double kNear = 1.0 / 256;

// The middle of a span's values and how far the farthest lies from it.
inline void span_of(const double* x, std::size_t n, double& mid, double& reach) {
  double lo = x[0], hi = x[0];
  std::size_t q = 1;
#if defined(__wasm_simd128__)
  if (n >= 2) {
    v128_t vlo = wasm_f64x2_splat(lo), vhi = vlo;
    for (q = 0; q + 2 <= n; q += 2) {
      const v128_t v = wasm_v128_load(x + q);
      vlo = wasm_f64x2_pmin(vlo, v);
      vhi = wasm_f64x2_pmax(vhi, v);
    }
    const double l0 = wasm_f64x2_extract_lane(vlo, 0), l1 = wasm_f64x2_extract_lane(vlo, 1);
    const double h0 = wasm_f64x2_extract_lane(vhi, 0), h1 = wasm_f64x2_extract_lane(vhi, 1);
    lo = l1 < l0 ? l1 : l0;
    hi = h1 > h0 ? h1 : h0;
  }
#endif
  for (; q < n; ++q) {
    lo = x[q] < lo ? x[q] : lo;
    hi = x[q] > hi ? x[q] : hi;
  }
  mid = 0.5 * (lo + hi);
  reach = 0.5 * (hi - lo);
}

// e^d = 1 + d + d^2/2! + ... + d^6/6! for |d| <= 2^-8.
inline double exp_near(double d) {
  return 1.0 + d * (1.0 + d * (0.5 + d * (1.0 / 6.0 + d * (1.0 / 24.0 + d * (1.0 / 120.0 + d * (1.0 / 720.0))))));
}

// sin d to d^7 and cos d to d^8 for |d| <= 2^-8.
inline void sin_cos_near(double d, double& sn, double& cs) {
  const double d2 = d * d;
  sn = d + d * d2 * (-1.0 / 6.0 + d2 * (1.0 / 120.0 + d2 * (-1.0 / 5040.0)));
  cs = 1.0 + d2 * (-0.5 + d2 * (1.0 / 24.0 + d2 * (-1.0 / 720.0 + d2 * (1.0 / 40320.0))));
}

// anchor e^(x - mid) held to lo..hi, and sin and cos of x from those of mid, over a span: two
// values at a time where the core has 128-bit lanes, in the same order of operations as one at a
// time, so that both give the same bits.
inline void near_exps(const double* x, std::size_t n, double mid, double anchor, double lo, double hi, double* out) {
  std::size_t q = 0;
#if defined(__wasm_simd128__)
  const v128_t vm = wasm_f64x2_splat(mid), va = wasm_f64x2_splat(anchor), vlo = wasm_f64x2_splat(lo),
               vhi = wasm_f64x2_splat(hi), one = wasm_f64x2_splat(1.0);
  const v128_t k2 = wasm_f64x2_splat(0.5), k3 = wasm_f64x2_splat(1.0 / 6.0), k4 = wasm_f64x2_splat(1.0 / 24.0),
               k5 = wasm_f64x2_splat(1.0 / 120.0), k6 = wasm_f64x2_splat(1.0 / 720.0);
  for (; q + 2 <= n; q += 2) {
    const v128_t d = wasm_f64x2_sub(wasm_v128_load(x + q), vm);
    v128_t p = wasm_f64x2_add(k5, wasm_f64x2_mul(d, k6));
    p = wasm_f64x2_add(k4, wasm_f64x2_mul(d, p));
    p = wasm_f64x2_add(k3, wasm_f64x2_mul(d, p));
    p = wasm_f64x2_add(k2, wasm_f64x2_mul(d, p));
    p = wasm_f64x2_add(one, wasm_f64x2_mul(d, p));
    p = wasm_f64x2_add(one, wasm_f64x2_mul(d, p));
    const v128_t v = wasm_f64x2_mul(va, p);
    wasm_v128_store(out + q, wasm_f64x2_pmin(wasm_f64x2_pmax(v, vlo), vhi));
  }
#endif
  for (; q < n; ++q) {
    const double v = anchor * exp_near(x[q] - mid);
    out[q] = v < lo ? lo : (v > hi ? hi : v);
  }
}
inline void near_sin_cos(const double* x, std::size_t n, double mid, double s_mid, double c_mid, double* sn,
                  double* cs) {
  std::size_t q = 0;
#if defined(__wasm_simd128__)
  const v128_t vm = wasm_f64x2_splat(mid), vs = wasm_f64x2_splat(s_mid), vc = wasm_f64x2_splat(c_mid),
               one = wasm_f64x2_splat(1.0);
  const v128_t s3 = wasm_f64x2_splat(-1.0 / 6.0), s5 = wasm_f64x2_splat(1.0 / 120.0),
               s7 = wasm_f64x2_splat(-1.0 / 5040.0);
  const v128_t c2 = wasm_f64x2_splat(-0.5), c4 = wasm_f64x2_splat(1.0 / 24.0), c6 = wasm_f64x2_splat(-1.0 / 720.0),
               c8 = wasm_f64x2_splat(1.0 / 40320.0);
  for (; q + 2 <= n; q += 2) {
    const v128_t d = wasm_f64x2_sub(wasm_v128_load(x + q), vm);
    const v128_t d2 = wasm_f64x2_mul(d, d);
    v128_t ps = wasm_f64x2_add(s5, wasm_f64x2_mul(d2, s7));
    ps = wasm_f64x2_add(s3, wasm_f64x2_mul(d2, ps));
    const v128_t sd = wasm_f64x2_add(d, wasm_f64x2_mul(wasm_f64x2_mul(d, d2), ps));
    v128_t pc = wasm_f64x2_add(c6, wasm_f64x2_mul(d2, c8));
    pc = wasm_f64x2_add(c4, wasm_f64x2_mul(d2, pc));
    pc = wasm_f64x2_add(c2, wasm_f64x2_mul(d2, pc));
    const v128_t cd = wasm_f64x2_add(one, wasm_f64x2_mul(d2, pc));
    wasm_v128_store(sn + q, wasm_f64x2_add(wasm_f64x2_mul(vs, cd), wasm_f64x2_mul(vc, sd)));
    wasm_v128_store(cs + q, wasm_f64x2_sub(wasm_f64x2_mul(vc, cd), wasm_f64x2_mul(vs, sd)));
  }
#endif
  for (; q < n; ++q) {
    double sd, cd;
    sin_cos_near(x[q] - mid, sd, cd);
    sn[q] = s_mid * cd + c_mid * sd;
    cs[q] = c_mid * cd - s_mid * sd;
  }
}

}  // namespace vlm::dsp::slot_math
