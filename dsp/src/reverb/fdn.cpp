// Eight-line feedback delay network: line outputs mixed by a normalised Hadamard matrix and fed
// back through in-loop damping into every line. Low damping comes before the post-diffusion.
#include <cmath>

#include <algorithm>

#include "allpass_ring.h"
#include "density_runs.h"
#include "pair.h"
#include "vlm/core/buffer.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"
#include "vlm/stage/delay_line.h"
#include "vlm/stage/one_pole.h"

namespace vlm::dsp {

const double kFdnBase[8] = {0.02964, 0.03712, 0.04107, 0.04420, 0.05236, 0.05676, 0.06433, 0.07113};

namespace {

// The three butterfly stages of the 8-point Hadamard transform in place, without the 1/sqrt(8);
// T is double (one channel) or Pair (both channels).
template <class T>
void hadamard8_butterflies(T* v) {
  for (int stride = 1; stride < 8; stride <<= 1) {
    for (int i = 0; i < 8; i++) {
      if (i & stride) continue;
      const T a = v[i], b = v[i + stride];
      v[i] = a + b;
      v[i + stride] = a - b;
    }
  }
}

}  // namespace

void hadamard8(double* v) {
  hadamard8_butterflies(v);
  for (int i = 0; i < 8; i++) v[i] *= 0.35355339059327373;
}

namespace {

// The network at fixed settings, both channels at once: lane 0 of every vector is the left
// channel, lane 1 the right. The channels share the line lengths, so each line holds the two
// channels' samples side by side, read and rewritten at one position as a plain ring.
class StaticNetwork {
 public:
  bool init(const std::size_t* len, const double* gain, double alpha) {
    a_ = splat(clamp(alpha, 0.0, 1.0));
    for (int j = 0; j < 8; j++) {
      if (!line_[j].alloc(2 * len[j])) return false;
      len_[j] = len[j];
      g_[j] = splat(gain[j]);
    }
    return true;
  }

  void run_all(const float* in_l, const float* in_r, std::size_t n, float* out_l, float* out_r) {
    for (std::size_t b = 0; b < n; b += kReverbBlock) {
      run(in_l + b, in_r + b, std::min(kReverbBlock, n - b), out_l + b, out_r + b);
    }
  }

 private:
  // Kept a call per block (see vlm/core/block_loop.h).
  __attribute__((noinline)) void run(const float* in_l, const float* in_r, std::size_t m, float* out_l,
                                     float* out_r) {
    // sum * 0.125 is sum / 8.0 in every bit: both round the same exact quotient.
    const Pair a = a_, eighth = splat(0.125), scale = splat(0.35355339059327373);
    Pair y[8];
    for (int j = 0; j < 8; j++) y[j] = y_[j];
    std::size_t i = 0;
    while (i < m) {
      // The longest stretch no line wraps in.
      std::size_t span = m - i;
      float* at[8];
      for (int j = 0; j < 8; j++) {
        span = std::min(span, len_[j] - pos_[j]);
        at[j] = line_[j].data() + 2 * pos_[j];
      }
      for (std::size_t t = 0; t < span; t++, i++) {
        Pair o[8];
        Pair sum = splat(0.0);
        for (int j = 0; j < 8; j++) {
          o[j] = load_pair(at[j] + 2 * t);
          sum += o[j];
        }
        store_lanes(out_l + i, out_r + i, sum * eighth);
        // hadamard8, as in the per-sample network (its scale comes in the feedback below).
        hadamard8_butterflies(o);
        const Pair x = pair_of(in_l[i], in_r[i]);
        for (int j = 0; j < 8; j++) {
          y[j] += a * (o[j] * scale - y[j]);
          store_pair(at[j] + 2 * t, x + y[j] * g_[j]);
        }
      }
      for (int j = 0; j < 8; j++) {
        pos_[j] += span;
        if (pos_[j] == len_[j]) pos_[j] = 0;
      }
    }
    for (int j = 0; j < 8; j++) y_[j] = y[j];
  }

