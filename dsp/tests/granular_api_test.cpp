// The granular layer through the interface the page calls (so also under the sanitizers): the record
// in control units, every control at the ends of its range and beyond, and automated values that
// would overflow an integer conversion (a zero density spaces grains infinitely far apart).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vlm/granular/granular.h"
#include "test_signals.h"

extern "C" int vlm_granular_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                    uint32_t seed);

namespace {

using namespace vlm::dsp;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The page's record: sample rate, then the eight controls in panel order and units.
struct Record {
  double sr = 48000, size = 50, density = 50, random = 30, reverse = 0, scatter = 0, pan = 0, spray = 0,
         mix = 40;
  std::vector<double> values() const {
    return {sr, size, density, random, reverse, scatter, pan, spray, mix};
  }
};

bool finite(const std::vector<float>& v) {
  for (float x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

}  // namespace

TEST(GranularApi, TheRecordArrivesInControlUnits) {
  ASSERT_EQ(kGranularParamCount, 9);
  ASSERT_EQ(kGranularLaneCount, 8);
  const std::size_t n = 12000;
  const auto in = vlm::test::noise(n, 1, 0.8);
  std::vector<float> l = in, r = in;
  Record rec;
  rec.density = 100;
  rec.random = 0;
  rec.mix = 100;
  const auto v = rec.values();
  const std::vector<uint32_t> no_lanes(kGranularLaneCount, 0);
  ASSERT_EQ(vlm_granular_process(l.data(), r.data(), static_cast<int>(n), v.data(), no_lanes.data(), 5), 0);
  for (std::size_t i = 1200; i < n - 2400; i++) ASSERT_NEAR(r[i], in[i] * 0.353553, 2e-6) << i;

  rec.density = 0;
  rec.mix = 40;
  const auto dry = rec.values();
  l = in;
  r = in;
  ASSERT_EQ(vlm_granular_process(l.data(), r.data(), static_cast<int>(n), dry.data(), nullptr, 5), 0);
  for (std::size_t i = 0; i < n; i++) ASSERT_EQ(l[i], static_cast<float>(in[i] * (1.0 - 0.4))) << i;
}

// Every control at its minimum, its maximum and values the sliders cannot give, one at a time, on
// noise and on an impulse: the result stays finite and the call never faults.
TEST(GranularApi, ControlsAtAndBeyondTheirEndsRenderFinite) {
  const std::size_t n = 9000;
  struct Edge {
    double Record::*field;
    std::vector<double> values;
  };
  const std::vector<Edge> edges = {
      {&Record::size, {5, 500, 0, -10, 1e12, kNaN, kInf}},
      {&Record::density, {0, 100, 1e9, -5, kNaN, kInf}},
      {&Record::random, {0, 100, 1e12, kNaN, -kInf}},
      {&Record::reverse, {0, 100, kNaN}},
      {&Record::scatter, {0, 24, 2000, kNaN}},
      {&Record::pan, {0, 100, 1e6}},
      {&Record::spray, {0, 100, 1e15, kNaN, kInf}},
      {&Record::mix, {0, 100}},
      {&Record::sr, {1, 384000, 0, kNaN}},
  };
  std::vector<float> impulse(n, 0.0f);
  impulse[0] = 1.0f;
  for (const auto& e : edges) {
    for (double v : e.values) {
      for (const auto& src : {vlm::test::noise(n, 2, 0.8), impulse}) {
        Record rec;
        rec.*(e.field) = v;
        const auto vals = rec.values();
        std::vector<float> l = src, r = src;
        ASSERT_EQ(vlm_granular_process(l.data(), r.data(), static_cast<int>(n), vals.data(), nullptr, 9), 0);
        EXPECT_TRUE(finite(l) && finite(r)) << "value " << v;
      }
    }
  }
}

// Automated values are read per grain: a density lane of zeros (the automated form of the infinite
// spacing), sizes of zero and of astronomical length, scatter values far past the slider.
TEST(GranularApi, AutomatedExtremesNeitherFaultNorOverflow) {
  const std::size_t n = 8000;
  const auto in = vlm::test::noise(n, 3, 0.8);
  const std::vector<std::pair<const char*, std::vector<float>>> values = {
      {"zeros", std::vector<float>(n, 0.0f)},
      {"huge", std::vector<float>(n, 1e30f)},
      {"negative", std::vector<float>(n, -1e30f)},
      {"nan", std::vector<float>(n, std::numeric_limits<float>::quiet_NaN())},
  };
  const std::vector<const float* GranularLanes::*> members = {
      &GranularLanes::size_ms, &GranularLanes::density,       &GranularLanes::random,
      &GranularLanes::reverse, &GranularLanes::pitch_scatter, &GranularLanes::pan_spread,
      &GranularLanes::spray};
  GranularParams p;
  p.sr = 48000;
  for (const auto& member : members) {
    for (const auto& [name, lane] : values) {
      GranularLanes ln;
      ln.*member = lane.data();
      std::vector<float> l = in, r = in;
      ASSERT_EQ(granular_process(l.data(), r.data(), n, p, ln, 4), GranularStatus::kOk);
      EXPECT_TRUE(finite(l) && finite(r)) << name;
      if (std::string(name) == "zeros" && member == &GranularLanes::density) {
        for (std::size_t i = 0; i < n; i++) ASSERT_EQ(l[i], static_cast<float>(in[i] * (1.0 - p.mix))) << i;
      }
    }
  }
}
