// Exponentials, logarithms and powers in double for loops that evaluate them over whole arrays: no
// branches and no calls, so that a loop over them vectorises (the library's exp, log and pow are
// calls full of special cases). Accurate to a few units in the last place over the ranges stated.
// Algorithms: exponent and mantissa taken apart in the bits (the mantissa reduced into
// [sqrt(1/2), sqrt(2)) as in fdlibm's log), log(m) = 2 atanh((m - 1)/(m + 1)) as its odd series,
// and 2^r = exp(r ln 2) for |r| <= 1/2 as a Taylor polynomial, scaled by 2^n built in the exponent
// field (Cody and Waite's reduction).
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace vlm::dsp {

namespace exp_log_detail {

inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
inline double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

constexpr double kLn2 = 0.693147180559945309417232121458176568;
constexpr double kLog2e = 1.44269504088896340735992468100189214;
constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to an integer
constexpr std::uint64_t kSqrtHalfBits = 0x3FE6A09E667F3BCDULL;  // bits of sqrt(1/2)

// exp(z) for |z| <= ln(2)/2: Taylor terms to z^13 leave under 1e-17.
inline double exp_small(double z) {
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * z + 1.0 / 479001600.0;
  p = p * z + 1.0 / 39916800.0;
  p = p * z + 1.0 / 3628800.0;
  p = p * z + 1.0 / 362880.0;
  p = p * z + 1.0 / 40320.0;
  p = p * z + 1.0 / 5040.0;
  p = p * z + 1.0 / 720.0;
  p = p * z + 1.0 / 120.0;
  p = p * z + 1.0 / 24.0;
  p = p * z + 1.0 / 6.0;
  p = p * z + 0.5;
  p = p * z + 1.0;
  return p * z + 1.0;
}

}  // namespace exp_log_detail

// 2^y for y in [-1022, 1023]; outside, y is held to that range (so the result never overflows or
// goes subnormal). NaN stays NaN.
inline double exp2_fast(double y) {
  using namespace exp_log_detail;
  y = y < -1022.0 ? -1022.0 : (y > 1023.0 ? 1023.0 : y);
  const double shifted = y + kRoundMagic;
  const double n = shifted - kRoundMagic;  // y rounded to the nearest integer
  const double r = y - n;                  // exact, |r| <= 1/2
  const std::uint64_t biased = bits_of(shifted) - bits_of(kRoundMagic) + 1023;
  return exp_small(r * kLn2) * from_bits(biased << 52);
}

// exp(x) for x in [-708, 709]; below, the result is 0; above, it is held at exp(709).
inline double exp_fast(double x) {
  using namespace exp_log_detail;
  // ln 2 in two parts, the first with trailing zeros so that n x kLn2Hi is exact for |n| < 2^11.
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  const double held = x < -708.0 ? -708.0 : (x > 709.0 ? 709.0 : x);
  const double shifted = held * kLog2e + kRoundMagic;
  const double n = shifted - kRoundMagic;
  const double r = (held - n * kLn2Hi) - n * kLn2Lo;  // |r| <= ln(2)/2 (and a little)
  const std::uint64_t biased = bits_of(shifted) - bits_of(kRoundMagic) + 1023;
  const double e = exp_small(r) * from_bits(biased << 52);
  return x < -708.0 ? 0.0 : e;
}

// log2(a) for a normal, finite a > 0 (a subnormal, zero or negative a gives a meaningless value).
inline double log2_fast(double a) {
  using namespace exp_log_detail;
  const std::uint64_t ix = bits_of(a);
  const std::uint64_t tmp = ix - kSqrtHalfBits;
  // The exponent that takes a into [sqrt(1/2), sqrt(2)), as a signed count of binades.
  const std::int64_t k = static_cast<std::int64_t>(tmp) >> 52;
  const double m = from_bits(ix - (tmp & (0xFFFULL << 52)));
  const double kd = from_bits(bits_of(kRoundMagic) + static_cast<std::uint64_t>(k)) - kRoundMagic;
  const double f = m - 1.0;  // exact
  const double s = f / (2.0 + f);
  const double s2 = s * s;
  // atanh(s)/s = sum s^(2i)/(2i+1); |s| <= 0.1716, so terms to s^20 leave under 1e-17.
  double p = 1.0 / 21;
  p = p * s2 + 1.0 / 19;
  p = p * s2 + 1.0 / 17;
  p = p * s2 + 1.0 / 15;
  p = p * s2 + 1.0 / 13;
  p = p * s2 + 1.0 / 11;
  p = p * s2 + 1.0 / 9;
  p = p * s2 + 1.0 / 7;
  p = p * s2 + 1.0 / 5;
  p = p * s2 + 1.0 / 3;
  const double ln_m = 2.0 * s + 2.0 * s * s2 * p;
  return kd + ln_m * kLog2e;
}

// a^e for a in [0, 1] and e >= 1: within 4e-16 of the exact value (absolute) and 1e-13 relative
// while the result is above 1e-100. Results below 2^-1022 read 0.
inline double pow_unit(double a, double e) {
  const double y = e * log2_fast(a < DBL_MIN ? 1.0 : a);
  const double v = exp2_fast(y);
  return (a < DBL_MIN || y < -1022.0) ? 0.0 : v;
}

}  // namespace vlm::dsp
