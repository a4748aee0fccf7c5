// How an effect parameter's control value becomes the value its kernel reads. The generated record
// readers (vlm/records/records.h) apply one conversion per parameter to its static value and to every
// sample of its lane alike, so a kernel reads both in its own units.
#pragma once

#include <cmath>
#include <cstddef>

#include "vlm/core/math.h"

namespace vlm::dsp {

// kDelayLpfHz: the reverse delay's logarithmic low-pass slider (0..1000) to whole Hz,
// round(100 * 200^(v / 1000)), 100 Hz to 20 kHz, as the page's _delayLpfToHz.
// kSemitoneRatio: an interval in semitones as a frequency ratio, 2^(v / 12).
// kDbGain: a level in dB as a linear gain, 10^(v / 20).
// kDegreesToCycles: a phase in degrees as cycles, v / 360.
// kBleedPerHop: spectral freeze's Evolve to Live percent as the share of the way from the held to the
// live magnitudes taken per hop, v / 100 * 0.08 (0..0.08).
enum class ParamConvert { kIdentity, kPercent, kDelayLpfHz, kSemitoneRatio, kDbGain, kDegreesToCycles, kBleedPerHop };

inline double convert_param(ParamConvert c, double v) {
  switch (c) {
    case ParamConvert::kPercent: return v / 100.0;
    case ParamConvert::kDelayLpfHz: return js_round(100.0 * std::pow(200.0, v / 1000.0));
    case ParamConvert::kSemitoneRatio: return std::pow(2.0, v / 12.0);
    case ParamConvert::kDbGain: return std::pow(10.0, v / 20.0);
    case ParamConvert::kDegreesToCycles: return v / 360.0;
    case ParamConvert::kBleedPerHop: return v / 100.0 * 0.08;
    default: return v;
  }
}

// Converts a lane of n values in place (computed in double, stored float32) and returns it; null
// stays null.
inline const float* convert_lane(ParamConvert c, float* lane, std::size_t n) {
  if (lane && c != ParamConvert::kIdentity) {
    for (std::size_t i = 0; i < n; i++) lane[i] = static_cast<float>(convert_param(c, lane[i]));
  }
  return lane;
}

}  // namespace vlm::dsp
