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

// The comb banks and diffusers of both channels; comb c's two lines run as the two lanes of one
// vector step, so the channels' chains overlap.
struct Bank {
  Allpass pre[2][2];   // [channel][section]
  Allpass post[2][4];
  DelayLine line[2][8];
  std::size_t len[2][8] = {};
  double t[2][8] = {};  // comb times, seconds
  Double2 g[8] = {};    // feedback gains (left, right)
  Double2 lp[8] = {};   // in-loop low-pass states (left, right)

  bool init(double sr, int combs) {
    for (auto& ch : pre) {
      for (int s = 0; s < 2; s++) {
        if (!ch[s].init(static_cast<std::size_t>(line_len(kPreMs[s] / 1000.0, sr, 1)))) return false;
        ch[s].set_gain(kPreGain);
      }
    }
    for (auto& ch : post) {
      for (int s = 0; s < 4; s++) {
        if (!ch[s].init(static_cast<std::size_t>(line_len(kPostMs[s] / 1000.0, sr, 1)))) return false;
      }
    }
    for (int ch = 0; ch < 2; ch++) {
      const double spread = ch == 0 ? 2.3e-4 : 1.7e-4;
      for (int c = 0; c < combs; c++) {
        t[ch][c] = kCombTimes[c] * (1.0 + c * spread);
        len[ch][c] = static_cast<std::size_t>(line_len(t[ch][c], sr, 2));
        if (!line[ch][c].init(len[ch][c])) return false;
      }
    }
    return true;
  }

  void set_decay(double decay, int combs) {
    for (int c = 0; c < combs; c++) g[c] = Double2{rt60_gain(t[0][c], decay), rt60_gain(t[1][c], decay)};
  }

  void set_post_gain(int s, double gain) {
    post[0][s].set_gain(gain);
    post[1][s].set_gain(gain);
  }

  // One step of the first `combs` combs on the diffused inputs dl, dr; out[c] gets comb c's outputs.
  void step_combs(double dl, double dr, int combs, Double2* out) {
    for (int c = 0; c < combs; c++) {
      out[c] = Double2{line[0][c].read(len[0][c] - 1), line[1][c].read(len[1][c] - 1)};
      lp[c] += kCombLowpass * (out[c] - lp[c]);
      const Double2 v = soft_clip_tanh(lp[c] * g[c]);
      line[0][c].write(dl + v[0]);
      line[1][c].write(dr + v[1]);
    }
  }

  // Pre-diffusion of a block into bl, br.
  void pre_diffuse(const float* l, const float* r, std::size_t m, double* bl, double* br) {
    for (std::size_t i = 0; i < m; i++) {
      bl[i] = pre[0][0].process(l[i]);
      br[i] = pre[1][0].process(r[i]);
    }
    for (std::size_t i = 0; i < m; i++) {
      bl[i] = pre[0][1].process(bl[i]);
      br[i] = pre[1][1].process(br[i]);
    }
  }
};

}  // namespace

bool shim_reverb(float* l, float* r, std::size_t n, double sr, double decay, double dens) {
  const int combs = static_cast<int>(whole_count(4.0 + js_round(dens * 4.0), 4, 8));
  const int sections = static_cast<int>(whole_count(2.0 + js_round(dens * 2.0), 2, 4));
  const double norm = 1.0 / combs;
  Bank b;
  if (!b.init(sr, combs)) return false;
  b.set_decay(decay, combs);
  for (int s = 0; s < sections; s++) b.set_post_gain(s, 0.5 + dens * 0.15);
  // Stage by stage over short blocks: each stage stays sequential in time, and the processor
  // overlaps the samples of a block instead of waiting on one sample's whole chain.
  double bl[kBlock], br[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m = std::min(kBlock, n - start);
    float* ls = l + start;
    float* rs = r + start;
    b.pre_diffuse(ls, rs, m, bl, br);
    for (std::size_t i = 0; i < m; i++) {
      Double2 out[8];
      b.step_combs(bl[i], br[i], combs, out);
      float wl = 0.0f, wr = 0.0f;
      for (int c = 0; c < combs; c++) {
        wl = static_cast<float>(wl + out[c][0]);
        wr = static_cast<float>(wr + out[c][1]);
      }
      bl[i] = static_cast<float>(wl * norm);
      br[i] = static_cast<float>(wr * norm);
    }
    for (int s = 0; s < sections; s++) {
      for (std::size_t i = 0; i < m; i++) {
        bl[i] = b.post[0][s].process(bl[i]);
        br[i] = b.post[1][s].process(br[i]);
      }
    }
    for (std::size_t i = 0; i < m; i++) {
      ls[i] = static_cast<float>(bl[i]);
      rs[i] = static_cast<float>(br[i]);
    }
  }
  return true;
}

bool shim_reverb_var(float* l, float* r, std::size_t n, double sr, const ShimReverbVar& v) {
  Bank b;
  if (!b.init(sr, 8)) return false;
  double bl[kBlock], br[kBlock], dens[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m = std::min(kBlock, n - start);
    float* ls = l + start;
    float* rs = r + start;
    for (std::size_t i = 0; i < m; i++) {
      dens[i] = lane_at(v.density, v.lane_n, start + i + v.offset, v.dens_static) * v.dens_scale;
    }
    b.pre_diffuse(ls, rs, m, bl, br);
    for (std::size_t i = 0; i < m; i++) {
      const std::size_t at = start + i;
      if (at % 32 == 0) {
        b.set_decay(std::fmax(0.01, lane_at(v.decay, v.lane_n, at + v.offset, v.decay_static) * v.dec_scale), 8);
      }
      Double2 out[8];
      b.step_combs(bl[i], br[i], 8, out);
      const double nc = 4.0 + dens[i] * 4.0;
      float wl = 0.0f, wr = 0.0f;
      for (int c = 0; c < 8; c++) {
        const double w = clamp(nc - c, 0.0, 1.0) / nc;
        wl = static_cast<float>(wl + out[c][0] * w);
        wr = static_cast<float>(wr + out[c][1] * w);
      }
      bl[i] = wl;
      br[i] = wr;
    }
    for (int s = 0; s < 4; s++) {
      for (std::size_t i = 0; i < m; i++) {
        b.set_post_gain(s, 0.5 + dens[i] * 0.15);
        const double wa = clamp(2.0 + dens[i] * 2.0 - s, 0.0, 1.0);
        const double yl = b.post[0][s].process(bl[i]);
        const double yr = b.post[1][s].process(br[i]);
        bl[i] += (yl - bl[i]) * wa;
        br[i] += (yr - br[i]) * wa;
      }
    }
    for (std::size_t i = 0; i < m; i++) {
      ls[i] = static_cast<float>(bl[i]);
      rs[i] = static_cast<float>(br[i]);
    }
  }
  return true;
}

}  // namespace vlm::dsp
