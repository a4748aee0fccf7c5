#include "vlm/io/pcm16.h"

#include "vlm/core/math.h"

namespace vlm::dsp {

std::int16_t pcm16_round(float s) {
  if (!(s == s)) return 0;  // NaN
  const double v = clamp(static_cast<double>(s), -1.0, 1.0);
  // -1 and +1 both reach full scale; halves go up, as the page rounds.
  const double scaled = js_round(v < 0 ? v * 32768.0 : v * 32767.0);
  return static_cast<std::int16_t>(scaled);
}

std::size_t pcm16_write(const float* samples, std::size_t n, std::uint8_t* out) {
  if (n == 0) return 0;
  if (samples == nullptr || out == nullptr) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto w = static_cast<std::uint16_t>(pcm16_round(samples[i]));
    out[2 * i] = static_cast<std::uint8_t>(w & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
  }
  return 2 * n;
}

}  // namespace vlm::dsp
