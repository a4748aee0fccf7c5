/*
 * Holds the processing steps around a reverb's core: diffusion before and after it, low damping,
 * modulation, pre-delay, and the closing pass that shapes, shifts and mixes the wet with the dry.
 * Most steps have a cheap form for a fixed setting and a per-sample form for an automation lane.
 * Lanes of the steps before the pre-delay are read through a Landing, at the place where a sample
 * will be heard; later steps read theirs at the output index. The pre-delay must come before the
 * closing pass, which then moves the wet earlier by the swell shift.
 */
#include "vlm/reverb/stages.h"

#include <algorithm>
#include <cstring>

#include "allpass_ring.h"
#include "vlm/core/buffer.h"
#include "vlm/stage/allpass.h"
#include "vlm/stage/delay_line.h"
#include "vlm/stage/lfo.h"
#include "vlm/stage/one_pole.h"

namespace vlm::dsp {

namespace {

// The order matters: lower diffusion uses only the first two or three of these.
constexpr double kPostTimesMs[4] = {12.61, 10.00, 7.73, 5.10};

// Whole samples, at least 1: 14.97 ms at 48000 Hz is 718.56, so 719.
std::size_t delay_len(double ms, double sr) {
  const double d = js_round(ms / 1000.0 * sr);
  return d < 1 ? 1 : static_cast<std::size_t>(d);
}

// Time constant of the glides, seconds.
constexpr double kGlideSeconds = 0.030;

}  // namespace

// The length of a sixteenth note: at 120 bpm and 48000 Hz it is 0.125 s, or 6000 samples. A tempo
// that is zero, negative or not finite counts as 120. A wire no longer than the shift gets 0,
// since shifting would leave nothing of the wet.
long swell_shift_samples(double bpm, double sr, std::size_t n) {
  if (!(bpm > 0) || !std::isfinite(bpm)) bpm = 120.0;
  const long s16 = static_cast<long>(js_round((60.0 / bpm / 4.0) * sr));
  return s16 > 0 && s16 < static_cast<long>(n) ? s16 : 0;
}

// Collects both moves a wet sample still has ahead, the pre-delay and the swell shift, so that
// earlier stages can look up automation at its final place.
Landing make_landing(const ReverbParams& p, const ReverbLanes& lanes, std::size_t n) {
  Landing k;
  k.pre_delay = lanes.pre_delay;
  k.sr = p.sr;
  k.p = pre_delay_samples(p.pre_delay_ms, p.sr);
  k.s16 = swell_shift_samples(p.bpm, p.sr, n);
  k.n = n > 0 ? static_cast<long>(n) : 1;
  return k;
}

bool init_pre_diffuser(StereoDiffuser& d, double sr) {
  const std::size_t len[2] = {delay_len(14.97, sr), delay_len(12.22, sr)};
  return d.init(len, 2, 0.6);
}

bool init_post_diffuser(StereoDiffuser& d, double sr, double diffusion) {
  std::size_t len[4];
  for (int s = 0; s < 4; s++) len[s] = delay_len(kPostTimesMs[s], sr);
  // Diffusion 0.5 gives 3 sections at gain 0.575; 1 gives 4 sections at 0.65. The automated branch
  // of post_diffuse uses the same formulas and has to change with them.
  return d.init(len, 2 + static_cast<int>(js_round(diffusion * 2.0)), 0.5 + diffusion * 0.15);
}

bool pre_diffuse(const float* in_l, const float* in_r, std::size_t n, double sr, float* out_l, float* out_r) {
  StereoDiffuser pre;
  if (!init_pre_diffuser(pre, sr)) return false;
  pre.run_all(in_l, in_r, out_l, out_r, n);
  return true;
}

// Works in place. False means an allocation failed, and that happens before l or r is touched.
bool post_diffuse(float* l, float* r, std::size_t n, double sr, double diffusion, const float* diff_lane,
                  const Landing& k) {
  if (!diff_lane) {
    StereoDiffuser post;
    if (!init_post_diffuser(post, sr, diffusion)) return false;
    post.run_all(l, r, l, r, n);
    return true;
  }
  // With a lane all four sections run on every sample, so the outputs after 2, 3 and 4 sections
  // are always there to fade between. Switching sections on and off instead would cut into their
  // stored tails.
  std::size_t len[4];
  for (int s = 0; s < 4; s++) len[s] = delay_len(kPostTimesMs[s], sr);
  Allpass a[2][4];
  for (auto& ch : a) {
    for (int s = 0; s < 4; s++) {
      if (!ch[s].init(len[s])) return false;
    }
  }
  // Crossfade weights of the outputs after 2, 3 and 4 sections.
  OnePoleLowpass w[3];
  for (OnePoleLowpass& f : w) f.set_time_constant(kGlideSeconds, sr);
  for (std::size_t i = 0; i < n; i++) {
    const double d = diff_lane[k(static_cast<long>(i))];
    const double g = 0.5 + d * 0.15;
    // A lane value of 0.8 rounds to 2, which selects the output after four sections, with gain
    // 0.62.
    const int sel = clamp(static_cast<int>(js_round(d * 2.0)), 0, 2);
    // The first sample starts fully on its chosen output; otherwise the sound would fade in from
    // silence over the glide.
    if (i == 0) w[sel].reset(1.0);
    // Exactly one target is 1, and the three filters share one time constant, so the weights keep
    // adding up to 1 during a fade.
    for (int t = 0; t < 3; t++) w[t].process(t == sel ? 1.0 : 0.0);
    double xl = l[i], xr = r[i];
    double yl = 0, yr = 0;
    for (int s = 0; s < 4; s++) {
      a[0][s].set_gain(g);
      a[1][s].set_gain(g);
      xl = a[0][s].process(xl);
      xr = a[1][s].process(xr);
      // The output of the first section alone is never heard; s = 1 is the two-section output and
      // goes with w[0].
      if (s >= 1) {
        yl += w[s - 1].value() * xl;
        yr += w[s - 1].value() * xr;
      }
    }
    l[i] = static_cast<float>(yl);
    r[i] = static_cast<float>(yr);
  }
  return true;
}

void low_damp(float* l, float* r, std::size_t n, double ld, const float* ld_lane, const Landing& k) {
  if (!ld_lane) {
    // The same 0.01 threshold stands in both block versions of the Schroeder engine; changing one
    // alone would make the paths differ.
    if (ld > 0.01) StereoLowDamp(hp_coeff(ld)).run_all(l, r, n);
    return;
  }
  // No threshold applies with a lane: the filters run throughout, so their state stays continuous
  // while the setting moves.
  OnePoleHighpass hl, hr;
  for (std::size_t i = 0; i < n; i++) {
    const double c = hp_coeff(ld_lane[k(static_cast<long>(i))]);
    hl.set_coeff(c);
    hr.set_coeff(c);
    l[i] = static_cast<float>(hl.process(l[i]));
    r[i] = static_cast<float>(hr.process(r[i]));
  }
}

bool modulate(float* l, float* r, std::size_t n, double sr, double mod, const float* mod_lane,
              const Landing& k) {
  if (!mod_lane && !(mod > 0.005)) return true;
  // The line is longer than the deepest sweep. At 44100 Hz lm is 796 and the cap is the smaller of
  // 132.3 and 238.8 samples, so the read stays well inside.
  const long lm = static_cast<long>(std::ceil(0.018 * sr)) + 2;
  DelayLine bl, br;
  if (!bl.init(static_cast<std::size_t>(lm)) || !br.init(static_cast<std::size_t>(lm))) return false;
  const double depth_cap = std::fmin(0.003 * sr, 0.3 * lm);
  Lfo lfo;
  lfo.init(sr, 0);
  for (std::size_t i = 0; i < n; i++) {
    double m = mod, phase;
    if (mod_lane) {
      m = mod_lane[k(static_cast<long>(i))];
      // The rate moves with the lane, so the phase has to be accumulated. It is read before the
      // advance, so each sample uses the phase reached so far.
      lfo.set_rate(0.25 + 1.5 * m);
      phase = lfo.phase();
      lfo.advance();
    } else {
      // The static rate keeps its closed-form phase; accumulating it would move the sound.
      phase = kTwoPi * (0.25 + 1.5 * m) * static_cast<double>(i) / sr;
    }
    const double depth = m * depth_cap;
    // At full modulation the swept copy makes up 30 percent of the output, and the rate is 1.75
    // Hz.
    const double wet = 0.3 * m;
    const double xl = l[i], xr = r[i];
    bl.write(xl);
    br.write(xr);
    // Adding 1 and halving keeps the sweep between 0 and depth, never negative. The right channel
    // runs a quarter cycle ahead, so the two sides drift apart.
    const double lfo_l = depth * (1.0 + std::sin(phase)) / 2.0;
    const double lfo_r = depth * (1.0 + std::sin(phase + kPi / 2.0)) / 2.0;
    l[i] = static_cast<float>(xl * (1.0 - wet) + bl.read_linear(lfo_l) * wet);
    r[i] = static_cast<float>(xr * (1.0 - wet) + br.read_linear(lfo_r) * wet);
  }
  return true;
}

void pre_delay_one(float* x, std::size_t n, double sr, double pre_delay_ms) {
  const long p = pre_delay_samples(pre_delay_ms, sr);
  if (p <= 0) return;
  // A delay as long as the wire or longer pushes everything out, and this also keeps n - p from
  // wrapping around below.
  if (static_cast<std::size_t>(p) >= n) {
    std::fill(x, x + n, 0.0f);
    return;
  }
  // Source and target overlap, hence memmove, and the start is cleared only after the move. With n
  // = 10 and p = 3, samples 0 to 6 land on 3 to 9 and the last three are dropped.
  std::memmove(x + p, x, (n - p) * sizeof(float));
  std::fill(x, x + p, 0.0f);
}

// Works in place and keeps the length, so what is delayed past the end is lost. Only the lane form
// allocates, and thus only it can fail.
bool pre_delay(float* l, float* r, std::size_t n, double sr, double pre_delay_ms, const float* pd_lane) {
  if (!pd_lane) {
    const long p = pre_delay_samples(pre_delay_ms, sr);
    if (p <= 0) return true;
    if (static_cast<std::size_t>(p) >= n) {
      std::fill(l, l + n, 0.0f);
      std::fill(r, r + n, 0.0f);
      return true;
    }
    std::memmove(l + p, l, (n - p) * sizeof(float));
    std::memmove(r + p, r, (n - p) * sizeof(float));
    std::fill(l, l + p, 0.0f);
    std::fill(r, r + p, 0.0f);
    return true;
  }
  // The glide starts from pd_lane[0], which an empty wire does not have.
  if (n == 0) return true;
  // Room for delays up to n + 1: what lies beyond the wire's start is never written and reads zero.
  DelayLine dl, dr;
  if (!dl.init(n + 2) || !dr.init(n + 2)) return false;
  OnePoleLowpass d;
  d.set_time_constant(kGlideSeconds, sr);
  // Starting at the first lane value avoids a sweep up from zero delay at the beginning.
  d.reset(static_cast<double>(pre_delay_samples(pd_lane[0], sr)));
  for (std::size_t i = 0; i < n; i++) {
    // The lane moves in whole samples; smoothing turns its steps into fractional delays, which the
    // linear read below can follow.
    const double dc = std::fmax(0.0, d.process(static_cast<double>(pre_delay_samples(pd_lane[i], sr))));
    dl.write(l[i]);
    dr.write(r[i]);
    l[i] = static_cast<float>(dl.read_linear(dc));
    r[i] = static_cast<float>(dr.read_linear(dc));
  }
  return true;
}

namespace {

// The closing pass over [from, to): see envelope_shift_mix. Kept a call per block (see
// vlm/core/block_loop.h).
struct CloseBlock {
  const float *in_l, *in_r, *wet_l, *wet_r;
  float *out_l, *out_r;
  std::size_t n;
  double reverse_build, curve_static, mix, denom;
  const float *rb_lane, *bs_lane, *mix_lane;
  std::size_t s16;
  const double* gains;  // the envelope of every sample computed beforehand (envelope_gains), or null

