/*
 * Fades in the start of a channel in place with a raised-cosine ramp, whose length
 * click_guard_frames derives from a duration and limits to the buffer.
 */
#include "vlm/io/click_guard.h"

#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

std::size_t click_guard_frames(double sample_rate, double seconds, std::size_t length) {
  const double frames = js_round(sample_rate * seconds);
  if (!(frames > 0)) return 0;
  const std::size_t f = static_cast<std::size_t>(frames);
  return f < length ? f : length;
}

void click_guard_apply(float* channel, std::size_t frames) {
  if (channel == nullptr || frames == 0) return;
  const double step = kPi / static_cast<double>(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // Four frames get gains of 0, 0.146, 0.5 and 0.854; full gain begins on the frame after the
    // ramp.
    const double gain = 0.5 * (1.0 - std::cos(step * static_cast<double>(i)));
    channel[i] = static_cast<float>(channel[i] * gain);
  }
}

}  // namespace vlm::dsp
