/*
 * Computes grain window shapes and keeps recently used lengths as float tables. setup() must
 * succeed before get(), which returns a stored table or fills the least recently used slot, so a
 * returned pointer holds its window only until that slot is reused.
 */
#include "vlm/stage/grain_window.h"

#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

double grain_window_value(GrainWindow type, std::size_t i, std::size_t n) {
  const double x = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
  switch (type) {
    case GrainWindow::kHamming:
      return 0.54 - 0.46 * std::cos(x);
    case GrainWindow::kBlackman:
      return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
    case GrainWindow::kRect:
      return 1.0;
    case GrainWindow::kHann:
    default:
      return 0.5 * (1.0 - std::cos(x));
  }
}

bool GrainWindowCache::setup(GrainWindow type, std::size_t slots, std::size_t capacity) {
  type_ = type;
  slots_ = clamp<std::size_t>(slots, 1, kMaxSlots);
  capacity_ = capacity > 0 ? capacity : 1;
  for (std::size_t s = 0; s < kMaxSlots; ++s) {
    size_[s] = 0;
    used_[s] = 0;
  }
  clock_ = 0;
  // Checked by division, since the product itself could wrap and allocate too little.
  if (capacity_ > static_cast<std::size_t>(-1) / slots_) return false;
  return store_.alloc(slots_ * capacity_);
}

const float* GrainWindowCache::get(std::size_t n) {
  ++clock_;
  std::size_t victim = 0;
  for (std::size_t s = 0; s < slots_; ++s) {
    if (size_[s] == n) {
      used_[s] = clock_;
      return store_.data() + s * capacity_;
    }
    // Empty slots carry stamp 0, so they are filled before a used one is evicted.
    if (used_[s] < used_[victim]) victim = s;
  }
  float* w = store_.data() + victim * capacity_;
  // A length over the capacity yields only its first capacity_ samples, still shaped for n.
  const std::size_t len = n < capacity_ ? n : capacity_;
  for (std::size_t i = 0; i < len; ++i) w[i] = static_cast<float>(grain_window_value(type_, i, n));
  size_[victim] = n;
  used_[victim] = clock_;
  return w;
}

}  // namespace vlm::dsp
