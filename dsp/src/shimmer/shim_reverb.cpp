#include "vlm/shimmer/shim_reverb.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"
#include "vlm/shimmer/soft_clip.h"
#include "vlm/stage/allpass.h"

namespace vlm::dsp {

namespace {

constexpr double kPreMs[2] = {14.97, 12.22};
constexpr double kPreGain = 0.6;
constexpr double kPostMs[4] = {12.61, 10.00, 7.73, 5.10};
constexpr double kCombLowpass = 0.72;
constexpr long kMaxLine = 1L << 24;  // samples; beyond any real rate
constexpr std::size_t kBlock = 128;  // samples per stage step
constexpr std::size_t kRefresh = 32; // samples between gain refreshes of the automated reverb
static_assert(kBlock % kRefresh == 0, "blocks start on the refresh grid");

long line_len(double seconds, double sr, long min_len) {
  return whole_count(js_round(seconds * sr), min_len, kMaxLine);
}

// The eight combs of both channels as sixteen lanes, lane k = comb * 2 + channel, advanced together
// one sample at a time so that the in-loop low-pass and the soft clip run as four-wide steps across
// combs: two combs of both channels per step, so a bank of six combs takes three steps. With an odd
// count the step's second comb runs at gain 0, and the caller leaves its output out. Each line is a
// plain ring read and rewritten at one position: the sample read is the one written a line length
// earlier.
class CombBank {
 public:
  static constexpr int kLanes = 16;

  bool init(const std::size_t* len) {
    std::size_t total = 0;
    for (int k = 0; k < kLanes; k++) total += len[k];
    if (!store_.alloc(total)) return false;
    float* p = store_.data();
    for (int k = 0; k < kLanes; k++) {
      line_[k] = p;
      len_[k] = len[k];
      p += len[k];
    }
    return true;
  }

  void set_gains(const double* g) {
    for (int k = 0; k < kLanes; k++) g_[k / 4][k % 4] = static_cast<float>(g[k]);
  }

  // m samples of the first `combs` (4..8) combs on the diffused inputs dl, dr; emit(i, o) receives sample
  // i's comb outputs, o[c / 2][c % 2 * 2] left and o[c / 2][c % 2 * 2 + 1] right.
  template <typename Emit>
  void run(const double* dl, const double* dr, std::size_t m, int combs, Emit&& emit) {
    switch ((combs + 1) / 2) {
      case 2: run_steps<2>(dl, dr, m, emit); break;
      case 3: run_steps<3>(dl, dr, m, emit); break;
      default: run_steps<4>(dl, dr, m, emit); break;
    }
  }

 private:
  // A fixed step count keeps the states in registers. Called once per block, and kept a call (see
  // vlm/core/block_loop.h).
  template <int kSteps, typename Emit>
  __attribute__((noinline)) void run_steps(const double* dl, const double* dr, std::size_t m, Emit& emit) {
    constexpr int kUsed = kSteps * 4;
    Float4 lp[kSteps], g[kSteps];
    for (int q = 0; q < kSteps; q++) {
      lp[q] = lp_[q];
      g[q] = g_[q];
    }
    const Float4 alpha = {static_cast<float>(kCombLowpass), static_cast<float>(kCombLowpass),
                          static_cast<float>(kCombLowpass), static_cast<float>(kCombLowpass)};
    std::size_t i = 0;
    while (i < m) {
      // The longest stretch no line wraps in.
      std::size_t span = m - i;
      for (int k = 0; k < kUsed; k++) span = std::min(span, len_[k] - pos_[k]);
      float* at[kUsed];
      for (int k = 0; k < kUsed; k++) at[k] = line_[k] + pos_[k];
      for (std::size_t j = 0; j < span; j++, i++) {
        const float xl = static_cast<float>(dl[i]), xr = static_cast<float>(dr[i]);
        const Float4 x = {xl, xr, xl, xr};
        Float4 out[kSteps];
        for (int q = 0; q < kSteps; q++) {
          float* const* a = at + 4 * q;
          out[q] = Float4{a[0][j], a[1][j], a[2][j], a[3][j]};
          lp[q] += alpha * (out[q] - lp[q]);
          const Float4 v = x + soft_clip_tanh(lp[q] * g[q]);
          a[0][j] = v[0];
          a[1][j] = v[1];
          a[2][j] = v[2];
          a[3][j] = v[3];
        }
        emit(i, static_cast<const Float4*>(out));
      }
      for (int k = 0; k < kUsed; k++) {
        pos_[k] += span;
        if (pos_[k] == len_[k]) pos_[k] = 0;
      }
    }
    for (int q = 0; q < kSteps; q++) lp_[q] = lp[q];
  }

