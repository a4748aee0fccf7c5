// Whole-signal scans over a stereo pair: the absolute peak and the RMS the render's level
// stages use (both channels together, sum of squares over 2 * n).
#pragma once

#include <cstddef>

namespace vlm::dsp {

float peak_abs(const float* left, const float* right, std::size_t n);
double rms_stereo(const float* left, const float* right, std::size_t n);

}  // namespace vlm::dsp
