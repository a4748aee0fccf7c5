// Circular delay line of float samples with integer, linear and Catmull-Rom (cubic Hermite) reads.
// Write first, then read: read(0) is the sample just written, read(d) the one written d steps
// before it. Delays are in samples; a line of capacity c holds delays 0..c-1 and reads clamp to
// what it holds (linear 0..c-2, cubic 1..c-3, so cubic reads want c >= 4; a NaN delay reads the
// shortest). The cubic read is the Catmull-Rom spline through the four samples around the read
// point, tangents the central differences: E. Catmull and R. Rom, "A class of local interpolating
// splines" (1974).
#pragma once

#include <cstddef>

#include "vlm/core/buffer.h"

namespace vlm::dsp {

class DelayLine {
 public:
  // A zeroed line holding delays 0..capacity-1 (capacity 0 counts as 1). False when memory is short.
  bool init(std::size_t capacity) {
    n_ = capacity > 0 ? capacity : 1;
    newest_ = 0;
    linear_max_ = n_ >= 2 ? static_cast<double>(n_ - 2) : 0.0;
    cubic_max_ = n_ >= 4 ? static_cast<double>(n_ - 3) : 1.0;
    return line_.alloc(n_);
  }
  std::size_t size() const { return n_; }

  void write(double x) {
    if (++newest_ == n_) newest_ = 0;
    line_[newest_] = static_cast<float>(x);
  }

  float read(std::size_t d) const { return at(d < n_ ? d : n_ - 1); }

  double read_linear(double d) const {
    d = d > 0.0 ? (d < linear_max_ ? d : linear_max_) : 0.0;  // NaN reads as 0
    const std::size_t k = static_cast<std::size_t>(d);
    const double frac = d - static_cast<double>(k);
    return at(k) * (1.0 - frac) + at(k + 1 < n_ ? k + 1 : k) * frac;
  }

  double read_cubic(double d) const {
    d = d > 1.0 ? (d < cubic_max_ ? d : cubic_max_) : 1.0;
    const std::size_t k = static_cast<std::size_t>(d);
    const double t = d - static_cast<double>(k);
    const double ym1 = read(k - 1), y0 = read(k), y1 = read(k + 1), y2 = read(k + 2);
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 0.5 * (y2 - ym1) + 1.5 * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
  }

 private:
  float at(std::size_t d) const { return line_[newest_ >= d ? newest_ - d : newest_ + n_ - d]; }

  Buf<float> line_;
  std::size_t n_ = 1;
  std::size_t newest_ = 0;  // index of the last write
  double linear_max_ = 0.0;
  double cubic_max_ = 1.0;
};

}  // namespace vlm::dsp
