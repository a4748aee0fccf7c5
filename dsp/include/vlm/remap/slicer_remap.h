// Slicer-mode remap. The region (m samples) is cut into n equal output slots; output slot o plays
// source slot map[o]: repeated x mult (the slot's first 1/mult, straight or triplet, with linear fades
// of min(3 ms, 8 % of a repeat)), as dotted long-short pairs (3/4 and 1/4 of a pair, each restarting
// the slot, fades of min(3 ms, 30 % of the short beat)), or backwards. With the FX phrase loop's
// "include slicer" the whole pattern cycles K times, each cycle inside its K-th of the source.
// Then, when any is switched on, per-slot ramps from each output slot's start to its end: Rate
// (sample-and-hold divisor 1..), high-pass and low-pass (Audio EQ Cookbook, cutoff and Q smoothed with a
// 4 ms time constant), stereo width (0 mono, 1 unchanged), and a 2 ms crossfade into every new slot.
//
// Slot values arrive as the page holds them: NaN is a missing entry. Missing multipliers, cutoffs
// (20 Hz high-pass, 20 kHz low-pass), Qs (0.707) and Rates (1) read as their defaults, and so does 0;
// a missing width reads 1 (0 is mono), a missing curve 0, a missing mode normal, a missing map entry
// the slot itself. Positions are held inside the region whatever the values.
#pragma once

#include <cstddef>
#include <limits>

namespace vlm::dsp {

struct SlicerSlot {
  static constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  double map = kMissing;      // source slot
  double mult = kMissing;     // repeats
  double mode = kMissing;     // 0 normal, 1 triplet, 2 dotted
  double reverse = kMissing;  // non-zero plays backwards
  double hpf_start = kMissing, hpf_end = kMissing, hpf_curve = kMissing, hpf_q = kMissing;  // Hz, Hz, bow, Q
  double lpf_start = kMissing, lpf_end = kMissing, lpf_curve = kMissing, lpf_q = kMissing;
  double rate_start = kMissing, rate_end = kMissing, rate_curve = kMissing;  // hold divisors
  double width_start = kMissing, width_end = kMissing, width_curve = kMissing;
};

struct SlotEffectSwitches {
  bool hpf = false;
  bool lpf = false;
  bool rate = false;
  bool width = false;
  bool any() const { return hpf || lpf || rate || width; }
};

struct SlicerSettings {
  double sample_rate = 48000.0;  // Hz, finite and > 0
  long fx_count = 1;             // FX phrase loop cycles K (<= 1 off)
  bool fx_palindrome = false;    // odd cycles run backwards
  bool include_slicer = false;   // the pattern cycles with the FX phrase loop
  SlotEffectSwitches effects;
};

// The arrangement, then the slot effects when any is on. src and out hold m >= 2 samples and must not
// overlap; n >= 1 slots.
void slicer_remap(const float* src_l, const float* src_r, float* out_l, float* out_r, std::size_t m,
                  const SlicerSettings& settings, const SlicerSlot* slots, std::size_t n);

// Length of output slot s of n over m samples: max(1, floor((s+1)/n x m) - floor(s/n x m)).
std::size_t slicer_slot_length(std::size_t m, std::size_t n, std::size_t s);

// Output slot s alone (for exporting slices): its ramps run over the slot's own length, the
// smoothers start at the slot's start values, filters and Rate start primed with its first sample;
// no crossfade, no cycling. Writes slicer_slot_length(m, n, s) samples and returns that count.
std::size_t slicer_render_slot(const float* src_l, const float* src_r, std::size_t m,
                               const SlicerSettings& settings, const SlicerSlot* slots, std::size_t n,
                               std::size_t s, float* out_l, float* out_r);

}  // namespace vlm::dsp
