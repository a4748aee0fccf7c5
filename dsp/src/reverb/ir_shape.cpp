/*
 * Turns a source impulse response into the stereo pair used at the working rate. ir_prepare()
 * drives the rest in a fixed order: trim, resample or copy, envelope, then shelf filters.
 * Resampling interpolates in a precomputed Kaiser-windowed sinc table, and the later steps work in
 * place on the output buffers.
 */
#include "vlm/reverb/ir_shape.h"

#include <cmath>
#include <cstring>

#include "vlm/core/math.h"
#include "vlm/stage/biquad.h"

namespace vlm::dsp {

namespace {

constexpr int kSincZeros = 24;   // zero crossings each side of the resampling kernel
constexpr int kTableRes = 1024;  // kernel table points per zero crossing
constexpr double kKaiserBeta = 8.0;

// Sums the power series of the modified Bessel function I0, each term made from the last by a
// factor (x / 2k)^2, until a term is too small to matter.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; k++) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

}  // namespace

// Never returns 0: 3 samples at a share of 0.2 floor to 0 and become 1. The share must not exceed
// 1, because ir_prepare() reads this many source samples.
std::size_t ir_trim_len(std::size_t len, double share) {
  const double t = std::floor(static_cast<double>(len) * share);
  return t < 1 ? 1 : static_cast<std::size_t>(t);
}

bool ir_resample(const float* in, std::size_t n, double from, double to, Buf<float>& out) {
  const std::size_t m =
      static_cast<std::size_t>(std::fmax(0.0, js_round(static_cast<double>(n) * to / from)));
  if (!out.alloc(m)) return false;
  const std::size_t table_len = static_cast<std::size_t>(kSincZeros) * kTableRes + 2;
  Buf<double> table(table_len);
  if (!table.ok()) return false;
  const double i0b = bessel_i0(kKaiserBeta);
  for (std::size_t t = 0; t < table_len; t++) {
    const double u = static_cast<double>(t) / kTableRes;
    // Stopping here keeps the square root's argument positive. The last two entries stay as
    // allocated and serve as the kernel's zero end, so Buf has to start zeroed.
    if (u >= kSincZeros) break;
    const double sinc = u == 0 ? 1.0 : std::sin(kPi * u) / (kPi * u);
    const double r = u / kSincZeros;
    table[t] = sinc * bessel_i0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0b;
  }
  const double fc = std::fmin(1.0, to / from);  // anti-alias cutoff when going down
  // Going down, the kernel widens as its cutoff drops. From 96000 to 48000 Hz, fc is 0.5, half is
  // 48 and step is 2, so output 100 sums inputs 152 to 248.
  const double half = kSincZeros / fc;
  const double step = from / to;
  for (std::size_t j = 0; j < m; j++) {
    const double t = static_cast<double>(j) * step;
    long k0 = static_cast<long>(std::ceil(t - half));
    long k1 = static_cast<long>(std::floor(t + half));
    // Input outside the source counts as silence.
    if (k0 < 0) k0 = 0;
    if (k1 > static_cast<long>(n) - 1) k1 = static_cast<long>(n) - 1;
    double acc = 0;
    for (long k = k0; k <= k1; k++) {
      const double u = std::fabs(t - static_cast<double>(k)) * fc * kTableRes;
      const std::size_t ui = static_cast<std::size_t>(u);
      if (ui + 1 >= table_len) continue;
      const double fr = u - static_cast<double>(ui);
      acc += in[k] * (table[ui] * (1.0 - fr) + table[ui + 1] * fr);
    }
    // Widening the kernel by 1 / fc raises its sum equally; fc restores unit gain.
    out[j] = static_cast<float>(acc * fc);
  }
  return true;
}

// Multiplies a linear rise by a squared fall; where they overlap, both apply. With n = 1000 and
// shares 0.1 and 0.5, sample 50 gets 0.5 and sample 750 gets 0.25.
void ir_envelope(float* l, float* r, std::size_t n, double attack_share, double decay_share) {
  const std::size_t attack = static_cast<std::size_t>(std::floor(static_cast<double>(n) * attack_share));
  const std::size_t decay_start = static_cast<std::size_t>(std::floor(static_cast<double>(n) * decay_share));
  for (std::size_t i = 0; i < n; i++) {
    double env = 1.0;
    if (attack > 0 && i < attack) env *= static_cast<double>(i) / static_cast<double>(attack);
    if (i >= decay_start && decay_start < n) {
      const double t = static_cast<double>(i - decay_start) / static_cast<double>(n - decay_start);
      env *= (1.0 - t) * (1.0 - t);
    }
    if (env != 1.0) {
      l[i] = static_cast<float>(l[i] * env);
      r[i] = static_cast<float>(r[i] * env);
    }
  }
}

void ir_shelves(float* l, float* r, std::size_t n, double sr, double hi_db, double lo_db) {
  // Each channel through its own filter from zero state.
  auto run = [&](const BiquadCoeffs& c) {
    for (float* x : {l, r}) {
      Biquad f;
      f.set(c);
      f.process(x, n);
    }
  };
  // A gain of exactly 0 dB skips the filter, leaving the samples untouched.
  if (hi_db != 0.0) run(shelf_coeffs(sr, true, kIrHighShelfHz, hi_db));
  if (lo_db != 0.0) run(shelf_coeffs(sr, false, kIrLowShelfHz, lo_db));
}

bool ir_prepare(const IrSource& ir, double sr, const IrShape& shape, Buf<float>& out_l, Buf<float>& out_r) {
  const std::size_t trim = ir_trim_len(ir.len, shape.length);
  // A mono source feeds both sides.
  const float* src_r = ir.r ? ir.r : ir.l;
  if (ir.rate != sr) {
    if (!ir_resample(ir.l, trim, ir.rate, sr, out_l)) return false;
    if (!ir_resample(src_r, trim, ir.rate, sr, out_r)) return false;
  } else {
    if (!out_l.alloc(trim) || !out_r.alloc(trim)) return false;
    std::memcpy(out_l.data(), ir.l, trim * sizeof(float));
    std::memcpy(out_r.data(), src_r, trim * sizeof(float));
  }
  // Taken after resampling, so the envelope shares refer to the new length; both sides have it,
  // having the same trim and rates.
  const std::size_t n = out_l.size();
  ir_envelope(out_l.data(), out_r.data(), n, shape.attack, shape.decay);
  ir_shelves(out_l.data(), out_r.data(), n, sr, shape.hi_db, shape.lo_db);
  return true;
}

}  // namespace vlm::dsp
