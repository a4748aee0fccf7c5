// The looped source: the source repeated end to end, count times, with every odd repetition reversed
// when the palindrome is on (A, A reversed, A, ...). One channel per call; the caller supplies the
// output of count x length samples. Nothing is resampled or faded: the repetitions meet as they are.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// The largest count the page's steppers offer.
constexpr std::size_t kMaxSourceLoops = 16;

// Samples of the looped channel, or 0 when count x length would not fit in a size_t of floats.
std::size_t source_loop_length(std::size_t length, std::size_t count);

// Writes count repetitions of source[0..length) into out[0..count x length).
void source_loop_build(const float* source, std::size_t length, std::size_t count, bool palindrome, float* out);

}  // namespace vlm::dsp
