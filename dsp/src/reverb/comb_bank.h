// The Schroeder engine's comb bank at fixed settings: 4..8 low-pass-feedback combs on each channel,
// their outputs summed in comb order (rounded to float after each comb) and scaled by 1 / combs.
// All combs of both channels advance together one sample at a time, so their independent feedback
// chains overlap instead of running one after another over the whole wire. Each line is a plain
// ring read and rewritten at one position: the sample read is the one written a line length before.
#pragma once

#include <algorithm>
#include <cstddef>

#include "allpass_ring.h"
#include "pair.h"
#include "vlm/core/buffer.h"
#include "vlm/core/math.h"

namespace vlm::dsp {

class CombBank {
 public:
  static constexpr int kMaxCombs = 8;

  // len[ch][c] and gain[ch][c] for the first `combs` (4..8) combs; alpha the in-loop low-pass.
  bool init(const std::size_t (*len)[kMaxCombs], const double (*gain)[kMaxCombs], int combs, double alpha) {
    combs_ = clamp(combs, 4, kMaxCombs);
    alpha_ = clamp(alpha, 0.0, 1.0);
    for (int ch = 0; ch < 2; ch++) {
      for (int c = 0; c < combs_; c++) {
        if (!line_[ch][c].alloc(len[ch][c])) return false;
        len_[ch][c] = len[ch][c];
        g_[ch][c] = gain[ch][c];
      }
    }
    return true;
  }

  // wet = the normalised bank output for the inputs x, over m <= kReverbBlock samples.
  void run_block(const float* xl, const float* xr, std::size_t m, float* wl, float* wr) {
    switch (combs_) {
      case 4: run<4>(xl, xr, m, wl, wr); break;
      case 5: run<5>(xl, xr, m, wl, wr); break;
      case 6: run<6>(xl, xr, m, wl, wr); break;
      case 7: run<7>(xl, xr, m, wl, wr); break;
      default: run<8>(xl, xr, m, wl, wr); break;
    }
  }

 private:
  // A fixed comb count keeps the states in registers. Kept a call per block (see
  // vlm/core/block_loop.h).
  template <int K>
  __attribute__((noinline)) void run(const float* xl, const float* xr, std::size_t m, float* wl, float* wr) {
    // Lane 0 is the left channel, lane 1 the right.
    const Pair a = splat(alpha_);
    Pair y[K], g[K];
    for (int c = 0; c < K; c++) {
      y[c] = y_[c];
      g[c] = pair_of(g_[0][c], g_[1][c]);
    }
    std::size_t i = 0;
    while (i < m) {
      // The longest stretch no line wraps in.
      std::size_t span = m - i;
      float* at[2][K];
      for (int ch = 0; ch < 2; ch++) {
        for (int c = 0; c < K; c++) {
          span = std::min(span, len_[ch][c] - pos_[ch][c]);
          at[ch][c] = line_[ch][c].data() + pos_[ch][c];
        }
      }
      // The outputs of the stretch are what the lines hold before it is written: sum them first,
      // several samples at once (each sample's sum is a chain of roundings that would otherwise
      // hold up the feedback loop below).
      sum_outputs<K>(at[0], span, wl + i);
      sum_outputs<K>(at[1], span, wr + i);
      for (std::size_t j = 0; j < span; j++) {
        const Pair x = pair_of(xl[i + j], xr[i + j]);
        for (int c = 0; c < K; c++) {
          const Pair o = load_lanes(at[0][c] + j, at[1][c] + j);
          y[c] += a * (o - y[c]);
          store_lanes(at[0][c] + j, at[1][c] + j, x + y[c] * g[c]);
        }
      }
      for (int ch = 0; ch < 2; ch++) {
        for (int c = 0; c < K; c++) {
          pos_[ch][c] += span;
          if (pos_[ch][c] == len_[ch][c]) pos_[ch][c] = 0;
        }
      }
      i += span;
    }
    for (int c = 0; c < K; c++) y_[c] = y[c];
  }

