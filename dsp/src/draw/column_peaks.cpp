#include "vlm/draw/column_peaks.h"

#include <algorithm>
#include <cstdint>

namespace vlm::dsp {

namespace {

// First frame of column x; exact in 64-bit integers for any realistic signal and width.
std::size_t column_from(std::size_t x, std::size_t frames, std::size_t columns) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(x) * frames / columns);
}

// One past the last frame of column x (before clipping to the signal).
std::size_t column_to(std::size_t x, std::size_t frames, std::size_t columns) {
  const auto up = (static_cast<std::uint64_t>(x + 1) * frames + columns - 1) / columns;
  return std::max(column_from(x, frames, columns) + 1, static_cast<std::size_t>(up));
}

// The lowest and highest of n samples folded into r, in lanes so that the scan vectorises;
// v < low ? v : low keeps low when v is NaN, so NaN samples are skipped. The lanes start at 0, which
// changes nothing since low <= 0 <= high.
constexpr std::size_t kLanes = 8;
struct Range {
  float low, high;
};
Range fold_range(const float* data, std::size_t n, Range r) {
  float lo[kLanes] = {}, hi[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const float v = data[i + k];
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
    }
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    r.low = lo[k] < r.low ? lo[k] : r.low;
    r.high = hi[k] > r.high ? hi[k] : r.high;
  }
  for (; i < n; ++i) {
    const float v = data[i];
    r.low = v < r.low ? v : r.low;
    r.high = v > r.high ? v : r.high;
  }
  return r;
}

}  // namespace

void column_peaks_reset(float* lo, float* hi, std::size_t columns) {
  std::fill(lo, lo + columns, 0.0f);
  std::fill(hi, hi + columns, 0.0f);
}

void column_peaks_add(const float* const* channels, std::size_t channel_count, std::size_t start, std::size_t count,
                      std::size_t frames, std::size_t columns, float* lo, float* hi) {
  if (columns == 0 || start >= frames) return;
  const std::size_t end = std::min(frames, start + count);
  // The first column that reaches into the block: the column x = floor(start * columns / frames)
  // starts at or before `start` and ends after it; earlier columns may overlap it too.
  std::size_t x = static_cast<std::size_t>(static_cast<std::uint64_t>(start) * columns / frames);
  while (x > 0 && column_to(x - 1, frames, columns) > start) --x;
  for (; x < columns; ++x) {
    const std::size_t from = column_from(x, frames, columns);
    if (from >= end) break;
    const std::size_t a = std::max(from, start) - start;
    const std::size_t b = std::min(column_to(x, frames, columns), end) - start;
    Range r{lo[x], hi[x]};
    for (std::size_t c = 0; c < channel_count; ++c) r = fold_range(channels[c] + a, b - a, r);
    lo[x] = r.low;
    hi[x] = r.high;
  }
}

}  // namespace vlm::dsp