  // [from, to) holds at most kReverbBlock samples.
  __attribute__((noinline)) void run(std::size_t from, std::size_t to) const {
    // Samples the shift brings from beyond the wire's end are silent.
    const std::size_t shifted = n - s16;
    // Keeps the border inside the block. For samples 256 to 512, a border at 300 stays 300, one at
    // 200 becomes 256 (all silent) and one at 600 becomes 512 (all lit).
    const std::size_t lit = std::min(to, std::max(from, shifted));
    // The envelope at the index each sample had before the shift; its lanes are read where the
    // sample is heard. The gains first, so that the mix below runs several samples at once.
    double block[kReverbBlock];
    const double* g = block;
    if (gains) {
      // Both sources are read from the block's start, so the mix can use g[i - from] for either.
      g = gains + from;
    } else {
      for (std::size_t i = from; i < lit; i++) {
        const double rb = rb_lane ? rb_lane[i] : reverse_build;
        const double curve = bs_lane ? build_curve(bs_lane[i]) : curve_static;
        // Runs from 1 at the wire's first sample to 0 at its last, bent by the curve. With n = 5,
        // s16 = 1 and curve and rb at 1, sample 0 gets 1 - 1/4 = 0.75 and sample 3 gets 0.
        block[i - from] = std::pow(1.0 - static_cast<double>(i + s16) / denom, curve) * rb;
      }
    }
    // Two samples at a time, each through the same double arithmetic and float roundings as one.
    std::size_t i = from;
    const Pair fixed_mix = splat(mix), one = splat(1.0);
    for (; i + 2 <= lit; i += 2) {
      const Pair gi = load2(g + (i - from));
      // The rounding to float must stay: the single-sample loop below stores the shaped wet as
      // float before mixing, and the results have to agree.
      const Pair wl = round_to_float(load_pair(wet_l + i + s16) * gi);
      const Pair wr = round_to_float(load_pair(wet_r + i + s16) * gi);
      const Pair m = mix_lane ? load_pair(mix_lane + i) : fixed_mix;
      // in and out may be the same buffer, as in reverb_process, because a pair of dry samples is
      // loaded before it is overwritten.
      store_pair(out_l + i, wl * m + load_pair(in_l + i) * (one - m));
      store_pair(out_r + i, wr * m + load_pair(in_r + i) * (one - m));
    }
    // Takes the odd sample left over from the pairs, then the silent end, where the dry signal is
    // still scaled by 1 - m.
    for (; i < to; i++) {
      float wl = 0.0f, wr = 0.0f;
      if (i < lit) {
        wl = static_cast<float>(wet_l[i + s16] * g[i - from]);
        wr = static_cast<float>(wet_r[i + s16] * g[i - from]);
      }
      const double m = mix_lane ? mix_lane[i] : mix;
      const double dl = in_l[i], dr = in_r[i];
      out_l[i] = static_cast<float>(wl * m + dl * (1.0 - m));
      out_r[i] = static_cast<float>(wr * m + dr * (1.0 - m));
    }
  }
};

// A negative shift, or one that reaches the end of the wire, means no shift at all.
std::size_t swell_shift_in_range(long s16, std::size_t n) {
  return s16 < 0 || static_cast<std::size_t>(s16) >= n ? 0 : static_cast<std::size_t>(s16);
}

// The closing pass over the whole pair, without its envelope (the caller adds gains or the curve).
CloseBlock close_block(const float* in_l, const float* in_r, const float* wet_l, const float* wet_r, float* out_l,
                       float* out_r, std::size_t n, long s16, double mix, const float* mix_lane) {
  // The empty braces matter: lanes and gains stay null unless a caller sets them, and run then
  // falls back to the fixed values.
  CloseBlock close{};
  close.in_l = in_l;
  close.in_r = in_r;
  close.wet_l = wet_l;
  close.wet_r = wet_r;
  close.out_l = out_l;
  close.out_r = out_r;
  close.n = n;
  close.mix = mix;
  close.mix_lane = mix_lane;
  close.s16 = swell_shift_in_range(s16, n);
  return close;
}

}  // namespace

// Must keep the same formula as CloseBlock::run, or precomputed gains would sound different from
// the direct pass. Samples past n are not written, and those the shift leaves silent get 0.
void envelope_gains(std::size_t n, double reverse_build, double build_shape, long s16, std::size_t from,
                    std::size_t to, double* g) {
  to = std::min(to, n);
  const std::size_t shift = swell_shift_in_range(s16, n);
  const std::size_t lit = n - shift;
  const double curve = build_curve(build_shape);
  const double denom = std::fmax(1.0, static_cast<double>(n) - 1.0);
  for (std::size_t i = from; i < to; i++) {
    g[i - from] = i < lit ? std::pow(1.0 - static_cast<double>(i + shift) / denom, curve) * reverse_build : 0.0;
  }
}

void envelope_shift_mix_gains(const float* in_l, const float* in_r, const float* wet_l, const float* wet_r,
                              float* out_l, float* out_r, std::size_t n, const double* gains, long s16, double mix,
                              const float* mix_lane) {
  CloseBlock close = close_block(in_l, in_r, wet_l, wet_r, out_l, out_r, n, s16, mix, mix_lane);
  // With gains set, run reads neither denom, the curve nor the build amount, so these can stay
  // zero.
  close.gains = gains;
  for (std::size_t b = 0; b < n; b += kReverbBlock) close.run(b, std::min(n, b + kReverbBlock));
}

void envelope_shift_mix(const float* in_l, const float* in_r, const float* wet_l, const float* wet_r, float* out_l,
                        float* out_r, std::size_t n, double reverse_build, double build_shape, const float* rb_lane,
                        const float* bs_lane, long s16, double mix, const float* mix_lane) {
  CloseBlock close = close_block(in_l, in_r, wet_l, wet_r, out_l, out_r, n, s16, mix, mix_lane);
  close.reverse_build = reverse_build;
  close.curve_static = build_curve(build_shape);
  // The floor of 1 avoids dividing by zero on a wire of one sample, whose envelope is then 1.
  close.denom = std::fmax(1.0, static_cast<double>(n) - 1.0);
  close.rb_lane = rb_lane;
  close.bs_lane = bs_lane;
  for (std::size_t b = 0; b < n; b += kReverbBlock) close.run(b, std::min(n, b + kReverbBlock));
}

bool close_algorithmic(const float* in_l, const float* in_r, float* wet_l, float* wet_r, float* out_l,
                       float* out_r, std::size_t n, const ReverbParams& p, const ReverbLanes& lanes) {
  // Overwrites the wet in place. This is the only step that can fail, and out is not written
  // before it.
  if (!pre_delay(wet_l, wet_r, n, p.sr, p.pre_delay_ms, lanes.pre_delay)) return false;
  envelope_shift_mix(in_l, in_r, wet_l, wet_r, out_l, out_r, n, p.reverse_build, p.build_shape, lanes.reverse_build,
                     lanes.build_shape, swell_shift_samples(p.bpm, p.sr, n), p.mix, lanes.mix);
  return true;
}

}  // namespace vlm::dsp
