#include "vlm/remap/position_curve.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/math.h"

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
}

void PositionCurve::setup_attractor(const AttrNode* nodes, std::size_t count, const CurveLoops& loops) {
  attractor_ = true;
  count_ = count;
  nodes_ = nodes;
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
    const double s = t * cycles;
    const double k = std::min(std::floor(s), cycles - 1.0);
    double u = s - k;
    if (loops_.fx_palindrome && std::fmod(k, 2.0) != 0) u = 1.0 - u;
    return (k + raw(u)) / cycles;
  }
  return raw(t);
}

}  // namespace vlm::dsp
