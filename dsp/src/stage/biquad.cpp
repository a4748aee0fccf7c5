/*
 * Computes coefficients for second-order filters from a sample rate, frequency and shape settings.
 * The builders share one path: clamp the inputs, turn the frequency into the cosine and sine of
 * its angle, form six raw coefficients and divide them by a0. Nothing is stored between calls.
 */
#include "vlm/stage/biquad.h"

#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {

struct Angle {
  double cs, sn;
};

Angle angle(double sr, double freq_hz) {
  const double w0 = biquad_w0(sr, freq_hz);
  return Angle{std::cos(w0), std::sin(w0)};
}

double clamp_q(double q) { return clamp(q, 0.01, 100.0); }
// Divides by 40, not 20, because the filters apply this factor twice: 12 dB gives about 2, and its
// square, about 4, is the full gain.
double gain_amp(double gain_db) { return std::pow(10.0, clamp(gain_db, -120.0, 120.0) / 40.0); }

// The leading feedback coefficient becomes 1 and is left out, so the result is b0, b1, b2, a1, a2.
BiquadCoeffs normalise(double b0, double b1, double b2, double a0, double a1, double a2) {
  return BiquadCoeffs{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

// Staying above 0 and below half the sample rate keeps the sine positive, and with it alpha.
double biquad_w0(double sr, double freq_hz) { return kTwoPi * clamp(freq_hz, 0.001, 0.49 * sr) / sr; }

// Takes the cosine and sine as given, so limiting the frequency is left to the caller; only q is
// clamped.
BiquadCoeffs lowpass_coeffs_at(double cs, double sn, double q) {
  const double alpha = sn / (2.0 * clamp_q(q));
  return normalise((1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
}

BiquadCoeffs highpass_coeffs_at(double cs, double sn, double q) {
  const double alpha = sn / (2.0 * clamp_q(q));
  return normalise((1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
}

BiquadCoeffs lowpass_coeffs(double sr, double freq_hz, double q) {
  const Angle w = angle(sr, freq_hz);
  return lowpass_coeffs_at(w.cs, w.sn, q);
}

BiquadCoeffs highpass_coeffs(double sr, double freq_hz, double q) {
  const Angle w = angle(sr, freq_hz);
  return highpass_coeffs_at(w.cs, w.sn, q);
}

BiquadCoeffs bandpass_coeffs(double sr, double freq_hz, double q) {
  const Angle w = angle(sr, freq_hz);
  const double alpha = w.sn / (2.0 * clamp_q(q));
  // b0 equals alpha, which makes the gain at the centre frequency 1 whatever the q.
  return normalise(alpha, 0, -alpha, 1 + alpha, -2 * w.cs, 1 - alpha);
}

BiquadCoeffs peaking_coeffs(double sr, double freq_hz, double q, double gain_db) {
  const Angle w = angle(sr, freq_hz);
  const double a = gain_amp(gain_db);
  const double alpha = w.sn / (2.0 * clamp_q(q));
  // At the centre the gain is a * a; at a = 1 numerator and denominator match and the filter
  // passes its input unchanged.
  return normalise(1 + alpha * a, -2 * w.cs, 1 - alpha * a, 1 + alpha / a, -2 * w.cs, 1 - alpha / a);
}

BiquadCoeffs shelf_coeffs(double sr, bool high, double freq_hz, double gain_db, double slope) {
  const double a = gain_amp(gain_db);
  const Angle w = angle(sr, freq_hz);
  const double cs = w.cs;
  // Limiting the slope to 1 keeps the root's argument at 2 or more.
  const double alpha = w.sn / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / clamp(slope, 0.01, 1.0) - 1.0) + 2.0);
  const double sa = 2.0 * std::sqrt(a) * alpha;
  double b0, b1, b2, a0, a1, a2;
  // The high shelf leaves 0 Hz at gain 1 and reaches a * a at the top; the low shelf does the
  // reverse.
  if (high) {
    b0 = a * ((a + 1) + (a - 1) * cs + sa);
    b1 = -2 * a * ((a - 1) + (a + 1) * cs);
    b2 = a * ((a + 1) + (a - 1) * cs - sa);
    a0 = (a + 1) - (a - 1) * cs + sa;
    a1 = 2 * ((a - 1) - (a + 1) * cs);
    a2 = (a + 1) - (a - 1) * cs - sa;
  } else {
    b0 = a * ((a + 1) - (a - 1) * cs + sa);
    b1 = 2 * a * ((a - 1) - (a + 1) * cs);
    b2 = a * ((a + 1) - (a - 1) * cs - sa);
    a0 = (a + 1) + (a - 1) * cs + sa;
    a1 = -2 * ((a - 1) + (a + 1) * cs);
    a2 = (a + 1) + (a - 1) * cs - sa;
  }
  return normalise(b0, b1, b2, a0, a1, a2);
}

}  // namespace vlm::dsp
