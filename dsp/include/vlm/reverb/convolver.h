// Stereo FFT convolution for the convolution reverb: each channel of the input with the matching
// channel of a response, uniformly partitioned overlap-save with both channels packed into one
// complex transform (real and imaginary part). Also the level scaling the Web Audio ConvolverNode
// applies with normalize on, which the engine reproduces.
#pragma once

#include <cstddef>

#include "vlm/core/buffer.h"
#include "vlm/stage/fft.h"

namespace vlm::dsp {

class StereoConvolver {
 public:
  // Takes the response (m frames per channel); taps at or beyond max_out cannot reach an output
  // sample below max_out and are dropped. False when memory is short.
  bool init(const float* h_l, const float* h_r, std::size_t m, std::size_t max_out);
  // y[j] = sum_k h[k] x[j - k] * gain for j < n (x is zero before 0). x and y may be the same arrays.
  bool process(const float* x_l, const float* x_r, std::size_t n, float* y_l, float* y_r, double gain);

 private:
  std::size_t b_ = 0;      // block (partition) size
  std::size_t parts_ = 0;  // partitions of the response
  Fft fft_;
  Buf<double> h_lre_, h_lim_, h_rre_, h_rim_;  // parts_ x (b_ + 1) half spectra
};

// ConvolverNode's normalisation gain for a response at sample rate sr: 10^(-58/20) / rms (rms over
// all channels, at least 0.000125), times 44100 / sr.
double convolver_normalize_scale(const float* h_l, const float* h_r, std::size_t m, double sr);

}  // namespace vlm::dsp
