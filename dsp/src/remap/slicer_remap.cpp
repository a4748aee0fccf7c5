#include "vlm/remap/slicer_remap.h"

#include <algorithm>
#include <climits>
#include <cmath>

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

// Output time t (0..1) through the FX phrase loop: cycle k and the time u inside it.
struct CycleTime {
  double k = 0.0;
  double u = 0.0;
};
CycleTime cycle_time(double t, double cycles, bool palindrome) {
  const double s = t * cycles;
  const double k = std::min(std::floor(s), cycles - 1.0);
  double u = s - k;
  if (palindrome && std::fmod(k, 2.0) != 0) u = 1.0 - u;
  return CycleTime{k, u};
}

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

struct Arrangement {
  double source = 0.0;  // source slot
  double mult = 1.0;
  bool dotted = false;
  bool reverse = false;
};
Arrangement arrangement_of(const SlicerSlot& s, std::size_t o) {
  Arrangement a;
  a.source = value_or(s.map, static_cast<double>(o));
  a.mult = nonzero_or(s.mult, 1.0);
  a.dotted = s.mode == 2.0;
  a.reverse = flag(s.reverse);
  return a;
}

// Read offset inside the source slot (in slots) and gain at position w of an output slot; f3 is 3 ms
// as a fraction of a slot.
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
SlotRead arrange(const Arrangement& a, double w, double f3) {
  SlotRead r{w, 1.0};
  if (a.dotted && a.mult >= 2) {
    const double pair = 1.0 / (a.mult / 2.0);
    const double long_beat = 0.75 * pair;
    const double short_beat = 0.25 * pair;
    const double in_pair = w - std::floor(w / pair) * pair;
    const bool is_long = in_pair < long_beat;
    const double b = is_long ? in_pair : in_pair - long_beat;
    const double beat = is_long ? long_beat : short_beat;
    r.offset = a.reverse ? beat - b : b;
    r.gain = edge_fade(b, beat, std::min(f3, 0.3 * short_beat));
    return r;
  }
  if (a.mult > 1) {
    const double rep = 1.0 / a.mult;
    const double b = std::fmod(w, rep);
    r.offset = b;
    r.gain = edge_fade(b, rep, std::min(f3, 0.08 * rep));
  }
  if (a.reverse) r.offset = 1.0 / a.mult - r.offset;
  return r;
}

double bias_t(double t, double cp) { return clamp(t + 4.0 * cp * t * (1.0 - t), 0.0, 1.0); }

struct Ramp {
  double start = 0.0, end = 0.0, curve = 0.0;
  double at(double w) const { return start + (end - start) * bias_t(w, curve); }
};

// The four slot effects with their state; begin_slot at every new slot, process per sample.
class SlotEffects {
 public:
  SlotEffects(double sr, const SlotEffectSwitches& on)
      : sr_(sr), on_(on), a_(std::exp(-1.0 / (0.004 * sr))), max_hz_(0.48 * sr) {
    hp_.highpass = true;
    lp_.cutoff = 20000.0;
  }

  void begin_slot(const SlicerSlot& s, double xl, double xr, bool first) {
    hp_.setup(s.hpf_start, s.hpf_end, s.hpf_curve, s.hpf_q, 20.0);
    lp_.setup(s.lpf_start, s.lpf_end, s.lpf_curve, s.lpf_q, 20000.0);
    rate_ = Ramp{nonzero_or(s.rate_start, 1.0), nonzero_or(s.rate_end, 1.0), value_or(s.rate_curve, 0.0)};
    width_ = Ramp{value_or(s.width_start, 1.0), value_or(s.width_end, 1.0), value_or(s.width_curve, 0.0)};
    hp_.l.set_state(xl, xl, 0.0, 0.0);
    hp_.r.set_state(xr, xr, 0.0, 0.0);
    lp_.l.set_state(xl, xl, xl, xl);
    lp_.r.set_state(xr, xr, xr, xr);
    hold_l_ = xl;
    hold_r_ = xr;
    counter_ = 0;
    if (first) {
      hp_.jump_to_start();
      lp_.jump_to_start();
    }
    hp_.dirty = lp_.dirty = true;
  }

  void process(double w, double& l, double& r) {
    if (on_.rate) {
      const double d = std::max(1.0, js_round(rate_.at(w)));
      if (counter_ % whole_count(d, 1, LONG_MAX) == 0) {
        hold_l_ = l;
        hold_r_ = r;
      }
      ++counter_;
      l = hold_l_;
      r = hold_r_;
    }
    if (on_.hpf) run(hp_, w, l, r);
    if (on_.lpf) run(lp_, w, l, r);
    if (on_.width) {
      const double wd = width_.at(w);
      const double mid = (l + r) / 2.0;
      const double side = (l - r) / 2.0 * wd;
      l = mid + side;
      r = mid - side;
    }
  }

 private:
  struct Filter {
    bool highpass = false;
    Biquad l, r;
    double cutoff = 20.0;  // smoothed, Hz
    double q = 0.707;      // smoothed
    double start_hz = 20.0;
    double ln_start = 0.0, ln_end = 0.0, curve = 0.0;
    double flat_hz = 20.0;  // the target when start and end agree
    double target_q = 0.707;
    bool flat = true;
    bool dirty = true;

