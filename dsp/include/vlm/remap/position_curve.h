// The remapper's position curve P(t): output time t (0..1 over the remap region) to source position
// (0..1). Two styles: standard points (straight or power-bowed segments, the blend of
// autom/envelope.h with a missing tension read as 0) and attractor nodes (gaussian bells that pull
// the diagonal towards each node's y). Around one pass of the curve sit the source loop's "Per Loop"
// wrap and the FX phrase loop, which plays the curve once inside each cycle's share of the source.
#pragma once

#include <cstddef>

#include "vlm/autom/envelope.h"

namespace vlm::dsp {

struct CurveLoops {
  long per_loop_count = 1;      // > 1: t becomes (t x count) mod 1, each loop over the whole source
  long fx_count = 1;            // K > 1: cycle k plays the curve inside the source's k-th K-th
  bool fx_palindrome = false;   // odd cycles run backwards
};

// Attractor curve alone: t plus every node's bell exp(-0.5((t - x)/sigma)^2) x (y - x) x strength,
// clamped to 0..1; no nodes gives t. A sigma of 0 or below (or NaN) reads 0.08, a NaN strength 1.
double attractor_position(const AttrNode* nodes, std::size_t count, double t);

class PositionCurve {
 public:
  // Standard style. The points are sorted by x in place, so pass a copy; a point without a curve
  // has tension 0. No points gives the diagonal, one point a flat line at its y.
  void setup_points(EnvPoint* points, std::size_t count, const CurveLoops& loops);
  // Attractor style over nodes the caller keeps alive.
  void setup_attractor(const AttrNode* nodes, std::size_t count, const CurveLoops& loops);

  // P(t) with the loops. Calls with t in small steps cost O(1): the points' segment is followed from
  // the previous call, not searched.
  double value(double t);
  // One pass of the curve (no loops).
  double raw(double t);

  // P(t) for `count` times at once, within 1e-12 of value(t) each: the loops per sample without
  // library calls, then the curve run by run of samples that share a segment (a straight segment is
  // linear in t, a bowed one shares one power among close samples), and attractor bells left out
  // where they are below 1e-30. Times in small steps, as a sweep gives them, are fastest.
  void values(const double* t, double* out, std::size_t count);

 private:
  static constexpr std::size_t kChunk = 256;
  // rising: u never falls inside the chunk.
  void raw_chunk(const double* u, double* out, std::size_t count, bool rising);
  void attractor_chunk(const double* u, double* out, std::size_t count) const;
  void points_chunk(const double* u, double* out, std::size_t count, bool rising);

  bool attractor_ = false;
  std::size_t count_ = 0;
  const AttrNode* nodes_ = nullptr;
  const EnvPoint* points_ = nullptr;  // sorted
  EnvelopeCursor cursor_;
  CurveLoops loops_;
  // The segment the chunks last ran on (index of its right point; 0: none) and its constants.
  std::size_t seg_k_ = 1;
  std::size_t shape_k_ = 0;
  SegmentShape shape_;
};

}  // namespace vlm::dsp
