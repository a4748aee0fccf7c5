#include "vlm/remap/position_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vlm/core/math.h"
#include "vlm/remap/slot_math.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace vlm::dsp {

double attractor_position(const AttrNode* nodes, std::size_t count, double t) {
  if (count == 0) return t;
  double v = t;
  for (std::size_t i = 0; i < count; ++i) {
    const AttrNode& n = nodes[i];
    const double sigma = n.sigma > 0 ? n.sigma : 0.08;
    const double strength = std::isnan(n.strength) ? 1.0 : n.strength;
    const double d = (t - n.x) / sigma;
    v += std::exp(-0.5 * d * d) * (n.y - n.x) * strength;
  }
  return clamp(v, 0.0, 1.0);
}

void PositionCurve::setup_points(EnvPoint* points, std::size_t count, const CurveLoops& loops) {
  attractor_ = false;
  count_ = count;
  nodes_ = nullptr;
  loops_ = loops;
  cursor_.setup(points, count, 0.0, 0.0);
  points_ = points;
  seg_k_ = 1;
  shape_k_ = 0;
}

void PositionCurve::setup_attractor(const AttrNode* nodes, std::size_t count, const CurveLoops& loops) {
  attractor_ = true;
  count_ = count;
  nodes_ = nodes;
  points_ = nullptr;
  loops_ = loops;
}

double PositionCurve::raw(double t) {
  if (attractor_) return attractor_position(nodes_, count_, t);
  if (count_ == 0) return t;
  return cursor_.value(t);
}

double PositionCurve::value(double t) {
  if (loops_.per_loop_count > 1) t = pos_mod(t * static_cast<double>(loops_.per_loop_count), 1.0);
  if (loops_.fx_count > 1) {
    const double cycles = static_cast<double>(loops_.fx_count);
    const FxCycle c = fx_loop_cycle(t, cycles, loops_.fx_palindrome);
    return (c.k + raw(c.u)) / cycles;
  }
  return raw(t);
}

void PositionCurve::values(const double* t, double* out, std::size_t count) {
  double u[kChunk];
  double cycle[kChunk];
  const bool per_loop = loops_.per_loop_count > 1;
  const bool fx = loops_.fx_count > 1;
  const double loop_count = static_cast<double>(loops_.per_loop_count);
  const double cycles = static_cast<double>(loops_.fx_count);
  for (std::size_t c0 = 0; c0 < count; c0 += kChunk) {
    const std::size_t n = count - c0 < kChunk ? count - c0 : kChunk;
    const double* tc = t + c0;
    double* oc = out + c0;
    // The loops as value() applies them; for s >= 0, s - floor(s) is exactly fmod(s, 1).
    for (std::size_t j = 0; j < n; ++j) {
      double v = tc[j];
      if (per_loop) {
        const double s = v * loop_count;
        v = s - std::floor(s);
      }
      u[j] = v;
    }
    if (fx) {
      const bool palindrome = loops_.fx_palindrome;
      for (std::size_t j = 0; j < n; ++j) {
        const FxCycle c = fx_loop_cycle(u[j], cycles, palindrome);
        u[j] = c.u;
        cycle[j] = c.k;
      }
    }
    // Without the loops the times of a sweep only rise, and each segment's run can be found by
    // bisection instead of sample by sample.
    bool rising = !per_loop && !fx;
    for (std::size_t j = 1; rising && j < n; ++j) rising = u[j - 1] <= u[j];
    raw_chunk(u, oc, n, rising);
    if (fx)
      for (std::size_t j = 0; j < n; ++j) oc[j] = (cycle[j] + oc[j]) / cycles;
  }
}

void PositionCurve::raw_chunk(const double* u, double* out, std::size_t count, bool rising) {
  if (attractor_) {
    attractor_chunk(u, out, count);
  } else if (count_ == 0) {
    for (std::size_t j = 0; j < count; ++j) out[j] = u[j];
  } else {
    points_chunk(u, out, count, rising);
  }
}

