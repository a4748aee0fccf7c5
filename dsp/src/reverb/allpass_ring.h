// Block forms of the reverbs' fixed-gain stages: a Schroeder all-pass over a plain ring, chains of
// them for both channels, and the low-damping high-pass. Each computes what the per-sample
// stage (vlm/stage/allpass.h, one_pole.h) computes, with the same roundings, a block at a time.
#pragma once

#include <algorithm>
#include <cstddef>

#include "vlm/core/buffer.h"
#include "vlm/core/math.h"
#include "pair.h"
#include "vlm/stage/allpass.h"

namespace vlm::dsp {

// Samples per block of the reverbs' staged loops: a block of every stage stays in L1.
constexpr std::size_t kReverbBlock = 256;

// Two neighbouring samples of a float or double array, and back (a float store rounds).
inline Pair load2(const float* p) { return load_pair(p); }
inline Pair load2(const double* p) { return Pair{p[0], p[1]}; }
inline void store2(float* p, Pair v) { store_pair(p, v); }
inline void store2(double* p, Pair v) {
  p[0] = v[0];
  p[1] = v[1];
}

// One all-pass section: v = float(x + g vd) is stored where vd was read, y = vd - g v. The ring is
// read and rewritten at one position, so within a stretch that does not wrap every read is of a
// value stored before the stretch began: the samples do not depend on each other and the loop
// runs several at once.
class AllpassRing {
 public:
  bool init(std::size_t d) {
    len_ = d > 0 ? d : 1;
    pos_ = 0;
    return line_.alloc(len_);
  }
  void set_gain(double g) { g_ = clamp(g, -Allpass::kMaxGain, Allpass::kMaxGain); }

  // y[j] = section(x[j]) for j < m; x and y may be the same array.
  template <typename In, typename Out>
  void run(const In* x, Out* y, std::size_t m) {
    while (m > 0) {
      const std::size_t span = std::min(m, len_ - pos_);
      float* v = line_.data() + pos_;
      const double g = g_;
      const Pair gg = splat(g);
      std::size_t j = 0;
      for (; j + 2 <= span; j += 2) {
        const Pair vd = load_pair(v + j);
        const Pair nv = round_to_float(load2(x + j) + gg * vd);
        store_pair(v + j, nv);
        store2(y + j, vd - gg * nv);
      }
      for (; j < span; j++) {
        const double vd = v[j];
        const float nv = static_cast<float>(x[j] + g * vd);
        v[j] = nv;
        y[j] = static_cast<Out>(vd - g * nv);
      }
      pos_ += span;
      if (pos_ == len_) pos_ = 0;
      x += span;
      y += span;
      m -= span;
    }
  }

 private:
  Buf<float> line_;
  std::size_t len_ = 1;
  std::size_t pos_ = 0;
  double g_ = 0.5;
};

// Up to four sections in series on each channel of a stereo pair, at one gain. The value between
// sections stays double; only the chain's output is rounded to float.
class StereoDiffuser {
 public:
  // Sections of delays d[0..count) samples (count held to 0..4). False when memory is short.
  bool init(const std::size_t* d, int count, double gain) {
    count_ = clamp(count, 0, 4);
    for (auto& ch : sec_) {
      for (int s = 0; s < count_; s++) {
        if (!ch[s].init(d[s])) return false;
        ch[s].set_gain(gain);
      }
    }
    return true;
  }

  // The chain over m <= kReverbBlock samples; out may be in. Kept a call per block (see
  // vlm/core/block_loop.h).
  __attribute__((noinline)) void run(const float* in_l, const float* in_r, float* out_l, float* out_r,
                                     std::size_t m) {
    run_channel(sec_[0], in_l, out_l, m);
    run_channel(sec_[1], in_r, out_r, m);
  }

  // Channel ch (0 left, 1 right) alone, as run computes it.
  __attribute__((noinline)) void run_one(int ch, const float* in, float* out, std::size_t m) {
    run_channel(sec_[ch != 0 ? 1 : 0], in, out, m);
  }

  // The whole wire, a block at a time.
  void run_all(const float* in_l, const float* in_r, float* out_l, float* out_r, std::size_t n) {
    for (std::size_t b = 0; b < n; b += kReverbBlock) {
      run(in_l + b, in_r + b, out_l + b, out_r + b, std::min(kReverbBlock, n - b));
    }
  }

 private:
  void run_channel(AllpassRing* sec, const float* in, float* out, std::size_t m) {
    if (count_ == 0) {
      if (out != in) std::copy(in, in + m, out);
      return;
    }
    if (count_ == 1) {
      sec[0].run(in, out, m);
      return;
    }
    double t[kReverbBlock];
    sec[0].run(in, t, m);
    for (int s = 1; s + 1 < count_; s++) sec[s].run(t, t, m);
    sec[count_ - 1].run(t, out, m);
  }

  AllpassRing sec_[2][4];
  int count_ = 0;
};

// The reverbs' pre-diffusion (two sections, 14.97 and 12.22 ms, gain 0.6) and static
// post-diffusion (the first 2 + round(diffusion * 2) of 12.61, 10.00, 7.73, 5.10 ms at gain
// 0.5 + diffusion * 0.15) at rate sr. False when memory is short.
bool init_pre_diffuser(StereoDiffuser& d, double sr);
bool init_post_diffuser(StereoDiffuser& d, double sr, double diffusion);

// Low damping, h <- c (h + x - xprev), on both channels at a fixed coefficient.
class StereoLowDamp {
 public:
  explicit StereoLowDamp(double c) : c_(clamp(c, 0.0, 1.0)) {}

  // In place over m samples. Kept a call per block (see vlm/core/block_loop.h).
  __attribute__((noinline)) void run(float* l, float* r, std::size_t m) {
    const double c = c_;
    double yl = yl_, yr = yr_, xl1 = xl1_, xr1 = xr1_;
    for (std::size_t i = 0; i < m; i++) {
      const double xl = l[i], xr = r[i];
      yl = c * (yl + xl - xl1);
      yr = c * (yr + xr - xr1);
      xl1 = xl;
      xr1 = xr;
      l[i] = static_cast<float>(yl);
      r[i] = static_cast<float>(yr);
    }
    yl_ = yl;
    yr_ = yr;
    xl1_ = xl1;
    xr1_ = xr1;
  }

  void run_all(float* l, float* r, std::size_t n) {
    for (std::size_t b = 0; b < n; b += kReverbBlock) run(l + b, r + b, std::min(kReverbBlock, n - b));
  }

  // One channel alone in place, as run computes the left one (an instance serves one channel).
  __attribute__((noinline)) void run_one(float* x, std::size_t m) {
    const double c = c_;
    double y = yl_, x1 = xl1_;
    for (std::size_t i = 0; i < m; i++) {
      const double xi = x[i];
      y = c * (y + xi - x1);
      x1 = xi;
      x[i] = static_cast<float>(y);
    }
    yl_ = y;
    xl1_ = x1;
  }

 private:
  double c_;
  double yl_ = 0, yr_ = 0, xl1_ = 0, xr1_ = 0;
};

}  // namespace vlm::dsp
