#include "vlm/shimmer/pitch_shift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "vlm/core/block_loop.h"
#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/catmull_rom.h"
#include "vlm/stage/grain_window.h"

namespace vlm::dsp {

namespace {

constexpr long kW = kShiftWindow;
// The stretched samples kept around the read position; the live span is at most hs + kW + 3 samples
// (see Stretcher::ensure), so the buffer is compacted about once every kCapacity - kW samples.
constexpr long kCapacity = 8192;

// Four floats in one SIMD register (SSE natively, SIMD128 in WebAssembly).
typedef float F4 __attribute__((vector_size(16)));

inline F4 load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// The eight partial sums of one offset, in a fixed order, plus the products past the last block.
inline float reduce(F4 lo, F4 hi, const float* a, const float* b, long from, long len) {
  const F4 s = lo + hi;
  float t = 0.0f;
  for (long j = from; j < len; j++) t += a[j] * b[j];
  return ((s[0] + s[2]) + (s[1] + s[3])) + t;
}

// Index of the first largest sum_{j<len} a[o + j] * b[j] over o in [lo, hi]. Three offsets share
// each load of b, and each keeps eight partial sums in two registers, so the products run four
// wide in a fixed order (the same result natively and in the page). Three, not four: the page's
// engine then keeps every sum in a register instead of spilling two to the stack each step.
__attribute__((noinline)) long best_offset(const float* a, long lo, long hi, const float* b, long len) {
  float best_c = -std::numeric_limits<float>::infinity();
  long best = lo;
  const long blocks = len / 8 * 8;
  auto consider = [&](float c, long o) {
    if (c > best_c) {
      best_c = c;
      best = o;
    }
  };
  long o = lo;
  for (; o + 2 <= hi; o += 3) {
    const float* a0 = a + o;
    F4 s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {};
    for (long j = 0; j < blocks; j += 8) {
      const F4 b0 = load4(b + j), b1 = load4(b + j + 4);
      s0 += load4(a0 + j) * b0;
      s1 += load4(a0 + j + 4) * b1;
      s2 += load4(a0 + j + 1) * b0;
      s3 += load4(a0 + j + 5) * b1;
      s4 += load4(a0 + j + 2) * b0;
      s5 += load4(a0 + j + 6) * b1;
    }
    consider(reduce(s0, s1, a0, b, blocks, len), o);
    consider(reduce(s2, s3, a0 + 1, b, blocks, len), o + 1);
    consider(reduce(s4, s5, a0 + 2, b, blocks, len), o + 2);
  }
  for (; o <= hi; o++) {
    const float* a0 = a + o;
    F4 s0 = {}, s1 = {};
    for (long j = 0; j < blocks; j += 8) {
      s0 += load4(a0 + j) * load4(b + j);
      s1 += load4(a0 + j + 4) * load4(b + j + 4);
    }
    consider(reduce(s0, s1, a0, b, blocks, len), o);
  }
  return best;
}

// The WSOLA stretch of one channel, produced on demand. Frame k lays its window down at k * hs of
// the stretched signal, so a stretched sample is final once the next frame starts past it; final
// samples are divided by the window sum there (where it exceeds 1e-4), as a whole-buffer
// overlap-add followed by normalisation would give.
class Stretcher {
 public:
  bool init(const float* src, long len, double s, bool fast) {
    src_ = src;
    len_ = len;
    tol_ = fast ? kShiftToleranceFast : kShiftTolerance;
    hs_ = std::max(1L, whole_count(js_round(kShiftHop * s), 1, kW));
    total_ = whole_count(std::ceil(static_cast<double>(len) * s), 0, std::numeric_limits<long>::max() / 4) + 2 * kW;
    // Frames run while the analysis position lies before len - kW and the window fits the capacity.
    const long by_source = len > kW ? (len - kW + kShiftHop - 1) / kShiftHop : 0;
    const long by_capacity = (total_ - kW) / hs_ + 1;
    frames_ = std::min(by_source, by_capacity);
    used_ = std::min(frames_ * hs_ + kW, total_);
    for (long j = 0; j < kW; j++) w_[j] = grain_window_value(GrainWindow::kHann, static_cast<std::size_t>(j), kW);
    // Window sum where every frame covering a sample is present: it repeats with period hs. The
    // terms are added in frame order, the largest window index first.
    if (!periodic_.alloc(static_cast<std::size_t>(hs_)) || !buf_.alloc(kCapacity)) return false;
    for (long r = 0; r < hs_; r++) {
      float acc = 0.0f;
      for (long q = r + (kW - 1 - r) / hs_ * hs_; q >= 0; q -= hs_) acc = static_cast<float>(acc + w_[q]);
      periodic_[static_cast<std::size_t>(r)] = acc;
    }
    return true;
  }

  long used() const { return used_; }

  // Makes stretched samples up to `need` final, keeping those from `keep` on (both within 0..used-1,
  // keep never decreasing between calls).
  void ensure(long need, long keep) {
    while (frame_ < frames_ && s_pos_ <= need) run_frame(keep);
    if (frame_ == frames_ && final_ < used_) finalize(used_);
  }

  float at(long idx) const { return buf_[static_cast<std::size_t>(idx - base_)]; }

 private:
  // The window sum at a sample outside the periodic stretch (near either end), frames in order.
  float edge_window_sum(long idx) const {
    if (frames_ == 0) return 0.0f;
    const long k_lo = idx >= kW - 1 ? (idx - (kW - 1) + hs_ - 1) / hs_ : 0;
    const long k_hi = std::min(frames_ - 1, idx / hs_);
    float acc = 0.0f;
    for (long k = k_lo; k <= k_hi; k++) acc = static_cast<float>(acc + w_[idx - k * hs_]);
    return acc;
  }