void PositionCurve::attractor_chunk(const double* u, double* out, std::size_t count) const {
  for (std::size_t j = 0; j < count; ++j) out[j] = u[j];
  if (count_ == 0 || count == 0) return;
  double lo = u[0], hi = u[0];
  for (std::size_t j = 1; j < count; ++j) {
    lo = u[j] < lo ? u[j] : lo;
    hi = u[j] > hi ? u[j] : hi;
  }
  // exp(-0.5 d^2) < 1e-30 once |d| > sqrt(2 ln 1e30).
  constexpr double kReach = 11.751829;
  for (std::size_t i = 0; i < count_; ++i) {
    const AttrNode& node = nodes_[i];
    const double sigma = node.sigma > 0 ? node.sigma : 0.08;
    const double strength = std::isnan(node.strength) ? 1.0 : node.strength;
    const double reach = kReach * sigma;
    // Every time of the chunk this far from the centre: the bell adds nothing that shows.
    if (hi < node.x - reach || lo > node.x + reach) continue;
    const double pull = (node.y - node.x) * strength;
    const double inv_sigma = 1.0 / sigma;
    for (std::size_t j = 0; j < count; ++j) {
      const double d = (u[j] - node.x) * inv_sigma;
      out[j] += std::exp(-0.5 * d * d) * pull;
    }
  }
  for (std::size_t j = 0; j < count; ++j) out[j] = clamp(out[j], 0.0, 1.0);
}

namespace {

// One power-blend segment over a run of times: alpha = (u - x0) / dx held to 0..1, level y0 + blend x dy
// held to 0..1. Plain loops over locals, so that they vectorise.
struct SegmentRun {
  double x0, inv_dx, y0, dy, e;
};

void alphas(const SegmentRun& s, const double* u, double* alpha, std::size_t n) {
  const double x0 = s.x0, inv_dx = s.inv_dx;
  for (std::size_t q = 0; q < n; ++q) alpha[q] = clamp((u[q] - x0) * inv_dx, 0.0, 1.0);
}

void straight_run(const SegmentRun& s, const double* u, double* out, std::size_t n) {
  alphas(s, u, out, n);
  const double y0 = s.y0, dy = s.dy;
  for (std::size_t q = 0; q < n; ++q) out[q] = clamp(y0 + out[q] * dy, 0.0, 1.0);
}

// base^e over a run of bases in 0..1 (e >= 1). Bases close together share one library power: around
// an anchor c, b^e = c^e (1 + x)^e with x = (b - c)/c, and while |x| <= 2^-10 the binomial series to
// x^5 is within 8008 x 2^-60 < 1e-14 of it (C(e, 6) is largest at e = 16). Bases a sweep gives are
// close together except near 0, where each takes its own power.
constexpr std::size_t kSpan = 32;
constexpr double kSeriesReach = 1.0 / 1024;

void powers(const double* base, double* out, std::size_t n, double e) {
  const double c1 = e, c2 = c1 * (e - 1) / 2, c3 = c2 * (e - 2) / 3, c4 = c3 * (e - 3) / 4, c5 = c4 * (e - 4) / 5;
  for (std::size_t s0 = 0; s0 < n; s0 += kSpan) {
    const std::size_t ns = n - s0 < kSpan ? n - s0 : kSpan;
    const double* b = base + s0;
    double* o = out + s0;
    double mid = 0.0, reach = 0.0;
    slot_math::span_of(b, ns, mid, reach);
    if (mid >= DBL_MIN && reach <= kSeriesReach * mid) {
      const double anchor = std::pow(mid, e);
      const double inv = 1.0 / mid;
      std::size_t q = 0;
#if defined(__wasm_simd128__)
      // The same steps in the same order as below, two values at a time.
      const v128_t vm = wasm_f64x2_splat(mid), vi = wasm_f64x2_splat(inv), va = wasm_f64x2_splat(anchor),
                   one = wasm_f64x2_splat(1.0), k1 = wasm_f64x2_splat(c1), k2 = wasm_f64x2_splat(c2),
                   k3 = wasm_f64x2_splat(c3), k4 = wasm_f64x2_splat(c4), k5 = wasm_f64x2_splat(c5);
      for (; q + 2 <= ns; q += 2) {
        const v128_t x = wasm_f64x2_mul(wasm_f64x2_sub(wasm_v128_load(b + q), vm), vi);
        v128_t p = wasm_f64x2_add(k4, wasm_f64x2_mul(x, k5));
        p = wasm_f64x2_add(k3, wasm_f64x2_mul(x, p));
        p = wasm_f64x2_add(k2, wasm_f64x2_mul(x, p));
        p = wasm_f64x2_add(k1, wasm_f64x2_mul(x, p));
        p = wasm_f64x2_add(one, wasm_f64x2_mul(x, p));
        wasm_v128_store(o + q, wasm_f64x2_mul(va, p));
      }
#endif
      for (; q < ns; ++q) {
        const double x = (b[q] - mid) * inv;
        o[q] = anchor * (1.0 + x * (c1 + x * (c2 + x * (c3 + x * (c4 + x * c5)))));
      }
    } else {
      for (std::size_t q = 0; q < ns; ++q) o[q] = std::pow(b[q], e);
    }
  }
}

// Bowed towards the top: blend = 1 - (1 - alpha)^e.
void bow_up_run(const SegmentRun& s, const double* u, double* out, std::size_t n, double* scratch) {
  alphas(s, u, scratch, n);
  for (std::size_t q = 0; q < n; ++q) scratch[q] = 1.0 - scratch[q];
  powers(scratch, out, n, s.e);
  const double y0 = s.y0, dy = s.dy;
  for (std::size_t q = 0; q < n; ++q) out[q] = clamp(y0 + (1.0 - out[q]) * dy, 0.0, 1.0);
}

// Bowed towards the bottom: blend = alpha^e.
void bow_down_run(const SegmentRun& s, const double* u, double* out, std::size_t n, double* scratch) {
  alphas(s, u, scratch, n);
  powers(scratch, out, n, s.e);
  const double y0 = s.y0, dy = s.dy;
  for (std::size_t q = 0; q < n; ++q) out[q] = clamp(y0 + out[q] * dy, 0.0, 1.0);
}

}  // namespace

