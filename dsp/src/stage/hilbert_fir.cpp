/*
 * Filters one or two real channels with a band-limited FIR of complex taps, so each result holds
 * the filtered signal in its real part and the quadrature signal in its imaginary part. design()
 * turns the band into a spectrum for run(), which multiplies one block per call by FFT and keeps
 * part of the window as history for the next. init() must succeed first; design() borrows the work
 * buffers of run() but leaves the channel windows alone.
 */
#include "vlm/stage/hilbert_fir.h"

#include <cmath>
#include <cstring>

#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {

constexpr std::size_t kM = HilbertFir::kFftSize;

}  // namespace

bool HilbertFir::init(int channels) {
  // Stays 0 if an allocation fails, so reset() then touches no window.
  channels_ = 0;
  const int c = channels > 1 ? 2 : 1;
  if (!fft_.init(kM) || !resp_re_.alloc(kM) || !resp_im_.alloc(kM) || !h_re_.alloc(kTaps) || !h_im_.alloc(kTaps) ||
      !work_re_.alloc(kM) || !work_im_.alloc(kM)) {
    return false;
  }
  for (int k = 0; k < c; k++) {
    if (!win_[k].alloc(kM) || !y_re_[k].alloc(kM) || !y_im_[k].alloc(kM)) return false;
  }
  channels_ = c;
  reset();
  return true;
}

std::size_t HilbertFir::memory_bytes(int channels) {
  const std::size_t c = channels > 1 ? 2 : 1;
  // The transform's tables (cos, sin, bit reversal), H, the taps, the packed transform, and per
  // channel the window and the result.
  return kM * (8 + 4) + 4 * kM * 8 + 2 * kTaps * 8 + c * 3 * kM * 8;
}

void HilbertFir::design(double sr, double lo_hz, double hi_hz) {
  double* re = work_re_.data();
  double* im = work_im_.data();
  std::memset(re, 0, kM * sizeof(double));
  std::memset(im, 0, kM * sizeof(double));
  const double nyquist = sr / 2.0;
  for (std::size_t k = 0; k <= kM / 2; k++) {
    const double f = static_cast<double>(k) * sr / static_cast<double>(kM);
    if (f < lo_hz || f > hi_hz) continue;
    // Positive frequencies are doubled and negative ones left at 0, which makes the response
    // analytic; DC and Nyquist have no mirrored bin and keep weight 1.
    re[k] = (k == 0 || k == kM / 2) ? 1.0 : 2.0;
  }
  if (hi_hz < nyquist) re[kM / 2] = 0.0;
  fft_.inverse(re, im);
  const double k_half = static_cast<double>(kCentre);
  for (std::size_t t = 0; t < kTaps; t++) {
    const double m = static_cast<double>(t) - k_half;
    // The inverse transform leaves negative times at the end of the block: t = 0 reads index kM -
    // kCentre and t = kCentre reads index 0, which centres the taps.
    const std::size_t idx = (t + kM - kCentre) % kM;  // (m + M) mod M
    const double w = 0.42 + 0.5 * std::cos(kPi * m / k_half) + 0.08 * std::cos(kTwoPi * m / k_half);
    h_re_[t] = re[idx] / static_cast<double>(kM) * w;
    h_im_[t] = im[idx] / static_cast<double>(kM) * w;
  }
  std::memset(resp_re_.data(), 0, kM * sizeof(double));
  std::memset(resp_im_.data(), 0, kM * sizeof(double));
  std::memcpy(resp_re_.data(), h_re_.data(), kTaps * sizeof(double));
  std::memcpy(resp_im_.data(), h_im_.data(), kTaps * sizeof(double));
  fft_.forward(resp_re_.data(), resp_im_.data());
  // The inverse transform of a block is unscaled: its 1 / M rides on H.
  for (std::size_t k = 0; k < kM; k++) {
    resp_re_[k] /= static_cast<double>(kM);
    resp_im_[k] /= static_cast<double>(kM);
  }
}

void HilbertFir::reset() {
  for (int c = 0; c < channels_; c++) std::memset(win_[c].data(), 0, kM * sizeof(double));
  // The first block starts behind kCentre zeros of history.
  fill_ = kCentre;
}

void HilbertFir::run() {
  double* xr = work_re_.data();
  double* xi = work_im_.data();
  const double* hr = resp_re_.data();
  const double* hi = resp_im_.data();
  // Two real channels share one forward transform, X = FFT(l + j r): L[k] = (X[k] + X*[M - k]) / 2,
  // R[k] = (X[k] - X*[M - k]) / 2j.
  std::memcpy(xr, win_[0].data(), kM * sizeof(double));
  if (channels_ > 1) {
    std::memcpy(xi, win_[1].data(), kM * sizeof(double));
  } else {
    // The transform runs in place, so this buffer still holds earlier results.
    std::memset(xi, 0, kM * sizeof(double));
  }
  fft_.forward(xr, xi);
  double* lr = y_re_[0].data();
  double* li = y_im_[0].data();
  if (channels_ > 1) {
    double* rr = y_re_[1].data();
    double* ri = y_im_[1].data();
    for (std::size_t k = 0; k < kM; k++) {
      // The mask maps k = 0 to itself and needs kM to be a power of two.
      const std::size_t mk = (kM - k) & (kM - 1);
      const double ar = xr[k], ai = xi[k], br = xr[mk], bi = -xi[mk];  // X[k], X*[M - k]
      const double l_re = 0.5 * (ar + br), l_im = 0.5 * (ai + bi);
      // Dividing by 2j swaps the two parts and negates the new imaginary one.
      const double r_re = 0.5 * (ai - bi), r_im = -0.5 * (ar - br);
      lr[k] = l_re * hr[k] - l_im * hi[k];
      li[k] = l_re * hi[k] + l_im * hr[k];
      rr[k] = r_re * hr[k] - r_im * hi[k];
      ri[k] = r_re * hi[k] + r_im * hr[k];
    }
    fft_.inverse(rr, ri);
  } else {
    for (std::size_t k = 0; k < kM; k++) {
      lr[k] = xr[k] * hr[k] - xi[k] * hi[k];
      li[k] = xr[k] * hi[k] + xi[k] * hr[k];
    }
  }
  fft_.inverse(lr, li);
  // The samples from kHop on become the history in front of the next block; the ranges can
  // overlap, hence memmove.
  for (int c = 0; c < channels_; c++) std::memmove(win_[c].data(), win_[c].data() + kHop, (kTaps - 1) * sizeof(double));
  fill_ = kTaps - 1;
}

}  // namespace vlm::dsp
