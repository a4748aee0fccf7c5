#include "vlm/remap/slicer_remap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vlm/core/math.h"
#include "vlm/remap/curve_remap.h"
#include "vlm/stage/biquad.h"

namespace vlm::dsp {

namespace {

// Values from the page are held to +-1e300 so that no difference or product of two of them becomes
// infinite (an infinite start and end would make their ramp NaN).
constexpr double kBig = 1e300;
double value_or(double v, double fallback) { return std::isnan(v) ? fallback : clamp(v, -kBig, kBig); }
double nonzero_or(double v, double fallback) { return v == 0 ? fallback : value_or(v, fallback); }
bool flag(double v) { return !std::isnan(v) && v != 0; }

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// Output slot o = min(n - 1, floor(u n)) and the position w (0..1) inside it.
struct SlotPos {
  std::size_t o = 0;
  double w = 0.0;
};
SlotPos slot_pos(double u, std::size_t n) {
  const double un = u * static_cast<double>(n);
  const double f = std::floor(un);
  const std::size_t o = f > 0 ? (f < static_cast<double>(n - 1) ? static_cast<std::size_t>(f) : n - 1) : 0;
  return SlotPos{o, un - static_cast<double>(o)};
}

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

// exp(x) and (cos w, sin w) for arguments that move in small steps, as the smoothed cutoffs do: each
// call turns the last value by the step (a short Taylor series of the step, accurate to double
// precision for the step sizes allowed), and every kResync calls, or after a larger step, the value is
// computed afresh, so rounding cannot build up beyond a few dozen units in the last place. This keeps
// the per-sample filter redesign off the library's exp, sin and cos.
constexpr int kResync = 32;
constexpr double kThird = 1.0 / 3;

class StepExp {
 public:
  double at(double x) {
    const double d = x - x_;
    if (steps_ < kResync && std::fabs(d) < 1e-3) {
      e_ *= 1.0 + d * (1.0 + d * 0.5 * (1.0 + d * kThird * (1.0 + d * 0.25)));
      ++steps_;
    } else {
      e_ = std::exp(x);
      steps_ = 0;
    }
    x_ = x;
    return e_;
  }

 private:
  double x_ = std::numeric_limits<double>::quiet_NaN();
  double e_ = 1.0;
  int steps_ = kResync;
};

class StepSinCos {
 public:
  void to(double w) {
    const double d = w - w_;
    if (steps_ < kResync && std::fabs(d) < 0.02) {
      const double d2 = d * d;
      const double sd = d * (1.0 - d2 * (1.0 / 6) * (1.0 - d2 * (1.0 / 20) * (1.0 - d2 * (1.0 / 42))));
      const double cd = 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12) * (1.0 - d2 * (1.0 / 30)));
      const double c = cos_ * cd - sin_ * sd;
      sin_ = sin_ * cd + cos_ * sd;
      cos_ = c;
      ++steps_;
    } else {
      cos_ = std::cos(w);
      sin_ = std::sin(w);
      steps_ = 0;
    }
    w_ = w;
  }
  double cos_w() const { return cos_; }
  double sin_w() const { return sin_; }

 private:
  double w_ = std::numeric_limits<double>::quiet_NaN();
  double cos_ = 1.0, sin_ = 0.0;
  int steps_ = kResync;
};

double bias_t(double t, double cp) { return clamp(t + 4.0 * cp * t * (1.0 - t), 0.0, 1.0); }

struct Ramp {
  double start = 0.0, end = 0.0, curve = 0.0;
  double at(double w) const { return start + (end - start) * bias_t(w, curve); }
};

// One slot filter (high-pass or low-pass): its ramp for the current slot, the smoothed cutoff and Q,
// and the design they give.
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
    dirty_ = true;
  }

  // One sample along the slot (w 0..1): smooth towards the ramp's target, redesign when it moved.
  // The cookbook design inline: one reciprocal of a0, and 1/(2Q) only when Q moved.
  const BiquadCoeffs& step(double w) {
    const double ramp = flat_ ? flat_hz_ : target_.at(ln_start_ + (ln_end_ - ln_start_) * bias_t(w, curve_));
    const double target = clamp(ramp, 10.0, max_hz_);
    const double cutoff = cutoff_ * a_ + target * (1.0 - a_);
    const double q = q_ * a_ + target_q_ * (1.0 - a_);
    if (cutoff != cutoff_ || q != q_ || dirty_) {
      if (q != q_ || dirty_) half_inv_q_ = 0.5 / clamp(q, 0.1, 100.0);
      cutoff_ = cutoff;
      q_ = q;
      dirty_ = false;
      angle_.to(kTwoPi * clamp(cutoff, 0.001, max_w_hz_) * inv_sr_);
      const double cs = angle_.cos_w(), sn = angle_.sin_w();
      const double alpha = sn * half_inv_q_;
      const double inv_a0 = 1.0 / (1.0 + alpha);
      const double b = (highpass_ ? 1.0 + cs : 1.0 - cs) * 0.5 * inv_a0;
      coeffs_.b0 = b;
      coeffs_.b1 = highpass_ ? -2.0 * b : 2.0 * b;
      coeffs_.b2 = b;
      coeffs_.a1 = -2.0 * cs * inv_a0;
      coeffs_.a2 = (1.0 - alpha) * inv_a0;
    }
    return coeffs_;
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
  double half_inv_q_ = 0.5 / 0.707;
  double start_hz_ = 20.0, ln_start_ = 0.0, ln_end_ = 0.0, curve_ = 0.0, flat_hz_ = 20.0, target_q_ = 0.707;
  bool flat_ = true;
  bool dirty_ = true;
  StepExp target_;    // the target cutoff along the ramp
  StepSinCos angle_;  // of the smoothed cutoff
  BiquadCoeffs coeffs_;
};

