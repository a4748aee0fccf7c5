// Plate engine after Dattorro (JAES 1997): a mono sum diffused by four all-passes drives two
// cross-coupled tanks (modulated all-pass, delay, in-loop damping, all-pass, delay); each output
// side sums seven taps inside the tanks. Lengths are the paper's 29761 Hz counts scaled by the
// rate and the density spread; the decay-diffusion gains follow the diffusion control.
#include <cmath>

#include <algorithm>

#include "allpass_ring.h"
#include "density_runs.h"
#include "vlm/core/block_loop.h"
#include "vlm/core/buffer.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"
#include "vlm/stage/allpass.h"
#include "vlm/stage/delay_line.h"
#include "vlm/stage/lfo.h"
#include "vlm/stage/one_pole.h"

namespace vlm::dsp {

long plate_len(double n, double sr, double spread) {
  return static_cast<long>(std::fmax(2.0, js_round(n * (sr / 29761.0) * spread)));
}

namespace {

bool plate_run(const float* mono, std::size_t n, double sp, const ReverbParams& p, const ReverbLanes& lanes,
               const Landing& k, float* out_l, float* out_r) {
  const double sr = p.sr;
  auto ds = [&](double v) { return plate_len(v, sr, sp); };
  // The input diffusers do not hear the tanks, so they run ahead a block at a time.
  AllpassRing in_ap[4];
  const double in_g[4] = {0.75, 0.75, 0.625, 0.625};
  const double in_len[4] = {142, 107, 379, 277};
  for (int s = 0; s < 4; s++) {
    if (!in_ap[s].init(static_cast<std::size_t>(ds(in_len[s])))) return false;
    in_ap[s].set_gain(in_g[s]);
  }
  DelayLine a1, d1, d2, b1, e1, e2;
  Allpass a2, b2;
  auto len = [&](double v) { return static_cast<std::size_t>(ds(v)); };
  if (!a1.init(len(672) + 4) || !d1.init(len(4453)) || !d2.init(len(3720)) || !b1.init(len(908) + 4) ||
      !e1.init(len(4217)) || !e2.init(len(3163)) || !a2.init(len(1800)) || !b2.init(len(2656))) {
    return false;
  }
  const std::size_t loop_len =
      a1.size() + d1.size() + a2.length() + d2.size() + b1.size() + e1.size() + b2.length() + e2.size();
  const double loop = static_cast<double>(loop_len) / 2.0;
  double tank_fb = rt60_gain(loop / sr, p.decay);
  double dd1 = 0.60 + p.diffusion * 0.15, dd2 = 0.38 + p.diffusion * 0.15;
  const double depth_max =
      std::fmin(static_cast<double>(ds(16)), std::fmin(0.3 * a1.size(), 0.3 * b1.size()));
  const double rate_static = 0.5 + p.mod * 1.5;
  const double alpha_static = lp_alpha(p.high_damp);
  const bool per_sample = lanes.decay || lanes.diffusion || lanes.high_damp || lanes.mod;
  // Read points of the modulated all-passes, in samples before the step's write: fixed near the
  // far end of the line, the LFO pulling them toward the write position by up to depth_max.
  const double base1 = static_cast<double>(a1.size() - 2), base2 = static_cast<double>(b1.size() - 2);
  // Taps count the step's own write as 1 and are held to 1..len-1: the read offset, once.
  auto tap_at = [](const DelayLine& line, long t) {
    return static_cast<std::size_t>(clamp(t, 1L, static_cast<long>(line.size()) - 1) - 1);
  };
  // The sample written d steps before this one (d >= 1, so d - 1 is exact).
  auto before = [](const DelayLine& line, double d) { return line.read_linear(d - 1.0); };
  // The line's oldest sample, read before this step's write.
  auto oldest = [](const DelayLine& line) { return line.read(line.size() - 1); };

  const long tl[7] = {ds(266), ds(2974), ds(1913), ds(1996), ds(1990), ds(187), ds(1066)};
  const long tr[7] = {ds(353), ds(3627), ds(1228), ds(2673), ds(2111), ds(335), ds(121)};
  const std::size_t ol[7] = {tap_at(e2, tl[0]), tap_at(e2, tl[1]), 0, tap_at(d1, tl[3]), tap_at(d2, tl[4]), 0,
                             tap_at(d2, tl[6])};
  const std::size_t or_[7] = {tap_at(d2, tr[0]), tap_at(d2, tr[1]), 0, tap_at(e1, tr[3]), tap_at(e2, tr[4]), 0,
                              tap_at(e2, tr[6])};

  // One step of a tank: the modulated all-pass (read at read_at, gain dd1), the first delay, then
  // damping and the decay all-pass into the second delay.
  auto tank_step = [&](DelayLine& ap, DelayLine& first, DelayLine& second, Allpass& diffuser,
                       OnePoleLowpass& lp, double in, double read_at) {
    const double vd = before(ap, read_at);
    const double v = in + dd1 * vd;
    ap.write(v);
    const double y = vd - dd1 * static_cast<float>(v);
    const double old = oldest(first);
    first.write(y);
    second.write(diffuser.process(lp.process(old)));
  };

  OnePoleLowpass lp1, lp2;
  lp1.set_coeff(alpha_static);
  lp2.set_coeff(alpha_static);
  a2.set_gain(dd2);
  b2.set_gain(dd2);
  Lfo lfo;
  lfo.init(sr, 0);
  // The tank a sample at a time, over blocks of diffused input (a call per block: see
  // vlm/core/block_loop.h).
  double diffused[kReverbBlock];
  std::size_t block = 0;
  auto step = [&](std::size_t i) {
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
      lp1.set_coeff(a);
      lp2.set_coeff(a);
      a2.set_gain(dd2);
      b2.set_gain(dd2);
    }
    if (lanes.mod) {
      lfo.set_rate(0.5 + 1.5 * m);
      phase = lfo.phase();
      lfo.advance();
    } else {
      // The static rate keeps its closed-form phase; accumulating it would move the sound.
      phase = kTwoPi * rate_static * static_cast<double>(i) / sr;
    }
    const double depth = m * depth_max;
    // Without depth both sweeps are zero whatever the sine: the read points stay put.
    double lfo1 = 0.0, lfo2 = 0.0;
    if (depth != 0.0) {
      lfo1 = depth * (1.0 + std::sin(phase)) / 2.0;
      lfo2 = depth * (1.0 + std::sin(phase + kPi / 2.0)) / 2.0;
    }

    const double x = diffused[i - block];

    const double fb1 = oldest(d2), fb2 = oldest(e2);
    const double in1 = x + tank_fb * fb2, in2 = x + tank_fb * fb1;

    tank_step(a1, d1, d2, a2, lp1, in1, base1 - lfo1);
    tank_step(b1, e1, e2, b2, lp2, in2, base2 - lfo2);
    const double yl = e2.read(ol[0]) + e2.read(ol[1]) - b2.tap(tl[2]) + d1.read(ol[3]) - d2.read(ol[4]) -
                      a2.tap(tl[5]) - d2.read(ol[6]);
    const double yr = d2.read(or_[0]) + d2.read(or_[1]) - a2.tap(tr[2]) + e1.read(or_[3]) - e2.read(or_[4]) -
                      b2.tap(tr[5]) - e2.read(or_[6]);
    out_l[i] = static_cast<float>(yl * 0.2);
    out_r[i] = static_cast<float>(yr * 0.2);
  };
  for (; block < n; block += kReverbBlock) {
    const std::size_t m = std::min(kReverbBlock, n - block);
    in_ap[0].run(mono + block, diffused, m);
    for (int s = 1; s < 4; s++) in_ap[s].run(diffused, diffused, m);
    run_loop_block(step, block, block + m);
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
