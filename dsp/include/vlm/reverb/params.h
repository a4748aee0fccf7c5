// Parameters of the reverse-reverb layer as the kernels read them, and its automation lanes.
// Values are the controls read as the panel reads them: seconds, fractions 0..1 (reverse_build
// 0..2), milliseconds, dB. Lanes are per-sample arrays of n values in reversed time (wire order) in
// the controls' own units (percent, seconds, ms, dB; the mix lane a fraction 0..1), or null when
// that parameter is not automated.
#pragma once

#include <cstddef>

namespace vlm::dsp {

struct ReverbParams {
  double sr = 44100.0;
  double bpm = 120.0;          // the page's tempo (swell shift); 0 or NaN reads as 120
  double decay = 3.0;          // seconds, 0.1..10
  double density = 0.7;        // 0..1
  double diffusion = 0.5;      // 0..1
  double mod = 0.0;            // 0..1
  double high_damp = 0.3;      // 0..1
  double low_damp = 0.1;       // 0..1
  double reverse_build = 1.0;  // 0..2
  double build_shape = 0.5;    // 0..1
  double pre_delay_ms = 0.0;   // 0..500
  double mix = 1.0;            // 0..1
  double ir_length = 1.0;      // 0.05..1
  double ir_attack = 0.0;      // 0..1, fade-in share of the response
  double ir_decay = 1.0;       // 0..1, where the fade-out starts
  double ir_hi_db = 0.0;       // -18..0
  double ir_lo_db = 0.0;       // -18..0
};

// Order of the fields is the wasm record order (see reverb_api.cpp).
constexpr int kReverbParamCount = 17;

struct ReverbLanes {
  const float* decay = nullptr;          // seconds
  const float* reverse_build = nullptr;  // percent
  const float* build_shape = nullptr;    // percent
  const float* density = nullptr;        // percent
  const float* pre_delay = nullptr;      // ms
  const float* diffusion = nullptr;      // percent
  const float* mod = nullptr;            // percent
  const float* high_damp = nullptr;      // percent
  const float* low_damp = nullptr;       // percent
  const float* ir_length = nullptr;      // percent
  const float* ir_attack = nullptr;      // percent
  const float* ir_decay = nullptr;       // percent
  const float* ir_hi = nullptr;          // dB
  const float* ir_lo = nullptr;          // dB
  const float* mix = nullptr;            // fraction

  bool any_algorithmic() const {
    return decay || reverse_build || build_shape || density || pre_delay || diffusion || mod || high_damp ||
           low_damp;
  }
  bool any_convolution() const {
    return ir_length || ir_attack || ir_decay || ir_hi || ir_lo || pre_delay || reverse_build || build_shape;
  }
};

constexpr int kReverbLaneCount = 15;

enum class ReverbStatus { kOk = 0, kNoMemory = 1 };

}  // namespace vlm::dsp
