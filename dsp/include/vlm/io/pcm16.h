// 16-bit sample coding for instrument files whose samples are stored as signed 16-bit words:
// clamped to -1..1, scaled by 32768 below zero and 32767 otherwise, rounded to the nearest
// integer with halves up, written little-endian. NaN is written as silence.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm::dsp {

std::int16_t pcm16_round(float s);

// Writes n samples (2 n bytes) at out; returns the bytes written.
std::size_t pcm16_write(const float* samples, std::size_t n, std::uint8_t* out);

}  // namespace vlm::dsp
