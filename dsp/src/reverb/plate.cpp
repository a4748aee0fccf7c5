// Plate engine after Dattorro (JAES 1997): a mono sum diffused by four all-passes drives two
// cross-coupled tanks (modulated all-pass, delay, in-loop damping, all-pass, delay); each output
// side sums seven taps inside the tanks. Lengths are the paper's 29761 Hz counts scaled by the
// rate and the density spread; the decay-diffusion gains follow the diffusion control.
#include <cmath>

#include "density_runs.h"
#include "vlm/reverb/allpass.h"
#include "vlm/reverb/buffer.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"

namespace vlm::dsp {

long plate_len(double n, double sr, double spread) {
  return static_cast<long>(std::fmax(2.0, js_round(n * (sr / 29761.0) * spread)));
}

namespace {

// A circular delay line with the plate's tap convention.
struct Line {
  Buf<float> buf;
  long len = 2;
  long pos = 0;   // next write index
  long last = 0;  // index written during the current step
  bool init(long n) {
    len = n;
    pos = 0;
    last = 0;
    return buf.alloc(static_cast<std::size_t>(n));
  }
  float oldest() const { return buf[pos]; }
  void write(double v) {
    buf[pos] = static_cast<float>(v);
    last = pos;
    if (++pos == len) pos = 0;
  }
  // The sample written n steps ago, this step's write counting as 1 (n limited to len - 1).
  float tap(long n) const {
    if (n > len - 1) n = len - 1;
    if (n < 1) n = 1;
    return buf[pos_mod(last - (n - 1), len)];
  }
  // Fractional read d samples behind the next write (1 <= d <= len - 1).
  double read_frac(double d) const {
    const long k = static_cast<long>(std::floor(d));
    const double frac = d - k;
    return buf[pos_mod(pos - k, len)] * (1.0 - frac) + buf[pos_mod(pos - k - 1, len)] * frac;
  }
};

bool plate_run(const float* mono, std::size_t n, double sp, const ReverbParams& p, const ReverbLanes& lanes,
               const Landing& k, float* out_l, float* out_r) {
  const double sr = p.sr;
  auto ds = [&](double v) { return plate_len(v, sr, sp); };
  Allpass in_ap[4];
  const double in_g[4] = {0.75, 0.75, 0.625, 0.625};
  const double in_len[4] = {142, 107, 379, 277};
  for (int s = 0; s < 4; s++) {
    if (!in_ap[s].init(static_cast<std::size_t>(ds(in_len[s])))) return false;
  }
  Line a1, d1, d2, b1, e1, e2;
  Allpass a2, b2;
  if (!a1.init(ds(672) + 4) || !d1.init(ds(4453)) || !d2.init(ds(3720)) || !b1.init(ds(908) + 4) ||
      !e1.init(ds(4217)) || !e2.init(ds(3163)) || !a2.init(static_cast<std::size_t>(ds(1800))) ||
      !b2.init(static_cast<std::size_t>(ds(2656)))) {
    return false;
  }
  const double loop =
      static_cast<double>(a1.len + d1.len + a2.length() + d2.len + b1.len + e1.len + b2.length() + e2.len) / 2.0;
  double tank_fb = rt60_gain(loop / sr, p.decay);
  double dd1 = 0.60 + p.diffusion * 0.15, dd2 = 0.38 + p.diffusion * 0.15;
  const double depth_max = std::fmin(static_cast<double>(ds(16)), std::fmin(0.3 * a1.len, 0.3 * b1.len));
  const double rate_static = 0.5 + p.mod * 1.5;
  const double alpha_static = lp_alpha(p.high_damp);
  const bool per_sample = lanes.decay || lanes.diffusion || lanes.high_damp || lanes.mod;
  // Read points of the modulated all-passes: fixed near the far end of the line, the LFO pulling
  // them toward the write position by up to depth_max.
  const double base1 = static_cast<double>(a1.len - 2), base2 = static_cast<double>(b1.len - 2);

  const long tl[7] = {ds(266), ds(2974), ds(1913), ds(1996), ds(1990), ds(187), ds(1066)};
  const long tr[7] = {ds(353), ds(3627), ds(1228), ds(2673), ds(2111), ds(335), ds(121)};

  double lp1 = 0, lp2 = 0, ph = 0;
  for (std::size_t i = 0; i < n; i++) {
    double a = alpha_static, m = p.mod, phase;
    if (per_sample) {
      const long kk = k(static_cast<long>(i));
      if (lanes.decay && i % 32 == 0) tank_fb = rt60_gain(loop / sr, std::fmax(0.01, lanes.decay[kk]));
      if (lanes.diffusion) {
        const double d = lanes.diffusion[kk];
        dd1 = 0.60 + d * 0.15;
        dd2 = 0.38 + d * 0.15;
      }
      if (lanes.high_damp) a = lp_alpha(lanes.high_damp[kk]);
      if (lanes.mod) m = lanes.mod[kk];
    }
    if (lanes.mod) {
      phase = ph;
      ph += kTwoPi * (0.5 + 1.5 * m) / sr;
      if (ph > kTwoPi) ph -= kTwoPi;
    } else {
      phase = kTwoPi * rate_static * static_cast<double>(i) / sr;
    }
    const double depth = m * depth_max;
    const double lfo1 = depth * (1.0 + std::sin(phase)) / 2.0;
    const double lfo2 = depth * (1.0 + std::sin(phase + kPi / 2.0)) / 2.0;

    double x = mono[i];
    for (int s = 0; s < 4; s++) x = in_ap[s].process(x, in_g[s]);

    const double fb1 = d2.oldest(), fb2 = e2.oldest();
    const double in1 = x + tank_fb * fb2, in2 = x + tank_fb * fb1;

    // Tank 1.
    {
      const double vd = a1.read_frac(base1 - lfo1);
      const double v = in1 + dd1 * vd;
      a1.write(v);
      const double y = vd - dd1 * static_cast<float>(v);
      const double old = d1.oldest();
      d1.write(y);
      lp1 += a * (old - lp1);
      d2.write(a2.process(lp1, dd2));
    }
    // Tank 2.
    {
      const double vd = b1.read_frac(base2 - lfo2);
      const double v = in2 + dd1 * vd;
      b1.write(v);
      const double y = vd - dd1 * static_cast<float>(v);
      const double old = e1.oldest();
      e1.write(y);
      lp2 += a * (old - lp2);
      e2.write(b2.process(lp2, dd2));
    }
    const double yl = e2.tap(tl[0]) + e2.tap(tl[1]) - b2.tap(tl[2]) + d1.tap(tl[3]) - d2.tap(tl[4]) - a2.tap(tl[5]) -
                      d2.tap(tl[6]);
    const double yr = d2.tap(tr[0]) + d2.tap(tr[1]) - a2.tap(tr[2]) + e1.tap(tr[3]) - e2.tap(tr[4]) - b2.tap(tr[5]) -
                      e2.tap(tr[6]);
    out_l[i] = static_cast<float>(yl * 0.2);
    out_r[i] = static_cast<float>(yr * 0.2);
  }
  return true;
}

}  // namespace

ReverbStatus plate_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                       const ReverbLanes& lanes, float* wet_l, float* wet_r) {
  Buf<float> mono(n);
  if (!mono.ok()) return ReverbStatus::kNoMemory;
  for (std::size_t i = 0; i < n; i++) mono[i] = static_cast<float>((in_l[i] + in_r[i]) * 0.5);
  const Landing k = make_landing(p, lanes, n);
  constexpr double kBase = 0.85, kSpan = 0.30;
  if (!lanes.density) {
    if (!plate_run(mono.data(), n, kBase + p.density * kSpan, p, lanes, k, wet_l, wet_r)) {
      return ReverbStatus::kNoMemory;
    }
  } else {
    const SpreadRange s = spread_range(lanes.density, n, kBase, kSpan);
    const int runs = density_runs(s.lo, s.hi, 0.15);
    if (runs == 1) {
      if (!plate_run(mono.data(), n, s.lo, p, lanes, k, wet_l, wet_r)) return ReverbStatus::kNoMemory;
    } else {
      Buf<float> rl[3], rr[3];
      for (int a = 0; a < runs; a++) {
        if (!rl[a].alloc(n) || !rr[a].alloc(n)) return ReverbStatus::kNoMemory;
        if (!plate_run(mono.data(), n, run_spread(s, runs, a), p, lanes, k, rl[a].data(), rr[a].data())) {
          return ReverbStatus::kNoMemory;
        }
      }
      blend_runs(rl, rr, runs, lanes.density, kBase, kSpan, s, k, n, wet_l, wet_r);
    }
  }
  low_damp(wet_l, wet_r, n, p.low_damp, lanes.low_damp, k);
  return ReverbStatus::kOk;
}

}  // namespace vlm::dsp
