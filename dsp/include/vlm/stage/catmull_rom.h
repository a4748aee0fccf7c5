// Catmull-Rom interpolation through four neighbouring samples a, b, c, d at f in 0..1 between b and c,
// in the arithmetic type of the caller (grain reads in float, the shimmer's read-back in double).
#pragma once

namespace vlm::dsp {

template <typename T>
inline T catmull_rom(T a, T b, T c, T d, T f) {
  return T(0.5) * (T(2) * b + (-a + c) * f + (T(2) * a - T(5) * b + T(4) * c - d) * f * f +
                   (-a + T(3) * b - T(3) * c + d) * f * f * f);
}

}  // namespace vlm::dsp
