/*
 * Turns a position t in an automation loop into a level, read from a list of points or summed from
 * attractor nodes. Points are sorted in place, then read through a cursor that finds the segment
 * around t and keeps its precomputed shape until t leaves it. The cursor must be set up first and
 * holds the caller's array, which has to outlive it and stay unchanged meanwhile.
 */
#include "vlm/autom/envelope.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {
constexpr double kPowerMaxE = 16.0;
}

// The per-loop repeat comes first, so the fx cycle acts on the repeated position. With
// per_loop_count 4, t = 0.3 becomes 1.2 and wraps to 0.2.
double loop_sync_t(const LoopSync& sync, double t) {
  if (sync.per_loop_count > 1) t = pos_mod(t * sync.per_loop_count, 1.0);
  if (sync.fx_count > 1) t = fx_loop_cycle(t, sync.fx_count, sync.fx_palindrome).u;
  return t;
}

double segment_blend(double alpha, double tension, double y0, double y1) {
  const double a = clamp(alpha, 0.0, 1.0);
  double blend = a;
  if (std::fabs(tension) >= 0.001) {
    // Squaring drops the sign, so tension 0.5 and -0.5 both give e = 16^0.25 = 2.
    const double e = std::pow(kPowerMaxE, tension * tension);
    const bool rise = y1 > y0;
    const bool up = tension > 0;
    // Positive tension bows the value above the straight line whether the segment rises or falls:
    // with e = 2 and a = 0.5 the blend is 0.75 rising and 0.25 falling.
    blend = (rise == up) ? 1.0 - std::pow(1.0 - a, e) : std::pow(a, e);
  }
  return blend;
}

HermiteSlopes hermite_slopes(double y0, double y1, double dx, double sl_out, double sl_in) {
  HermiteSlopes s{sl_out, sl_in};
  if (dx <= 1e-12) return s;
  const double sec = (y1 - y0) / dx;
  // The floor of 0.35 lets a flat segment still bend; a chord of slope 2 allows slopes up to
  // 10.02.
  const double cap = std::max(0.35, 5.0 * std::fabs(sec) + 0.02);
  s.sl0 = clamp(clamp(sl_out, -cap, cap), -80.0, 80.0);
  s.sl1 = clamp(clamp(sl_in, -cap, cap), -80.0, 80.0);
  return s;
}

double eval_segment(double alpha, const EnvPoint& a, const EnvPoint& b, double missing_tension) {
  const double dx = b.x - a.x;
  if (dx <= 1e-15) return a.y;
  if (a.has_sl_out || b.has_sl_in) {
    const HermiteSlopes s =
        hermite_slopes(a.y, b.y, dx, a.has_sl_out ? a.sl_out : 0.0, b.has_sl_in ? b.sl_in : 0.0);
    return hermite_blend(alpha, a.y, s.sl0 * dx, b.y, s.sl1 * dx);
  }
  const double tension = a.has_curve ? a.curve : missing_tension;
  return a.y + segment_blend(alpha, tension, a.y, b.y) * (b.y - a.y);
}

// A lone node of strength 1 pulls the level to its own y at its x; overlapping nodes add up, hence
// the final clamp.
double attractor_value(const AttrNode* nodes, std::size_t count, double t) {
  if (count == 0) return 0.5;
  double v = 0.5;
  for (std::size_t i = 0; i < count; ++i) {
    const AttrNode& n = nodes[i];
    const double sigma = n.sigma > 0 ? n.sigma : 0.08;
    const double d = (t - n.x) / sigma;
    v += std::exp(-0.5 * d * d) * (n.y - 0.5) * n.strength;
  }
  return clamp(v, 0.0, 1.0);
}

// The strict comparisons keep points with equal x in their given order, which decides the
// direction of a step.
void sort_points_by_x(EnvPoint* points, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    if (!(points[i].x < points[i - 1].x)) continue;
    const EnvPoint moving = points[i];
    std::size_t j = i;
    while (j > 0 && moving.x < points[j - 1].x) {
      points[j] = points[j - 1];
      --j;
    }
    points[j] = moving;
  }
}

void EnvelopeCursor::setup(EnvPoint* points, std::size_t count, double default_y, double missing_tension) {
  sort_points_by_x(points, count);
  points_ = points;
  count_ = count;
  default_y_ = default_y;
  missing_tension_ = missing_tension;
  k_ = 1;
  // k_ is at least 1, so 0 matches no segment and forces the next read to compute a shape.
  cached_k_ = 0;
}

SegmentShape segment_shape(const EnvPoint& a, const EnvPoint& b, double missing_tension) {
  SegmentShape sh;
  const double dx = b.x - a.x;
  sh.degenerate = dx <= 1e-15;
  sh.hermite = a.has_sl_out || b.has_sl_in;
  if (sh.hermite) {
    const HermiteSlopes s =
        hermite_slopes(a.y, b.y, dx, a.has_sl_out ? a.sl_out : 0.0, b.has_sl_in ? b.sl_in : 0.0);
    sh.m0 = s.sl0 * dx;
    sh.m1 = s.sl1 * dx;
  } else {
    const double tension = a.has_curve ? a.curve : missing_tension;
    sh.straight = std::fabs(tension) < 0.001;
    sh.e = std::pow(kPowerMaxE, tension * tension);
    sh.bow_up = (b.y > a.y) == (tension > 0);
  }
  return sh;
}

// Any order of t gives the same result, but small moves are cheapest because the search starts
// from the last segment. Where two points share an x, that exact t reads the first point and
// anything later starts from the second.
double EnvelopeCursor::value(double t) {
  const std::size_t n = count_;
  if (n == 0 || points_ == nullptr) return default_y_;
  const EnvPoint* p = points_;
  if (n == 1) return p[0].y;
  if (t <= p[0].x) return p[0].y;
  if (t >= p[n - 1].x) return p[n - 1].y;
  // The first-match segment is the one ending at the first point (from index 1) with x >= t.
  while (k_ > 1 && p[k_ - 1].x >= t) --k_;
  while (k_ < n - 1 && p[k_].x < t) ++k_;
  const EnvPoint& a = p[k_ - 1];
  const EnvPoint& b = p[k_];
  if (cached_k_ != k_) {
    shape_ = segment_shape(a, b, missing_tension_);
    cached_k_ = k_;
  }
  const SegmentShape& sh = shape_;
  if (sh.degenerate) return clamp(a.y, 0.0, 1.0);
  const double alpha = (t - a.x) / (b.x - a.x);
  double level;
  // Same arithmetic as eval_segment, with the per-segment constants hoisted.
  if (sh.hermite) {
    level = hermite_blend(alpha, a.y, sh.m0, b.y, sh.m1);
  } else {
    const double ac = clamp(alpha, 0.0, 1.0);
    const double blend = sh.straight ? ac : (sh.bow_up ? 1.0 - std::pow(1.0 - ac, sh.e) : std::pow(ac, sh.e));
    level = a.y + blend * (b.y - a.y);
  }
  return clamp(level, 0.0, 1.0);
}

}  // namespace vlm::dsp
