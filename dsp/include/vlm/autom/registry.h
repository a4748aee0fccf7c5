// The automation registry as the core sees it: every parameter's key, texts, default level,
// module and flags, the display scales (level y 0..1 to the parameter's unit and to its control's
// own value) and the render's array table (array key, source parameter, mapping of y). The data
// is generated from the page's registry file at build time, so page and core read one table.
#pragma once

#include <cstddef>

namespace vlm::dsp {

enum class ScaleShape { kLog, kLin, kRingFreq, kRound12, kVowelCentre };
enum class SliderMap { kAsDisplayed, kTimes1000, kSemitones48 };

struct DisplayScale {
  const char* key;
  const char* unit;
  double min;
  double max;
  double step;
  ScaleShape shape;
  double a;  // log: base, lin: lo
  double b;  // log: ratio, lin: hi
  SliderMap slider;
};

struct RegistryEntry {
  const char* key;
  const char* label;
  const char* top_label;
  const char* mid_label;
  const char* bot_label;
  double default_y;
  const char* color;
  const char* module;
  bool ir_only;
  bool no_automation;
  const char* alias;  // nullptr unless a legacy alias
  int scale;          // index into the display scales, -1 for the generic percent scale
};

enum class LaneMapKind { kControl, kClamp01, kAffine, kExp, kMinAffine, kDbGain18, kRingFreq, kBodeFreq };

// One render array: value = f(y) by kind (a, b, c as the kind needs), built from parameter `from`.
struct LaneArray {
  const char* key;
  const char* from;
  int from_index;  // registry index of `from`
  LaneMapKind kind;
  double a;
  double b;
  double c;
};

std::size_t registry_size();
const RegistryEntry& registry_entry(std::size_t index);
int registry_find(const char* key);  // -1 when unknown

std::size_t display_scale_count();
const DisplayScale& display_scale(std::size_t index);

std::size_t lane_array_count();
const LaneArray& lane_array(std::size_t index);
int lane_array_find(const char* key);

// Scale functions: y -> value in the displayed unit, value -> y (clamped 0..1), y -> control value.
double scale_to_display(const DisplayScale& s, double y);
double scale_to_y(const DisplayScale& s, double value);
double scale_to_slider(const DisplayScale& s, double y);

// The control value of registry entry `index` at level y for a control running min..max
// (the generic scale maps linearly), clamped to the control's range.
double control_value(int index, double y, double control_min, double control_max);

// The render array's value at level y; control units use control_min..max, the Bode shift uses
// bode_range (Hz, half range).
double lane_value(const LaneArray& lane, double y, double control_min, double control_max, double bode_range);

}  // namespace vlm::dsp
