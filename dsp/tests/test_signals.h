// Signals the kernel tests share: seeded noise, sines, stereo noise and unit impulses; a peak reader.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"

namespace vlm::test {

// Uniform noise in [-peak, peak) from the core's generator.
inline std::vector<float> noise(std::size_t n, uint32_t seed, double peak = 0.5) {
  std::vector<float> v(n);
  dsp::Prng rng(seed);
  for (float& x : v) x = static_cast<float>(rng.bipolar() * peak);
  return v;
}

inline std::vector<float> sine(std::size_t n, double hz, double sr, double amplitude = 0.5) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(amplitude * std::sin(dsp::kTwoPi * hz * i / sr));
  return v;
}

struct StereoPair {
  std::vector<float> l, r;
  explicit StereoPair(std::size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
};

// n samples of silence with left and right at index 0.
inline StereoPair stereo_impulse(std::size_t n, float left = 1.0f, float right = 1.0f) {
  StereoPair p(n);
  if (n > 0) {
    p.l[0] = left;
    p.r[0] = right;
  }
  return p;
}

// n samples of independent noise per channel (seeds 5 and 6).
inline StereoPair noise_wire(std::size_t n) {
  StereoPair w(n);
  w.l = noise(n, 5);
  w.r = noise(n, 6);
  return w;
}

inline double peak(const std::vector<float>& v) {
  double m = 0.0;
  for (float x : v) m = std::fmax(m, std::fabs(double(x)));
  return m;
}

}  // namespace vlm::test
