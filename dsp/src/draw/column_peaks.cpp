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
    float low = lo[x];
    float high = hi[x];
    for (std::size_t c = 0; c < channel_count; ++c) {
      const float* data = channels[c];
      for (std::size_t i = a; i < b; ++i) {
        const float v = data[i];
        low = v < low ? v : low;
        high = v > high ? v : high;
      }
    }
    lo[x] = low;
    hi[x] = high;
  }
}

}  // namespace vlm::dsp
