// Schroeder all-pass section over a circular line of d samples (d >= 1): vd = line[pos];
// v = x + g*vd; line[pos] = v; y = vd - g*v. Used by every diffusion stage of the reverbs.
#pragma once

#include <cstddef>

#include "vlm/reverb/buffer.h"

namespace vlm::dsp {

class Allpass {
 public:
  bool init(std::size_t d) {
    d_ = d > 0 ? d : 1;
    pos_ = 0;
    return line_.alloc(d_);
  }
  double process(double x, double g) {
    const double vd = line_[pos_];
    const float v = static_cast<float>(x + g * vd);
    line_[pos_] = v;
    if (++pos_ == d_) pos_ = 0;
    return vd - g * v;
  }
  std::size_t length() const { return d_; }
  // The v stored n steps ago, the one written during the last process() counting as 1.
  float tap(std::size_t n) const {
    if (n >= d_) n = d_ - 1;
    if (n < 1) n = 1;
    std::size_t last = pos_ == 0 ? d_ - 1 : pos_ - 1;
    std::size_t k = last >= n - 1 ? last - (n - 1) : last + d_ - (n - 1);
    return line_[k];
  }

 private:
  Buf<float> line_;
  std::size_t d_ = 1;
  std::size_t pos_ = 0;
};

}  // namespace vlm::dsp
