/*
 * Convolves a stereo signal with a stereo impulse response by partitioned overlap-save FFT
 * convolution. init() cuts the response into blocks of b samples and stores one spectrum per
 * block; process() needs those, so it runs only after a successful init(). Left and right travel
 * through one complex transform as real and imaginary parts and are split apart afterwards. The
 * input history is local to process(), so separate calls do not join up.
 */
#include "vlm/reverb/convolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {

// Splits the spectrum Z of (a + i b), a and b real, into the half spectra of a and b (bins 0..half).
void split_spectra(const double* zr, const double* zi, std::size_t f, double* ar, double* ai, double* br,
                   double* bi) {
  // With Z' = conj(Z[f - k]), a's spectrum is (Z + Z') / 2 and b's is (Z - Z') / 2i; dividing by i
  // swaps the parts and gives bi its minus sign.
  const std::size_t half = f / 2;
  for (std::size_t k = 0; k <= half; k++) {
    // The modulo maps bin 0 onto itself instead of reading one past the end.
    const std::size_t m = (f - k) % f;
    const double cr = zr[m], ci = -zi[m];  // conj(Z[f - k])
    ar[k] = (zr[k] + cr) * 0.5;
    ai[k] = (zi[k] + ci) * 0.5;
    br[k] = (zi[k] - ci) * 0.5;
    bi[k] = -(zr[k] - cr) * 0.5;
  }
}

}  // namespace

bool StereoConvolver::init(const float* h_l, const float* h_r, std::size_t m, std::size_t max_out) {
  // Taps beyond max_out cannot reach an output of that length; 0 means no cap.
  if (max_out > 0 && m > max_out) m = max_out;
  // Keeps parts_ at 1 or more, since process() takes a remainder by it.
  if (m == 0) m = 1;
  std::size_t b = 64;
  while (b < m && b < 16384) b <<= 1;
  b_ = b;
  // Rounds up: m = 40000 stops at b = 16384 and needs 3 partitions.
  parts_ = (m + b - 1) / b;
  const std::size_t f = 2 * b, bins = b + 1;
  if (!fft_.init(f)) return false;
  if (!h_lre_.alloc(parts_ * bins) || !h_lim_.alloc(parts_ * bins) || !h_rre_.alloc(parts_ * bins) ||
      !h_rim_.alloc(parts_ * bins)) {
    return false;
  }
  Buf<double> re(f), im(f);
  if (!re.ok() || !im.ok()) return false;
  for (std::size_t p = 0; p < parts_; p++) {
    // The transform works in place, so both buffers are cleared for each partition; the upper half
    // stays zero as padding.
    std::fill(re.data(), re.data() + f, 0.0);
    std::fill(im.data(), im.data() + f, 0.0);
    for (std::size_t t = 0; t < b && p * b + t < m; t++) {
      re[t] = h_l[p * b + t];
      im[t] = h_r[p * b + t];
    }
    fft_.forward(re.data(), im.data());
    split_spectra(re.data(), im.data(), f, &h_lre_[p * bins], &h_lim_[p * bins], &h_rre_[p * bins],
                  &h_rim_[p * bins]);
  }
  return true;
}

