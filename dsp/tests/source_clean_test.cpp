#include "vlm/io/source_clean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "vlm/core/prng.h"

using namespace vlm::dsp;

namespace {

std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}
float from_bits(std::uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}
// IEEE 754 single: non-finite exactly when every exponent bit is set (infinities and every NaN).
bool non_finite_bits(std::uint32_t b) { return (b & 0x7f800000u) == 0x7f800000u; }

}  // namespace

// Every NaN pattern and both infinities become +0; finite values beyond ±32 become ±32 (1e38 or
// 3.4e38 from a float file would overflow the render's feedback sums); every other finite value
// keeps its exact bits, including -0, subnormals, the limit itself and values past full scale.
TEST(SourceClean, ReplacesNonFiniteAndAbsurdSamplesOnly) {
  const float inf = std::numeric_limits<float>::infinity();
  const float limit = kSourceCleanLimit;
  const struct {
    float in;
    float out;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::signaling_NaN(), 0.0f},
      {from_bits(0xffc00001u), 0.0f},  // negative NaN with a payload
      {inf, 0.0f},
      {-inf, 0.0f},
      {std::numeric_limits<float>::max(), limit},
      {-std::numeric_limits<float>::max(), -limit},
      {1e38f, limit},
      {-1e38f, -limit},
      {std::nextafter(limit, inf), limit},
      {-std::nextafter(limit, inf), -limit},
      {limit, limit},
      {-limit, -limit},
      {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
      {-0.0f, -0.0f},
      {1.5f, 1.5f},
      {-8.0f, -8.0f},
      {-0.25f, -0.25f},
  };
  std::vector<float> v;
  for (const auto& c : cases) v.push_back(c.in);
  EXPECT_EQ(source_clean(v.data(), v.size()), 11u);
  for (std::size_t i = 0; i < v.size(); i++) EXPECT_EQ(bits(v[i]), bits(cases[i].out)) << "case " << i;
}

// Seeded signals with non-finite and huge samples scattered through them, over sizes around the
// vector widths, against the bit-pattern definition.
TEST(SourceClean, MatchesTheBitPatternReferenceOverSizes) {
  for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 1000u, 4099u}) {
    Prng rng(static_cast<std::uint32_t>(n) + 7);
    std::vector<float> v(n);
    for (float& s : v) {
      const double u = rng.next();
      if (u < 0.1) s = std::numeric_limits<float>::quiet_NaN();
      else if (u < 0.15) s = u < 0.125 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      else if (u < 0.2) s = static_cast<float>(rng.bipolar() * 1e38);
      else s = static_cast<float>(rng.bipolar() * 40.0);
    }
    std::vector<float> want = v;
    std::size_t want_count = 0;
    for (float& s : want) {
      if (non_finite_bits(bits(s))) {
        s = 0.0f;
        ++want_count;
      } else if ((bits(s) & 0x7fffffffu) > bits(kSourceCleanLimit)) {
        s = (bits(s) & 0x80000000u) ? -kSourceCleanLimit : kSourceCleanLimit;
        ++want_count;
      }
    }
    EXPECT_EQ(source_clean(v.data(), n), want_count) << n;
    for (std::size_t i = 0; i < n; i++) ASSERT_EQ(bits(v[i]), bits(want[i])) << n << " at " << i;
  }
  EXPECT_EQ(source_clean(nullptr, 4), 0u);
}
