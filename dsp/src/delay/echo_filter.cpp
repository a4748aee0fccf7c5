/*
 * Turns a cutoff and a resonance into coefficients for high-pass and low-pass filters. Each
 * formula clamps the cutoff, then prewarps it with tan for the bilinear transform.
 * EchoFilter::design picks the formula by pole count and pass type.
 */
#include "vlm/delay/echo_filter.h"

#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

double echo_cutoff(double hz, double sr) {
  // Just under half the rate, so tan stays finite in the designs: 22047.795 at 44100.
  const double hi = 0.9999 * sr / 2.0;
  // Tested first, since fmin and fmax drop a NaN and would return hi.
  if (!(hz == hz)) return 20.0;
  return std::fmax(20.0, std::fmin(hz, hi));
}

double echo_q(double resonance) {
  // Resonance 0 gives 0.7071, 1 gives about 10.
  const double q = 0.7071 * std::pow(14.14, resonance);
  return q >= 0.5 ? q : 0.5;  // NaN reads as 0.5 too
}

BiquadCoeffs echo_highpass2(double sr, double hz, double q) {
  const double k = std::tan(kPi * echo_cutoff(hz, sr) / sr);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  return BiquadCoeffs{norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
}

BiquadCoeffs echo_lowpass2(double sr, double hz, double q) {
  const double k = std::tan(kPi * echo_cutoff(hz, sr) / sr);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  const double kk = k * k * norm;
  return BiquadCoeffs{kk, 2.0 * kk, kk, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
}

FirstOrderCoeffs echo_highpass1(double sr, double hz) {
  const double k = std::tan(kPi * echo_cutoff(hz, sr) / sr);
  return FirstOrderCoeffs{1.0 / (1.0 + k), -1.0 / (1.0 + k), (k - 1.0) / (k + 1.0)};
}

FirstOrderCoeffs echo_lowpass1(double sr, double hz) {
  const double k = std::tan(kPi * echo_cutoff(hz, sr) / sr);
  return FirstOrderCoeffs{k / (1.0 + k), k / (1.0 + k), (k - 1.0) / (k + 1.0)};
}

void EchoFilter::design(double sr, double hz, double resonance) {
  // A first-order design has no Q, so resonance is ignored here.
  if (poles_ == 1) {
    first_.set(high_ ? echo_highpass1(sr, hz) : echo_lowpass1(sr, hz));
    return;
  }
  const double q = echo_q(resonance);
  const BiquadCoeffs c = high_ ? echo_highpass2(sr, hz, q) : echo_lowpass2(sr, hz, q);
  // Both sections share one design.
  a_.set(c);
  b_.set(c);
}

}  // namespace vlm::dsp
