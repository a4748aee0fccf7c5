/*
 * Feeds a stereo signal through two parallel feedback combs, A and B, that share one LFO, passes B
 * through an all-pass chain and an optional frequency shift, and averages both with the dry input.
 * hypercomb_process sets up a Run, then calls produce for each sample and emit to write the mix
 * over the input in place. Without a shift, emit follows produce at once. With one, B goes through
 * a block filter, so emit trails produce and path A's ring must hold its samples until then.
 */
#include "vlm/hypercomb/hypercomb.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vlm/core/block_loop.h"
#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/stage/hilbert_fir.h"

namespace vlm::dsp {

namespace {

constexpr double kMinDelayMs = 0.1;
constexpr double kMaxLoopGain = 0.98;
constexpr double kMaxCross = 0.5;
constexpr double kMinShiftHz = 0.5;       // a static shift below this is no shift
constexpr double kMaxStageShare = 0.49;   // of the sample rate, the highest all-pass frequency
constexpr std::size_t kCoeffRefresh = 32; // samples between automated all-pass coefficients
constexpr int kChainCount = kHypercombMaxStages + 1;  // lengths 0..12

// A power-of-two size lets Ring wrap positions with a mask instead of a division; 5000 gives 8192,
// and 0 or 1 gives 1.
std::size_t pow2_at_least(std::size_t n) {
  std::size_t s = 1;
  while (s < n) s <<= 1;
  return s;
}

// Recent values of one signal by absolute wire position; positions before 0 read the zeros the
// ring starts with (a ring never reads further back than it holds).
struct Ring {
  Buf<double> buf;
  std::size_t mask = 0;
  bool init(std::size_t min_size) {
    const std::size_t s = pow2_at_least(min_size);
    mask = s - 1;
    return buf.alloc(s);
  }
  // A negative position wraps in the unsigned cast and still masks to the right slot: with 8
  // entries, -1 lands in slot 7, which stays zero until position 7 is written.
  double& at(long pos) { return buf[static_cast<std::size_t>(pos) & mask]; }
};

// Ring sizes at sr: the comb's history (the longest delay and its second read point), and for path
// A also the lag of the output behind path B's look-ahead.
std::size_t history_len(double sr) {
  // The interpolated read reaches one sample beyond the whole delay and the current sample needs a
  // slot too, hence the extra entries on top of the rounded-up maximum.
  return static_cast<std::size_t>(whole_count(std::ceil(kHypercombMaxDelayMs * sr / 1000.0), 1, 1L << 24)) + 3;
}
std::size_t lagged_len(double sr) { return history_len(sr) + HilbertFir::kHop + HilbertFir::kCentre + 1; }

// A chain of first-order all-pass sections, y = a x + x1 - a y1, per channel.
struct Chain {
  int len = 0;
  std::array<double, kHypercombMaxStages> ratio{};  // each stage's frequency over the centre
  std::array<double, kHypercombMaxStages> a{};
  std::array<std::array<double, kHypercombMaxStages>, 2> x1{}, y1{};

  // Must run before set_centre, which reads len and ratio. A centre of 1 makes the stored values
  // pure ratios, so moving the centre later needs no further pow calls.
  void set_length(int n) {
    len = n;
    for (int s = 0; s < n; s++) ratio[s] = hypercomb_stage_hz(1.0, s, n);
  }
  void set_centre(double centre, double sr) {
    for (int s = 0; s < len; s++) {
      // tan goes to infinity at half the sample rate, so high stages are held below it: at 44100
      // Hz the limit is 21609 Hz.
      const double fc = std::min(centre * ratio[s], kMaxStageShare * sr);
      const double w = std::tan(kPi * fc / sr);
      // A stage at a quarter of the sample rate has w = 1 and a = 0, which is a plain one-sample
      // delay; lower frequencies push a towards -1.
      a[s] = (w - 1.0) / (w + 1.0);
    }
  }
  // Each stage's output is the next one's input; a chain of length 0 returns x unchanged.
  double step(int c, double x) {
    for (int s = 0; s < len; s++) {
      const double y = a[s] * x + x1[c][s] - a[s] * y1[c][s];
      x1[c][s] = x;
      y1[c][s] = y;
      x = y;
    }
    return x;
  }
};

// The shared LFO: the left phase in cycles, advanced before use, the right one offset from it.
struct Lfo {
  HypercombShape shape = HypercombShape::kSine;
  double phase = 0.0;
  double prev_l = 0.0, prev_r = 0.0;  // last phases (0..1), for sample-and-hold wraps
  double hold_l = 0.0, hold_r = 0.0;
  Prng rng;

