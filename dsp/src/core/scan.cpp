#include "vlm/core/scan.h"

#include <cmath>

namespace vlm::dsp {

float peak_abs(const float* left, const float* right, std::size_t n) {
  float peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    peak = std::fmax(peak, std::fabs(left[i]));
    peak = std::fmax(peak, std::fabs(right[i]));
  }
  return peak;
}

double rms_stereo(const float* left, const float* right, std::size_t n) {
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
  return std::sqrt(sum / (2.0 * double(n)));
}

}  // namespace vlm::dsp
