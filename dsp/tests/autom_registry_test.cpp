/*
 * Pins the parameter table and the mappings that hang off it. Keys are looked up to row indices,
 * rows lead to a display scale, and the scale converts a level to display or slider units and
 * back. Render arrays have their own lookup and turn a level straight into the value for
 * rendering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "vlm/autom/registry.h"

using namespace vlm::dsp;

TEST(AutomRegistry, CountsAndFlags) {
  EXPECT_EQ(registry_size(), 121u);
  EXPECT_EQ(display_scale_count(), 40u);
  int automatable = 0, aliases = 0;
  for (std::size_t i = 0; i < registry_size(); ++i) {
    const RegistryEntry& e = registry_entry(i);
    if (e.alias) {
      ++aliases;
      const int target = registry_find(e.alias);
      // Stops the test before a negative result is used as a row index.
      ASSERT_GE(target, 0) << e.key;
      EXPECT_STREQ(e.label, registry_entry(target).label);
      continue;
    }
    if (!e.no_automation) ++automatable;
  }
  EXPECT_EQ(aliases, 4);
  // 121 rows less 4 aliases and 116 automatable ones leaves a single row barred from automation.
  EXPECT_EQ(automatable, 116);
  EXPECT_TRUE(registry_entry(registry_find("delayTime")).no_automation);
  EXPECT_STREQ(registry_entry(registry_find("irAttack")).label, "IR Env Decay");
}

TEST(AutomRegistry, DisplayScalesAtHandCheckedLevels) {
  auto disp = [](const char* key, double y) {
    const int i = registry_find(key);
    return scale_to_display(display_scale(registry_entry(i).scale), y);
  };
  // The midpoint is geometric: sqrt(20 * 20000) = 632.455532, while the slider below sits at 500.
  EXPECT_NEAR(disp("hpf", 0.5), 632.455532, 1e-6);
  EXPECT_NEAR(disp("ringFreq", 0.25), 20.0, 1e-12);
  // A third of the way from 0.25 to 1, so 20 * 100^(1/3) = 92.83.
  EXPECT_NEAR(disp("ringFreq", 0.5), 92.8317767, 1e-6);
  EXPECT_NEAR(disp("vowelCentreFreq", 0.5), 1.0, 1e-12);
  EXPECT_NEAR(disp("distortionGain", 1.0), 18.0, 1e-12);
  EXPECT_EQ(disp("ultraDispersion", 0.54), 6.0);
  const DisplayScale& hpf = display_scale(registry_entry(registry_find("hpf")).scale);
  EXPECT_NEAR(scale_to_slider(hpf, 0.5), 500.0, 1e-12);
  EXPECT_NEAR(scale_to_y(hpf, 632.455532), 0.5, 1e-9);
  EXPECT_EQ(scale_to_y(hpf, 1e9), 1.0);
  const DisplayScale& vc = display_scale(registry_entry(registry_find("vowelCentreFreq")).scale);
  EXPECT_NEAR(scale_to_slider(vc, 0.5), 0.0, 1e-12);
}

TEST(AutomRegistry, RenderArraysMapTheLevel) {
  auto value = [](const char* key, double y) {
    const int i = lane_array_find(key);
    // EXPECT, since ASSERT macros return void and cannot be used in a lambda that returns a
    // double.
    EXPECT_GE(i, 0) << key;
    return lane_value(lane_array(i), y, 0, 100, 80);
  };
  EXPECT_NEAR(value("delayFeedback", 0.5), 49.5, 1e-12);
  EXPECT_NEAR(value("distGainLin", 1.0), std::pow(10.0, 18.0 / 20.0), 1e-12);
  EXPECT_NEAR(value("ultraResonance", 1.0), 0.98, 1e-12);
  EXPECT_NEAR(value("bodeFreq", 1.0), 80.0, 1e-12);
  EXPECT_NEAR(value("ringFreq", 0.25), 20.0, 1e-12);
  EXPECT_NEAR(value("sfBleedRate", 2.0), 0.08, 1e-12);
  EXPECT_EQ(std::string(lane_array(lane_array_find("width")).from), "stereoWidth");
  EXPECT_EQ(lane_array_find("delayTime"), -1);
}