    void setup(double start, double end, double bow, double q_value, double fallback_hz) {
      start_hz = std::max(10.0, nonzero_or(start, fallback_hz));
      ln_start = std::log(start_hz);
      ln_end = std::log(std::max(10.0, nonzero_or(end, fallback_hz)));
      curve = value_or(bow, 0.0);
      target_q = nonzero_or(q_value, 0.707);
      flat = ln_start == ln_end;
      flat_hz = std::exp(ln_start);
    }
    void jump_to_start() {
      cutoff = start_hz;
      q = target_q;
    }
  };

  void run(Filter& f, double w, double& l, double& r) {
    const double target =
        clamp(f.flat ? f.flat_hz : std::exp(f.ln_start + (f.ln_end - f.ln_start) * bias_t(w, f.curve)), 10.0,
              max_hz_);
    const double cutoff = f.cutoff * a_ + target * (1.0 - a_);
    const double q = f.q * a_ + f.target_q * (1.0 - a_);
    if (cutoff != f.cutoff || q != f.q || f.dirty) {
      f.cutoff = cutoff;
      f.q = q;
      f.dirty = false;
      const double qq = std::max(0.1, q);
      const BiquadCoeffs c = f.highpass ? highpass_coeffs(sr_, cutoff, qq) : lowpass_coeffs(sr_, cutoff, qq);
      f.l.set(c);
      f.r.set(c);
    }
    l = f.l.process(l);
    r = f.r.process(r);
  }

  double sr_;
  SlotEffectSwitches on_;
  double a_;       // smoothing coefficient (4 ms time constant)
  double max_hz_;  // highest target cutoff
  Filter hp_, lp_;
  Ramp rate_, width_;
  double hold_l_ = 0.0, hold_r_ = 0.0;
  long counter_ = 0;
};

void slot_effects(float* l, float* r, std::size_t m, const SlicerSettings& st, const SlicerSlot* slots,
                  std::size_t n, bool cycling) {
  SlotEffects fx(st.sample_rate, st.effects);
  const double xfade = std::max(1.0, js_round(0.002 * st.sample_rate));
  const double cycles = static_cast<double>(st.fx_count);
  const double last = std::max(1.0, static_cast<double>(m - 1));
  double j = xfade;  // samples of the crossfade done; the first slot has none
  double from_l = 0.0, from_r = 0.0;
  std::size_t prev = kNoSlot;
  for (std::size_t i = 0; i < m; ++i) {
    double t = static_cast<double>(i) / last;
    if (cycling) t = cycle_time(t, cycles, st.fx_palindrome).u;
    const SlotPos sp = slot_pos(t, n);
    double xl = l[i], xr = r[i];
    if (sp.o != prev) {
      const bool first = prev == kNoSlot;
      if (!first) {
        from_l = l[i - 1];
        from_r = r[i - 1];
        j = 0.0;
      }
      fx.begin_slot(slots[sp.o], xl, xr, first);
      prev = sp.o;
    }
    fx.process(sp.w, xl, xr);
    if (j < xfade) {
      const double g = j / xfade;
      xl = from_l + g * (xl - from_l);
      xr = from_r + g * (xr - from_r);
      j += 1.0;
    }
    l[i] = to_finite_float(xl);
    r[i] = to_finite_float(xr);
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
  for (std::size_t i = 0; i < m; ++i) {
    const double t = static_cast<double>(i) / last;
    const CycleTime ct = cycling ? cycle_time(t, cycles, st.fx_palindrome) : CycleTime{0.0, t};
    const SlotPos sp = slot_pos(ct.u, n);
    if (sp.o != current) {
      arr = arrangement_of(slots[sp.o], sp.o);
      current = sp.o;
    }
    const SlotRead rd = arrange(arr, sp.w, f3);
    double time = (arr.source + rd.offset) / nd;
    if (cycling) time = (ct.k + time) / cycles;
    const StereoRead s = read_linear(src_l, src_r, m, time * last);
    out_l[i] = to_finite_float(s.l * rd.gain);
    out_r[i] = to_finite_float(s.r * rd.gain);
  }
  if (st.effects.any()) slot_effects(out_l, out_r, m, st, slots, n, cycling);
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
  const Arrangement arr = arrangement_of(slots[s], s);
  for (std::size_t j = 0; j < len; ++j) {
    const SlotRead rd = arrange(arr, static_cast<double>(j) / wlast, f3);
    const StereoRead v = read_linear(src_l, src_r, m, (arr.source + rd.offset) / nd * last);
    out_l[j] = to_finite_float(v.l * rd.gain);
    out_r[j] = to_finite_float(v.r * rd.gain);
  }
  if (!st.effects.any()) return len;
  SlotEffects fx(st.sample_rate, st.effects);
  fx.begin_slot(slots[s], out_l[0], out_r[0], true);
  for (std::size_t j = 0; j < len; ++j) {
    double l = out_l[j], r = out_r[j];
    fx.process(static_cast<double>(j) / wlast, l, r);
    out_l[j] = to_finite_float(l);
    out_r[j] = to_finite_float(r);
  }
  return len;
}

}  // namespace vlm::dsp
