// Schroeder all-pass section over a delay of d samples (d >= 1) with gain g (|g| < 1): with vd the
// v stored d steps ago, v = x + g vd is stored and y = vd - g v. Flat magnitude, dispersive phase:
// the diffusion stage of every reverb here. M. R. Schroeder and B. F. Logan, "'Colorless'
// artificial reverberation" (JAES 9(3), 1961). The stored v is rounded to float, as the line is.
#pragma once

#include <cstddef>

#include "vlm/core/math.h"
#include "vlm/stage/delay_line.h"

namespace vlm::dsp {

class Allpass {
 public:
  // Gains beyond this would make the section ring without end.
  static constexpr double kMaxGain = 0.999;

  bool init(std::size_t d) { return line_.init(d > 0 ? d : 1); }
  void set_gain(double g) { g_ = clamp(g, -kMaxGain, kMaxGain); }
  double process(double x) {
    const double vd = line_.read(line_.size() - 1);
    const float v = static_cast<float>(x + g_ * vd);
    line_.write(v);
    return vd - g_ * v;
  }
  std::size_t length() const { return line_.size(); }
  // The v stored n steps ago, the one written during the last process() counting as 1 (n is held
  // to 1..d-1).
  float tap(std::size_t n) const {
    if (n >= line_.size()) n = line_.size() - 1;
    if (n < 1) n = 1;
    return line_.read(n - 1);
  }

 private:
  DelayLine line_;
  double g_ = 0.5;
};

}  // namespace vlm::dsp
