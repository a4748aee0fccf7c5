// Seedable pseudo-random generator (mulberry32). Each stage owns one, seeded from what the page
// passes, so a render is repeatable and tests can fix the seed.
#pragma once

#include <cstdint>

namespace vlm::dsp {

class Prng {
 public:
  explicit Prng(uint32_t seed = 0x9E3779B9u) : state_(seed) {}
  void seed(uint32_t s) { state_ = s; }

  // Uniform in [0, 1).
  double next() {
    uint32_t t = (state_ += 0x6D2B79F5u);
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }
  // Uniform in [-1, 1).
  double bipolar() { return next() * 2.0 - 1.0; }

 private:
  uint32_t state_;
};

}  // namespace vlm::dsp
