// Second-order sections after R. Bristow-Johnson, "Cookbook formulae for audio EQ biquad filter
// coefficients" (the Audio EQ Cookbook): low-pass, high-pass, band-pass (0 dB peak), peaking and
// low/high shelves, run in direct form I (x1 x2 y1 y2 state, double precision). Frequencies are in
// Hz, held to 0.001 Hz .. 0.49 sr so the designs stay stable; Q 0.01..100; gains in dB, -120..120;
// shelf slope S 0.01..1 (1 is the steepest slope without overshoot).
#pragma once

#include <cstddef>

namespace vlm::dsp {

// b0, b1, b2, a1, a2 over a0.
struct BiquadCoeffs {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

BiquadCoeffs lowpass_coeffs(double sr, double freq_hz, double q);
BiquadCoeffs highpass_coeffs(double sr, double freq_hz, double q);
// The same two designs from cos(w0) and sin(w0) (w0 = 2 pi f / sr, f held as above) that the caller
// already has, for filters whose cutoff moves every sample.
BiquadCoeffs lowpass_coeffs_at(double cos_w0, double sin_w0, double q);
BiquadCoeffs highpass_coeffs_at(double cos_w0, double sin_w0, double q);
// w0 of a cutoff, held as the designs hold it.
double biquad_w0(double sr, double freq_hz);
BiquadCoeffs bandpass_coeffs(double sr, double freq_hz, double q);
BiquadCoeffs peaking_coeffs(double sr, double freq_hz, double q, double gain_db);
// high selects the high shelf, else the low shelf.
BiquadCoeffs shelf_coeffs(double sr, bool high, double freq_hz, double gain_db, double slope = 1.0);

class Biquad {
 public:
  void set(const BiquadCoeffs& c) { c_ = c; }
  const BiquadCoeffs& coeffs() const { return c_; }
  void reset() { x1_ = x2_ = y1_ = y2_ = 0.0; }
  // Past inputs x1 (last), x2 and outputs y1, y2, for starting a filter as if it had been running.
  void set_state(double x1, double x2, double y1, double y2) {
    x1_ = x1;
    x2_ = x2;
    y1_ = y1;
    y2_ = y2;
  }
  double process(double x) {
    const double y = c_.b0 * x + c_.b1 * x1_ + c_.b2 * x2_ - c_.a1 * y1_ - c_.a2 * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }
  // In place over n samples, the state carried on.
  void process(float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) x[i] = static_cast<float>(process(x[i]));
  }

 private:
  BiquadCoeffs c_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace vlm::dsp
