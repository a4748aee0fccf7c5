#include "vlm/io/source_loop.h"

#include <algorithm>
#include <cstdint>

namespace vlm::dsp {

std::size_t source_loop_length(std::size_t length, std::size_t count) {
  if (length == 0 || count == 0) return 0;
  // Bytes, not samples, are what must fit: the output is allocated as count x length floats.
  if (length > SIZE_MAX / sizeof(float) / count) return 0;
  return length * count;
}

void source_loop_build(const float* source, std::size_t length, std::size_t count, bool palindrome, float* out) {
  if (source == nullptr || out == nullptr || length == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    float* dst = out + i * length;
    if (palindrome && (i % 2) == 1)
      std::reverse_copy(source, source + length, dst);
    else
      std::copy(source, source + length, dst);
  }
}

}  // namespace vlm::dsp
