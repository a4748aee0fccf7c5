// The reverse delay's echo filters: a resonant high-pass followed by a resonant low-pass on one
// channel, each of 1, 2 or 4 poles (one first-order section, one second-order section, or two
// identical second-order sections in series). Bilinear-transform designs with k = tan(pi fc / sr):
// second-order norm = 1 / (1 + k/Q + k^2); first-order sections ignore the resonance. Cutoffs are
// held to 20 Hz .. 0.9999 sr/2; resonance r in 0..1 maps to Q = 0.7071 * 14.14^r (0.707 to ~10),
// Q at least 0.5. The second-order sections run on the core's Biquad (direct form I).
#pragma once

#include "vlm/stage/biquad.h"

namespace vlm::dsp {

// First-order bilinear section y = b0 x + b1 x1 - a1 y1.
struct FirstOrderCoeffs {
  double b0 = 1, b1 = 0, a1 = 0;
};

class FirstOrderSection {
 public:
  void set(const FirstOrderCoeffs& c) { c_ = c; }
  double process(double x) {
    const double y = c_.b0 * x + c_.b1 * x1_ - c_.a1 * y1_;
    x1_ = x;
    y1_ = y;
    return y;
  }

 private:
  FirstOrderCoeffs c_;
  double x1_ = 0, y1_ = 0;
};

// Cutoff held to 20 Hz .. 0.9999 sr/2, and resonance 0..1 to Q.
double echo_cutoff(double hz, double sr);
double echo_q(double resonance);

BiquadCoeffs echo_highpass2(double sr, double hz, double q);
BiquadCoeffs echo_lowpass2(double sr, double hz, double q);
FirstOrderCoeffs echo_highpass1(double sr, double hz);
FirstOrderCoeffs echo_lowpass1(double sr, double hz);

// One filter (high- or low-pass) of a pole count, with its own state from zero. Poles other than 1
// and 4 run as 2.
class EchoFilter {
 public:
  EchoFilter(bool highpass, int poles) : high_(highpass), poles_(poles == 1 || poles == 4 ? poles : 2) {}
  // Coefficients for cutoff hz (clamped) and resonance 0..1.
  void design(double sr, double hz, double resonance);
  double process(double x) {
    if (poles_ == 1) return first_.process(x);
    const double y = a_.process(x);
    return poles_ == 4 ? b_.process(y) : y;
  }

 private:
  bool high_;
  int poles_;
  FirstOrderSection first_;
  Biquad a_, b_;
};

}  // namespace vlm::dsp
