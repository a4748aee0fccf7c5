/*
 * In-place radix-2 Fourier transform on separate real and imaginary arrays. init builds the
 * tables, and run reorders the input and combines ever larger groups. Neither direction scales, so
 * a round trip multiplies by n.
 */
#include "vlm/stage/fft.h"

#include <cmath>
#include <utility>

#include "vlm/core/math.h"

namespace vlm::dsp {

bool Fft::init(std::size_t n) {
  // Set again only on success, so run does nothing after a failed init.
  n_ = 0;
  if (n < 2 || (n & (n - 1)) != 0) return false;
  if (!cos_.alloc(n / 2) || !sin_.alloc(n / 2) || !rev_.alloc(n)) return false;
  for (std::size_t k = 0; k < n / 2; k++) {
    cos_[k] = std::cos(kTwoPi * static_cast<double>(k) / static_cast<double>(n));
    sin_[k] = std::sin(kTwoPi * static_cast<double>(k) / static_cast<double>(n));
  }
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < n) bits++;
  for (std::size_t i = 0; i < n; i++) {
    unsigned r = 0;
    // Reverses the index bits: for n = 8, 3 (011) becomes 6 (110).
    for (unsigned b = 0; b < bits; b++) r |= ((i >> b) & 1u) << (bits - 1 - b);
    rev_[i] = r;
  }
  n_ = n;
  return true;
}

void Fft::run(double* re, double* im, bool inverse) const {
  const std::size_t n = n_;
  for (std::size_t i = 0; i < n; i++) {
    const std::size_t j = rev_[i];
    // Swaps each pair once; a second swap would undo it.
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const double sgn = inverse ? 1.0 : -1.0;
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len / 2, step = n / len;
    for (std::size_t start = 0; start < n; start += len) {
      for (std::size_t k = 0; k < half; k++) {
        // One table serves all stages by striding: with n = 8 and len = 4, step is 2.
        const double wr = cos_[k * step], wi = sgn * sin_[k * step];
        const std::size_t a = start + k, b = a + half;
        const double xr = re[b] * wr - im[b] * wi;
        const double xi = re[b] * wi + im[b] * wr;
        // The b half is written first because it needs the old a values.
        re[b] = re[a] - xr;
        im[b] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
      }
    }
  }
}

}  // namespace vlm::dsp