struct EffectPos {
  std::size_t o = 0;  // output slot
  double w = 0.0;     // ramp time in it, 0..1
};

// The slot effects over l and r in place: Rate, high-pass, low-pass, width, then (with `crossfade`)
// the crossfade into every slot after the first. pos_of(i) gives sample i's slot and ramp time.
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
  Biquad hp_l, hp_r, lp_l, lp_r;
  Ramp rate, width;
  double hold_l = 0.0, hold_r = 0.0, counter = 0.0;
  double xf = xfade;  // samples of the crossfade done; the first slot has none
  double from_l = 0.0, from_r = 0.0;
  std::size_t prev = kNoSlot;

  constexpr std::size_t kBlock = 256;
  double xl[kBlock], xr[kBlock], yl[kBlock], yr[kBlock], ws[kBlock];
  std::size_t os[kBlock];
  bool starts[kBlock];
  BiquadCoeffs cs[kBlock];
  for (std::size_t i0 = 0; i0 < m; i0 += kBlock) {
    const std::size_t count = m - i0 < kBlock ? m - i0 : kBlock;
    for (std::size_t j = 0; j < count; ++j) {
      const EffectPos p = pos_of(i0 + j);
      os[j] = p.o;
      ws[j] = p.w;
      starts[j] = p.o != prev;
      prev = p.o;
      yl[j] = xl[j] = l[i0 + j];
      yr[j] = xr[j] = r[i0 + j];
    }
    // Rate: a sample-and-hold whose counter restarts with every slot.
    if (on.rate) {
      for (std::size_t j = 0; j < count; ++j) {
        if (starts[j]) {
          const SlicerSlot& s = slots[os[j]];
          rate = Ramp{nonzero_or(s.rate_start, 1.0), nonzero_or(s.rate_end, 1.0), value_or(s.rate_curve, 0.0)};
          hold_l = xl[j];
          hold_r = xr[j];
          counter = 0.0;
        }
        // counter mod divisor == 0, in doubles: a quotient of whole numbers below 2^52 is whole exactly
        // when the division leaves no remainder, and a floating division is far cheaper than an integer one.
        const double d = std::max(1.0, js_round(rate.at(ws[j])));
        const double quotient = counter / d;
        if (quotient == std::floor(quotient)) {
          hold_l = yl[j];
          hold_r = yr[j];
        }
        counter += 1.0;
        yl[j] = hold_l;
        yr[j] = hold_r;
      }
    }
    // The filters, primed at every slot with its first input sample (high-pass: past inputs x, past
    // outputs 0; low-pass: all x).
    const auto filter = [&](SlotFilter& f, Biquad& bl, Biquad& br, bool highpass) {
      for (std::size_t j = 0; j < count; ++j) {
        if (starts[j]) {
          const SlicerSlot& s = slots[os[j]];
          const bool first = i0 + j == 0;
          if (highpass)
            f.begin_slot(s.hpf_start, s.hpf_end, s.hpf_curve, s.hpf_q, first);
          else
            f.begin_slot(s.lpf_start, s.lpf_end, s.lpf_curve, s.lpf_q, first);
        }
        cs[j] = f.step(ws[j]);
      }
      for (std::size_t j = 0; j < count; ++j) {
        if (starts[j]) {
          bl.set_state(xl[j], xl[j], highpass ? 0.0 : xl[j], highpass ? 0.0 : xl[j]);
          br.set_state(xr[j], xr[j], highpass ? 0.0 : xr[j], highpass ? 0.0 : xr[j]);
        }
        bl.set(cs[j]);
        br.set(cs[j]);
        yl[j] = bl.process(yl[j]);
        yr[j] = br.process(yr[j]);
      }
    };
    if (on.hpf) filter(hp, hp_l, hp_r, true);
    if (on.lpf) filter(lp, lp_l, lp_r, false);
    if (on.width) {
      for (std::size_t j = 0; j < count; ++j) {
        if (starts[j]) {
          const SlicerSlot& s = slots[os[j]];
          width = Ramp{value_or(s.width_start, 1.0), value_or(s.width_end, 1.0), value_or(s.width_curve, 0.0)};
        }
        const double wd = width.at(ws[j]);
        const double mid = (yl[j] + yr[j]) / 2.0;
        const double side = (yl[j] - yr[j]) / 2.0 * wd;
        yl[j] = mid + side;
        yr[j] = mid - side;
      }
    }
    // The crossfade from the previous slot's last output sample.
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
    for (std::size_t j = 0; j < count; ++j) u[j] *= nd;  // u n, as slot_pos forms it
    std::size_t j = 0;
    while (j < count) {
      const double f = std::floor(u[j]);
      const std::size_t slot = f > 0 ? (f < nd - 1.0 ? static_cast<std::size_t>(f) : n - 1) : 0;
      const double o = static_cast<double>(slot);
      // slot_pos gives this slot exactly to the u n in [o, o + 1), the first slot also below, the
      // last also above.
      const double from = slot == 0 ? -HUGE_VAL : o;
      const double to = slot == n - 1 ? HUGE_VAL : o + 1.0;
      std::size_t e = j + 1;
      while (e < count && u[e] >= from && u[e] < to && (!cycling || cycle[e] == cycle[j])) ++e;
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
      [&](std::size_t i) {
        double t = static_cast<double>(i) / elast;
        if (cycling) t = fx_loop_cycle(t, cycles, st.fx_palindrome).u;
        const SlotPos sp = slot_pos(t, n);
        return EffectPos{sp.o, sp.w};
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
        out_l, out_r, len, st, slots, [&](std::size_t j) { return EffectPos{s, static_cast<double>(j) / wlast}; },
        false);
  return len;
}

}  // namespace vlm::dsp
