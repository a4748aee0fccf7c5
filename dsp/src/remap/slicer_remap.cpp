#include "vlm/remap/slicer_remap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vlm/core/math.h"
#include "vlm/remap/curve_remap.h"
#include "vlm/remap/slot_math.h"
#include "vlm/stage/biquad.h"

namespace vlm::dsp {

namespace {

using namespace slot_math;

// Values from the page are held to +-1e300 so that no difference or product of two of them becomes
// infinite (an infinite start and end would make their ramp NaN).
constexpr double kBig = 1e300;
double value_or(double v, double fallback) { return std::isnan(v) ? fallback : clamp(v, -kBig, kBig); }
double nonzero_or(double v, double fallback) { return v == 0 ? fallback : value_or(v, fallback); }
bool flag(double v) { return !std::isnan(v) && v != 0; }

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// Output slot o of a time u (0..1) is min(n - 1, floor(u n)) (0 below), and the position in it
// w = u n - o (0..1).

// One output slot's arrangement with its per-slot constants (f3 is 3 ms as a fraction of a slot).
struct Arrangement {
  double source = 0.0;  // source slot
  double mult = 1.0;
  bool dotted = false;  // dotted with mult >= 2
  bool reverse = false;
  double pair = 1.0, long_beat = 0.75, short_beat = 0.25;  // dotted, in slots
  double rep = 1.0;                                        // repeat length
  double fade = 0.0;                                       // fade length at each beat or repeat edge
  double span = 1.0;                                       // 1/mult, the read span of a reversed slot
};
Arrangement arrangement_of(const SlicerSlot& s, std::size_t o, double f3) {
  Arrangement a;
  a.source = value_or(s.map, static_cast<double>(o));
  a.mult = nonzero_or(s.mult, 1.0);
  a.dotted = s.mode == 2.0 && a.mult >= 2;
  a.reverse = flag(s.reverse);
  if (a.dotted) {
    a.pair = 1.0 / (a.mult / 2.0);
    a.long_beat = 0.75 * a.pair;
    a.short_beat = 0.25 * a.pair;
    a.fade = std::min(f3, 0.3 * a.short_beat);
  } else if (a.mult > 1) {
    a.rep = 1.0 / a.mult;
    a.fade = std::min(f3, 0.08 * a.rep);
  }
  a.span = 1.0 / a.mult;
  return a;
}

// Read offset inside the source slot (in slots) and gain at position w of an output slot.
struct SlotRead {
  double offset = 0.0;
  double gain = 1.0;
};
double edge_fade(double b, double beat, double fade) {
  if (!(fade > 0)) return 1.0;
  if (b < fade) return b / fade;
  if (b > beat - fade) return (beat - b) / fade;
  return 1.0;
}
SlotRead arrange(const Arrangement& a, double w) {
  SlotRead r{w, 1.0};
  if (a.dotted) {
    const double in_pair = w - std::floor(w / a.pair) * a.pair;
    const bool is_long = in_pair < a.long_beat;
    const double b = is_long ? in_pair : in_pair - a.long_beat;
    const double beat = is_long ? a.long_beat : a.short_beat;
    r.offset = a.reverse ? beat - b : b;
    r.gain = edge_fade(b, beat, a.fade);
    return r;
  }
  if (a.mult > 1) {
    const double b = std::fmod(w, a.rep);
    r.offset = b;
    r.gain = edge_fade(b, a.rep, a.fade);
  }
  if (a.reverse) r.offset = a.span - r.offset;
  return r;
}

// arrange() over a run of positions inside one output slot (w[q] 0..1), as read offsets and gains,
// in loops without branches so that they vectorise. A repeat's position is w - floor(w / Q) Q, put
// back into [0, Q) where the rounding of the quotient pushed it out (fmod would be exact, and slow);
// an edge fade is min(1, b / F, (B - b) / F), which is edge_fade's value since F <= B / 2.
void arrange_run(const Arrangement& a, const double* w, std::size_t n, double* offset, double* gain) {
  const bool fades = a.fade > 0;
  const double fade = a.fade;
  if (a.dotted) {
    const double pair = a.pair, long_beat = a.long_beat, short_beat = a.short_beat;
    const bool reverse = a.reverse;
    for (std::size_t q = 0; q < n; ++q) {
      const double in_pair = w[q] - std::floor(w[q] / pair) * pair;
      const bool is_long = in_pair < long_beat;
      const double b = is_long ? in_pair : in_pair - long_beat;
      const double beat = is_long ? long_beat : short_beat;
      offset[q] = reverse ? beat - b : b;
      const double g = std::min(b / fade, (beat - b) / fade);
      gain[q] = fades ? std::min(1.0, g) : 1.0;
    }
    return;
  }
  const double span = a.span;
  if (a.mult > 1) {
    const double rep = a.rep;
    for (std::size_t q = 0; q < n; ++q) {
      double b = w[q] - std::floor(w[q] / rep) * rep;
      b = b < 0 ? b + rep : (b >= rep ? b - rep : b);
      b = clamp(b, 0.0, rep);
      offset[q] = b;
      const double g = std::min(b / fade, (rep - b) / fade);
      gain[q] = fades ? std::min(1.0, g) : 1.0;
    }
  } else {
    for (std::size_t q = 0; q < n; ++q) {
      offset[q] = w[q];
      gain[q] = 1.0;
    }
  }
  if (a.reverse)
    for (std::size_t q = 0; q < n; ++q) offset[q] = span - offset[q];
}

double bias_t(double t, double cp) { return clamp(t + 4.0 * cp * t * (1.0 - t), 0.0, 1.0); }

struct Ramp {
  double start = 0.0, end = 0.0, curve = 0.0;
  double at(double w) const { return start + (end - start) * bias_t(w, curve); }
};

// A block of designs, one array per coefficient (b2 equals b0 in both designs).
constexpr std::size_t kEffectBlock = 256;
struct Designs {
  double b0[kEffectBlock], b1[kEffectBlock], a1[kEffectBlock], a2[kEffectBlock];
};

// One slot filter (high-pass or low-pass): its ramp for the current slot and the smoothed cutoff
// and Q. A block is worked in three passes: the ramp's targets (independent samples), the smoothing
// (the one chain from sample to sample) and the designs of the smoothed values (independent again).
class SlotFilter {
 public:
  SlotFilter(bool highpass, double fallback_hz, double sr)
      : highpass_(highpass), fallback_hz_(fallback_hz), inv_sr_(1.0 / sr), a_(std::exp(-1.0 / (0.004 * sr))),
        max_hz_(0.48 * sr), max_w_hz_(0.49 * sr), cutoff_(fallback_hz) {}