  void finalize(long upto) {
    const long periodic_end = (frames_ - 1) * hs_;
    long r = final_ % hs_;
    for (long i = final_; i < upto; i++) {
      const float ws = i >= kW && i < periodic_end ? periodic_[static_cast<std::size_t>(r)] : edge_window_sum(i);
      if (static_cast<double>(ws) > 1e-4) buf_[static_cast<std::size_t>(i - base_)] /= ws;
      if (++r == hs_) r = 0;
    }
    final_ = upto;
  }

  // Called once per frame, and kept a call (see vlm/core/block_loop.h).
  __attribute__((noinline)) void run_frame(long keep) {
    // After this frame the buffer must hold up to the next frame's end, s_pos + hs + kW (the last
    // frame's end is the end of the used stretch).
    if (s_pos_ + hs_ + kW - base_ > kCapacity) {
      // Every live sample lies in [keep, s_pos + hs + kW): s_pos - keep is at most 3 (ensure pulls a
      // frame only while s_pos <= need <= keep + 3), so the span is at most hs + kW + 3 and fits.
      const long from = std::min(keep, s_pos_);
      const long live = s_pos_ + kW - from;  // beyond it the buffer holds zeros
      std::memmove(buf_.data(), buf_.data() + (from - base_), static_cast<std::size_t>(live) * sizeof(float));
      std::fill(buf_.data() + live, buf_.data() + kCapacity, 0.0f);
      base_ = from;
    }
    float* out = buf_.data() + (s_pos_ - base_);
    long best = clamp(a_pos_, 0L, len_ - kW);
    if (s_pos_ > 0) {
      const long len = std::min(kW - hs_, s_pos_);
      const long lo = std::max(0L, a_pos_ - tol_);
      const long hi = std::min(len_ - kW, a_pos_ + tol_);
      if (len > 0 && lo <= hi) best = best_offset(src_, lo, hi, out, len);
    }
    const float* in = src_ + best;
    for (long j = 0; j < kW; j++) out[j] = static_cast<float>(out[j] + static_cast<double>(in[j]) * w_[j]);
    a_pos_ += kShiftHop;
    s_pos_ += hs_;
    frame_++;
    finalize(s_pos_);
  }

  const float* src_ = nullptr;
  long len_ = 0;
  long tol_ = kShiftTolerance;
  long hs_ = kShiftHop;       // synthesis hop, samples
  long total_ = 0;            // capacity of the stretched signal, samples
  long frames_ = 0;           // frames the stretch lays down
  long used_ = 0;             // stretched samples the read-back may use
  long frame_ = 0;            // frames laid down so far
  long a_pos_ = 0;            // analysis position of the next frame
  long s_pos_ = 0;            // synthesis position of the next frame
  long final_ = 0;            // stretched samples below this are final
  long base_ = 0;             // stretched index of buf_[0]
  double w_[kW] = {};         // periodic Hann window
  Buf<float> periodic_;       // window sum by index mod hs where every frame is present
  Buf<float> buf_;            // stretched samples [base, base + kCapacity)
};

// Output samples [i, end) read back from the stretch; returns where the read position ran out, or
// end. A call per block (see vlm/core/block_loop.h).
__attribute__((noinline)) std::size_t read_back(Stretcher& st, const ShiftRatio& ratio, long last, double& p,
                                                std::size_t i, std::size_t end, float* dst) {
  for (; i < end; i++) {
    if (!(p < static_cast<double>(last))) break;
    const long k = static_cast<long>(std::floor(p));
    const double f = p - static_cast<double>(k);
    st.ensure(std::min(k + 2, last), std::max(0L, k - 1));
    const double a = st.at(clamp(k - 1, 0L, last)), b = st.at(k), c = st.at(std::min(k + 1, last)),
                 d = st.at(std::min(k + 2, last));
    dst[i] = static_cast<float>(catmull_rom(a, b, c, d, f));
    const double r = lane_at(ratio.lane, ratio.lane_n, i + ratio.offset, ratio.scalar);
    p += r > 0.0 ? r : 0.0;  // a NaN ratio holds the read position
  }
  return i;
}

}  // namespace

double shift_stretch_factor(const ShiftRatio& ratio) {
  double s = ratio.scalar;
  if (ratio.lane) {
    for (std::size_t i = 0; i < ratio.lane_n; i++) s = std::max(s, static_cast<double>(ratio.lane[i]));
  }
  if (!(s >= 0.0)) s = 0.0;
  return std::min(s, kShiftMaxStretch);
}

bool shift_pitch(const float* src, std::size_t len, const ShiftRatio& ratio, bool fast, float* dst) {
  if (len == 0) return true;
  if (!ratio.lane && std::fabs(ratio.scalar - 1.0) < 0.001) {
    std::memcpy(dst, src, len * sizeof(float));
    return true;
  }
  Stretcher st;
  if (!st.init(src, static_cast<long>(len), shift_stretch_factor(ratio), fast)) return false;
  const long last = st.used() - 1;
  double p = 0.0;
  std::size_t i = 0;
  while (i < len) {
    const std::size_t end = std::min(len, i + kLoopBlock);
    const std::size_t stop = read_back(st, ratio, last, p, i, end, dst);
    i = stop;
    if (stop < end) break;
  }
  std::fill(dst + i, dst + len, 0.0f);
  return true;
}

}  // namespace vlm::dsp
