// The auto-pan's LFO, one value per wire sample in -1..1. Periodic shapes at the phase of sample i,
// p = (f i / sr + o) mod 1 for the offset o (a fraction of a cycle), computed from i rather than
// summed, so that a shape's edges fall exactly where p reaches them: sine sin(2 pi p); triangle
// 4p - 1 below p = 1/2, else 3 - 4p; saw up 2p - 1; saw down 1 - 2p; square -1 below p = 1/2, else
// +1. Sample-and-hold: steps of S = max(1, round(sr / f)) samples, shifted by k = round(o S), each
// holding a fresh draw from the seeded generator; the value at i is draw number floor((i + k) / S),
// so the draws are made as the steps come and nothing is stored.
#pragma once

#include <cmath>
#include <cstdint>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"

namespace vlm::dsp {

enum class PanWave { kSine = 0, kTriangle, kSawUp, kSawDown, kSquare, kSampleHold };

class PanLfo {
 public:
  // Rate f in Hz (> 0), offset in cycles (0..1), at sample 0.
  void init(double sr, double hz, double offset, PanWave wave, uint32_t seed) {
    wave_ = wave;
    sr_ = sr;
    hz_ = hz;
    offset_ = offset;
    i_ = 0.0;
    phase_at_i();
    rng_.seed(seed);
    step_ = whole_count(js_round(sr / hz), 1, kMaxStep);
    const long k = whole_count(js_round(offset * static_cast<double>(step_)), 0, step_);
    // Draws 0 .. floor(k / S): the one in force at sample 0 is the last of them.
    for (long d = k / step_; d >= 0; d--) held_ = rng_.bipolar();
    left_ = step_ - k % step_;
  }

  // The value at the current sample.
  double value() const {
    switch (wave_) {
      case PanWave::kSine: return std::sin(kTwoPi * ph_);
      case PanWave::kTriangle: return ph_ < 0.5 ? 4.0 * ph_ - 1.0 : 3.0 - 4.0 * ph_;
      case PanWave::kSawUp: return 2.0 * ph_ - 1.0;
      case PanWave::kSawDown: return 1.0 - 2.0 * ph_;
      case PanWave::kSquare: return ph_ < 0.5 ? -1.0 : 1.0;
      case PanWave::kSampleHold: return held_;
    }
    return 0.0;
  }

  // On to the next sample.
  void advance() {
    if (wave_ == PanWave::kSampleHold) {
      if (--left_ == 0) {
        held_ = rng_.bipolar();
        left_ = step_;
      }
      return;
    }
    i_ += 1.0;
    phase_at_i();
  }

 private:
  // A step longer than any wire (2^30 samples, over six hours at 48 kHz) holds one value throughout.
  static constexpr long kMaxStep = 1L << 30;

  void phase_at_i() {
    ph_ = hz_ * i_ / sr_ + offset_;
    ph_ -= std::floor(ph_);
  }

  PanWave wave_ = PanWave::kSine;
  double sr_ = 44100.0;  // Hz
  double hz_ = 0.0;      // Hz
  double offset_ = 0.0;  // cycles
  double i_ = 0.0;       // the current sample
  double ph_ = 0.0;      // cycles, 0..1
  long step_ = 1;      // samples per held value
  long left_ = 1;      // samples until the next draw
  double held_ = 0.0;  // the value in force
  Prng rng_;
};

}  // namespace vlm::dsp
