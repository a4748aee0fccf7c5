// Automation envelope evaluation: the power-curve segment blend, capped cubic Hermite segments,
// gaussian attractor nodes and the loop time mapping, plus a segment cursor that evaluates a
// sorted point list sample after sample without searching. Levels are 0..1, times 0..1 over the
// whole output timeline.
#pragma once

#include <cmath>
#include <cstddef>

namespace vlm::dsp {

// One envelope point. `curve` is the tension (-1..1) of the segment that starts here; a point
// without one reads as `missing_tension` (1.0 in automation lanes, 0 in the gain and remap curves).
struct EnvPoint {
  double x = 0.0;
  double y = 0.0;
  double curve = 0.0;
  double sl_out = 0.0;
  double sl_in = 0.0;
  bool has_curve = false;
  bool has_sl_out = false;
  bool has_sl_in = false;
};

// Gaussian bell added onto the 0.5 baseline; sigma <= 0 counts as 0.08.
struct AttrNode {
  double x = 0.0;
  double y = 0.5;
  double sigma = 0.08;
  double strength = 1.0;
};

// Source loops with "Per Loop" (per_loop_count > 1 repeats the envelope per repetition), then the
// FX phrase loop (fx_count > 1 cycles, odd ones mirrored with fx_palindrome).
struct LoopSync {
  int per_loop_count = 1;
  int fx_count = 1;
  bool fx_palindrome = false;
};

double loop_sync_t(const LoopSync& sync, double t);

// Time t (0..1) through an FX phrase loop of `cycles` (> 1) cycles: the cycle k and the time u inside
// it, mirrored in odd cycles with the palindrome.
struct FxCycle {
  double k = 0.0;
  double u = 0.0;
};
inline FxCycle fx_loop_cycle(double t, double cycles, bool palindrome) {
  const double s = t * cycles;
  const double f = std::floor(s);
  const double k = f < cycles - 1.0 ? f : cycles - 1.0;
  const double u = s - k;
  // k is a whole number >= 0, so this is fmod(k, 2) != 0 without the library call.
  const bool odd = palindrome && k - 2.0 * std::floor(0.5 * k) != 0.0;
  return FxCycle{k, odd ? 1.0 - u : u};
}

// Power-curve blend along one segment: alpha in 0..1, tension -1..1 (|tension| < 0.001 is straight);
// bows towards the top for tension > 0 whichever way the segment runs.
double segment_blend(double alpha, double tension, double y0, double y1);

struct HermiteSlopes {
  double sl0 = 0.0;
  double sl1 = 0.0;
};
// The slopes a Hermite segment really uses: capped to max(0.35, 5|secant| + 0.02), then to +-80.
HermiteSlopes hermite_slopes(double y0, double y1, double dx, double sl_out, double sl_in);

// Level on the segment from a to b at alpha (power or Hermite as the points say).
double eval_segment(double alpha, const EnvPoint& a, const EnvPoint& b, double missing_tension);

// Attractor level at t: 0.5 plus every node's bell, clamped to 0..1; no nodes gives 0.5.
double attractor_value(const AttrNode* nodes, std::size_t count, double t);

// The constants of the segment from a to b that its evaluation needs, worked out once per segment.
struct SegmentShape {
  bool degenerate = false;  // zero width: its left level
  bool hermite = false;
  bool straight = false;
  bool bow_up = false;  // blend = 1 - (1 - alpha)^e rather than alpha^e
  double e = 1.0;
  double m0 = 0.0;  // Hermite tangents sl * dx
  double m1 = 0.0;
};
SegmentShape segment_shape(const EnvPoint& a, const EnvPoint& b, double missing_tension);

// Cubic Hermite between (0, y0) and (1, y1) with end tangents m0, m1 (already scaled by the width).
inline double hermite_blend(double u, double y0, double m0, double y1, double m1) {
  const double u2 = u * u;
  const double u3 = u2 * u;
  const double h00 = 2 * u3 - 3 * u2 + 1;
  const double h10 = u3 - 2 * u2 + u;
  const double h01 = -2 * u3 + 3 * u2;
  const double h11 = u3 - u2;
  return h00 * y0 + h10 * m0 + h01 * y1 + h11 * m1;
}

// Stable sort by x in place (insertion sort: lists are short and usually already in order, and it
// needs no allocation).
void sort_points_by_x(EnvPoint* points, std::size_t count);

// Sorts a point list once (stable by x, in place: the caller owns the storage) and then answers
// value(t) by moving a segment index from the previous position, so monotone sweeps cost O(1) per
// sample and loop wraps only walk back. Gives exactly the values of envelope_value_reference.
class EnvelopeCursor {
 public:
  void setup(EnvPoint* points, std::size_t count, double default_y, double missing_tension);
  double value(double t);

 private:
  const EnvPoint* points_ = nullptr;
  std::size_t count_ = 0;
  double default_y_ = 0.0;
  double missing_tension_ = 1.0;
  std::size_t k_ = 1;  // index of the right point of the current segment
  // Per-segment constants of segment k_ (recomputed when the cursor moves to another segment).
  std::size_t cached_k_ = 0;  // 0: nothing cached
  SegmentShape shape_;
};

}  // namespace vlm::dsp
