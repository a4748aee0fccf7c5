// Sine and cosine of a phase that is never wrapped and grows large (a phase vocoder's synthesis
// phases reach 1e8 rad over a long wire). The library's sin and cos reduce such arguments on a slow
// path; here the phase is first brought into [-pi, pi] by subtracting k 2 pi with 2 pi split into
// parts of 21 significant bits (Cody and Waite, "Software Manual for the Elementary Functions",
// 1980), so each k * part is exact for k below 2^32 and the reduced phase is good to about 1e-15.
// Beyond that range the library's own reduction is used.
#pragma once

#include <cmath>

namespace vlm::dsp {

struct SinCos {
  double s = 0.0, c = 1.0;
};

inline SinCos phase_sin_cos(double phase) {
  constexpr double kTwoPi1 = 0x1.921fb00000000p+2;   // 2 pi, first 21 bits
  constexpr double kTwoPi2 = 0x1.5110b00000000p-20;  // next 21 bits
  constexpr double kTwoPi3 = 0x1.1846a00000000p-42;  // next 21 bits
  constexpr double kTwoPi4 = -0x1.d9cceba3f91f2p-64; // the rest
  constexpr double kInvTwoPi = 0.15915494309189535;
  constexpr double kMaxTurns = 4294967296.0;          // 2^32: k * part stays exact below this
  const double k = std::floor(phase * kInvTwoPi + 0.5);
  if (!(std::fabs(k) < kMaxTurns)) return {std::sin(phase), std::cos(phase)};
  const double r = ((phase - k * kTwoPi1) - k * kTwoPi2) - k * kTwoPi3 - k * kTwoPi4;
  return {std::sin(r), std::cos(r)};
}

}  // namespace vlm::dsp
