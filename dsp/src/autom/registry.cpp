/*
 * Maps normalised automation levels to the values shown to the user, set on a slider or fed to
 * processing, using generated tables. Callers find an entry by key or index, then pass it or its
 * index to a conversion. Lanes that follow a control go through the same mapping as the control
 * itself, so both agree.
 */
#include "vlm/autom/registry.h"

#include <cmath>
#include <cstring>

#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {
// kEntries, kScales, kArrays: generated from src/autom/registry.json (dsp/tools/gen-autom-registry.mjs).
#include "vlm/autom/registry_table.inc"

constexpr std::size_t kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);
constexpr std::size_t kScaleCount = sizeof(kScales) / sizeof(kScales[0]);
constexpr std::size_t kArrayCount = sizeof(kArrays) / sizeof(kArrays[0]);

double clamp01(double v) { return clamp(v, 0.0, 1.0); }
}  // namespace

std::size_t registry_size() { return kEntryCount; }
// An index out of range yields the first entry, so callers that must detect one compare with
// registry_size() first.
const RegistryEntry& registry_entry(std::size_t index) { return kEntries[index < kEntryCount ? index : 0]; }
// Keys are compared exactly and the first match wins; -1 means not found.
int registry_find(const char* key) {
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    if (std::strcmp(kEntries[i].key, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::size_t display_scale_count() { return kScaleCount; }
const DisplayScale& display_scale(std::size_t index) { return kScales[index < kScaleCount ? index : 0]; }

std::size_t lane_array_count() { return kArrayCount; }
const LaneArray& lane_array(std::size_t index) { return kArrays[index < kArrayCount ? index : 0]; }
int lane_array_find(const char* key) {
  for (std::size_t i = 0; i < kArrayCount; ++i) {
    if (std::strcmp(kArrays[i].key, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

double scale_to_display(const DisplayScale& s, double y) {
  switch (s.shape) {
    case ScaleShape::kLog:
      return s.a * std::pow(s.b, y);
    case ScaleShape::kLin:
      return s.a + y * (s.b - s.a);
    case ScaleShape::kRingFreq:
      // The first quarter covers 0.1 to 20 and the rest 20 to 2000, each exponentially. Both
      // pieces give 20 at y = 0.25, so there is no jump.
      return y <= 0.25 ? 0.1 * std::pow(200.0, y / 0.25) : 20.0 * std::pow(100.0, (y - 0.25) / 0.75);
    case ScaleShape::kRound12:
      return js_round(12.0 * y);
    case ScaleShape::kVowelCentre:
      return std::pow(2.0, (48.0 * y - 24.0) / 24.0);
  }
  return y;
}

// Inverse of scale_to_display, limited to 0..1. For kRound12 it is exact only on the twelfths: y =
// 0.3 displays as 4, which comes back as 0.333.
double scale_to_y(const DisplayScale& s, double value) {
  double y = 0.0;
  switch (s.shape) {
    case ScaleShape::kLog:
      y = std::log(value / s.a) / std::log(s.b);
      break;
    case ScaleShape::kLin:
      // Equal ends would divide by zero, so every value maps to 0.
      y = s.b == s.a ? 0.0 : (value - s.a) / (s.b - s.a);
      break;
    case ScaleShape::kRingFreq:
      y = value <= 20.0 ? 0.25 * std::log(value / 0.1) / std::log(200.0)
                        : 0.25 + 0.75 * std::log(value / 20.0) / std::log(100.0);
      break;
    case ScaleShape::kRound12:
      y = value / 12.0;
      break;
    case ScaleShape::kVowelCentre:
      y = (24.0 * std::log2(value) + 24.0) / 48.0;
      break;
  }
  // The logarithm of a negative value is NaN, which reads as 0; that of zero is minus infinity,
  // which the clamp handles.
  return std::isnan(y) ? 0.0 : clamp01(y);
}

double scale_to_slider(const DisplayScale& s, double y) {
  switch (s.slider) {
    case SliderMap::kAsDisplayed:
      return scale_to_display(s, y);
    case SliderMap::kTimes1000:
      return y * 1000.0;
    case SliderMap::kSemitones48:
      return 48.0 * y - 24.0;
  }
  return y;
}

double control_value(int index, double y, double control_min, double control_max) {
  double v = control_min + y * (control_max - control_min);
  // An entry with a scale replaces the linear result entirely; an index of -1 or a negative scale
  // keeps it. The clamp to the control's range applies either way.
  if (index >= 0 && static_cast<std::size_t>(index) < kEntryCount && kEntries[index].scale >= 0) {
    v = scale_to_slider(kScales[kEntries[index].scale], y);
  }
  return clamp(v, control_min, control_max);
}

double lane_value(const LaneArray& lane, double y, double control_min, double control_max,
                  double bode_range) {
  switch (lane.kind) {
    case LaneMapKind::kControl:
      return control_value(lane.from_index, y, control_min, control_max);
    case LaneMapKind::kClamp01:
      return lane.a * clamp01(y);
    case LaneMapKind::kAffine:
      return lane.a * y + lane.b;
    case LaneMapKind::kExp:
      return lane.a * std::pow(lane.b, y);
    case LaneMapKind::kMinAffine:
      return clamp(lane.a * y, 0.0, lane.c);
    case LaneMapKind::kDbGain18:
      // The middle of the range is unity gain; y = 0 gives -18 dB, about 0.126, and y = 1 gives
      // +18 dB, about 7.94.
      return std::pow(10.0, ((2.0 * y - 1.0) * 18.0) / 20.0);
    case LaneMapKind::kRingFreq:
      // Same curve as kRingFreq in scale_to_display; change both together or the displayed
      // frequency will differ from the rendered one.
      return y <= 0.25 ? 0.1 * std::pow(200.0, y / 0.25) : 20.0 * std::pow(100.0, (y - 0.25) / 0.75);
    case LaneMapKind::kBodeFreq:
      // The range is centred on y = 0.5, which gives 0; the ends give minus and plus bode_range.
      return (y - 0.5) * 2.0 * bode_range;
  }
  return y;
}

}  // namespace vlm::dsp
