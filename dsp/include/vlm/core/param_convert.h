// How an effect parameter's control value becomes the value its kernel reads. The generated record
// readers (vlm/records/records.h) apply one conversion per parameter to its static value and to every
// sample of its lane alike, so a kernel reads both in its own units.
#pragma once

#include <cstddef>

namespace vlm::dsp {

enum class ParamConvert { kIdentity, kPercent };

constexpr double convert_param(ParamConvert c, double v) { return c == ParamConvert::kPercent ? v / 100.0 : v; }

// Converts a lane of n values in place (computed in double, stored float32) and returns it; null
// stays null.
inline const float* convert_lane(ParamConvert c, float* lane, std::size_t n) {
  if (lane && c != ParamConvert::kIdentity) {
    for (std::size_t i = 0; i < n; i++) lane[i] = static_cast<float>(convert_param(c, lane[i]));
  }
  return lane;
}

}  // namespace vlm::dsp
