// Cleans a decoded source before anything reads it. Platform decoders hand float samples back as
// the file holds them, NaN, infinities and values such as 3.4e38 included; one such sample spreads
// through every feedback path of the render (a finite 1e38 overflows a reverb's sums into NaN as
// surely as a NaN does). Every non-finite sample becomes 0 and every finite one beyond
// ±kSourceCleanLimit is set to that limit, which leaves any real recording (a float file may go a
// few times past full scale) untouched.
#pragma once

#include <cstddef>

namespace vlm::dsp {

constexpr float kSourceCleanLimit = 32.0f;

// Cleans samples[0..count) in place; returns how many samples it replaced.
std::size_t source_clean(float* samples, std::size_t count);

}  // namespace vlm::dsp
