#include "vlm/render/output_stage.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/math.h"
#include "vlm/core/scan.h"

namespace vlm::dsp {

double soft_limit(double x, double threshold) {
  const double a = std::fabs(x);
  if (a <= threshold) return x;
  const double bent = threshold + std::tanh(2.0 * (a - threshold)) / 2.0;
  return x < 0 ? -bent : bent;
}

void build_wire(const float* in_left, const float* in_right, std::size_t n0, double gain, float* left,
                float* right, std::size_t n) {
  const std::size_t m = std::min(n0, n);
  for (std::size_t i = 0; i < m; ++i) {
    left[i] = static_cast<float>(in_left[n0 - 1 - i] * gain);
    right[i] = static_cast<float>(in_right[n0 - 1 - i] * gain);
  }
  for (std::size_t i = m; i < n; ++i) {
    left[i] = 0.0f;
    right[i] = 0.0f;
  }
}

void scale_stereo(float* left, float* right, std::size_t n, double gain) {
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(left[i] * gain);
    right[i] = static_cast<float>(right[i] * gain);
  }
}

void soft_limit_stereo(float* left, float* right, std::size_t n, double threshold) {
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(soft_limit(left[i], threshold));
    right[i] = static_cast<float>(soft_limit(right[i], threshold));
  }
}

double normalise_peak(float* left, float* right, std::size_t n, double ceiling) {
  const double peak = peak_abs(left, right, n);
  if (!(peak > 0.01)) return 1.0;
  const double g = std::min(ceiling / peak, 2.0);
  if (g != 1.0) scale_stereo(left, right, n, g);
  return g;
}

void reverse_stereo(float* left, float* right, std::size_t n) {
  std::reverse(left, left + n);
  std::reverse(right, right + n);
}

void build_dry(const float* in_left, const float* in_right, std::size_t n0, std::size_t offset, double gain,
               const float* lane_percent, float* dry_left, float* dry_right, std::size_t n) {
  std::fill(dry_left, dry_left + n, 0.0f);
  std::fill(dry_right, dry_right + n, 0.0f);
  for (std::size_t i = 0; i < n0 && offset + i < n; ++i) {
    const std::size_t j = offset + i;
    const double g = lane_percent != nullptr ? lane_percent[n - 1 - j] / 100.0 * gain : gain;
    dry_left[j] = static_cast<float>(in_left[i] * g);
    dry_right[j] = static_cast<float>(in_right[i] * g);
  }
}

void multiply_reversed_lane(float* left, float* right, std::size_t n, const float* lane) {
  for (std::size_t j = 0; j < n; ++j) {
    const double g = lane[n - 1 - j];
    left[j] = static_cast<float>(left[j] * g);
    right[j] = static_cast<float>(right[j] * g);
  }
}

bool remove_dc(float* left, float* right, std::size_t n) {
  if (n == 0) return false;
  double sum_l = 0.0;
  double sum_r = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sum_l += left[i];
    sum_r += right[i];
  }
  const double mean_l = sum_l / static_cast<double>(n);
  const double mean_r = sum_r / static_cast<double>(n);
  if (!(std::fabs(mean_l) > 1e-6 || std::fabs(mean_r) > 1e-6)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(left[i] - mean_l);
    right[i] = static_cast<float>(right[i] - mean_r);
  }
  return true;
}

void add_stereo(float* left, float* right, const float* add_left, const float* add_right, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    left[i] += add_left[i];
    right[i] += add_right[i];
  }
}

double safe_mode(float* left, float* right, std::size_t n, double* peak_out) {
  const double peak = peak_abs(left, right, n);
  if (peak_out != nullptr) *peak_out = peak;
  if (!(peak > kSafeModeTarget)) return 1.0;
  const double gain = kSafeModeTarget / peak;
  scale_stereo(left, right, n, gain);
  return gain;
}

void apply_output_fades(float* channel, std::size_t n, std::size_t fade_in, std::size_t fade_out) {
  fade_in = std::min(fade_in, n / 2);
  fade_out = std::min(fade_out, n / 2);
  for (std::size_t i = 0; i < fade_in; ++i) {
    channel[i] = static_cast<float>(channel[i] * (0.5 * (1.0 - std::cos(kPi * i / fade_in))));
  }
  for (std::size_t i = 0; i < fade_out; ++i) {
    channel[n - 1 - i] =
        static_cast<float>(channel[n - 1 - i] * (0.5 * (1.0 - std::cos(kPi * i / fade_out))));
  }
}

}  // namespace vlm::dsp
