#include "vlm/draw/column_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vlm::dsp {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// First frame of column x; exact in 64-bit integers for any realistic signal and width.
std::size_t column_from(std::size_t x, std::size_t frames, std::size_t columns) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(x) * frames / columns);
}

// One past the last frame of column x (before clipping to the signal).
std::size_t column_to(std::size_t x, std::size_t frames, std::size_t columns) {
  const auto up = (static_cast<std::uint64_t>(x + 1) * frames + columns - 1) / columns;
  return std::max(column_from(x, frames, columns) + 1, static_cast<std::size_t>(up));
}

struct Range {
  float low, high;
};

// Reads frame i of one channel.
struct OneChannel {
  const float* data;
  float operator()(std::size_t i) const { return data[i]; }
};

// Reads frame i of a pair: the sample of the larger magnitude, left on ties; a NaN on the left
// does not hide the right.
struct Loudest {
  const float* left;
  const float* right;
  float operator()(std::size_t i) const {
    const float l = left[i];
    const float r = right[i];
    return std::fabs(r) > std::fabs(l) || l != l ? r : l;
  }
};

// The lowest and highest of frames [a, b) folded into r, in lanes so that the scan vectorises;
// v < low ? v : low keeps low when v is NaN, so NaN samples are skipped.
constexpr std::size_t kLanes = 8;
template <typename Read>
Range fold_range(Read read, std::size_t a, std::size_t b, Range r) {
  float lo[kLanes], hi[kLanes];
  std::fill(lo, lo + kLanes, r.low);
  std::fill(hi, hi + kLanes, r.high);
  std::size_t i = a;
  for (; i + kLanes <= b; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const float v = read(i + k);
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
    }
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    r.low = lo[k] < r.low ? lo[k] : r.low;
    r.high = hi[k] > r.high ? hi[k] : r.high;
  }
  for (; i < b; ++i) {
    const float v = read(i);
    r.low = v < r.low ? v : r.low;
    r.high = v > r.high ? v : r.high;
  }
  return r;
}

// Visits every column that reaches into the block [start, start + count), with the block-relative
// frames [a, b) it covers there.
template <typename Visit>
void for_each_column(std::size_t start, std::size_t count, std::size_t frames, std::size_t columns, Visit visit) {
  if (columns == 0 || start >= frames) return;
  const std::size_t end = std::min(frames, start + count);
  // The column x = floor(start * columns / frames) starts at or before `start` and ends after it;
  // earlier columns may overlap it too.
  std::size_t x = static_cast<std::size_t>(static_cast<std::uint64_t>(start) * columns / frames);
  while (x > 0 && column_to(x - 1, frames, columns) > start) --x;
  for (; x < columns; ++x) {
    const std::size_t from = column_from(x, frames, columns);
    if (from >= end) break;
    visit(x, std::max(from, start) - start, std::min(column_to(x, frames, columns), end) - start);
  }
}

}  // namespace

void column_peaks_reset(float* lo, float* hi, std::size_t columns) {
  std::fill(lo, lo + columns, kInf);
  std::fill(hi, hi + columns, -kInf);
}

void column_peaks_add(const float* const* channels, std::size_t channel_count, std::size_t start, std::size_t count,
                      std::size_t frames, std::size_t columns, float* lo, float* hi) {
  for_each_column(start, count, frames, columns, [&](std::size_t x, std::size_t a, std::size_t b) {
    Range r{lo[x], hi[x]};
    for (std::size_t c = 0; c < channel_count; ++c) r = fold_range(OneChannel{channels[c]}, a, b, r);
    lo[x] = r.low;
    hi[x] = r.high;
  });
}

void column_peaks_add_loudest(const float* left, const float* right, std::size_t start, std::size_t count,
                              std::size_t frames, std::size_t columns, float* lo, float* hi) {
  for_each_column(start, count, frames, columns, [&](std::size_t x, std::size_t a, std::size_t b) {
    const Range r = fold_range(Loudest{left, right}, a, b, Range{lo[x], hi[x]});
    lo[x] = r.low;
    hi[x] = r.high;
  });
}

void column_peaks_finish(float* lo, float* hi, std::size_t columns) {
  for (std::size_t x = 0; x < columns; ++x) {
    if (lo[x] > hi[x]) lo[x] = hi[x] = 0.0f;
  }
}

}  // namespace vlm::dsp