  // Both holds are drawn here so that sample-and-hold has values to give before the first wrap.
  void start(HypercombShape s, uint32_t seed) {
    shape = s;
    rng.seed(seed);
    hold_l = rng.bipolar();
    hold_r = rng.bipolar();
  }
  void next(double rate, double offset, double sr, double& vl, double& vr) {
    phase += (rate > 0.0 ? rate : 0.0) / sr;  // NaN and negative rates hold the phase
    const double pl = pos_mod(phase, 1.0);
    const double pr = pos_mod(phase + offset, 1.0);
    if (shape == HypercombShape::kRandom) {
      // A phase below the previous one marks a new cycle, as in 0.98 to 0.01. The right side also
      // redraws when an automated offset moves it backwards.
      if (pl < prev_l) hold_l = rng.bipolar();
      if (pr < prev_r) hold_r = rng.bipolar();
      vl = hold_l;
      vr = hold_r;
    } else {
      vl = hypercomb_shape_value(shape, pl);
      vr = hypercomb_shape_value(shape, pr);
    }
    prev_l = pl;
    prev_r = pr;
  }
};

// One comb path's settings at one sample.
struct CombAt {
  // The first four are in milliseconds; gain and cross are plain factors.
  double base, spread, lfo_l, lfo_r, gain, cross;
};

// Borrows the audio, parameters and lanes by pointer or reference, so it must not outlive the call
// that supplied them.
struct Run {
  Run(float* l_, float* r_, const HypercombParams& p_, const HypercombLanes& ln_, double sr_)
      : l(l_), r(r_), p(p_), ln(ln_), sr(sr_), max_d(kHypercombMaxDelayMs * sr_ / 1000.0) {}
  float* l;
  float* r;
  const HypercombParams& p;
  const HypercombLanes& ln;
  double sr;
  double max_d;  // samples
  Ring src[2], a[2], b[2];
  Lfo lfo;
  bool lfo_on = false;
  bool disp_auto = false;
  std::array<Chain, kChainCount> chains;  // static: chains[0]; automated: lengths lo_len..hi_len
  int lo_len = 0, hi_len = 0;

  // One sample of a comb path into its ring.
  void comb(Ring* own, long i, const CombAt& c) {
    // Half the spread goes each way: base 5 and spread 2 give 4 ms left and 6 ms right before the
    // LFO. A NaN ends up at the minimum, because std::max keeps its first argument when the
    // comparison fails.
    const double ms[2] = {std::max(kMinDelayMs, c.base - c.spread / 2.0 + c.lfo_l),
                          std::max(kMinDelayMs, c.base + c.spread / 2.0 + c.lfo_r)};
    // Early on, the delay is limited to the samples that exist, so at i = 10 it reaches back no
    // further than position 0.
    const double cap = static_cast<double>(i > 1 ? i : 1);
    double s[2], f[2];
    for (int ch = 0; ch < 2; ch++) {
      // At least one whole sample, because the path's own value at i is not written until after
      // this loop.
      double d = std::min(cap, std::max(1.0, ms[ch] * sr / 1000.0));
      d = std::min(d, max_d);
      const long d0 = static_cast<long>(d);
      const double fr = d - static_cast<double>(d0);
      // Linear interpolation: a delay of 220.5 averages the samples 220 and 221 back.
      s[ch] = src[ch].at(i - d0) * (1.0 - fr) + src[ch].at(i - d0 - 1) * fr;
      f[ch] = own[ch].at(i - d0) * (1.0 - fr) + own[ch].at(i - d0 - 1) * fr;
    }
    // The cross weights add up to 1, so crossing moves feedback between the sides without raising
    // its total; at 0.5 both sides get the same mean.
    own[0].at(i) = s[0] + c.gain * (f[0] * (1.0 - c.cross) + f[1] * c.cross);
    own[1].at(i) = s[1] + c.gain * (f[1] * (1.0 - c.cross) + f[0] * c.cross);
  }

