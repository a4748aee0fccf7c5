// The analytic signal x + j H{x} of one or two channels through a linear-phase FIR Hilbert filter,
// streamed by overlap-save. The filter has kTaps = 8191 taps centred on kCentre = 4095; it is
// designed on a kFftSize = 32768-point grid: bins inside the band [lo, hi] Hz weigh 2 (bin 0 and
// the Nyquist bin 1; the Nyquist bin 0 when hi is below Nyquist), negative frequencies 0; the
// inverse transform, cut to the taps and shaped by a Blackman window, is the filter. Content
// outside the band is removed, so a shifter that limits the band to what stays inside 0..Nyquist
// after its shift never folds. Blocks of kHop = kFftSize - kTaps + 1 outputs: a block holds input
// positions o - K .. o - K + kFftSize - 1 (zero before the signal), and output o + j is the
// circular result at kTaps - 1 + j, which lines the analytic value up with its input (the K
// samples of delay compensated). Overlap-save after T. G. Stockham, "High-speed convolution and
// correlation" (1966); the window after R. B. Blackman and J. W. Tukey, "The measurement of power
// spectra" (1958).
//
// Streaming: reset(), then push() the input in order (zeros past its end); each time full(), run()
// makes the next kHop analytic values ready (re/im) and slides the input window.
#pragma once

#include <cstddef>

#include "vlm/core/buffer.h"
#include "vlm/stage/fft.h"

namespace vlm::dsp {

class HilbertFir {
 public:
  static constexpr std::size_t kTaps = 8191;
  static constexpr std::size_t kCentre = 4095;  // K: the filter's delay, compensated
  static constexpr std::size_t kFftSize = 32768;
  static constexpr std::size_t kHop = kFftSize - kTaps + 1;

  // Buffers for 1 or 2 channels; false when memory is short.
  bool init(int channels);
  // The response for the band [lo_hz, hi_hz] at sample rate sr (the full band: 0, sr / 2).
  void design(double sr, double lo_hz, double hi_hz);
  // The designed taps, h[m + K] for m = -K..K.
  const double* taps_re() const { return h_re_.data(); }
  const double* taps_im() const { return h_im_.data(); }

  // Starts a signal: the window holds the K zeros before it.
  void reset();
  // The next input sample of each channel (r ignored with one channel).
  void push(double l, double r = 0.0) {
    win_[0][fill_] = l;
    if (channels_ > 1) win_[1][fill_] = r;
    fill_++;
  }
  bool full() const { return fill_ == kFftSize; }
  // The analytic values of the block's kHop outputs, then the window slides by kHop.
  void run();
  double re(int c, std::size_t j) const { return y_re_[c][kTaps - 1 + j]; }
  double im(int c, std::size_t j) const { return y_im_[c][kTaps - 1 + j]; }

  // Core bytes init() takes for the given channel count (what a failed run asked for).
  static std::size_t memory_bytes(int channels);

 private:
  int channels_ = 0;
  std::size_t fill_ = 0;
  Fft fft_;
  Buf<double> resp_re_, resp_im_;  // H / kFftSize, the filter's spectrum on the grid (with the inverse's scale)
  Buf<double> h_re_, h_im_;        // the taps
  Buf<double> win_[2];             // input windows
  Buf<double> work_re_, work_im_;  // the packed forward transform
  Buf<double> y_re_[2], y_im_[2];  // each channel's circular result
};

}  // namespace vlm::dsp