  Buf<float> line_[8];
  std::size_t len_[8] = {};
  std::size_t pos_[8] = {};
  Pair g_[8] = {};
  Pair y_[8] = {};  // in-loop low-pass states
  Pair a_ = {};
};

// One network at spread sp from the diffused pair into (out_l, out_r).
bool fdn_run(const float* dl, const float* dr, std::size_t n, double sp, const ReverbParams& p,
             const ReverbLanes& lanes, const Landing& k, float* out_l, float* out_r) {
  const double sr = p.sr;
  std::size_t len[8];
  double gain[8];
  DelayLine line[2][8];
  OnePoleLowpass lp[2][8];
  const double alpha_static = lp_alpha(p.high_damp);
  for (int j = 0; j < 8; j++) {
    len[j] = static_cast<std::size_t>(std::fmax(2.0, js_round(kFdnBase[j] * sp * sr)));
    gain[j] = rt60_gain(len[j] / sr, p.decay);
  }
  const bool per_sample = lanes.decay || lanes.high_damp;
  if (!per_sample) {
    StaticNetwork net;
    if (!net.init(len, gain, alpha_static)) return false;
    net.run_all(dl, dr, n, out_l, out_r);
    return true;
  }
  for (int j = 0; j < 8; j++) {
    if (!line[0][j].init(len[j]) || !line[1][j].init(len[j])) return false;
    lp[0][j].set_coeff(alpha_static);
    lp[1][j].set_coeff(alpha_static);
  }
  double o[8];
  const float* in[2] = {dl, dr};
  float* out[2] = {out_l, out_r};
  for (std::size_t i = 0; i < n; i++) {
    double a = alpha_static;
    if (per_sample) {
      const long kk = k(static_cast<long>(i));
      if (lanes.decay && i % 32 == 0) {
        const double d = std::fmax(0.01, lanes.decay[kk]);
        for (int j = 0; j < 8; j++) gain[j] = rt60_gain(len[j] / sr, d);
      }
      if (lanes.high_damp) a = lp_alpha(lanes.high_damp[kk]);
      for (auto& ch : lp) {
        for (OnePoleLowpass& f : ch) f.set_coeff(a);
      }
    }
    for (int ch = 0; ch < 2; ch++) {
      double sum = 0;
      for (int j = 0; j < 8; j++) {
        o[j] = line[ch][j].read(len[j] - 1);
        sum += o[j];
      }
      out[ch][i] = static_cast<float>(sum / 8.0);
      hadamard8(o);
      const double x = in[ch][i];
      for (int j = 0; j < 8; j++) line[ch][j].write(x + lp[ch][j].process(o[j]) * gain[j]);
    }
  }
  return true;
}

}  // namespace

ReverbStatus fdn_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                     const ReverbLanes& lanes, float* wet_l, float* wet_r) {
  const double sr = p.sr;
  Buf<float> dl(n), dr(n);
  if (!dl.ok() || !dr.ok() || !pre_diffuse(in_l, in_r, n, sr, dl.data(), dr.data()))
    return ReverbStatus::kNoMemory;
  const Landing k = make_landing(p, lanes, n);
  constexpr double kBase = 0.8, kSpan = 0.4;
  if (!lanes.density) {
    if (!fdn_run(dl.data(), dr.data(), n, kBase + p.density * kSpan, p, lanes, k, wet_l, wet_r)) {
      return ReverbStatus::kNoMemory;
    }
  } else {
    const SpreadRange s = spread_range(lanes.density, n, kBase, kSpan);
    const int runs = density_runs(s.lo, s.hi, 0.2);
    if (runs == 1) {
      if (!fdn_run(dl.data(), dr.data(), n, s.lo, p, lanes, k, wet_l, wet_r)) return ReverbStatus::kNoMemory;
    } else {
      Buf<float> rl[3], rr[3];
      for (int a = 0; a < runs; a++) {
        if (!rl[a].alloc(n) || !rr[a].alloc(n)) return ReverbStatus::kNoMemory;
        if (!fdn_run(dl.data(), dr.data(), n, run_spread(s, runs, a), p, lanes, k, rl[a].data(),
                     rr[a].data())) {
          return ReverbStatus::kNoMemory;
        }
      }
      blend_runs(rl, rr, runs, lanes.density, kBase, kSpan, s, k, n, wet_l, wet_r);
    }
  }
  low_damp(wet_l, wet_r, n, p.low_damp, lanes.low_damp, k);
  if (!post_diffuse(wet_l, wet_r, n, sr, p.diffusion, lanes.diffusion, k)) return ReverbStatus::kNoMemory;
  if (!modulate(wet_l, wet_r, n, sr, p.mod, lanes.mod, k)) return ReverbStatus::kNoMemory;
  return ReverbStatus::kOk;
}

}  // namespace vlm::dsp
