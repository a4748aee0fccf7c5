// Cleans a decoded source before anything reads it. Platform decoders hand float samples back as
// the file holds them, NaN and infinities included, and one such sample spreads through every
// feedback path of the render. Every non-finite sample becomes 0; finite samples (also those
// beyond -1..+1) are kept as they are.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// Cleans samples[0..count) in place; returns how many samples it replaced.
std::size_t source_clean(float* samples, std::size_t count);

}  // namespace vlm::dsp