  double disperse(int ch, double x, double count) {
    if (!disp_auto) return chains[0].step(ch, x);
    std::array<double, kChainCount> tap{};
    // All the chains run on every sample, including those not heard, so their filter state is
    // current when the count moves to them.
    for (int len = lo_len; len <= hi_len; len++) tap[len] = chains[len - lo_len].step(ch, x);
    const int lo = static_cast<int>(clamp(whole_count(std::floor(count), 0, kHypercombMaxStages),
                                          static_cast<long>(lo_len), static_cast<long>(hi_len)));
    const int hi = std::min(lo + 1, hi_len);
    // A count of 3.25 mixes 0.75 of the 3-stage output with 0.25 of the 4-stage one. A count at or
    // below lo takes the lower chain alone.
    const double fr = count - lo;
    if (hi == lo || !(fr > 0.0)) return tap[lo];
    return tap[lo] * (1.0 - fr) + tap[hi] * fr;
  }

  // Paths A and B at wire sample i (A into its ring); path B after its dispersion into (bl, br).
  void produce(long i, double& bl, double& br) {
    const std::size_t k = static_cast<std::size_t>(i);
    double lal = 0.0, lar = 0.0, lbl = 0.0, lbr = 0.0;
    if (lfo_on) {
      double vl, vr;
      lfo.next(lane_or(ln.lfo_rate, i, p.lfo_rate), lane_or(ln.lfo_phase, i, p.lfo_phase), sr, vl, vr);
      const double da = lane_or(ln.depth_a, i, p.depth_a), db = lane_or(ln.depth_b, i, p.depth_b);
      lal = vl * da;
      lar = vr * da;
      lbl = vl * db;
      lbr = vr * db;
    }
    // The combs read the input from these rings because emit has already replaced older samples in
    // l and r with the mix.
    src[0].at(i) = l[k];
    src[1].at(i) = r[k];
    const double cross = std::min(kMaxCross, lane_or(ln.cross_fb, i, p.cross_fb));
    comb(a, i, {lane_or(ln.flange_ms, i, p.flange_ms), lane_or(ln.spread_a, i, p.spread_a), lal, lar,
                std::min(kMaxLoopGain, lane_or(ln.resonance, i, p.resonance)), cross});
    comb(b, i, {lane_or(ln.shift_delay_ms, i, p.shift_delay_ms), lane_or(ln.spread_b, i, p.spread_b), lbl, lbr,
                std::min(kMaxLoopGain, lane_or(ln.feedback, i, p.feedback)), cross});
    // Sample 0 passes this test, which matters: in automated mode the setup sets only the lengths,
    // and this is where the first coefficients come from.
    if (disp_auto && k % kCoeffRefresh == 0) {
      const double centre = lane_or(ln.disp_freq, i, p.disp_freq);
      for (int len = lo_len; len <= hi_len; len++) chains[len - lo_len].set_centre(centre, sr);
    }
    const double count = disp_auto ? lane_or(ln.dispersion, i, p.dispersion) : 0.0;
    bl = disperse(0, b[0].at(i), count);
    br = disperse(1, b[1].at(i), count);
  }