  // A new slot: its ramp; the very first slot also moves the smoothers to its start values.
  void begin_slot(double start, double end, double bow, double q, bool first) {
    start_hz_ = std::max(10.0, nonzero_or(start, fallback_hz_));
    ln_start_ = std::log(start_hz_);
    ln_end_ = std::log(std::max(10.0, nonzero_or(end, fallback_hz_)));
    curve_ = value_or(bow, 0.0);
    target_q_ = nonzero_or(q, 0.707);
    flat_ = ln_start_ == ln_end_;
    flat_hz_ = std::exp(ln_start_);
    if (first) {
      cutoff_ = start_hz_;
      q_ = target_q_;
    }
  }

  // The target cutoffs of n samples of the current slot at ramp times w.
  void targets(const double* w, std::size_t n, double* out) const {
    const double lo = 10.0, hi = max_hz_;
    if (flat_) {
      const double v = clamp(flat_hz_, lo, hi);
      for (std::size_t q = 0; q < n; ++q) out[q] = v;
      return;
    }
    const double ln0 = ln_start_, span = ln_end_ - ln_start_, bow = curve_;
    for (std::size_t q = 0; q < n; ++q) out[q] = ln0 + span * bias_t(w[q], bow);
    for (std::size_t s0 = 0; s0 < n; s0 += kSpan) {
      const std::size_t ns = n - s0 < kSpan ? n - s0 : kSpan;
      double* x = out + s0;
      double mid, reach;
      span_of(x, ns, mid, reach);
      if (reach <= kNear) {
        const double anchor = exp_series(mid);
        near_exps(x, ns, mid, anchor, lo, hi, out + s0);
      } else {
        // Several samples in flight at once: each one's series is a long chain of dependent steps.
#pragma clang loop interleave_count(4)
        for (std::size_t q = 0; q < ns; ++q) x[q] = clamp(exp_series(x[q]), lo, hi);
      }
    }
  }

