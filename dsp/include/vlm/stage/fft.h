// Radix-2 complex FFT of a fixed power-of-two size over split real/imaginary arrays, in place:
// iterative decimation in time (bit-reversed reordering, then butterflies with tabled twiddles),
// after J. W. Cooley and J. W. Tukey, "An algorithm for the machine calculation of complex Fourier
// series" (1965). forward computes X[k] = sum x[j] e^(-2 pi i jk / n); inverse uses e^(+...) and
// is unscaled (divide by n to undo forward).
#pragma once

#include <cstddef>

#include "vlm/core/buffer.h"

namespace vlm::dsp {

class Fft {
 public:
  // n a power of two >= 2. False when n is not one or memory is short.
  bool init(std::size_t n);
  std::size_t size() const { return n_; }
  void forward(double* re, double* im) const { run(re, im, false); }
  void inverse(double* re, double* im) const { run(re, im, true); }

 private:
  void run(double* re, double* im, bool inverse) const;
  std::size_t n_ = 0;
  Buf<double> cos_, sin_;
  Buf<unsigned> rev_;
};

}  // namespace vlm::dsp