  // The mix at wire sample q, written over the dry sample it reads.
  void emit(long q, double bl, double br) {
    const std::size_t k = static_cast<std::size_t>(q);
    const double mix = lane_or(ln.mix, q, p.mix);
    const double xl = l[k], xr = r[k];
    // At mix 1 the output is the mean of dry, A and B. With dry 0.6, A 0.3, B 0 and mix 0.5 it is
    // 0.3 * 0.5 + 0.6 * 0.5 = 0.45.
    l[k] = static_cast<float>((xl + a[0].at(q) + bl) / 3.0 * mix + xl * (1.0 - mix));
    r[k] = static_cast<float>((xr + a[1].at(q) + br) / 3.0 * mix + xr * (1.0 - mix));
  }
};

// The smallest and largest value of a lane.
void lane_range(const float* lane, std::size_t n, double& lo, double& hi) {
  // Needs at least one value; hypercomb_process has returned by then if n is 0.
  lo = hi = lane[0];
  for (std::size_t i = 1; i < n; i++) {
    lo = std::min(lo, static_cast<double>(lane[i]));
    hi = std::max(hi, static_cast<double>(lane[i]));
  }
}

}  // namespace

double hypercomb_shape_value(HypercombShape shape, double p) {
  switch (shape) {
    // Starts at its peak: 1 at phase 0, 0 at 0.25, -1 at 0.5. The sine starts at 0 instead.
    case HypercombShape::kTriangle: return 1.0 - 4.0 * std::fabs(p - js_round(p));
    case HypercombShape::kSaw: return 2.0 * p - 1.0;
    case HypercombShape::kSawDown: return 1.0 - 2.0 * p;
    case HypercombShape::kSquare: return p < 0.5 ? 1.0 : -1.0;
    default: return std::sin(kTwoPi * p);
  }
}

double hypercomb_stage_hz(double centre, int s, int n) {
  // Spaces the stages evenly in pitch over two octaves around the centre: three stages at 1000 Hz
  // sit at 500, 1000 and 2000. A single stage sits on the centre.
  const double t = n > 1 ? static_cast<double>(s) / static_cast<double>(n - 1) : 0.5;
  return centre * std::pow(4.0, t - 0.5);
}

std::size_t hypercomb_memory_bytes(double sr) {
  if (!(sr > 0.0)) sr = 44100.0;
  // Counts the shifting case, with path A's longer rings and the filter, so a run without a shift
  // needs no more than this.
  return 8 * (4 * pow2_at_least(history_len(sr)) + 2 * pow2_at_least(lagged_len(sr))) + HilbertFir::memory_bytes(2);
}

HypercombStatus hypercomb_process(float* l, float* r, std::size_t n, const HypercombParams& p,
                                  const HypercombLanes& lanes, HypercombShape shape, uint32_t seed) {
  if (n == 0 || (!lanes.mix && p.mix == 0.0)) return HypercombStatus::kOk;
  const double sr = p.sr > 0.0 ? p.sr : 44100.0;
  const bool shift_auto = lanes.shift_hz != nullptr;
  const bool shifting = shift_auto || std::fabs(p.shift_hz) >= kMinShiftHz;

  Run k(l, r, p, lanes, sr);
  const std::size_t hist = history_len(sr);
  for (int ch = 0; ch < 2; ch++) {
    // A failed allocation returns before any sample is written, so the caller's audio is
    // unchanged.
    if (!k.src[ch].init(hist) || !k.b[ch].init(hist) || !k.a[ch].init(shifting ? lagged_len(sr) : hist)) {
      return HypercombStatus::kNoMemory;
    }
  }
  HilbertFir hilbert;
  if (shifting) {
    if (!hilbert.init(2)) return HypercombStatus::kNoMemory;
    const double nyquist = sr / 2.0;
    if (shift_auto) {
      hilbert.design(sr, 0.0, nyquist);
    } else {
      // At 48000 Hz a shift of +100 gives the band 0 to 23900 and -100 gives 100 to 24000, leaving
      // out what would be moved past either end. An automated shift has no fixed limit, so it gets
      // the full band.
      hilbert.design(sr, std::max(0.0, -p.shift_hz), std::min(nyquist, nyquist - p.shift_hz));
    }
  }

  k.lfo_on = p.depth_a > 0.0 || p.depth_b > 0.0 || lanes.depth_a || lanes.depth_b;
  k.lfo.start(shape, seed);
  k.disp_auto = lanes.dispersion || lanes.disp_freq;
  if (k.disp_auto) {
    double lo = p.dispersion, hi = p.dispersion;
    if (lanes.dispersion) lane_range(lanes.dispersion, n, lo, hi);
    // Only the lengths the lane can reach are built: values from 2.3 to 4.6 need chains of 2, 3, 4
    // and 5 stages.
    k.hi_len = static_cast<int>(whole_count(std::ceil(hi), 0, kHypercombMaxStages));
    k.lo_len = std::min(k.hi_len, static_cast<int>(whole_count(std::floor(lo), 0, kHypercombMaxStages)));
    for (int len = k.lo_len; len <= k.hi_len; len++) k.chains[len - k.lo_len].set_length(len);
  } else {
    k.chains[0].set_length(static_cast<int>(whole_count(p.dispersion, 0, kHypercombMaxStages)));
    k.chains[0].set_centre(p.disp_freq, sr);
  }

  if (!shifting) {
    for_each_index(0, n, [&](std::size_t i) {
      double bl, br;
      k.produce(static_cast<long>(i), bl, br);
      k.emit(static_cast<long>(i), bl, br);
    });
    return HypercombStatus::kOk;
  }

  // Path B reaches the output through the analytic filter, a block behind its production.
  const double omega = kTwoPi * p.shift_hz / sr;
  double phase = 0.0;
  std::size_t o = 0;  // the next block's first output
  auto emit_block = [&]() {
    hilbert.run();
    const std::size_t count = std::min(HilbertFir::kHop, n - o);
    for (std::size_t j = 0; j < count; j++) {
      const std::size_t q = o + j;
      double c, s;
      if (shift_auto) {
        // The oscillator is read before it advances, so the first output has phase 0. The lane is
        // read at the output position q, not at the later sample being produced.
        c = std::cos(phase);
        s = std::sin(phase);
        phase += kTwoPi * lanes.shift_hz[q] / sr;
        // Taking out whole turns with floor also handles a step of more than one: a phase of 4
        // becomes about -2.28.
        if (phase > kPi || phase < -kPi) phase -= kTwoPi * std::floor((phase + kPi) / kTwoPi);
      } else {
        // A constant shift computes its phase from the position, so no rounding error builds up
        // over a long run.
        c = std::cos(omega * static_cast<double>(q));
        s = std::sin(omega * static_cast<double>(q));
      }
      // The real part of the analytic signal times a rotating phasor, which moves all frequencies
      // the same way without a mirrored sideband.
      k.emit(static_cast<long>(q), hilbert.re(0, j) * c - hilbert.im(0, j) * s,
             hilbert.re(1, j) * c - hilbert.im(1, j) * s);
    }
    o += HilbertFir::kHop;
  };
  hilbert.reset();
  for_each_index(0, n, [&](std::size_t i) {
    double bl, br;
    k.produce(static_cast<long>(i), bl, br);
    hilbert.push(bl, br);
    if (hilbert.full()) emit_block();
  });
  // The last outputs still wait in the filter, so zeros fill it until they are out. o grows by a
  // full hop even for a short block, which ends the loop.
  while (o < n) {
    while (!hilbert.full()) hilbert.push(0.0, 0.0);
    emit_block();
  }
  return HypercombStatus::kOk;
}

}  // namespace vlm::dsp
