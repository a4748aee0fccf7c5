// Schroeder engine: pre-diffusion, a parallel bank of low-pass-feedback combs (Moorer), then
// post-diffusion, low damping and the modulation smoother.
#include <algorithm>
#include <cmath>

#include "comb_bank.h"
#include "vlm/core/buffer.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"
#include "vlm/stage/delay_line.h"
#include "vlm/stage/one_pole.h"

namespace vlm::dsp {

// Builds reverb by diffusing the input, running it through parallel combs with low-passed
// feedback, diffusing again, then damping the lows and modulating. Fixed settings go block by
// block through the stages; automating decay, damping, density or diffusion takes a slower path
// over the whole wire. Both paths meet at the modulation, and pre-delay, envelope, swell shift and
// dry mix follow after it. A caller gets the finished sound in one call, or takes the delayed wet
// first and closes it later with envelope gains computed in ranges. Failed allocations come back
// as kNoMemory.
const double kCombTimes[8] = {0.02971, 0.03701, 0.04113, 0.04439, 0.05281, 0.05611, 0.05861, 0.06199};

namespace {

// Comb c's time on a channel (0 left, 1 right): the channels are spread apart a little.
double comb_time(int c, int ch) { return kCombTimes[c] * (1.0 + c * (ch == 0 ? 2.3e-4 : 1.7e-4)); }

// Rounds to whole samples and never goes below 2: 0.02971 s at 48000 Hz is 1426.08, so 1426. The
// feedback gain is still taken from the unrounded time.
std::size_t comb_len(double t, double sr) { return static_cast<std::size_t>(std::fmax(2.0, js_round(t * sr))); }

// The comb bank with automated decay, high damping or density: comb after comb over the whole
// wire, settings read per sample where the sample lands.
bool comb_bank_per_sample(const float* dl, const float* dr, std::size_t n, const ReverbParams& p,
                          const ReverbLanes& lanes, const Landing& k, float* wet_l, float* wet_r) {
  const double sr = p.sr;
  // The combs below add themselves into the wet buffers one after another, so these must start at
  // zero.
  for (std::size_t i = 0; i < n; i++) wet_l[i] = wet_r[i] = 0.0f;
  // Density 0 gives 4 combs, 0.5 gives 6 and 1 gives 8.
  const int num_combs = 4 + static_cast<int>(js_round(p.density * 4.0));
  // With automated density all eight combs run from the start, even at zero weight, so a comb that
  // fades in later already holds a tail.
  const int bank = lanes.density ? 8 : num_combs;
  const double alpha_static = lp_alpha(p.high_damp);
  const bool per_sample = lanes.decay || lanes.high_damp || lanes.density;

  for (int c = 0; c < bank; c++) {
    const double tl = comb_time(c, 0), tr = comb_time(c, 1);
    const std::size_t len_l = comb_len(tl, sr), len_r = comb_len(tr, sr);
    DelayLine line_l, line_r;
    if (!line_l.init(len_l) || !line_r.init(len_r)) return false;
    double gl = rt60_gain(tl, p.decay), gr = rt60_gain(tr, p.decay);
    OnePoleLowpass lp_l, lp_r;
    lp_l.set_coeff(alpha_static);
    lp_r.set_coeff(alpha_static);
    for (std::size_t i = 0; i < n; i++) {
      double a = alpha_static, w = 1.0;
      if (per_sample) {
        const long kk = k(static_cast<long>(i));
        // The gains are refreshed every 32 samples, not at each one. Sample 0 qualifies, so the
        // lane replaces the static gains from the start, and the 0.01 floor keeps the decay above
        // zero.
        if (lanes.decay && i % 32 == 0) {
          const double d = std::fmax(0.01, lanes.decay[kk]);
          gl = rt60_gain(tl, d);
          gr = rt60_gain(tr, d);
        }
        if (lanes.high_damp) a = lp_alpha(lanes.high_damp[kk]);
        if (lanes.density) {
          const double nc = 4.0 + lanes.density[kk] * 4.0;
          // The weights add up to 1 and the last comb fades in by fractions. Density 0.6 gives nc
          // = 6.4: combs 0 to 5 weigh 1/6.4, comb 6 weighs 0.4/6.4 and comb 7 weighs 0.
          w = clamp(nc - c, 0.0, 1.0) / nc;
        }
        lp_l.set_coeff(a);
        lp_r.set_coeff(a);
      }
      // The old sample is read before the new one is written. The wet takes it unfiltered; only
      // the feedback goes through the low-pass and the decay gain.
      const double ol = line_l.read(len_l - 1), or_ = line_r.read(len_r - 1);
      line_l.write(dl[i] + lp_l.process(ol) * gl);
      line_r.write(dr[i] + lp_r.process(or_) * gr);
      wet_l[i] = static_cast<float>(wet_l[i] + ol * w);
      wet_r[i] = static_cast<float>(wet_r[i] + or_ * w);
    }
  }
  // Automated density has already divided by nc inside w, so only a fixed comb count is averaged
  // here.
  if (!lanes.density) {
    const double norm = 1.0 / num_combs;
    for (std::size_t i = 0; i < n; i++) {
      wet_l[i] = static_cast<float>(wet_l[i] * norm);
      wet_r[i] = static_cast<float>(wet_r[i] * norm);
    }
  }
  return true;
}

// The engine at fixed settings: every stage a block at a time, one block through all of them
// before the next, so the diffused input never takes a whole-wire buffer.
bool schroeder_static(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p, int num_combs,
                      float* wet_l, float* wet_r) {
  const double sr = p.sr;
  StereoDiffuser pre, post;
  if (!init_pre_diffuser(pre, sr) || !init_post_diffuser(post, sr, p.diffusion)) return false;
  // Only the first num_combs entries get filled, and num_combs must not exceed kMaxCombs;
  // schroeder_wet checks that before it calls.
  std::size_t len[2][CombBank::kMaxCombs];
  double gain[2][CombBank::kMaxCombs];
  for (int c = 0; c < num_combs; c++) {
    for (int ch = 0; ch < 2; ch++) {
      len[ch][c] = comb_len(comb_time(c, ch), sr);
      gain[ch][c] = rt60_gain(comb_time(c, ch), p.decay);
    }
  }
  CombBank combs;
  if (!combs.init(len, gain, num_combs, lp_alpha(p.high_damp))) return false;
  const bool damp = p.low_damp > 0.01;
  // Diffusers, combs and this filter are built once, outside the loop, because their state has to
  // carry from one block to the next.
  StereoLowDamp hp(hp_coeff(p.low_damp));
  float dl[kReverbBlock], dr[kReverbBlock];
  for (std::size_t b = 0; b < n; b += kReverbBlock) {
    // The last block may be shorter; no stage may run past n.
    const std::size_t m = std::min(kReverbBlock, n - b);
    float* wl = wet_l + b;
    float* wr = wet_r + b;
    pre.run(in_l + b, in_r + b, dl, dr, m);
    combs.run_block(dl, dr, m, wl, wr);
    // The combs have written this block of the wet, so the diffuser and the damping can work on it
    // in place.
    post.run(wl, wr, wl, wr, m);
    if (damp) hp.run(wl, wr, m);
  }
  return true;
}

// One channel of schroeder_static, the same stages in the same order.
bool schroeder_static_channel(int ch, const float* in, std::size_t n, const ReverbParams& p, int num_combs,
                              float* wet) {
  const double sr = p.sr;
  StereoDiffuser pre, post;
  if (!init_pre_diffuser(pre, sr) || !init_post_diffuser(post, sr, p.diffusion)) return false;
  std::size_t len[CombBank::kMaxCombs];
  double gain[CombBank::kMaxCombs];
  for (int c = 0; c < num_combs; c++) {
    // The channel number matters here: ch picks the comb spread, so channel 1 must not be run with
    // the times of channel 0.
    len[c] = comb_len(comb_time(c, ch), sr);
    gain[c] = rt60_gain(comb_time(c, ch), p.decay);
  }
  MonoCombBank combs;
  if (!combs.init(len, gain, num_combs, lp_alpha(p.high_damp))) return false;
  const bool damp = p.low_damp > 0.01;
  StereoLowDamp hp(hp_coeff(p.low_damp));
  float d[kReverbBlock];
  for (std::size_t b = 0; b < n; b += kReverbBlock) {
    const std::size_t m = std::min(kReverbBlock, n - b);
    float* w = wet + b;
    pre.run_one(ch, in + b, d, m);
    combs.run_block(d, m, w);
    post.run_one(ch, w, w, m);
    if (damp) hp.run_one(w, m);
  }
  return true;
}

}  // namespace

// True when the channels can be rendered apart with schroeder_wet_delayed_channel, which applies
// no modulation. The 0.005 limit has to match the one in modulate, or the split render would drop
// a modulation that the stereo one applies. Lanes are not looked at, so the caller has to rule
// them out.
bool schroeder_splits_by_channel(const ReverbParams& p) {
  const int num_combs = 4 + static_cast<int>(js_round(p.density * 4.0));
  return num_combs >= 4 && num_combs <= CombBank::kMaxCombs && !(p.mod > 0.005);
}

// Requires settings that schroeder_splits_by_channel accepts, since the comb count is not checked
// again here. The result matches the stage of reverb_wet_delayed: pre-delayed, but without
// envelope, shift or dry signal.
ReverbStatus schroeder_wet_delayed_channel(int ch, const float* in, std::size_t n, const ReverbParams& p,
                                           float* wet) {
  if (n == 0) return ReverbStatus::kOk;
  const int num_combs = 4 + static_cast<int>(js_round(p.density * 4.0));
  if (!schroeder_static_channel(ch, in, n, p, num_combs, wet)) return ReverbStatus::kNoMemory;
  pre_delay_one(wet, n, p.sr, p.pre_delay_ms);
  return ReverbStatus::kOk;
}

ReverbStatus schroeder_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                           const ReverbLanes& lanes, float* wet_l, float* wet_r) {
  const double sr = p.sr;
  const Landing k = make_landing(p, lanes, n);
  const int num_combs = 4 + static_cast<int>(js_round(p.density * 4.0));
  // Only lanes read by the combs, the diffusion or the damping force the slow path. A modulation
  // or pre-delay lane does not, because those stages run later on the whole wire.
  if (!lanes.decay && !lanes.high_damp && !lanes.density && !lanes.diffusion && !lanes.low_damp && num_combs >= 4 &&
      num_combs <= CombBank::kMaxCombs) {
    if (!schroeder_static(in_l, in_r, n, p, num_combs, wet_l, wet_r)) return ReverbStatus::kNoMemory;
  } else {
    // Each comb reads the diffused input from start to end, so this path needs it in full.
    Buf<float> dl(n), dr(n);
    if (!dl.ok() || !dr.ok() || !pre_diffuse(in_l, in_r, n, sr, dl.data(), dr.data()) ||
        !comb_bank_per_sample(dl.data(), dr.data(), n, p, lanes, k, wet_l, wet_r)) {
      return ReverbStatus::kNoMemory;
    }
    if (!post_diffuse(wet_l, wet_r, n, sr, p.diffusion, lanes.diffusion, k)) return ReverbStatus::kNoMemory;
    low_damp(wet_l, wet_r, n, p.low_damp, lanes.low_damp, k);
  }
  // Shared by both paths; it leaves the wet alone when there is no lane and the amount is 0.005 or
  // less.
  if (!modulate(wet_l, wet_r, n, sr, p.mod, lanes.mod, k)) return ReverbStatus::kNoMemory;
  return ReverbStatus::kOk;
}

