// Numeric helpers every kernel shares, so that the core computes exactly what the page's
// JavaScript would: JavaScript rounding, positive modulo and clamping; and readers of the values
// the page passes.
#pragma once

#include <cfloat>
#include <cmath>

namespace vlm::dsp {

// Math.round: halves round towards +infinity (-2.5 -> -2, 2.5 -> 3).
inline double js_round(double x) { return std::floor(x + 0.5); }

// A modulo whose result has the sign of the divisor, so negative positions wrap into [0, m).
inline double pos_mod(double x, double m) {
  double r = std::fmod(x, m);
  return r < 0 ? r + m : r;
}
inline long pos_mod(long x, long m) {
  long r = x % m;
  return r < 0 ? r + m : r;
}

template <typename T>
constexpr T clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// A whole count from a double the page passed: NaN and anything below lo read as lo, anything above hi
// as hi, the rest rounded down. Converting a double outside long's range is undefined, so every count
// or index that arrives as a double goes through here.
inline long whole_count(double v, long lo, long hi) {
  if (!(v >= static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<long>(v);
}

// A value the page passed, or the fallback when it is NaN or infinite.
inline double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// A double for float32 storage that stays finite: NaN stores 0, beyond the float range saturates.
inline float to_finite_float(double v) {
  if (!(v == v)) return 0.0f;
  return static_cast<float>(clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

}  // namespace vlm::dsp
