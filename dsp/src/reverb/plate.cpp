// Plate engine after Dattorro (JAES 1997): a mono sum diffused by four all-passes drives two
// cross-coupled tanks (modulated all-pass, delay, in-loop damping, all-pass, delay); each output
// side sums seven taps inside the tanks. Lengths are the paper's 29761 Hz counts scaled by the
// rate and the density spread; the decay-diffusion gains follow the diffusion control.
#include <algorithm>
#include <cmath>

#include "allpass_ring.h"
#include "density_runs.h"
#include "pair.h"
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

// The paper's tank lengths (29761 Hz counts).
constexpr double kA1 = 672, kD1 = 4453, kA2 = 1800, kD2 = 3720;
constexpr double kB1 = 908, kE1 = 4217, kB2 = 2656, kE2 = 3163;

// A position in a ring and the ring around it.
struct Cursor {
  float* base;
  std::size_t cap, at;
};

// A tank line at fixed settings: a ring of len + room samples, so that a block of up to `room`
// steps can be written whole before the block's taps read it back. Lags count steps back from a
// step's own write (lag 0).
class TankRing {
 public:
  bool init(std::size_t len, std::size_t room) {
    len_ = len;
    cap_ = len + room;
    w_ = 0;
    return buf_.alloc(cap_);
  }
  std::size_t len() const { return len_; }
  // Where the block's first step finds lag (0..cap); step t of the block finds it t further on.
  Cursor back(std::size_t lag) { return Cursor{buf_.data(), cap_, w_ >= lag ? w_ - lag : w_ + cap_ - lag}; }
  // The sample at lag (1..cap) from step t (t < room) of the block.
  float get(std::size_t t, std::size_t lag) const {
    std::size_t i = w_ + t;
    if (i >= cap_) i -= cap_;
    return buf_[i >= lag ? i - lag : i + cap_ - lag];
  }
  void advance(std::size_t m) {
    w_ += m;
    if (w_ >= cap_) w_ -= cap_;
  }

 private:
  Buf<float> buf_;
  std::size_t len_ = 1, cap_ = 1, w_ = 0;
};

// body(t, span, p) over [0, m) in stretches where no cursor wraps; p[q] is cursor q at step t.
template <std::size_t K, typename Body>
void by_stretch(std::size_t m, Cursor (&c)[K], Body&& body) {
  for (std::size_t t = 0; t < m;) {
    std::size_t span = m - t;
    for (const Cursor& q : c) span = std::min(span, q.cap - q.at);
    float* p[K];
    for (std::size_t q = 0; q < K; q++) p[q] = c[q].base + c[q].at;
    body(t, span, p);
    for (Cursor& q : c) {
      q.at += span;
      if (q.at == q.cap) q.at = 0;
    }
    t += span;
  }
}

// What one run of the plate is made of, from the rate, the spread and the panel.
struct PlateShape {
  std::size_t a1, d1, a2, d2, b1, e1, b2, e2;
  long tl[7], tr[7];
  double tank_fb, dd1, dd2, depth_max, rate_static, alpha_static, base1, base2, loop;

  PlateShape(double sr, double sp, const ReverbParams& p) {
    auto ds = [&](double v) { return plate_len(v, sr, sp); };
    auto len = [&](double v) { return static_cast<std::size_t>(ds(v)); };
    a1 = len(kA1) + 4;
    d1 = len(kD1);
    a2 = len(kA2);
    d2 = len(kD2);
    b1 = len(kB1) + 4;
    e1 = len(kE1);
    b2 = len(kB2);
    e2 = len(kE2);
    const long l[7] = {ds(266), ds(2974), ds(1913), ds(1996), ds(1990), ds(187), ds(1066)};
    const long r[7] = {ds(353), ds(3627), ds(1228), ds(2673), ds(2111), ds(335), ds(121)};
    std::copy(l, l + 7, tl);
    std::copy(r, r + 7, tr);
    loop = static_cast<double>(a1 + d1 + a2 + d2 + b1 + e1 + b2 + e2) / 2.0;
    tank_fb = rt60_gain(loop / sr, p.decay);
    dd1 = 0.60 + p.diffusion * 0.15;
    dd2 = 0.38 + p.diffusion * 0.15;
    depth_max = std::fmin(static_cast<double>(ds(16)), std::fmin(0.3 * a1, 0.3 * b1));
    rate_static = 0.5 + p.mod * 1.5;
    alpha_static = lp_alpha(p.high_damp);
    // Read points of the modulated all-passes, in samples before the step's write: fixed near the
    // far end of the line, the LFO pulling them toward the write position by up to depth_max.
    base1 = static_cast<double>(a1 - 2);
    base2 = static_cast<double>(b1 - 2);
  }
};

