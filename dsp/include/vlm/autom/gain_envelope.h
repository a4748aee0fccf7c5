// The gain envelopes drawn over the two waveforms and the raised-cosine input fades. A level y runs
// from 0 at the top (+24 dB) down to 1 (silence): dB = 24 - 84 y, and every y >= 0.999 is silent
// rather than about -60 dB. Segments use the automation envelopes' power blend with the tension
// flipped, because this y axis points down.
#pragma once

#include <cstddef>

#include "vlm/autom/envelope.h"

namespace vlm::dsp {

constexpr double kGainEnvZeroDbLevel = 24.0 / 84.0;
constexpr double kGainEnvSilentLevel = 0.999;

// Linear gain of level y.
double gain_env_level_gain(double y);

// Input fade gain at s seconds into a buffer of `duration` seconds; each fade is capped at half the
// duration and 0 switches it off.
double input_fade_gain(double s, double duration, double fade_in, double fade_out);

// What one gain curve is built from: the envelope (when on) and the input fades (when on).
struct GainCurveSettings {
  bool envelope = false;
  LoopSync sync;
  bool fades = false;
  double duration = 0.0;
  double fade_in = 0.0;
  double fade_out = 0.0;
};

// out[i] = envelope gain at i / (n - 1) (when on) x input fade gain there (when on), for n >= 2; a
// single value is the gain at 0. `points` are the envelope's x, y and curve as the page stores them;
// they are worked on in place (tension flipped, sorted by x), so the caller passes its own copy.
void fill_gain_curve(EnvPoint* points, std::size_t count, const GainCurveSettings& settings, std::size_t n,
                     float* out);

}  // namespace vlm::dsp