void PositionCurve::points_chunk(const double* u, double* out, std::size_t count, bool rising) {
  const EnvPoint* p = points_;
  const std::size_t n = count_;
  if (n == 1) {
    for (std::size_t j = 0; j < count; ++j) out[j] = p[0].y;
    return;
  }
  const double first_x = p[0].x, last_x = p[n - 1].x;
  double scratch[kChunk];
  std::size_t j = 0;
  while (j < count) {
    const double t = u[j];
    std::size_t e = j + 1;
    // The cases of EnvelopeCursor::value in its order; each run holds the samples that fall in the
    // same case (and segment) as its first.
    if (t <= first_x) {
      while (e < count && u[e] <= first_x) ++e;
      for (std::size_t q = j; q < e; ++q) out[q] = p[0].y;
      j = e;
      continue;
    }
    if (t >= last_x) {
      while (e < count && !(u[e] <= first_x) && u[e] >= last_x) ++e;
      for (std::size_t q = j; q < e; ++q) out[q] = p[n - 1].y;
      j = e;
      continue;
    }
    std::size_t k = seg_k_;
    while (k > 1 && p[k - 1].x >= t) --k;
    while (k < n - 1 && p[k].x < t) ++k;
    seg_k_ = k;
    const EnvPoint& a = p[k - 1];
    const EnvPoint& b = p[k];
    // Inside the segment the walk above would stay at k: a.x < t <= b.x, away from both ends.
    const auto inside = [&](double v) { return v > a.x && v <= b.x && !(v <= first_x) && !(v >= last_x); };
    if (rising) {
      // Rising times: the samples inside the segment are one stretch from j on.
      std::size_t below = e, above = count;  // inside(u[below - 1]); u[above] is not inside when above < count
      if (inside(u[count - 1])) {
        below = count;
      } else {
        while (above - below > 0) {
          const std::size_t mid = below + (above - below) / 2;
          if (inside(u[mid]))
            below = mid + 1;
          else
            above = mid;
        }
      }
      e = below;
    } else {
      while (e < count && inside(u[e])) ++e;
    }
    if (shape_k_ != k) {
      shape_ = segment_shape(a, b, 0.0);
      shape_k_ = k;
    }
    const SegmentShape& sh = shape_;
    if (sh.degenerate) {
      const double v = clamp(a.y, 0.0, 1.0);
      for (std::size_t q = j; q < e; ++q) out[q] = v;
    } else if (sh.hermite) {
      const double inv_dx = 1.0 / (b.x - a.x);
      for (std::size_t q = j; q < e; ++q)
        out[q] = clamp(hermite_blend((u[q] - a.x) * inv_dx, a.y, sh.m0, b.y, sh.m1), 0.0, 1.0);
    } else {
      const SegmentRun run{a.x, 1.0 / (b.x - a.x), a.y, b.y - a.y, sh.e};
      if (sh.straight)
        straight_run(run, u + j, out + j, e - j);
      else if (sh.bow_up)
        bow_up_run(run, u + j, out + j, e - j, scratch);
      else
        bow_down_run(run, u + j, out + j, e - j, scratch);
    }
    j = e;
  }
}

}  // namespace vlm::dsp