namespace {

ReverbStatus engine_wet(ReverbEngine engine, const float* l, const float* r, std::size_t n, const ReverbParams& p,
                        const ReverbLanes& lanes, float* wl, float* wr) {
  switch (engine) {
    case ReverbEngine::kFdn:
      return fdn_wet(l, r, n, p, lanes, wl, wr);
    case ReverbEngine::kPlate:
      return plate_wet(l, r, n, p, lanes, wl, wr);
    // Any other engine value ends up here.
    default:
      return schroeder_wet(l, r, n, p, lanes, wl, wr);
  }
}

}  // namespace

// Works in place on l and r. The wet gets its own buffers because the closing mix still needs the
// dry input, and l and r are first written in that mix, after the last allocation, so a kNoMemory
// leaves them as they were.
ReverbStatus reverb_process(ReverbEngine engine, float* l, float* r, std::size_t n, const ReverbParams& p,
                            const ReverbLanes& lanes) {
  if (n == 0) return ReverbStatus::kOk;
  Buf<float> wl(n), wr(n);
  if (!wl.ok() || !wr.ok()) return ReverbStatus::kNoMemory;
  const ReverbStatus st = engine_wet(engine, l, r, n, p, lanes, wl.data(), wr.data());
  if (st != ReverbStatus::kOk) return st;
  if (!close_algorithmic(l, r, wl.data(), wr.data(), l, r, n, p, lanes)) return ReverbStatus::kNoMemory;
  return ReverbStatus::kOk;
}

