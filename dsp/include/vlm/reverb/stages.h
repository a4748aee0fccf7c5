// Building blocks shared by the reverb engines: the derived values of the panel's controls, the
// diffusion chains, low-frequency damping, the modulation smoother, and the closing stages that
// frame every engine (pre-delay, reverse-build envelope, sixteenth-note swell shift, wet/dry mix),
// each with its automated form. All work on stereo float pairs of n samples in wire order
// (reversed time); automated values are read at the wire index where the shaped sample is heard.
#pragma once

#include <cmath>
#include <cstddef>

#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/reverb/params.h"

namespace vlm::dsp {

// RT60 gain of a feedback delay of t seconds: -60 dB after `decay` seconds.
inline double rt60_gain(double t, double decay) { return std::pow(10.0, -3.0 * t / std::fmax(0.01, decay)); }

// In-loop one-pole coefficient: 0.95 (bright) .. 0.50 (dark).
inline double lp_alpha(double high_damp) { return 1.0 - (0.05 + high_damp * 0.45); }
inline double hp_coeff(double low_damp) { return 1.0 - low_damp * 0.15; }
inline double build_curve(double build_shape) { return 0.3 + build_shape * 2.5; }
inline long pre_delay_samples(double ms, double sr) { return static_cast<long>(std::floor(ms / 1000.0 * sr)); }

// The swell shift in samples, or 0 when it is skipped (s16 <= 0 or s16 >= n).
long swell_shift_samples(double bpm, double sr, std::size_t n);

// Landing index of a sample computed before the pre-delay: clamp(i + P_i - s16, 0, n - 1).
struct Landing {
  const float* pre_delay = nullptr;  // ms lane or null
  double sr = 44100.0;
  long p = 0;    // static pre-delay, samples
  long s16 = 0;  // swell shift, samples
  long n = 1;
  long operator()(long i) const {
    const long pi = pre_delay ? pre_delay_samples(pre_delay[i], sr) : p;
    return clamp(i + pi - s16, 0L, n - 1);
  }
};

Landing make_landing(const ReverbParams& p, const ReverbLanes& lanes, std::size_t n);

// Two all-passes (14.97 ms, 12.22 ms, g 0.6) on a copy of the input. False when memory is short.
bool pre_diffuse(const float* in_l, const float* in_r, std::size_t n, double sr, float* out_l, float* out_r);

// Post-diffusion (12.61, 10.00, 7.73, 5.10 ms). Without a diffusion lane: the first
// 2 + round(diffusion * 2) sections at gain 0.5 + diffusion * 0.15. With a lane: all four in
// series at per-sample gain, the outputs after 2, 3, 4 sections crossfaded over 30 ms.
bool post_diffuse(float* l, float* r, std::size_t n, double sr, double diffusion, const float* diff_lane,
                  const Landing& k);

// One-pole high-pass h <- c (h + x - xprev). Skipped without a lane when low_damp <= 0.01.
void low_damp(float* l, float* r, std::size_t n, double low_damp, const float* ld_lane, const Landing& k);

// Modulation smoother (an LFO-swept short delay mixed in at 0.3 m). Without a lane it runs only
// when mod > 0.005; with a lane it always runs and accumulates its phase.
bool modulate(float* l, float* r, std::size_t n, double sr, double mod, const float* mod_lane, const Landing& k);

// Pre-delay: a block shift by the static P, or with a lane a 30 ms-smoothed fractional delay.
// pre_delay_one: the static shift on one channel.
void pre_delay_one(float* x, std::size_t n, double sr, double pre_delay_ms);
bool pre_delay(float* l, float* r, std::size_t n, double sr, double pre_delay_ms, const float* pd_lane);

// The closing pass, wet only read (out may be in, not wet): the build envelope
// wet[i] *= (1 - i / max(1, n - 1))^curve * rb, curve and rb read at clamp(i - s16) when automated;
// the swell shift wet[i] <- wet[i + s16], the last s16 samples zero (nothing when s16 is 0 or at
// least n); then out = wet * mix_i + in * (1 - mix_i).
void envelope_shift_mix(const float* in_l, const float* in_r, const float* wet_l, const float* wet_r, float* out_l,
                        float* out_r, std::size_t n, double reverse_build, double build_shape, const float* rb_lane,
                        const float* bs_lane, long s16, double mix, const float* mix_lane);

// The same pass in two parts, for a build envelope without lanes: envelope_gains writes g[i - from]
// for i in [from, to), the envelope sample i of the output gets (0 where the shift brings silence),
// in as many ranges as the caller likes; envelope_shift_mix_gains then mixes with the whole array.
// Together they give what envelope_shift_mix gives with no rb or bs lane, bit for bit.
void envelope_gains(std::size_t n, double reverse_build, double build_shape, long s16, std::size_t from,
                    std::size_t to, double* g);
void envelope_shift_mix_gains(const float* in_l, const float* in_r, const float* wet_l, const float* wet_r,
                              float* out_l, float* out_r, std::size_t n, const double* gains, long s16, double mix,
                              const float* mix_lane);

// Pre-delay, build envelope, swell shift and mix of the algorithmic engines: wet is consumed,
// in/out may alias.
bool close_algorithmic(const float* in_l, const float* in_r, float* wet_l, float* wet_r, float* out_l, float* out_r,
                       std::size_t n, const ReverbParams& p, const ReverbLanes& lanes);

}  // namespace vlm::dsp