// Taps count the step's own write as 1 and are held to 1..len-1: the read offset, once.
std::size_t tap_at(std::size_t len, long t) {
  return static_cast<std::size_t>(clamp(t, 1L, static_cast<long>(len) - 1) - 1);
}

// The linear read of DelayLine::read_linear at offset d before the last write, on a line of
// capacity n: the lag of its nearer sample (the farther is one more) and the weight of the
// farther.
struct LinearRead {
  std::size_t lag;
  double near_w, far_w;
};
inline LinearRead linear_read(double d, std::size_t n) {
  const double linear_max = n >= 2 ? static_cast<double>(n - 2) : 0.0;
  d = d > 0.0 ? (d < linear_max ? d : linear_max) : 0.0;
  const std::size_t k = static_cast<std::size_t>(d);
  const double frac = d - static_cast<double>(k);
  return LinearRead{k + 1, 1.0 - frac, frac};
}

// The plate at fixed settings, a block at a time, stage by stage over the block: each tank's
// modulated all-pass into its first delay, then both tanks' damping and decay all-passes side by
// side into their second delays, then the output taps. A block is never longer than either
// second delay, so the tanks' inputs of a block were all written before it.
class FixedPlate {
 public:
  FixedPlate(const PlateShape& s, double sr, double mod) : s_(s), sr_(sr) {
    depth_ = mod * s.depth_max;
    block_ = std::min(kReverbBlock, std::min(s.d2, s.e2));
    g2_ = clamp(s.dd2, -Allpass::kMaxGain, Allpass::kMaxGain);
    alpha_ = clamp(s.alpha_static, 0.0, 1.0);
  }

  bool init() {
    const std::size_t room = kReverbBlock;
    if (!a1_.init(s_.a1, room) || !d1_.init(s_.d1, room) || !a2_.init(s_.a2, room) ||
        !d2_.init(s_.d2, room) || !b1_.init(s_.b1, room) || !e1_.init(s_.e1, room) ||
        !b2_.init(s_.b2, room) || !e2_.init(s_.e2, room)) {
      return false;
    }
    const long* tl = s_.tl;
    const long* tr = s_.tr;
    lag_l_[0] = tap_at(s_.e2, tl[0]);
    lag_l_[1] = tap_at(s_.e2, tl[1]);
    lag_l_[2] = tap_at(s_.b2, tl[2]);
    lag_l_[3] = tap_at(s_.d1, tl[3]);
    lag_l_[4] = tap_at(s_.d2, tl[4]);
    lag_l_[5] = tap_at(s_.a2, tl[5]);
    lag_l_[6] = tap_at(s_.d2, tl[6]);
    lag_r_[0] = tap_at(s_.d2, tr[0]);
    lag_r_[1] = tap_at(s_.d2, tr[1]);
    lag_r_[2] = tap_at(s_.a2, tr[2]);
    lag_r_[3] = tap_at(s_.e1, tr[3]);
    lag_r_[4] = tap_at(s_.e2, tr[4]);
    lag_r_[5] = tap_at(s_.b2, tr[5]);
    lag_r_[6] = tap_at(s_.e2, tr[6]);
    return true;
  }

