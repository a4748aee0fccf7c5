// One-pole filters. Low-pass y += a (x - y), a in 0..1 (1 passes the input, 0 holds): set directly,
// from a cutoff in Hz (a = 1 - exp(-2 pi fc / sr), the pole of the analogue RC at fc) or from a time
// constant in seconds (a = 1 - exp(-1 / (tau sr)); a step reaches 63 % after tau). High-pass
// y = c (y + x - x_prev), c in 0..1, the leaky differentiator (c = exp(-2 pi fc / sr) from a
// cutoff). Both as in J. O. Smith, "Introduction to Digital Filters" (2007), one-pole sections.
#pragma once

#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

class OnePoleLowpass {
 public:
  void set_coeff(double a) { a_ = clamp(a, 0.0, 1.0); }
  void set_cutoff(double hz, double sr) { a_ = 1.0 - std::exp(-kTwoPi * clamp(hz, 0.0, 0.5 * sr) / sr); }
  void set_time_constant(double seconds, double sr) {
    a_ = 1.0 - std::exp(-1.0 / (std::fmax(0.0, seconds) * sr));
  }
  double coeff() const { return a_; }
  void reset(double y = 0.0) { y_ = y; }
  double process(double x) {
    y_ += a_ * (x - y_);
    return y_;
  }
  double value() const { return y_; }

 private:
  double a_ = 1.0;
  double y_ = 0.0;
};

class OnePoleHighpass {
 public:
  void set_coeff(double c) { c_ = clamp(c, 0.0, 1.0); }
  void set_cutoff(double hz, double sr) { c_ = std::exp(-kTwoPi * clamp(hz, 0.0, 0.5 * sr) / sr); }
  double coeff() const { return c_; }
  void reset() { y_ = x1_ = 0.0; }
  double process(double x) {
    y_ = c_ * (y_ + x - x1_);
    x1_ = x;
    return y_;
  }

 private:
  double c_ = 1.0;
  double y_ = 0.0;
  double x1_ = 0.0;
};

}  // namespace vlm::dsp