  // Smooths towards the targets: the cutoff after each of the n samples and 1 / (2 Q) of its Q (Q
  // held to 0.1..100).
  void smooth(const double* target, std::size_t n, double* cutoff, double* half_inv_q) {
    const double a = a_, b = 1.0 - a_, tq = target_q_ * (1.0 - a_);
    double c = cutoff_, qq = q_;
    for (std::size_t j = 0; j < n; ++j) {
      c = c * a + target[j] * b;
      qq = qq * a + tq;
      cutoff[j] = c;
      half_inv_q[j] = qq;
    }
    cutoff_ = c;
    q_ = qq;
    half_inverses(half_inv_q, n);
  }

  // 1 / (2 Q) of n smoothed Qs in place, Q held to 0.1..100; apart from the smoothing's chain, so
  // that the divisions run side by side.
  static void half_inverses(double* q, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) q[j] = 0.5 / clamp(q[j], 0.1, 100.0);
  }

  // smooth() of this filter and another over the same samples in one loop: two independent chains
  // that overlap, each with the values smooth() gives.
  void smooth_with(SlotFilter& o, const double* target, const double* o_target, std::size_t n, double* cutoff,
                   double* half_inv_q, double* o_cutoff, double* o_half_inv_q) {
    const double a = a_, b = 1.0 - a_, tq = target_q_ * (1.0 - a_);
    const double oa = o.a_, ob = 1.0 - o.a_, otq = o.target_q_ * (1.0 - o.a_);
    double c = cutoff_, qq = q_, oc = o.cutoff_, oqq = o.q_;
    for (std::size_t j = 0; j < n; ++j) {
      c = c * a + target[j] * b;
      qq = qq * a + tq;
      oc = oc * oa + o_target[j] * ob;
      oqq = oqq * oa + otq;
      cutoff[j] = c;
      half_inv_q[j] = qq;
      o_cutoff[j] = oc;
      o_half_inv_q[j] = oqq;
    }
    cutoff_ = c;
    q_ = qq;
    o.cutoff_ = oc;
    o.q_ = oqq;
    half_inverses(half_inv_q, n);
    half_inverses(o_half_inv_q, n);
  }