  // Samples per call of run().
  std::size_t block() const { return block_; }

  // Steps i0 .. i0 + m (m <= block()) from their diffused input x[0..m). Kept a call per block
  // (see vlm/core/block_loop.h).
  __attribute__((noinline)) void run(const double* x, std::size_t i0, std::size_t m, float* out_l,
                                     float* out_r) {
    if (depth_ != 0.0) {
      double sweep1[kReverbBlock], sweep2[kReverbBlock];
      for (std::size_t t = 0; t < m; t++) {
        // The static rate keeps its closed-form phase; accumulating it would move the sound.
        const double phase = kTwoPi * s_.rate_static * static_cast<double>(i0 + t) / sr_;
        sweep1[t] = depth_ * (1.0 + std::sin(phase)) / 2.0;
        sweep2[t] = depth_ * (1.0 + std::sin(phase + kPi / 2.0)) / 2.0;
      }
      swept_head(a1_, d1_, e2_, x, sweep1, s_.base1, m);
      swept_head(b1_, e1_, d2_, x, sweep2, s_.base2, m);
    } else {
      still_head(a1_, d1_, e2_, x, s_.base1, m);
      still_head(b1_, e1_, d2_, x, s_.base2, m);
    }
    bodies(m);
    taps(out_l + i0, out_r + i0, m);
    for (TankRing* r : {&a1_, &d1_, &a2_, &d2_, &b1_, &e1_, &b2_, &e2_}) r->advance(m);
  }

 private:
  // A tank's modulated all-pass with its read point still: in = x + fb * (the other tank's
  // oldest sample), v = float(in + dd1 vd) into ap, vd - dd1 v into first. Two steps at once
  // where the read lies two steps or more back.
  void still_head(TankRing& ap, TankRing& first, TankRing& cross, const double* x, double base,
                  std::size_t m) {
    const LinearRead rd = linear_read((base - 0.0) - 1.0, ap.len());
    const double fb = s_.tank_fb, g = s_.dd1, wn = rd.near_w, wf = rd.far_w;
    const Pair fbv = splat(fb), gv = splat(g), wnv = splat(wn), wfv = splat(wf);
    const bool pairs = rd.lag >= 2;
    Cursor c[5] = {ap.back(rd.lag), ap.back(rd.lag + 1), cross.back(cross.len()), ap.back(0), first.back(0)};
    by_stretch(m, c, [&](std::size_t t, std::size_t span, float* const* p) {
      const float *nr = p[0], *fr = p[1], *ox = p[2];
      float *va = p[3], *yf = p[4];
      const double* xt = x + t;
      std::size_t j = 0;
      if (pairs) {
        for (; j + 2 <= span; j += 2) {
          const Pair in = load2(xt + j) + fbv * load_pair(ox + j);
          const Pair vd = load_pair(nr + j) * wnv + load_pair(fr + j) * wfv;
          const Pair v = round_to_float(in + gv * vd);
          store_pair(va + j, v);
          store_pair(yf + j, vd - gv * v);
        }
      }
      for (; j < span; j++) {
        const double in = xt[j] + fb * ox[j];
        const double vd = nr[j] * wn + fr[j] * wf;
        const float v = static_cast<float>(in + g * vd);
        va[j] = v;
        yf[j] = static_cast<float>(vd - g * v);
      }
    });
  }

  // The same with the read point swept by sweep[t] samples toward the write.
  void swept_head(TankRing& ap, TankRing& first, TankRing& cross, const double* x, const double* sweep,
                  double base, std::size_t m) {
    const double fb = s_.tank_fb, g = s_.dd1;
    const std::size_t n = ap.len(), other = cross.len();
    Cursor c[2] = {ap.back(0), first.back(0)};
    by_stretch(m, c, [&](std::size_t t, std::size_t span, float* const* p) {
      float *va = p[0], *yf = p[1];
      for (std::size_t j = 0; j < span; j++) {
        const LinearRead rd = linear_read((base - sweep[t + j]) - 1.0, n);
        const double vd = ap.get(t + j, rd.lag) * rd.near_w + ap.get(t + j, rd.lag + 1) * rd.far_w;
        const double in = x[t + j] + fb * cross.get(t + j, other);
        const float v = static_cast<float>(in + g * vd);
        va[j] = v;
        yf[j] = static_cast<float>(vd - g * v);
      }
    });
  }