// Stops before the envelope, shift and mix, which reverb_close_with_gains can add. After a failure
// wl and wr may be partly written.
ReverbStatus reverb_wet_delayed(ReverbEngine engine, const float* l, const float* r, std::size_t n,
                                const ReverbParams& p, const ReverbLanes& lanes, float* wl, float* wr) {
  if (n == 0) return ReverbStatus::kOk;
  const ReverbStatus st = engine_wet(engine, l, r, n, p, lanes, wl, wr);
  if (st != ReverbStatus::kOk) return st;
  if (!pre_delay(wl, wr, n, p.sr, p.pre_delay_ms, lanes.pre_delay)) return ReverbStatus::kNoMemory;
  return ReverbStatus::kOk;
}

// Each gain depends only on its index and the settings, so ranges can be computed separately. g[0]
// belongs to sample from, not to sample 0.
void reverb_envelope_gains(std::size_t n, const ReverbParams& p, std::size_t from, std::size_t to, double* g) {
  envelope_gains(n, p.reverse_build, p.build_shape, swell_shift_samples(p.bpm, p.sr, n), from, to, g);
}

// g must hold the gains of the whole wire, made with the same n, bpm and sample rate, because the
// shift is worked out again here. The mix is the fixed p.mix.
void reverb_close_with_gains(float* l, float* r, const float* wl, const float* wr, std::size_t n,
                             const ReverbParams& p, const double* g) {
  envelope_shift_mix_gains(l, r, wl, wr, l, r, n, g, swell_shift_samples(p.bpm, p.sr, n), p.mix, nullptr);
}

// Gives 1 only for exactly equal ends. With wide = 0.25, a span from 0.2 to 0.4 gives 2 and one
// from 0.2 to 0.5 gives 3.
int density_runs(double s_lo, double s_hi, double wide) {
  if (s_lo == s_hi) return 1;
  return s_hi - s_lo > wide ? 3 : 2;
}

}  // namespace vlm::dsp