  // The cookbook designs of n smoothed cutoffs and their 1 / (2 Q) (alpha = sin w0 / (2 Q)).
  void designs(const double* cutoff, const double* half_inv_q, std::size_t n, Designs& out) const {
    const double scale = kTwoPi * inv_sr_, top = max_w_hz_;
    const double sign = highpass_ ? 1.0 : -1.0;  // b = (1 + cs) / 2 high-pass, (1 - cs) / 2 low-pass
    const double b1_scale = highpass_ ? -2.0 : 2.0;
    double w0[kEffectBlock], sns[kEffectBlock], css[kEffectBlock];
    for (std::size_t j = 0; j < n; ++j) w0[j] = clamp(cutoff[j], 0.001, top) * scale;
    for (std::size_t s0 = 0; s0 < n; s0 += kSpan) {
      const std::size_t ns = n - s0 < kSpan ? n - s0 : kSpan;
      const double* x = w0 + s0;
      double mid, reach;
      span_of(x, ns, mid, reach);
      if (reach <= kNear) {
        double s_mid, c_mid;
        sin_cos(mid, s_mid, c_mid);
        near_sin_cos(x, ns, mid, s_mid, c_mid, sns + s0, css + s0);
      } else {
#pragma clang loop interleave_count(4)
        for (std::size_t q = 0; q < ns; ++q) sin_cos(x[q], sns[s0 + q], css[s0 + q]);
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      const double sn = sns[j], cs = css[j];
      const double alpha = sn * half_inv_q[j];
      const double inv_a0 = 1.0 / (1.0 + alpha);
      const double b = (1.0 + sign * cs) * 0.5 * inv_a0;
      out.b0[j] = b;
      out.b1[j] = b1_scale * b;
      out.a1[j] = -2.0 * cs * inv_a0;
      out.a2[j] = (1.0 - alpha) * inv_a0;
    }
  }

 private:
  bool highpass_;
  double fallback_hz_;
  double inv_sr_;
  double a_;         // smoothing coefficient (4 ms time constant)
  double max_hz_;    // highest target cutoff
  double max_w_hz_;  // highest cutoff a design takes
  double cutoff_;    // smoothed, Hz
  double q_ = 0.707;
  double start_hz_ = 20.0, ln_start_ = 0.0, ln_end_ = 0.0, curve_ = 0.0, flat_hz_ = 20.0, target_q_ = 0.707;
  bool flat_ = true;
};

// Past inputs and outputs of one channel's filter.
struct Df1State {
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// The slot effects over l and r in place: Rate, high-pass, low-pass, width, then (with `crossfade`)
// the crossfade into every slot after the first. pos_of(i0, count, o, w) gives the output slot (as a
// whole double) and the ramp time in it of samples i0 .. i0 + count - 1.
// Each stage runs over a block of samples before the next one, and the filters' designs for a block
// are worked out before the block is filtered, so that consecutive samples' arithmetic can overlap;
// every value is the one the per-sample order gives.
template <typename PosOf>
void run_slot_effects(float* l, float* r, std::size_t m, const SlicerSettings& st, const SlicerSlot* slots,
                      PosOf pos_of, bool crossfade) {
  const SlotEffectSwitches on = st.effects;
  const double sr = st.sample_rate;
  const double xfade = std::max(1.0, js_round(0.002 * sr));
  SlotFilter hp(true, 20.0, sr), lp(false, 20000.0, sr);
  Df1State hp_l, hp_r, lp_l, lp_r;
  Ramp rate, width;
  double hold_l = 0.0, hold_r = 0.0, counter = 0.0;
  double divisor = 0.0, remainder = 0.0;  // the Rate's divisor and counter mod divisor
  double xf = xfade;  // samples of the crossfade done; the first slot has none
  double from_l = 0.0, from_r = 0.0;
  double prev = -1.0;  // no slot yet

  constexpr std::size_t kBlock = kEffectBlock;
  double xl[kBlock], xr[kBlock], yl[kBlock], yr[kBlock], ws[kBlock];
  double od[kBlock];  // output slot of each sample
  bool starts[kBlock];
  Designs cs;
  double tg[kBlock], fc[kBlock], fq[kBlock];  // the filters' targets, smoothed cutoffs and 1 / (2 Q)
  Designs cs2;
  double tg2[kBlock], fc2[kBlock], fq2[kBlock];  // the same of the low-pass when both filters run
  for (std::size_t i0 = 0; i0 < m; i0 += kBlock) {
    const std::size_t count = m - i0 < kBlock ? m - i0 : kBlock;
    pos_of(i0, count, od, ws);
    for (std::size_t j = 0; j < count; ++j) {
      starts[j] = od[j] != prev;
      prev = od[j];
    }
    for (std::size_t j = 0; j < count; ++j) {
      yl[j] = xl[j] = l[i0 + j];
      yr[j] = xr[j] = r[i0 + j];
    }
    // Rate: a sample-and-hold whose counter restarts with every slot.
    if (on.rate) {
      for (std::size_t j = 0; j < count; ++j) {
        if (starts[j]) {
          const SlicerSlot& s = slots[static_cast<std::size_t>(od[j])];
          rate = Ramp{nonzero_or(s.rate_start, 1.0), nonzero_or(s.rate_end, 1.0), value_or(s.rate_curve, 0.0)};
          hold_l = xl[j];
          hold_r = xr[j];
          counter = 0.0;
          divisor = 0.0;  // the remainder is worked out afresh
        }
        // counter mod divisor, carried from sample to sample while the divisor stays; when it moves,
        // worked out in doubles (a quotient of whole numbers below 2^52 is exact where it is whole).
        const double d = std::max(1.0, js_round(rate.at(ws[j])));
        if (d != divisor) {
          divisor = d;
          remainder = counter - std::floor(counter / d) * d;
        }
        if (remainder == 0.0) {
          hold_l = yl[j];
          hold_r = yr[j];
        }
        counter += 1.0;
        remainder = remainder + 1.0 == divisor ? 0.0 : remainder + 1.0;
        yl[j] = hold_l;
        yr[j] = hold_r;
      }
    }
    // The filters, primed at every slot with its first input sample (high-pass: past inputs x, past
    // outputs 0; low-pass: all x).
    const auto filter = [&](SlotFilter& f, Df1State& bl, Df1State& br, bool highpass) {
      for (std::size_t j = 0; j < count;) {
        if (starts[j]) {
          const SlicerSlot& s = slots[static_cast<std::size_t>(od[j])];
          const bool first = i0 + j == 0;
          if (highpass)
            f.begin_slot(s.hpf_start, s.hpf_end, s.hpf_curve, s.hpf_q, first);
          else
            f.begin_slot(s.lpf_start, s.lpf_end, s.lpf_curve, s.lpf_q, first);
        }
        std::size_t e = j + 1;
        while (e < count && !starts[e]) ++e;
        f.targets(ws + j, e - j, tg + j);
        f.smooth(tg + j, e - j, fc + j, fq + j);
        j = e;
      }
      f.designs(fc, fq, count, cs);
      // Direct form I, both channels together, in the order Biquad::process sums.
      double lx1 = bl.x1, lx2 = bl.x2, ly1 = bl.y1, ly2 = bl.y2;
      double rx1 = br.x1, rx2 = br.x2, ry1 = br.y1, ry2 = br.y2;
      for (std::size_t j = 0; j < count; ++j) {
        if (starts[j]) {
          lx1 = lx2 = xl[j];
          rx1 = rx2 = xr[j];
          ly1 = ly2 = highpass ? 0.0 : xl[j];
          ry1 = ry2 = highpass ? 0.0 : xr[j];
        }
        const double b0 = cs.b0[j], b1 = cs.b1[j], a1 = cs.a1[j], a2 = cs.a2[j];
        const double inl = yl[j], inr = yr[j];
        const double outl = b0 * inl + b1 * lx1 + b0 * lx2 - a1 * ly1 - a2 * ly2;
        const double outr = b0 * inr + b1 * rx1 + b0 * rx2 - a1 * ry1 - a2 * ry2;
        lx2 = lx1;
        lx1 = inl;
        ly2 = ly1;
        ly1 = outl;
        rx2 = rx1;
        rx1 = inr;
        ry2 = ry1;
        ry1 = outr;
        yl[j] = outl;
        yr[j] = outr;
      }
      bl = Df1State{lx1, lx2, ly1, ly2};
      br = Df1State{rx1, rx2, ry1, ry2};
    };
    // Both filters in one pass each: their smoothing chains side by side, and the low-pass filtering
    // each high-passed sample in the same loop, so that the two chains from sample to sample overlap.
    // Every value is the one the two passes above give.
    const auto both_filters = [&]() {
      for (std::size_t j = 0; j < count;) {
        if (starts[j]) {
          const SlicerSlot& s = slots[static_cast<std::size_t>(od[j])];
          const bool first = i0 + j == 0;
          hp.begin_slot(s.hpf_start, s.hpf_end, s.hpf_curve, s.hpf_q, first);
          lp.begin_slot(s.lpf_start, s.lpf_end, s.lpf_curve, s.lpf_q, first);
        }
        std::size_t e = j + 1;
        while (e < count && !starts[e]) ++e;
        hp.targets(ws + j, e - j, tg + j);
        lp.targets(ws + j, e - j, tg2 + j);
        hp.smooth_with(lp, tg + j, tg2 + j, e - j, fc + j, fq + j, fc2 + j, fq2 + j);
        j = e;
      }
      hp.designs(fc, fq, count, cs);
      lp.designs(fc2, fq2, count, cs2);
      double hlx1 = hp_l.x1, hlx2 = hp_l.x2, hly1 = hp_l.y1, hly2 = hp_l.y2;
      double hrx1 = hp_r.x1, hrx2 = hp_r.x2, hry1 = hp_r.y1, hry2 = hp_r.y2;
      double llx1 = lp_l.x1, llx2 = lp_l.x2, lly1 = lp_l.y1, lly2 = lp_l.y2;
      double lrx1 = lp_r.x1, lrx2 = lp_r.x2, lry1 = lp_r.y1, lry2 = lp_r.y2;
      for (std::size_t j = 0; j < count; ++j) {
        const double inl = yl[j], inr = yr[j];
        if (starts[j]) {
          hlx1 = hlx2 = xl[j];
          hrx1 = hrx2 = xr[j];
          hly1 = hly2 = 0.0;
          hry1 = hry2 = 0.0;
          llx1 = llx2 = lly1 = lly2 = xl[j];
          lrx1 = lrx2 = lry1 = lry2 = xr[j];
        }
        const double hb0 = cs.b0[j], hb1 = cs.b1[j], ha1 = cs.a1[j], ha2 = cs.a2[j];
        const double hl = hb0 * inl + hb1 * hlx1 + hb0 * hlx2 - ha1 * hly1 - ha2 * hly2;
        const double hr = hb0 * inr + hb1 * hrx1 + hb0 * hrx2 - ha1 * hry1 - ha2 * hry2;
        hlx2 = hlx1;
        hlx1 = inl;
        hly2 = hly1;
        hly1 = hl;
        hrx2 = hrx1;
        hrx1 = inr;
        hry2 = hry1;
        hry1 = hr;
        const double lb0 = cs2.b0[j], lb1 = cs2.b1[j], la1 = cs2.a1[j], la2 = cs2.a2[j];
        const double outl = lb0 * hl + lb1 * llx1 + lb0 * llx2 - la1 * lly1 - la2 * lly2;
        const double outr = lb0 * hr + lb1 * lrx1 + lb0 * lrx2 - la1 * lry1 - la2 * lry2;
        llx2 = llx1;
        llx1 = hl;
        lly2 = lly1;
        lly1 = outl;
        lrx2 = lrx1;
        lrx1 = hr;
        lry2 = lry1;
        lry1 = outr;
        yl[j] = outl;
        yr[j] = outr;
      }
      hp_l = Df1State{hlx1, hlx2, hly1, hly2};
      hp_r = Df1State{hrx1, hrx2, hry1, hry2};
      lp_l = Df1State{llx1, llx2, lly1, lly2};
      lp_r = Df1State{lrx1, lrx2, lry1, lry2};
    };
    if (on.hpf && on.lpf) {
      both_filters();
    } else {
      if (on.hpf) filter(hp, hp_l, hp_r, true);
      if (on.lpf) filter(lp, lp_l, lp_r, false);
    }
    if (on.width) {
      for (std::size_t j = 0; j < count; ++j) {
        if (starts[j]) {
          const SlicerSlot& s = slots[static_cast<std::size_t>(od[j])];
          width = Ramp{value_or(s.width_start, 1.0), value_or(s.width_end, 1.0), value_or(s.width_curve, 0.0)};
        }
        const double wd = width.at(ws[j]);
        const double mid = (yl[j] + yr[j]) / 2.0;
        const double side = (yl[j] - yr[j]) / 2.0 * wd;
        yl[j] = mid + side;
        yr[j] = mid - side;
      }
    }
    // The crossfade from the previous slot's last output sample. A block with no slot start and no
    // crossfade running only stores.
    bool plain = !crossfade || xf >= xfade;
    for (std::size_t j = 0; plain && j < count; ++j) plain = !starts[j];
    if (plain) {
      float* ol = l + i0;
      float* orr = r + i0;
      for (std::size_t j = 0; j < count; ++j) {
        ol[j] = to_finite_float(yl[j]);
        orr[j] = to_finite_float(yr[j]);
      }
      continue;
    }
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = i0 + j;
      double outl = yl[j], outr = yr[j];
      if (crossfade) {
        if (starts[j] && i > 0) {
          from_l = l[i - 1];
          from_r = r[i - 1];
          xf = 0.0;
        }
        if (xf < xfade) {
          const double g = xf / xfade;
          outl = from_l + g * (outl - from_l);
          outr = from_r + g * (outr - from_r);
          xf += 1.0;
        }
      }
      l[i] = to_finite_float(outl);
      r[i] = to_finite_float(outr);
    }
  }
}

}  // namespace

void slicer_remap(const float* src_l, const float* src_r, float* out_l, float* out_r, std::size_t m,
                  const SlicerSettings& st, const SlicerSlot* slots, std::size_t n) {
  if (m < 2 || n == 0) return;
  const bool cycling = st.include_slicer && st.fx_count > 1;
  const double cycles = static_cast<double>(st.fx_count);
  const double nd = static_cast<double>(n);
  const double last = static_cast<double>(m - 1);
  const double f3 = 0.003 * st.sample_rate * nd / static_cast<double>(m);
  std::size_t current = kNoSlot;
  Arrangement arr;
  // Positions and gains a block at a time, run by run of samples in one output slot and cycle, then
  // the reads.
  constexpr std::size_t kBlock = 256;
  double u[kBlock], cycle[kBlock], w[kBlock], pos[kBlock], gain[kBlock];
  for (std::size_t i0 = 0; i0 < m; i0 += kBlock) {
    const std::size_t count = m - i0 < kBlock ? m - i0 : kBlock;
    for (std::size_t j = 0; j < count; ++j) u[j] = static_cast<double>(i0 + j) / last;
    if (cycling) {
      const bool palindrome = st.fx_palindrome;
      for (std::size_t j = 0; j < count; ++j) {
        const FxCycle c = fx_loop_cycle(u[j], cycles, palindrome);
        u[j] = c.u;
        cycle[j] = c.k;
      }
    }
    for (std::size_t j = 0; j < count; ++j) u[j] *= nd;  // u n, as the slot of u is formed
    std::size_t j = 0;
    while (j < count) {
      const double f = std::floor(u[j]);
      const std::size_t slot = f > 0 ? (f < nd - 1.0 ? static_cast<std::size_t>(f) : n - 1) : 0;
      const double o = static_cast<double>(slot);
      // This slot is the slot of exactly the u n in [o, o + 1), the first slot also of those below,
      // the last also of those above.
      const double from = slot == 0 ? -HUGE_VAL : o;
      const double to = slot == n - 1 ? HUGE_VAL : o + 1.0;
      std::size_t e = j + 1;
      if (cycling) {
        while (e < count && u[e] >= from && u[e] < to && cycle[e] == cycle[j]) ++e;
      } else {
        // Without cycling the times only rise, so the samples in the slot are one stretch from j on:
        // its end is found by bisection.
        const auto inside = [&](double v) { return v >= from && v < to; };
        if (inside(u[count - 1])) {
          e = count;
        } else {
          std::size_t above = count - 1;  // inside(u[e - 1]) holds; u[above] is not inside
          while (e < above) {
            const std::size_t mid = e + (above - e) / 2;
            if (inside(u[mid]))
              e = mid + 1;
            else
              above = mid;
          }
        }
      }
      if (slot != current) {
        arr = arrangement_of(slots[slot], slot, f3);
        current = slot;
      }
      for (std::size_t q = j; q < e; ++q) w[q] = u[q] - o;
      arrange_run(arr, w + j, e - j, pos + j, gain + j);
      const double source = arr.source;
      for (std::size_t q = j; q < e; ++q) pos[q] = (source + pos[q]) / nd;
      if (cycling)
        for (std::size_t q = j; q < e; ++q) pos[q] = (cycle[q] + pos[q]) / cycles;
      for (std::size_t q = j; q < e; ++q) pos[q] *= last;
      j = e;
    }
    read_linear_block(src_l, src_r, m, pos, gain, count, out_l + i0, out_r + i0);
  }
  if (!st.effects.any()) return;
  const double elast = std::max(1.0, last);
  run_slot_effects(
      out_l, out_r, m, st, slots,
      [&](std::size_t i0, std::size_t count, double* o, double* w) {
        for (std::size_t j = 0; j < count; ++j) w[j] = static_cast<double>(i0 + j) / elast;
        if (cycling)
          for (std::size_t j = 0; j < count; ++j) w[j] = fx_loop_cycle(w[j], cycles, st.fx_palindrome).u;
        // The slot and the position in it of each time.
        const double top = nd - 1.0;
        for (std::size_t j = 0; j < count; ++j) {
          const double un = w[j] * nd;
          const double f = std::floor(un);
          const double slot = f > 0 ? (f < top ? f : top) : 0.0;
          o[j] = slot;
          w[j] = un - slot;
        }
      },
      true);
}

std::size_t slicer_slot_length(std::size_t m, std::size_t n, std::size_t s) {
  const double nd = static_cast<double>(n), md = static_cast<double>(m);
  const double start = std::floor(static_cast<double>(s) / nd * md);
  const double end = std::floor(static_cast<double>(s + 1) / nd * md);
  return static_cast<std::size_t>(std::max(1.0, end - start));
}

std::size_t slicer_render_slot(const float* src_l, const float* src_r, std::size_t m, const SlicerSettings& st,
                               const SlicerSlot* slots, std::size_t n, std::size_t s, float* out_l,
                               float* out_r) {
  if (m < 2 || s >= n) return 0;
  const std::size_t len = slicer_slot_length(m, n, s);
  const double nd = static_cast<double>(n);
  const double last = static_cast<double>(m - 1);
  const double wlast = std::max(1.0, static_cast<double>(len - 1));
  const double f3 = 0.003 * st.sample_rate * nd / static_cast<double>(m);
  const Arrangement arr = arrangement_of(slots[s], s, f3);
  for (std::size_t j = 0; j < len; ++j) {
    const SlotRead rd = arrange(arr, static_cast<double>(j) / wlast);
    const StereoRead v = read_linear(src_l, src_r, m, (arr.source + rd.offset) / nd * last);
    out_l[j] = to_finite_float(v.l * rd.gain);
    out_r[j] = to_finite_float(v.r * rd.gain);
  }
  if (st.effects.any())
    run_slot_effects(
        out_l, out_r, len, st, slots,
        [&](std::size_t j0, std::size_t count, double* o, double* w) {
          for (std::size_t j = 0; j < count; ++j) {
            o[j] = static_cast<double>(s);
            w[j] = static_cast<double>(j0 + j) / wlast;
          }
        },
        false);
  return len;
}

}  // namespace vlm::dsp