  // Both tanks, lane 0 the first and lane 1 the second: the first delay's oldest sample through
  // the damping one-pole and the decay all-pass into the second delay.
  void bodies(std::size_t m) {
    const Pair a = splat(alpha_), g = splat(g2_);
    Pair lp = lp_;
    Cursor c[8] = {d1_.back(s_.d1), e1_.back(s_.e1), a2_.back(s_.a2), b2_.back(s_.b2),
                   a2_.back(0),     b2_.back(0),     d2_.back(0),     e2_.back(0)};
    by_stretch(m, c, [&](std::size_t, std::size_t span, float* const* p) {
      const float *o1 = p[0], *o2 = p[1], *ar = p[2], *br = p[3];
      float *aw = p[4], *bw = p[5], *dw = p[6], *ew = p[7];
      for (std::size_t j = 0; j < span; j++) {
        lp += a * (load_lanes(o1 + j, o2 + j) - lp);
        const Pair vd = load_lanes(ar + j, br + j);
        const Pair v = round_to_float(lp + g * vd);
        store_lanes(aw + j, bw + j, v);
        store_lanes(dw + j, ew + j, vd - g * v);
      }
    });
    lp_ = lp;
  }

  // Seven taps a side, summed in float as the lines hold them, then scaled by 0.2.
  void taps(float* out_l, float* out_r, std::size_t m) {
    Cursor c[14] = {e2_.back(lag_l_[0]), e2_.back(lag_l_[1]), b2_.back(lag_l_[2]), d1_.back(lag_l_[3]),
                    d2_.back(lag_l_[4]), a2_.back(lag_l_[5]), d2_.back(lag_l_[6]), d2_.back(lag_r_[0]),
                    d2_.back(lag_r_[1]), a2_.back(lag_r_[2]), e1_.back(lag_r_[3]), e2_.back(lag_r_[4]),
                    b2_.back(lag_r_[5]), e2_.back(lag_r_[6])};
    const Pair fifth = splat(0.2);
    by_stretch(m, c, [&](std::size_t t, std::size_t span, float* const* p) {
      float* ol = out_l + t;
      float* orr = out_r + t;
      std::size_t j = 0;
      for (; j + 4 <= span; j += 4) {
        const Quad l = load_quad(p[0] + j) + load_quad(p[1] + j) - load_quad(p[2] + j) + load_quad(p[3] + j) -
                       load_quad(p[4] + j) - load_quad(p[5] + j) - load_quad(p[6] + j);
        const Quad r = load_quad(p[7] + j) + load_quad(p[8] + j) - load_quad(p[9] + j) +
                       load_quad(p[10] + j) - load_quad(p[11] + j) - load_quad(p[12] + j) -
                       load_quad(p[13] + j);
        store_pair(ol + j, low_pair(l) * fifth);
        store_pair(ol + j + 2, high_pair(l) * fifth);
        store_pair(orr + j, low_pair(r) * fifth);
        store_pair(orr + j + 2, high_pair(r) * fifth);
      }
      for (; j < span; j++) {
        const float l = p[0][j] + p[1][j] - p[2][j] + p[3][j] - p[4][j] - p[5][j] - p[6][j];
        const float r = p[7][j] + p[8][j] - p[9][j] + p[10][j] - p[11][j] - p[12][j] - p[13][j];
        ol[j] = static_cast<float>(l * 0.2);
        orr[j] = static_cast<float>(r * 0.2);
      }
    });
  }

