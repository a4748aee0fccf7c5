// Low-frequency oscillator with an accumulated phase: each step adds 2 pi f / sr, so the rate may
// change every sample without a jump in the output. Phase in radians, 0..2 pi; rate in Hz,
// 0..sr/2. Shapes, all in -1..1 over a cycle of phase p = phase / 2 pi: sine sin(phase); triangle
// rising from 0 through 1 at p = 1/4 and -1 at 3/4; saw 2p - 1; square 1 for p < 1/2, else -1;
// sample-and-hold, a new value from the seeded generator each time the phase wraps.
#pragma once

#include <cmath>
#include <cstdint>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"

namespace vlm::dsp {

enum class LfoShape { kSine, kTriangle, kSaw, kSquare, kSampleHold };

class Lfo {
 public:
  // Phase 0, rate 0; the seed fixes the sample-and-hold sequence.
  void init(double sr, uint32_t seed) {
    sr_ = sr > 0 ? sr : 44100.0;
    rng_.seed(seed);
    ph_ = 0.0;
    inc_ = 0.0;
    held_ = rng_.bipolar();
  }
  void set_shape(LfoShape s) { shape_ = s; }
  void set_rate(double hz) { inc_ = kTwoPi * clamp(hz, 0.0, 0.5 * sr_) / sr_; }
  void set_phase(double radians) { ph_ = pos_mod(radians, kTwoPi); }
  double phase() const { return ph_; }

  // The shape at the current phase plus offset (radians; the sample-and-hold ignores it).
  double value(double offset = 0.0) const;
  void advance() {
    ph_ += inc_;
    if (ph_ > kTwoPi) {
      ph_ -= kTwoPi;
      held_ = rng_.bipolar();
    }
  }
  double process() {
    const double v = value();
    advance();
    return v;
  }

 private:
  double sr_ = 44100.0;
  LfoShape shape_ = LfoShape::kSine;
  double ph_ = 0.0;
  double inc_ = 0.0;
  double held_ = 0.0;
  Prng rng_;
};

inline double Lfo::value(double offset) const {
  if (shape_ == LfoShape::kSine) return std::sin(ph_ + offset);
  if (shape_ == LfoShape::kSampleHold) return held_;
  const double p = pos_mod(ph_ + offset, kTwoPi) / kTwoPi;
  switch (shape_) {
    case LfoShape::kTriangle:
      return p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0);
    case LfoShape::kSaw:
      return 2.0 * p - 1.0;
    case LfoShape::kSquare:
      return p < 0.5 ? 1.0 : -1.0;
    default:
      return 0.0;
  }
}

}  // namespace vlm::dsp
