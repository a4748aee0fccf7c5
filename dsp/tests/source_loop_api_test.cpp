// The looped source through the interface the page calls (so also under the sanitizers): every
// repetition against a brute-force reference, the palindrome, and counts the page should never send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "vlm/io/source_loop.h"

// The caller owns the returned buffer and hands it back through vlm_free; a null return means
// nothing was built.
extern "C" float* vlm_source_loop_build(const float* source, std::uint32_t length, double count, int palindrome);
extern "C" void vlm_free(void* p);

namespace {

namespace d = vlm::dsp;

// The generator is seeded explicitly, so a failing case repeats with the same samples on the next
// run.
std::vector<float> seeded(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> s(n);
  for (auto& v : s) v = u(gen);
  return s;
}

// Sample j of the looped channel, straight from its definition.
float reference(const std::vector<float>& src, std::size_t j, bool palindrome) {
  const std::size_t n = src.size();
  // With n = 4, sample 5 falls in repetition 1 at k = 1; the palindrome then reads src[4 - 1 - 1]
  // = src[2], while plain looping reads src[1].
  const std::size_t rep = j / n, k = j % n;
  return palindrome && rep % 2 == 1 ? src[n - 1 - k] : src[k];
}

// The looped channel the interface returns (empty for a null answer), freed again.
std::vector<float> build(const std::vector<float>& src, double count, bool palindrome, std::size_t expect) {
  float* out = vlm_source_loop_build(src.data(), static_cast<std::uint32_t>(src.size()), count, palindrome ? 1 : 0);
  if (out == nullptr) return {};
  // The interface returns no length, so expect must not exceed what was really built, or this copy
  // reads past the buffer.
  std::vector<float> v(out, out + expect);
  vlm_free(out);
  return v;
}

TEST(SourceLoop, MatchesTheReferenceOverSizesAndCounts) {
  for (std::size_t n : {1u, 2u, 7u, 4801u}) {
    const std::vector<float> src = seeded(n, static_cast<unsigned>(n));
    for (int count : {1, 2, 3, 4, 8, 16}) {
      for (bool pal : {false, true}) {
        const std::size_t total = n * static_cast<std::size_t>(count);
        const std::vector<float> got = build(src, count, pal, total);
        // A null answer arrives here as an empty vector, so this has to stop the test before
        // got[j] is indexed.
        ASSERT_EQ(got.size(), total) << n << " x" << count;
        for (std::size_t j = 0; j < total; ++j)
          ASSERT_EQ(got[j], reference(src, j, pal)) << "n " << n << " x" << count << " pal " << pal << " at " << j;
      }
    }
  }
}

TEST(SourceLoop, PalindromeOfThreeRunsForwardsBackwardsForwards) {
  const std::vector<float> src = {1, 2, 3, 4};
  // The end samples sound twice at each turn (4, 4 and 1, 1), so every repetition keeps the full
  // source length.
  EXPECT_EQ(build(src, 3, true, 12), (std::vector<float>{1, 2, 3, 4, 4, 3, 2, 1, 1, 2, 3, 4}));
  EXPECT_EQ(build(src, 3, false, 12), (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(SourceLoop, HostileCountsReadAsWholeCountsInRange) {
  const std::vector<float> src = seeded(5, 9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // count sent -> repetitions built
  const std::vector<std::pair<double, std::size_t>> cases = {
      {nan, 1}, {-3, 1}, {0, 1}, {-inf, 1}, {2.9, 2}, {16.5, 16}, {17, 16}, {1e300, 16}, {inf, 16}};
  // Fractions are cut, not rounded (2.9 gives 2), and NaN or anything below one gives a single
  // pass.
  for (const auto& [count, reps] : cases) {
    const std::vector<float> got = build(src, count, false, 5 * reps);
    ASSERT_EQ(got.size(), 5 * reps) << count;
    for (std::size_t j = 0; j < got.size(); ++j) ASSERT_EQ(got[j], src[j % 5]) << count << " at " << j;
  }
}

TEST(SourceLoop, EmptySourceOrOversizedLoopGivesNothing) {
  const float one = 0.5f;
  EXPECT_EQ(vlm_source_loop_build(&one, 0, 4, 0), nullptr);
  EXPECT_EQ(vlm_source_loop_build(nullptr, 4, 4, 0), nullptr);
  // Sixteen times this length is about twice SIZE_MAX, so the product would wrap; the answer must
  // be 0 instead.
  EXPECT_EQ(d::source_loop_length(SIZE_MAX / 8, 16), 0u);
  // The largest length whose 16 repetitions still fit in bytes: with a 64-bit size_t, 2^62 - 16
  // floats take 2^64 - 64 bytes.
  EXPECT_EQ(d::source_loop_length(SIZE_MAX / sizeof(float) / 16, 16), SIZE_MAX / sizeof(float) / 16 * 16);
  EXPECT_EQ(d::source_loop_length(0, 16), 0u);
}

}  // namespace
