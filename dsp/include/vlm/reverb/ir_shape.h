// Preparing the impulse response for the convolution engine: trim to a share of its length,
// resample to the render's rate (windowed sinc), a linear fade-in and quadratic fade-out, and two
// Cookbook shelves (high 6 kHz, low 200 Hz) in direct form I from zero state.
#pragma once

#include <cstddef>

#include "vlm/core/buffer.h"

namespace vlm::dsp {

struct IrSource {
  const float* l = nullptr;  // left, or the only channel
  const float* r = nullptr;  // right; null for a mono response (its one channel feeds both sides)
  std::size_t len = 0;       // frames
  double rate = 44100.0;     // Hz
};

struct IrShape {
  double length = 1.0;  // share kept, 0..1
  double attack = 0.0;  // fade-in share, 0..1
  double decay = 1.0;   // where the fade-out starts, 0..1
  double hi_db = 0.0;   // high shelf gain (0 skips it)
  double lo_db = 0.0;   // low shelf gain (0 skips it)
};

constexpr double kIrHighShelfHz = 6000.0;
constexpr double kIrLowShelfHz = 200.0;

// max(1, floor(len * share)).
std::size_t ir_trim_len(std::size_t len, double share);

// Resamples n frames from `from` Hz to `to` Hz into round(n * to / from) frames.
bool ir_resample(const float* in, std::size_t n, double from, double to, Buf<float>& out);

void ir_envelope(float* l, float* r, std::size_t n, double attack, double decay);

// High shelf then low shelf over each channel; a gain of exactly 0 dB skips that filter.
void ir_shelves(float* l, float* r, std::size_t n, double sr, double hi_db, double lo_db);

// The whole preparation into (out_l, out_r), n frames at sr. False when memory is short.
bool ir_prepare(const IrSource& ir, double sr, const IrShape& shape, Buf<float>& out_l, Buf<float>& out_r);

}  // namespace vlm::dsp