  PlateShape s_;
  double sr_;
  double depth_, g2_, alpha_;
  std::size_t block_;
  std::size_t lag_l_[7] = {}, lag_r_[7] = {};
  TankRing a1_, d1_, a2_, d2_, b1_, e1_, b2_, e2_;
  Pair lp_ = {0.0, 0.0};  // the damping one-poles' states
};

// The input diffusers, which do not hear the tanks.
bool init_input_diffusers(AllpassRing (&in_ap)[4], double sr, double sp) {
  const double in_g[4] = {0.75, 0.75, 0.625, 0.625};
  const double in_len[4] = {142, 107, 379, 277};
  for (int s = 0; s < 4; s++) {
    if (!in_ap[s].init(static_cast<std::size_t>(plate_len(in_len[s], sr, sp)))) return false;
    in_ap[s].set_gain(in_g[s]);
  }
  return true;
}

bool plate_fixed(const float* mono, std::size_t n, double sp, const ReverbParams& p, float* out_l,
                 float* out_r) {
  AllpassRing in_ap[4];
  if (!init_input_diffusers(in_ap, p.sr, sp)) return false;
  FixedPlate plate(PlateShape(p.sr, sp, p), p.sr, p.mod);
  if (!plate.init()) return false;
  double diffused[kReverbBlock];
  const std::size_t step = plate.block();
  for (std::size_t b = 0; b < n; b += step) {
    const std::size_t m = std::min(step, n - b);
    in_ap[0].run(mono + b, diffused, m);
    for (int s = 1; s < 4; s++) in_ap[s].run(diffused, diffused, m);
    plate.run(diffused, b, m, out_l, out_r);
  }
  return true;
}

bool plate_run(const float* mono, std::size_t n, double sp, const ReverbParams& p, const ReverbLanes& lanes,
               const Landing& k, float* out_l, float* out_r) {
  const bool per_sample = lanes.decay || lanes.diffusion || lanes.high_damp || lanes.mod;
  if (!per_sample) return plate_fixed(mono, n, sp, p, out_l, out_r);
  const double sr = p.sr;
  const PlateShape shape(sr, sp, p);
  // The input diffusers do not hear the tanks, so they run ahead a block at a time.
  AllpassRing in_ap[4];
  if (!init_input_diffusers(in_ap, sr, sp)) return false;
  DelayLine a1, d1, d2, b1, e1, e2;
  Allpass a2, b2;
  if (!a1.init(shape.a1) || !d1.init(shape.d1) || !d2.init(shape.d2) || !b1.init(shape.b1) ||
      !e1.init(shape.e1) || !e2.init(shape.e2) || !a2.init(shape.a2) || !b2.init(shape.b2)) {
    return false;
  }
  const double loop = shape.loop;
  double tank_fb = shape.tank_fb;
  double dd1 = shape.dd1, dd2 = shape.dd2;
  const double depth_max = shape.depth_max;
  const double rate_static = shape.rate_static;
  const double alpha_static = shape.alpha_static;
  const double base1 = shape.base1, base2 = shape.base2;
  // The sample written d steps before this one (d >= 1, so d - 1 is exact).
  auto before = [](const DelayLine& line, double d) { return line.read_linear(d - 1.0); };
  // The line's oldest sample, read before this step's write.
  auto oldest = [](const DelayLine& line) { return line.read(line.size() - 1); };

  const long* tl = shape.tl;
  const long* tr = shape.tr;
  const std::size_t ol[7] = {tap_at(e2.size(), tl[0]), tap_at(e2.size(), tl[1]), 0,
                             tap_at(d1.size(), tl[3]), tap_at(d2.size(), tl[4]), 0,
                             tap_at(d2.size(), tl[6])};
  const std::size_t or_[7] = {tap_at(d2.size(), tr[0]), tap_at(d2.size(), tr[1]), 0,
                              tap_at(e1.size(), tr[3]), tap_at(e2.size(), tr[4]), 0,
                              tap_at(e2.size(), tr[6])};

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
