// Plain step-by-step versions of the remap kernels for the tests to compare against: every sample
// computed from scratch (a linear search for the curve segment, slot values looked up each sample,
// filter coefficients recomputed each sample from the cookbook formulas). Slow and obvious.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "vlm/autom/envelope.h"
#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/remap/slicer_remap.h"

namespace remap_ref {

// Seeded test input, -1..1.
inline std::vector<float> noise(std::size_t n, uint32_t seed) {
  std::vector<float> v(n);
  // The generator is local, so the same seed and length give the same samples whatever ran before.
  vlm::dsp::Prng rng(seed);
  for (auto& x : v) x = static_cast<float>(rng.bipolar());
  return v;
}

using vlm::dsp::clamp;

// Points may come in any order; raw() sorts a copy by x.
struct Point {
  double x, y, curve;  // curve NaN: none
};
// A sigma that is NaN, 0 or below reads as 0.08 and a NaN strength as 1; raw() puts these in, the
// node keeps what it was given.
struct Node {
  double x, y, sigma, strength;
};
// The attractor flag chooses which list is read; the other is ignored. Loop counts of 1 switch the
// loops off, and palindrome matters only when fx is above 1.
struct Curve {
  bool attractor = false;
  std::vector<Point> points;
  std::vector<Node> nodes;
  double per_loop = 1, fx = 1;
  bool palindrome = false;
};

// Evaluates the curve for one cycle, before any looping. Without nodes both styles return t, the
// diagonal.
inline double raw(const Curve& c, double t) {
  if (c.attractor) {
    if (c.nodes.empty()) return t;
    double v = t;
    for (const Node& n : c.nodes) {
      const double sigma = n.sigma > 0 ? n.sigma : 0.08;
      const double strength = std::isnan(n.strength) ? 1.0 : n.strength;
      // The pull is measured from the node's x, not from t. Node (0.5, 0.2) with sigma 0.1 and
      // strength 1 adds 0.607 * -0.3 = -0.182 at t = 0.6, giving 0.418.
      v += std::exp(-0.5 * std::pow((t - n.x) / sigma, 2)) * (n.y - n.x) * strength;
    }
    // Clamped after the whole sum, so that opposite pulls can cancel first.
    return clamp(v, 0.0, 1.0);
  }
  std::vector<Point> p = c.points;
  // Stable, so nodes with equal x keep their given order, which decides the value at a jump. x
  // must not be NaN, as the comparison would then give no valid order.
  std::stable_sort(p.begin(), p.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
  if (p.empty()) return t;
  if (p.size() == 1) return p[0].y;
  if (t <= p.front().x) return p.front().y;
  if (t >= p.back().x) return p.back().y;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    // Both ends count as inside and the first match wins, so at a shared x the segment on the left
    // answers and a jump gives the left node's y.
    if (p[i].x <= t && t <= p[i + 1].x) {
      const double dx = p[i + 1].x - p[i].x;
      if (dx == 0) return p[i].y;
      // The tension belongs to the node on the left of the segment, so the last node's curve has
      // no effect.
      const double tension = std::isnan(p[i].curve) ? 0.0 : p[i].curve;
      const double blend = vlm::dsp::segment_blend((t - p[i].x) / dx, tension, p[i].y, p[i + 1].y);
      return clamp(p[i].y + blend * (p[i + 1].y - p[i].y), 0.0, 1.0);
    }
  }
  // With ordered nodes only a NaN t gets here, since it fails every comparison above.
  return t;
}

inline double position(const Curve& c, double t) {
  if (c.per_loop > 1) t = std::fmod(t * c.per_loop, 1.0);
  if (c.fx > 1) {
    const double s = t * c.fx;
    // Keeps t = 1 at the end of the last cycle: with fx 4, s = 4 gives k = 3 and u = 1 instead of
    // a fifth cycle.
    const double k = std::min(std::floor(s), c.fx - 1);
    double u = s - k;
    if (c.palindrome && static_cast<long>(k) % 2 == 1) u = 1 - u;
    return (k + raw(c, u)) / c.fx;
  }
  return raw(c, t);
}

// p must lie in 0..m-1. At p = m - 1 the upper index stays on the last sample, so nothing past the
// end is read.
inline double lerp_read(const std::vector<float>& src, double p) {
  const std::size_t m = src.size();
  const double lo = std::floor(p);
  const double hi = std::min(lo + 1, static_cast<double>(m - 1));
  return src[static_cast<std::size_t>(lo)] + (p - lo) * (src[static_cast<std::size_t>(hi)] - src[static_cast<std::size_t>(lo)]);
}

// Needs at least 2 samples, because t divides by m - 1, and r must be as long as l.
inline void curve_mode(const Curve& c, const std::vector<float>& l, const std::vector<float>& r,
                       std::vector<float>& out_l, std::vector<float>& out_r) {
  const std::size_t m = l.size();
  out_l.assign(m, 0);
  out_r.assign(m, 0);
  for (std::size_t i = 0; i < m; ++i) {
    const double t = static_cast<double>(i) / (m - 1);
    // raw() returns end nodes and single nodes unclamped, so this clamp is what keeps lerp_read
    // inside the region.
    const double p = clamp(position(c, t), 0.0, 1.0) * (m - 1);
    out_l[i] = static_cast<float>(lerp_read(l, p));
    out_r[i] = static_cast<float>(lerp_read(r, p));
  }
}

// Slicer values with the page's defaults.
inline double or_default(double v, double d) { return std::isnan(v) || v == 0 ? d : v; }
// Bends a ramp without moving its ends: the added term is 0 at t = 0 and 1 and largest, cp itself,
// at t = 0.5. With cp = 0.3 the middle goes to 0.8; with cp = 0.45, t = 0.8 would reach 1.088 and
// is held at 1.
inline double bias_t(double t, double cp) { return clamp(t + 4 * cp * t * (1 - t), 0.0, 1.0); }

// Source position (samples) and gain of output slot o at position w; k and cycles for the cycling.
inline void arrange(const vlm::dsp::SlicerSlot& s, std::size_t o, double w, double sr, std::size_t n,
                    std::size_t m, double k, double cycles, double& pos, double& g) {
  // Only NaN means the slot plays itself. 0 is a real source slot, so or_default would not do
  // here.
  const double q = std::isnan(s.map) ? static_cast<double>(o) : s.map;
  const double mult = or_default(s.mult, 1);
  const bool dotted = s.mode == 2;
  const bool rev = !std::isnan(s.reverse) && s.reverse != 0;
  g = 1;
  double offset = w;
  // 3 ms as a fraction of one output slot: at 48 kHz with 4 slots over 48000 samples it is 144 /
  // 12000 = 0.012.
  const double f3 = 0.003 * sr * n / m;
  if (dotted && mult >= 2) {
    // Each pair of repeats becomes a long beat of 3/4 and a short one of 1/4. At x4 a pair lasts
    // 0.5 slot, split into 0.375 and 0.125.
    const double pairs = mult / 2, P = 1 / pairs, lb = 0.75 * P, sb = 0.25 * P;
    const double within = w - std::floor(w / P) * P;
    const double b = within < lb ? within : within - lb;
    const double B = within < lb ? lb : sb;
    // Both beats read from the start of the source slot; reversed, each starts at its own length
    // and runs down.
    offset = rev ? B - b : b;
    // Capped by the short beat, so fade in and fade out can't overlap in either beat.
    const double F = std::min(f3, 0.3 * sb);
    if (F > 0 && b < F) g = b / F;
    else if (F > 0 && b > B - F) g = (B - b) / F;
  } else {
    if (mult > 1) {
      const double Q = 1 / mult, b = std::fmod(w, Q);
      offset = b;
      // The cap takes over for short repeats: at x8 it is 0.08 / 8 = 0.01 of a slot, less than the
      // 0.012 of the example above.
      const double F = std::min(f3, 0.08 * Q);
      if (F > 0 && b < F) g = b / F;
      else if (F > 0 && b > Q - F) g = (Q - b) / F;
    }
    if (rev) offset = 1 / mult - offset;
  }
  double time = (q + offset) / n;
  // Squeezes the whole pattern into slice k of the region, so each cycle reads its own part of the
  // source.
  if (cycles > 1) time = (k + time) / cycles;
  pos = time * (m - 1);
}

// Second-order filter that keeps the last two inputs and outputs. The field order matters, as
// slot_effects primes the state by position.
struct Filter {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x, bool hp, double sr, double f, double q) {
    // The floor on q keeps the division finite when q is 0 or negative.
    const double w0 = 2 * vlm::dsp::kPi * f / sr, cs = std::cos(w0), alpha = std::sin(w0) / (2 * std::max(0.1, q));
    const double a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
    const double b0 = hp ? (1 + cs) / 2 : (1 - cs) / 2, b1 = hp ? -(1 + cs) : 1 - cs, b2 = b0;
    const double y = (b0 / a0) * x + (b1 / a0) * x1 + (b2 / a0) * x2 - (a1 / a0) * y1 - (a2 / a0) * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The slot effects over one output slot sequence. slot_of(i) and w_of(i) give the slot and ramp time of
// sample i; `single` is the exported-slot form (smoothers start at the slot, no crossfade).
template <typename SlotOf, typename WOf>
void slot_effects(std::vector<float>& L, std::vector<float>& R, double sr, const vlm::dsp::SlotEffectSwitches& on,
                  const std::vector<vlm::dsp::SlicerSlot>& slots, SlotOf slot_of, WOf w_of, bool single) {
  // Crossfade length, 96 samples at 48 kHz; at least 1, so j / X never divides by zero.
  const double X = std::max(1.0, vlm::dsp::js_round(0.002 * sr));
  const double a = std::exp(-1 / (0.004 * sr));
  double hc = 20, hq = 0.707, lc = 20000, lq = 0.707;
  // Starting j at X means that no crossfade is running.
  double j = X, fl = 0, fr = 0, holdl = 0, holdr = 0;
  long counter = 0;
  Filter hpl, hpr, lpl, lpr;
  long prev = -1;
  for (std::size_t i = 0; i < L.size(); ++i) {
    const std::size_t o = slot_of(i);
    const double w = w_of(i);
    const vlm::dsp::SlicerSlot& s = slots[o];
    double l = L[i], r = R[i];
    // Compares slot numbers only. Where a palindrome turns round, the same slot follows itself and
    // nothing restarts.
    if (static_cast<long>(o) != prev) {
      if (prev >= 0 && !single) {
        // The buffers are worked in place, so L[i - 1] is already the finished output, and the
        // fade starts from exactly that level.
        fl = L[i - 1];
        fr = R[i - 1];
        j = 0;
      }
      // A steady level l has a high-pass output of 0 and a low-pass output of l, so these states
      // start both filters settled.
      hpl = Filter{l, l, 0, 0};
      hpr = Filter{r, r, 0, 0};
      lpl = Filter{l, l, l, l};
      lpr = Filter{r, r, r, r};
      holdl = l;
      holdr = r;
      counter = 0;
      // Only the first slot sets the smoothers directly; later slots glide from the values the
      // previous slot left.
      if (prev < 0) {
        hc = std::max(10.0, or_default(s.hpf_start, 20));
        hq = or_default(s.hpf_q, 0.707);
        lc = std::max(10.0, or_default(s.lpf_start, 20000));
        lq = or_default(s.lpf_q, 0.707);
      }
      prev = static_cast<long>(o);
    }
    if (on.rate) {
      const double rs = or_default(s.rate_start, 1), re = or_default(s.rate_end, 1);
      const double rc = std::isnan(s.rate_curve) ? 0 : s.rate_curve;
      // The step is worked out again for each sample, while counter runs on from the slot start. A
      // ramp from 1 to 9 holds each value for 5 samples around its middle.
      const long div = static_cast<long>(std::max(1.0, vlm::dsp::js_round(rs + (re - rs) * bias_t(w, rc))));
      if (counter % div == 0) {
        holdl = l;
        holdr = r;
      }
      counter++;
      l = holdl;
      r = holdr;
    }
    auto filt = [&](bool hp, double start, double end, double curve, double q, double dflt, double& c, double& sq,
                    Filter& fl_, Filter& fr_) {
      // The sweep is linear in the logarithm, so equal times give equal ratios: halfway from 100
      // to 10000 Hz is 1000 Hz.
      const double ls = std::log(std::max(10.0, or_default(start, dflt)));
      const double le = std::log(std::max(10.0, or_default(end, dflt)));
      // The upper limit stays below half the sample rate, 23040 Hz at 48 kHz.
      const double target = clamp(std::exp(ls + (le - ls) * bias_t(w, std::isnan(curve) ? 0 : curve)), 10.0, 0.48 * sr);
      c = c * a + target * (1 - a);
      sq = sq * a + or_default(q, 0.707) * (1 - a);
      l = fl_.step(l, hp, sr, c, sq);
      r = fr_.step(r, hp, sr, c, sq);
    };
    if (on.hpf) filt(true, s.hpf_start, s.hpf_end, s.hpf_curve, s.hpf_q, 20, hc, hq, hpl, hpr);
    if (on.lpf) filt(false, s.lpf_start, s.lpf_end, s.lpf_curve, s.lpf_q, 20000, lc, lq, lpl, lpr);
    if (on.width) {
      // A width of 0 is valid and gives mono, so only NaN falls back to 1.
      const double ws = std::isnan(s.width_start) ? 1 : s.width_start, we = std::isnan(s.width_end) ? 1 : s.width_end;
      const double wd = ws + (we - ws) * bias_t(w, std::isnan(s.width_curve) ? 0 : s.width_curve);
      const double mid = (l + r) / 2, side = (l - r) / 2 * wd;
      l = mid + side;
      r = mid - side;
    }
    // Comes after the effects, so it blends finished signals. At j = 0 the output equals the
    // previous slot's last sample.
    if (j < X) {
      l = fl + (j / X) * (l - fl);
      r = fr + (j / X) * (r - fr);
      j++;
    }
    L[i] = static_cast<float>(l);
    R[i] = static_cast<float>(r);
  }
}

inline void slicer(const std::vector<float>& l, const std::vector<float>& r, const vlm::dsp::SlicerSettings& st,
                   const std::vector<vlm::dsp::SlicerSlot>& slots, std::vector<float>& out_l, std::vector<float>& out_r) {
  const std::size_t m = l.size(), n = slots.size();
  const bool cycling = st.include_slicer && st.fx_count > 1;
  const double K = static_cast<double>(st.fx_count);
  // Without cycling, t passes through and k is 0, which arrange then ignores.
  auto wrap = [&](double t, double& k) {
    k = 0;
    if (!cycling) return t;
    const double s = t * K;
    k = std::min(std::floor(s), K - 1);
    double u = s - k;
    if (st.fx_palindrome && static_cast<long>(k) % 2 == 1) u = 1 - u;
    return u;
  };
  out_l.assign(m, 0);
  out_r.assign(m, 0);
  for (std::size_t i = 0; i < m; ++i) {
    double k;
    const double u = wrap(static_cast<double>(i) / (m - 1), k);
    // The last sample has u = 1 and would fall in slot n; the limit keeps it in slot n - 1 with w
    // = 1.
    const std::size_t o = std::min(n - 1, static_cast<std::size_t>(std::floor(u * n)));
    double pos, g;
    arrange(slots[o], o, u * n - o, st.sample_rate, n, m, k, cycling ? K : 1, pos, g);
    out_l[i] = static_cast<float>(lerp_read(l, pos) * g);
    out_r[i] = static_cast<float>(lerp_read(r, pos) * g);
  }
  if (!st.effects.any()) return;
  auto u_of = [&](std::size_t i) {
    double k;
    return wrap(static_cast<double>(i) / std::max<std::size_t>(1, m - 1), k);
  };
  auto slot_of = [&](std::size_t i) { return std::min(n - 1, static_cast<std::size_t>(std::floor(u_of(i) * n))); };
  auto w_of = [&](std::size_t i) { return u_of(i) * n - slot_of(i); };
  slot_effects(out_l, out_r, st.sample_rate, st.effects, slots, slot_of, w_of, false);
}

inline void slot(const std::vector<float>& l, const std::vector<float>& r, const vlm::dsp::SlicerSettings& st,
                 const std::vector<vlm::dsp::SlicerSlot>& slots, std::size_t s, std::vector<float>& out_l,
                 std::vector<float>& out_r) {
  const std::size_t m = l.size(), n = slots.size();
  // Both edges are rounded down, so neighbouring slots meet without gap or overlap: 1000 samples
  // in 3 slots give 333, 333 and 334.
  const double start = std::floor(static_cast<double>(s) / n * m), end = std::floor(static_cast<double>(s + 1) / n * m);
  const std::size_t len = static_cast<std::size_t>(std::max(1.0, end - start));
  out_l.assign(len, 0);
  out_r.assign(len, 0);
  // Unlike in slicer(), the ramp runs over the slot's own samples and ends at exactly 1; a slot of
  // one sample stays at 0.
  auto w_of = [&](std::size_t j) { return static_cast<double>(j) / std::max<std::size_t>(1, len - 1); };
  for (std::size_t j = 0; j < len; ++j) {
    double pos, g;
    arrange(slots[s], s, w_of(j), st.sample_rate, n, m, 0, 1, pos, g);
    out_l[j] = static_cast<float>(lerp_read(l, pos) * g);
    out_r[j] = static_cast<float>(lerp_read(r, pos) * g);
  }
  if (st.effects.any())
    slot_effects(out_l, out_r, st.sample_rate, st.effects, slots, [&](std::size_t) { return s; }, w_of, true);
}

}  // namespace remap_ref
