#include "vlm/core/scan.h"

#include <cmath>

namespace vlm::dsp {

namespace {

// Lanes of a running maximum, so that the scan vectorises: a > m ? a : m keeps m when a is NaN, as
// fmax does, and a maximum does not depend on the order it is taken in.
constexpr std::size_t kLanes = 8;
inline float max_keep(float a, float m) { return a > m ? a : m; }

}  // namespace

float peak_abs(const float* left, const float* right, std::size_t n) {
  float lanes[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      lanes[k] = max_keep(std::fabs(left[i + k]), lanes[k]);
      lanes[k] = max_keep(std::fabs(right[i + k]), lanes[k]);
    }
  }
  float peak = 0.0f;
  for (std::size_t k = 0; k < kLanes; ++k) peak = max_keep(lanes[k], peak);
  for (; i < n; ++i) {
    peak = max_keep(std::fabs(left[i]), peak);
    peak = max_keep(std::fabs(right[i]), peak);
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
