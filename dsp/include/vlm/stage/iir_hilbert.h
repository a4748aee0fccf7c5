// A 90-degree phase-difference pair from two chains of all-pass sections: the input x gives two
// outputs of equal magnitude (1 at every frequency) whose phases differ by a quarter cycle over most
// of the band, the analytic signal's real and imaginary parts up to a common phase. Each section is a
// first-order all-pass in z^-2,
//   y = a (x + y[n-2]) - x[n-2],   H(z) = (a - z^-2) / (1 - a z^-2),
// and path A sees the input one sample later than path B. At 44.1 kHz, A lags B by 90 degrees within
// 2 degrees from 500 Hz to 20 kHz (about 5 degrees off at 200 Hz, more below). Written with the sample
// one back (y = a x + x[n-1] - a y[n-1]) the same coefficients give nearly no phase difference at
// all (0.1 degree at 20 Hz, 41 degrees at 10 kHz): the z^-2 form is what makes them a Hilbert pair.
// Polyphase IIR Hilbert pair after O. Niemitalo, "Polyphase IIR Hilbert transformers", and
// B. Gold, A. V. Oppenheim and C. M. Rader, "Theory and implementation of the discrete Hilbert
// transform" (1969).
#pragma once

#include <cstddef>

namespace vlm::dsp {

class IirHilbert {
 public:
  static constexpr std::size_t kSections = 4;
  // Section coefficients of each path, in the order the sections run.
  static constexpr double kPathA[kSections] = {0.4799793, 0.8762236, 0.9755551, 0.9958343};
  static constexpr double kPathB[kSections] = {0.1615678, 0.7329655, 0.9453307, 0.9904996};

  struct Pair {
    double a = 0.0;  // path A: lags b by a quarter cycle
    double b = 0.0;
  };

  void reset() { *this = IirHilbert{}; }

  Pair process(double x) {
    Pair out;
    out.a = run(kPathA, a_, x_prev_);
    out.b = run(kPathB, b_, x);
    x_prev_ = x;
    return out;
  }

 private:
  // One section's last two inputs and outputs, newest first.
  struct Section {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  };

  static double run(const double (&coeff)[kSections], Section (&s)[kSections], double x) {
    for (std::size_t k = 0; k < kSections; k++) {
      Section& q = s[k];
      const double y = coeff[k] * (x + q.y2) - q.x2;
      q.x2 = q.x1;
      q.x1 = x;
      q.y2 = q.y1;
      q.y1 = y;
      x = y;
    }
    return x;
  }

  Section a_[kSections];
  Section b_[kSections];
  double x_prev_ = 0.0;  // the input one sample back, path A's input
};

}  // namespace vlm::dsp
