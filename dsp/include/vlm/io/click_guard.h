// First-sample click guard for an imported sound: when a channel starts far from zero, a raised
// cosine over the first frames brings the start in from silence. Gains are computed in double,
// samples stored as float.
//   click_guard_frames(sample_rate, seconds, length): F = min(round(sample_rate * seconds), length);
//   the import uses 5 ms.
//   click_guard_apply(channel, frames): channel[i] *= 0.5 * (1 - cos(pi * i / frames)), i < frames.
// Whether to fade at all (the largest |first sample| over the channels >= 0.05) is the caller's call.
#pragma once

#include <cstddef>

namespace vlm::dsp {

constexpr double kClickGuardSeconds = 0.005;
constexpr double kClickGuardThreshold = 0.05;

std::size_t click_guard_frames(double sample_rate, double seconds, std::size_t length);
void click_guard_apply(float* channel, std::size_t frames);

}  // namespace vlm::dsp