bool StereoConvolver::process(const float* x_l, const float* x_r, std::size_t n, float* y_l, float* y_r,
                              double gain) {
  const std::size_t b = b_, f = 2 * b, bins = b + 1, parts = parts_;
  Buf<double> re(f), im(f), prev_l(b), prev_r(b);
  Buf<double> xlr(parts * bins), xli(parts * bins), xrr(parts * bins), xri(parts * bins);
  Buf<double> ylr(bins), yli(bins), yrr(bins), yri(bins);
  if (!re.ok() || !im.ok() || !prev_l.ok() || !prev_r.ok() || !xlr.ok() || !xli.ok() || !xrr.ok() ||
      !xri.ok() || !ylr.ok() || !yli.ok() || !yrr.ok() || !yri.ok()) {
    return false;
  }
  const double scale = gain / static_cast<double>(f);
  const std::size_t blocks = (n + b - 1) / b;
  for (std::size_t blk = 0; blk < blocks; blk++) {
    const std::size_t base = blk * b;
    for (std::size_t t = 0; t < b; t++) {
      // The window is the previous block followed by the current one, and prev must be read before
      // it is overwritten below. The first block reads prev unwritten, so Buf has to start zeroed.
      re[t] = prev_l[t];
      im[t] = prev_r[t];
      const std::size_t j = base + t;
      const double vl = j < n ? x_l[j] : 0.0, vr = j < n ? x_r[j] : 0.0;
      re[b + t] = vl;
      im[b + t] = vr;
      prev_l[t] = vl;
      prev_r[t] = vr;
    }
    fft_.forward(re.data(), im.data());
    // The spectra form a ring: this block replaces the one parts blocks older, which no partition
    // needs any more.
    const std::size_t slot = blk % parts;
    split_spectra(re.data(), im.data(), f, &xlr[slot * bins], &xli[slot * bins], &xrr[slot * bins],
                  &xri[slot * bins]);
    std::fill(ylr.data(), ylr.data() + bins, 0.0);
    std::fill(yli.data(), yli.data() + bins, 0.0);
    std::fill(yrr.data(), yrr.data() + bins, 0.0);
    std::fill(yri.data(), yri.data() + bins, 0.0);
    // Early blocks have less history, and the limit also keeps the unsigned blk - p from wrapping.
    // With parts = 3 and blk = 4, partitions 0, 1, 2 read slots 1, 0, 2.
    const std::size_t used = std::min(parts, blk + 1);
    for (std::size_t p = 0; p < used; p++) {
      const std::size_t s = ((blk - p) % parts) * bins, h = p * bins;
      const double* ar = &xlr[s];
      const double* ai = &xli[s];
      const double* br = &xrr[s];
      const double* bi = &xri[s];
      const double* hlr = &h_lre_[h];
      const double* hli = &h_lim_[h];
      const double* hrr = &h_rre_[h];
      const double* hri = &h_rim_[h];
      for (std::size_t k = 0; k < bins; k++) {
        ylr[k] += ar[k] * hlr[k] - ai[k] * hli[k];
        yli[k] += ar[k] * hli[k] + ai[k] * hlr[k];
        yrr[k] += br[k] * hrr[k] - bi[k] * hri[k];
        yri[k] += br[k] * hri[k] + bi[k] * hrr[k];
      }
    }
    // Y = YL + i YR over the full circle, using the conjugate symmetry of real signals.
    for (std::size_t k = 0; k <= b; k++) {
      re[k] = ylr[k] - yri[k];
      im[k] = yli[k] + yrr[k];
    }
    // Bins 0 and b are their own mirrors, so only those between are reflected.
    for (std::size_t k = 1; k < b; k++) {
      re[f - k] = ylr[k] + yri[k];
      im[f - k] = -yli[k] + yrr[k];
    }
    fft_.inverse(re.data(), im.data());
    // Only the second half is free of circular wrap-around; the last block stops at n.
    for (std::size_t t = 0; t < b && base + t < n; t++) {
      y_l[base + t] = static_cast<float>(re[b + t] * scale);
      y_r[base + t] = static_cast<float>(im[b + t] * scale);
    }
  }
  return true;
}

// Divides the calibration gain by the RMS taken over both channels together, so their balance is
// kept.
double convolver_normalize_scale(const float* h_l, const float* h_r, std::size_t m, double sr) {
  // -58 dB: the calibration the browsers' convolvers apply (the Web Audio text rounds it to 0.00125).
  const double kGainCalibration = std::pow(10.0, -58.0 / 20.0);
  constexpr double kCalibrationRate = 44100.0, kMinPower = 0.000125;
  double power = 0;
  for (std::size_t i = 0; i < m; i++)
    power += static_cast<double>(h_l[i]) * h_l[i] + static_cast<double>(h_r[i]) * h_r[i];
  power = m > 0 ? std::sqrt(power / (2.0 * static_cast<double>(m))) : 0.0;
  // Silent, empty or non-finite responses fall to the floor, which limits the scale to about 10.07
  // at 44100 Hz.
  if (!std::isfinite(power) || power < kMinPower) power = kMinPower;
  double scale = kGainCalibration / power;
  if (sr > 0) scale *= kCalibrationRate / sr;
  return scale;
}

}  // namespace vlm::dsp