  Buf<float> store_;
  float* line_[kLanes] = {};
  std::size_t len_[kLanes] = {};
  std::size_t pos_[kLanes] = {};
  Float4 g_[4] = {};   // feedback gains by lane
  Float4 lp_[4] = {};  // in-loop low-pass states by lane
};

// The comb bank (lines for all eight combs) and the diffusers of both channels.
struct Bank {
  Allpass pre[2][2];   // [channel][section]
  Allpass post[2][4];
  CombBank combs;
  double t[2][8] = {};  // comb times, seconds

  bool init(double sr) {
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
    std::size_t len[CombBank::kLanes] = {};
    for (int ch = 0; ch < 2; ch++) {
      const double spread = ch == 0 ? 2.3e-4 : 1.7e-4;
      for (int c = 0; c < 8; c++) {
        t[ch][c] = kCombTimes[c] * (1.0 + c * spread);
        len[c * 2 + ch] = static_cast<std::size_t>(line_len(t[ch][c], sr, 2));
      }
    }
    return combs.init(len);
  }

  void set_decay(double decay, int count) {
    double g[CombBank::kLanes] = {};
    for (int ch = 0; ch < 2; ch++) {
      for (int c = 0; c < count; c++) g[c * 2 + ch] = rt60_gain(t[ch][c], decay);
    }
    combs.set_gains(g);
  }

  void set_post_gain(int s, double gain) {
    post[0][s].set_gain(gain);
    post[1][s].set_gain(gain);
  }

  // Post-diffusion of a block by the first `sections` sections, into l, r.
  __attribute__((noinline)) void post_diffuse(double* bl, double* br, std::size_t m, int sections, float* l, float* r) {
    for (int s = 0; s < sections; s++) {
      for (std::size_t i = 0; i < m; i++) {
        bl[i] = post[0][s].process(bl[i]);
        br[i] = post[1][s].process(br[i]);
      }
    }
    for (std::size_t i = 0; i < m; i++) {
      l[i] = static_cast<float>(bl[i]);
      r[i] = static_cast<float>(br[i]);
    }
  }

  // Pre-diffusion of a block into bl, br.
  __attribute__((noinline)) void pre_diffuse(const float* l, const float* r, std::size_t m, double* bl, double* br) {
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
  if (!b.init(sr)) return false;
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
    b.combs.run(bl, br, m, combs, [&](std::size_t i, const Float4* o) {
      float wl = 0.0f, wr = 0.0f;
      for (int c = 0; c < combs; c++) {
        wl += o[c / 2][c % 2 * 2];
        wr += o[c / 2][c % 2 * 2 + 1];
      }
      bl[i] = static_cast<float>(wl * norm);
      br[i] = static_cast<float>(wr * norm);
    });
    b.post_diffuse(bl, br, m, sections, ls, rs);
  }
  return true;
}

bool shim_reverb_var(float* l, float* r, std::size_t n, double sr, const ShimReverbVar& v) {
  Bank b;
  if (!b.init(sr)) return false;
  double bl[kBlock], br[kBlock], dens[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m = std::min(kBlock, n - start);
    float* ls = l + start;
    float* rs = r + start;
    for (std::size_t i = 0; i < m; i++) {
      dens[i] = lane_at(v.density, v.lane_n, start + i + v.offset, v.dens_static) * v.dens_scale;
    }
    b.pre_diffuse(ls, rs, m, bl, br);
    // Gains refresh every kRefresh samples, and blocks start on that grid.
    for (std::size_t from = 0; from < m; from += kRefresh) {
      const std::size_t at = start + from;
      b.set_decay(std::fmax(0.01, lane_at(v.decay, v.lane_n, at + v.offset, v.decay_static) * v.dec_scale), 8);
      b.combs.run(bl + from, br + from, std::min(kRefresh, m - from), 8, [&](std::size_t i, const Float4* o) {
        const double nc = 4.0 + dens[from + i] * 4.0;
        float wl = 0.0f, wr = 0.0f;
        for (int c = 0; c < 8; c++) {
          const double w = clamp(nc - c, 0.0, 1.0) / nc;
          wl = static_cast<float>(wl + o[c / 2][c % 2 * 2] * w);
          wr = static_cast<float>(wr + o[c / 2][c % 2 * 2 + 1] * w);
        }
        bl[from + i] = wl;
        br[from + i] = wr;
      });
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
