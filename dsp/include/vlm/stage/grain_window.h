// Grain windows for overlap-add resynthesis: Hann, Hamming, Blackman and rectangular over n samples
// (w(i) for i = 0..n-1, periodic form: Hann 0.5 (1 - cos(2 pi i / n))). A cache keeps the windows of
// the last few grain sizes, so a fixed grain size computes its window once and a lane that changes
// the size per grain recomputes only when the size changes; all storage is taken in setup().
#pragma once

#include <cstddef>

#include "vlm/core/buffer.h"

namespace vlm::dsp {

enum class GrainWindow { kHann = 0, kHamming = 1, kBlackman = 2, kRect = 3 };

double grain_window_value(GrainWindow type, std::size_t i, std::size_t n);

class GrainWindowCache {
 public:
  static constexpr std::size_t kMaxSlots = 4;

  // `slots` windows (1..kMaxSlots) of up to `capacity` values each; false when memory is short.
  bool setup(GrainWindow type, std::size_t slots, std::size_t capacity);
  // The window of size n: its first min(n, capacity) values.
  const float* get(std::size_t n);

 private:
  GrainWindow type_ = GrainWindow::kHann;
  Buf<float> store_;
  std::size_t capacity_ = 0;
  std::size_t slots_ = 0;
  std::size_t size_[kMaxSlots] = {};   // grain size held by each slot, 0 = empty
  unsigned long used_[kMaxSlots] = {};  // last use, for replacing the least recently used slot
  unsigned long clock_ = 0;
};

}  // namespace vlm::dsp
