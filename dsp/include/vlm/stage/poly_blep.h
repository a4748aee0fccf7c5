// Two-sample polynomial corrections that band-limit a naive oscillator at its discontinuities.
// t is the phase as a fraction of the cycle (0..1), dt the phase increment per sample (f / sr); the
// discontinuity sits at t = 0, so a corner elsewhere is corrected at (t - corner) mod 1.
//   poly_blep:  a jump of +2 (from -1 to +1, as a square's rising edge); for a jump of height h add
//               h / 2 * poly_blep(t, dt). Each side lies in -1..0 (after) or 0..1 (before).
//   poly_blamp: a corner whose slope rises by 1 per sample (the integral of the step's correction);
//               for a slope change of s per unit of phase add s * dt * poly_blamp(t, dt). Both sides
//               lie in 0..1/6, so a corrected corner stays inside the naive wave's range.
// After V. Valimaki and A. Huovilainen, "Antialiasing Oscillators in Subtractive Synthesis" (IEEE
// Signal Processing Magazine, 2007), and F. Esqueda, V. Valimaki and S. Bilbao, "Rounding Corners
// with BLAMP" (DAFx-16, 2016).
#pragma once

namespace vlm::dsp {

inline double poly_blep(double t, double dt) {
  if (dt <= 0.0) return 0.0;
  if (t < dt) {
    const double u = t / dt;
    return 2.0 * u - u * u - 1.0;
  }
  if (t > 1.0 - dt) {
    const double u = (t - 1.0) / dt;
    return u * u + 2.0 * u + 1.0;
  }
  return 0.0;
}

inline double poly_blamp(double t, double dt) {
  if (dt <= 0.0) return 0.0;
  if (t < dt) {
    const double v = 1.0 - t / dt;
    return v * v * v / 6.0;
  }
  if (t > 1.0 - dt) {
    const double v = 1.0 + (t - 1.0) / dt;
    return v * v * v / 6.0;
  }
  return 0.0;
}

}  // namespace vlm::dsp