 public:
  // w[j] = the comb outputs o[0..K)[j] summed in comb order, rounded to float after each, times
  // 1 / K; two samples per step.
  template <int K>
  static void sum_outputs(float* const* o, std::size_t span, float* w) {
    const Pair norm = splat(1.0 / K);
    std::size_t j = 0;
    for (; j + 2 <= span; j += 2) {
      Pair acc = splat(0.0);
      for (int c = 0; c < K; c++) acc = round_to_float(acc + load_pair(o[c] + j));
      store_pair(w + j, acc * norm);
    }
    for (; j < span; j++) {
      float acc = 0.0f;
      for (int c = 0; c < K; c++) acc = static_cast<float>(acc + static_cast<double>(o[c][j]));
      w[j] = static_cast<float>(acc * (1.0 / K));
    }
  }

 private:

  Buf<float> line_[2][kMaxCombs];
  std::size_t len_[2][kMaxCombs] = {};
  std::size_t pos_[2][kMaxCombs] = {};
  double g_[2][kMaxCombs] = {};
  Pair y_[kMaxCombs] = {};  // in-loop low-pass states, left and right
  double alpha_ = 1.0;
  int combs_ = 4;
};

// One channel of CombBank: the same combs through the same operations in the same order, with
// two combs in one register where CombBank has the two channels, so a channel alone runs in about
// half the time (the channels of a render can then run on two workers at once).
class MonoCombBank {
 public:
  static constexpr int kMaxCombs = CombBank::kMaxCombs;

  // len[c] and gain[c] of the channel's first `combs` (4..8) combs; alpha the in-loop low-pass.
  bool init(const std::size_t* len, const double* gain, int combs, double alpha) {
    combs_ = clamp(combs, 4, kMaxCombs);
    alpha_ = clamp(alpha, 0.0, 1.0);
    for (int c = 0; c < combs_; c++) {
      if (!line_[c].alloc(len[c])) return false;
      len_[c] = len[c];
      g_[c] = gain[c];
    }
    return true;
  }

  // w = the normalised bank output for the input x, over m <= kReverbBlock samples.
  void run_block(const float* x, std::size_t m, float* w) {
    switch (combs_) {
      case 4: run<4>(x, m, w); break;
      case 5: run<5>(x, m, w); break;
      case 6: run<6>(x, m, w); break;
      case 7: run<7>(x, m, w); break;
      default: run<8>(x, m, w); break;
    }
  }

 private:
  // Register r holds combs 2r and 2r + 1; with an odd count the last register holds the last comb
  // twice (both lanes compute and store the same value).
  template <int K>
  __attribute__((noinline)) void run(const float* x, std::size_t m, float* w) {
    constexpr int R = (K + 1) / 2;
    const Pair a = splat(alpha_);
    Pair y[R], g[R];
    for (int q = 0; q < R; q++) {
      const int c1 = std::min(2 * q + 1, K - 1);
      y[q] = pair_of(y_[2 * q], y_[c1]);
      g[q] = pair_of(g_[2 * q], g_[c1]);
    }
    std::size_t i = 0;
    while (i < m) {
      std::size_t span = m - i;
      float* at[K];
      for (int c = 0; c < K; c++) {
        span = std::min(span, len_[c] - pos_[c]);
        at[c] = line_[c].data() + pos_[c];
      }
      CombBank::sum_outputs<K>(at, span, w + i);
      for (std::size_t j = 0; j < span; j++) {
        const Pair xx = splat(x[i + j]);
        for (int q = 0; q < R; q++) {
          float* a0 = at[2 * q] + j;
          float* a1 = at[std::min(2 * q + 1, K - 1)] + j;
          const Pair o = load_lanes(a0, a1);
          y[q] += a * (o - y[q]);
          store_lanes(a0, a1, xx + y[q] * g[q]);
        }
      }
      for (int c = 0; c < K; c++) {
        pos_[c] += span;
        if (pos_[c] == len_[c]) pos_[c] = 0;
      }
      i += span;
    }
    for (int q = 0; q < R; q++) {
      y_[2 * q] = y[q][0];
      if (2 * q + 1 < K) y_[2 * q + 1] = y[q][1];
    }
  }

  Buf<float> line_[kMaxCombs];
  std::size_t len_[kMaxCombs] = {};
  std::size_t pos_[kMaxCombs] = {};
  double g_[kMaxCombs] = {};
  double y_[kMaxCombs] = {};  // in-loop low-pass states
  double alpha_ = 1.0;
  int combs_ = 4;
};

}  // namespace vlm::dsp
