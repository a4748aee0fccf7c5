#include "vlm/shimmer/shim_reverb.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"
#include "vlm/shimmer/soft_clip.h"
#include "vlm/stage/allpass.h"
#include "vlm/stage/delay_line.h"

namespace vlm::dsp {

namespace {

constexpr double kPreMs[2] = {14.97, 12.22};
constexpr double kPreGain = 0.6;
constexpr double kPostMs[4] = {12.61, 10.00, 7.73, 5.10};
constexpr double kCombLowpass = 0.72;
constexpr long kMaxLine = 1L << 24;  // samples; beyond any real rate
constexpr std::size_t kBlock = 128;  // samples per stage step

long line_len(double seconds, double sr, long min_len) {
  return whole_count(js_round(seconds * sr), min_len, kMaxLine);
}

// The comb bank and both diffusers of one channel.
struct Bank {
  Allpass pre[2];
  Allpass post[4];
  DelayLine line[8];
  long len[8] = {};
  double t[8] = {};   // comb times, seconds
  double g[8] = {};   // feedback gains
  double lp[8] = {};  // in-loop low-pass states

  bool init(int channel, double sr, int combs) {
    for (int s = 0; s < 2; s++) {
      if (!pre[s].init(static_cast<std::size_t>(line_len(kPreMs[s] / 1000.0, sr, 1)))) return false;
      pre[s].set_gain(kPreGain);
    }
    for (int s = 0; s < 4; s++) {
      if (!post[s].init(static_cast<std::size_t>(line_len(kPostMs[s] / 1000.0, sr, 1)))) return false;
    }
    const double spread = channel == 0 ? 2.3e-4 : 1.7e-4;
    for (int c = 0; c < combs; c++) {
      t[c] = kCombTimes[c] * (1.0 + c * spread);
      len[c] = line_len(t[c], sr, 2);
      if (!line[c].init(static_cast<std::size_t>(len[c]))) return false;
    }
    return true;
  }

  void set_decay(double decay, int combs) {
    for (int c = 0; c < combs; c++) g[c] = rt60_gain(t[c], decay);
  }

  // One step of the first `combs` combs on the diffused input d; out[c] gets comb c's output.
  void step_combs(double d, int combs, double* out) {
    double v[8] = {};
    for (int c = 0; c < combs; c++) {
      out[c] = line[c].read(static_cast<std::size_t>(len[c] - 1));
      lp[c] += kCombLowpass * (out[c] - lp[c]);
      v[c] = lp[c] * g[c];
    }
    soft_clip_tanh8(v);
    for (int c = 0; c < combs; c++) line[c].write(d + v[c]);
  }
};

}  // namespace

bool shim_reverb(float* x, std::size_t n, int channel, double sr, double decay, double dens) {
  const int combs = static_cast<int>(whole_count(4.0 + js_round(dens * 4.0), 4, 8));
  const int sections = static_cast<int>(whole_count(2.0 + js_round(dens * 2.0), 2, 4));
  const double norm = 1.0 / combs;
  Bank b;
  if (!b.init(channel, sr, combs)) return false;
  b.set_decay(decay, combs);
  for (int s = 0; s < sections; s++) b.post[s].set_gain(0.5 + dens * 0.15);
  // Stage by stage over short blocks: each stage stays sequential in time, and the processor
  // overlaps the samples of a block instead of waiting on one sample's whole chain.
  double blk[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m = std::min(kBlock, n - start);
    float* xs = x + start;
    for (std::size_t i = 0; i < m; i++) blk[i] = b.pre[0].process(xs[i]);
    for (std::size_t i = 0; i < m; i++) blk[i] = b.pre[1].process(blk[i]);
    for (std::size_t i = 0; i < m; i++) {
      double out[8];
      b.step_combs(blk[i], combs, out);
      float wet = 0.0f;
      for (int c = 0; c < combs; c++) wet = static_cast<float>(wet + out[c]);
      blk[i] = static_cast<float>(wet * norm);
    }
    for (int s = 0; s < sections; s++) {
      for (std::size_t i = 0; i < m; i++) blk[i] = b.post[s].process(blk[i]);
    }
    for (std::size_t i = 0; i < m; i++) xs[i] = static_cast<float>(blk[i]);
  }
  return true;
}

bool shim_reverb_var(float* x, std::size_t n, int channel, double sr, const ShimReverbVar& v) {
  Bank b;
  if (!b.init(channel, sr, 8)) return false;
  double blk[kBlock], dens[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m = std::min(kBlock, n - start);
    float* xs = x + start;
    for (std::size_t i = 0; i < m; i++) {
      dens[i] = lane_at(v.density, v.lane_n, start + i + v.offset, v.dens_static) * v.dens_scale;
    }
    for (std::size_t i = 0; i < m; i++) blk[i] = b.pre[0].process(xs[i]);
    for (std::size_t i = 0; i < m; i++) blk[i] = b.pre[1].process(blk[i]);
    for (std::size_t i = 0; i < m; i++) {
      const std::size_t at = start + i;
      if (at % 32 == 0) {
        b.set_decay(std::fmax(0.01, lane_at(v.decay, v.lane_n, at + v.offset, v.decay_static) * v.dec_scale), 8);
      }
      double out[8];
      b.step_combs(blk[i], 8, out);
      const double nc = 4.0 + dens[i] * 4.0;
      float wet = 0.0f;
      for (int c = 0; c < 8; c++) wet = static_cast<float>(wet + out[c] * (clamp(nc - c, 0.0, 1.0) / nc));
      blk[i] = wet;
    }
    for (int s = 0; s < 4; s++) {
      for (std::size_t i = 0; i < m; i++) {
        b.post[s].set_gain(0.5 + dens[i] * 0.15);
        const double section = b.post[s].process(blk[i]);
        blk[i] += (section - blk[i]) * clamp(2.0 + dens[i] * 2.0 - s, 0.0, 1.0);
      }
    }
    for (std::size_t i = 0; i < m; i++) xs[i] = static_cast<float>(blk[i]);
  }
  return true;
}

}  // namespace vlm::dsp
