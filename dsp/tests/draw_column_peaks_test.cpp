#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vlm/core/prng.h"
#include "vlm/draw/column_peaks.h"

using namespace vlm::dsp;

namespace {

struct Peaks {
  std::vector<float> lo, hi;
};

// Column by column, straight from the definition. `loudest` reads the first two channels as one,
// frame by frame the sample of the larger magnitude (the first on ties).
Peaks brute_force(const std::vector<std::vector<float>>& channels, std::size_t n, std::size_t w, bool loudest = false) {
  Peaks p{std::vector<float>(w), std::vector<float>(w)};
  for (std::size_t x = 0; x < w; x++) {
    const auto from = static_cast<std::size_t>(std::floor(double(x) * n / w));
    const auto to = std::max(from + 1, static_cast<std::size_t>(std::ceil(double(x + 1) * n / w)));
    bool seen = false;
    float low = 0, high = 0;
    auto take = [&](float v) {
      if (std::isnan(v)) return;
      if (!seen || v < low) low = v;
      if (!seen || v > high) high = v;
      seen = true;
    };
    for (std::size_t i = from; i < to && i < n; i++) {
      if (loudest) {
        const float l = channels[0][i], r = channels[1][i];
        take(std::isnan(l) || std::fabs(r) > std::fabs(l) ? r : l);
      } else {
        for (const auto& data : channels) take(data[i]);
      }
    }
    p.lo[x] = low;
    p.hi[x] = high;
  }
  return p;
}

// The kernel fed in blocks of `block` frames.
Peaks in_blocks(const std::vector<std::vector<float>>& channels, std::size_t n, std::size_t w, std::size_t block,
                bool loudest = false) {
  Peaks p{std::vector<float>(w, 5.0f), std::vector<float>(w, -5.0f)};
  column_peaks_reset(p.lo.data(), p.hi.data(), w);
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t count = std::min(block, n - start);
    if (loudest) {
      column_peaks_add_loudest(channels[0].data() + start, channels[1].data() + start, start, count, n, w, p.lo.data(),
                               p.hi.data());
      continue;
    }
    std::vector<const float*> ptrs;
    for (const auto& data : channels) ptrs.push_back(data.data() + start);
    column_peaks_add(ptrs.data(), ptrs.size(), start, count, n, w, p.lo.data(), p.hi.data());
  }
  column_peaks_finish(p.lo.data(), p.hi.data(), w);
  return p;
}

std::vector<std::vector<float>> random_signal(std::size_t channels, std::size_t n, uint32_t seed) {
  Prng rng(seed);
  std::vector<std::vector<float>> out(channels, std::vector<float>(n));
  for (auto& data : out) {
    for (auto& v : data) v = static_cast<float>(rng.bipolar() * 0.9);
  }
  return out;
}

void expect_same(const Peaks& got, const Peaks& want, const char* what) {
  ASSERT_EQ(got.lo.size(), want.lo.size());
  for (std::size_t x = 0; x < want.lo.size(); x++) {
    ASSERT_EQ(got.lo[x], want.lo[x]) << what << " lo column " << x;
    ASSERT_EQ(got.hi[x], want.hi[x]) << what << " hi column " << x;
  }
}

}  // namespace

// Every split of the signal gives exactly the column-by-column result: fewer and more columns
// than frames, widths that do and do not divide the length, blocks of one frame, blocks that end
// inside a column and a column wider than a block.
TEST(DrawColumnPeaks, MatchesBruteForceInAnyBlocks) {
  const struct {
    std::size_t channels, n, w;
  } sizes[] = {{1, 1, 1}, {1, 1, 7}, {2, 7, 3}, {2, 10, 10}, {1, 100, 1000}, {3, 1000, 884},
               {2, 48000, 884}, {2, 48001, 1767}, {1, 12345, 1}};
  const std::size_t blocks[] = {1, 7, 64, 4096, 1 << 20};
  uint32_t seed = 1;
  for (const auto& s : sizes) {
    const auto signal = random_signal(s.channels, s.n, seed++);
    const auto want = brute_force(signal, s.n, s.w);
    for (const auto block : blocks) {
      SCOPED_TRACE("channels " + std::to_string(s.channels) + " n " + std::to_string(s.n) + " w " +
                   std::to_string(s.w) + " block " + std::to_string(block));
      expect_same(in_blocks(signal, s.n, s.w, block), want, "blocks");
      if (s.channels >= 2) expect_same(in_blocks(signal, s.n, s.w, block, true), brute_force(signal, s.n, s.w, true), "loudest");
    }
  }
}

// A column keeps its own lowest and highest sample, so an all-positive stretch stays above 0; NaN
// samples are skipped and infinities kept, as in a plain comparison; a column that saw nothing (an
// empty signal, or only NaN) reads 0.
TEST(DrawColumnPeaks, TrueRangeSkipsNaNAndEmptyReadsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> signal = {{0.5f, 0.25f, nan, nan, -inf, 0.0f, 0.125f, 0.75f}};
  const auto want = brute_force(signal, 8, 4);
  EXPECT_EQ(want.lo, (std::vector<float>{0.25f, 0, -inf, 0.125f}));
  EXPECT_EQ(want.hi, (std::vector<float>{0.5f, 0, 0, 0.75f}));
  for (std::size_t block : {1, 3, 8}) expect_same(in_blocks(signal, 8, 4, block), want, "special values");
  const auto empty = in_blocks({{}}, 0, 5, 4);
  EXPECT_EQ(empty.lo, std::vector<float>(5, 0.0f));
  EXPECT_EQ(empty.hi, std::vector<float>(5, 0.0f));
}

// The loudest reading of ten hand-picked frames in four columns: ties go to the left, a louder
// negative right sample wins over a positive left one, and a NaN on the left lets the right through.
TEST(DrawColumnPeaks, LoudestPicksTheLargerMagnitudeLeftOnTies) {
  const std::vector<std::vector<float>> signal = {
      {0, 0.1f, -0.3f, 0.2f, 0.05f, -0.6f, 0.4f, 0, 0.9f, -0.2f},
      {0, -0.1f, 0.3f, 0, -0.7f, 0.5f, 0, 0.1f, -0.95f, 0.2f}};
  for (std::size_t block : {1, 4, 10}) {
    const auto got = in_blocks(signal, 10, 4, block, true);
    EXPECT_EQ(got.lo, (std::vector<float>{-0.3f, -0.7f, -0.6f, -0.95f}));
    EXPECT_EQ(got.hi, (std::vector<float>{0.1f, 0.2f, 0.4f, 0.1f}));
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto with_nan = in_blocks({{nan, 0.25f}, {-0.5f, 0.125f}}, 2, 1, 2, true);
  EXPECT_EQ(with_nan.lo, (std::vector<float>{-0.5f}));
  EXPECT_EQ(with_nan.hi, (std::vector<float>{0.25f}));
}
