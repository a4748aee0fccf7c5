// The pitch layer's C face called natively with what a broken page can pass: sizes, rates and options
// that are NaN, infinite or far beyond int. Runs under the sanitizers too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/records/records.h"

extern "C" int vlm_pitch_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                 const double* options, const uint32_t* envelopes);

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PitchApi, HostileRecordsAndOptionsRenderFinitely) {
  // The records below are plain six-double arrays, so this stops the build if the parameter count
  // changes and the call would read a different number of values.
  static_assert(vlm::dsp::kPitchParamCount == 6, "record: sr, shift, stretch, grain, overlap, mix");
  struct Case {
    double record[6];
    double options[5];
  };
  const Case cases[] = {
      {{kNaN, kNaN, kNaN, kNaN, kNaN, 100}, {kNaN, kNaN, 1, kNaN, kNaN}},
      {{kInf, 1e300, -1e300, 1e300, -1e300, 100}, {1e300, -1e300, 1, kInf, -kInf}},
      {{44100, -1e9, 1e9, -5, 1e9, 100}, {-3, 7, 0, 1e300, 1e300}},
      {{1e12, 24, 200, 500, 90, 100}, {3, 1, 1, 24, 0}},
      {{0, 12, 100, 80, 75, 50}, {0, 0, 0, 24, 0}},
  };
  // Processing happens in place, so each case starts from fresh buffers holding the same finite
  // sine; a non-finite sample afterwards can only come from the record or the options.
  for (const Case& c : cases) {
    std::vector<float> l(5000), r(5000);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = static_cast<float>(std::sin(0.05 * i));
    const int rc = vlm_pitch_process(l.data(), r.data(), static_cast<int>(l.size()), c.record, nullptr, c.options,
                                     nullptr);
    // Either status is accepted, since a call may decline such values, but only a result of 0
    // promises output, so only then are the samples examined.
    ASSERT_TRUE(rc == 0 || rc == 1) << rc;
    if (rc == 0)
      for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
  }
  const double defaults[6] = {44100, 0, 100, 80, 75, 20};
  // With a count of zero or below, null channels and null options are accepted and the call
  // reports 0, so an empty region counts as success.
  EXPECT_EQ(vlm_pitch_process(nullptr, nullptr, 0, defaults, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(vlm_pitch_process(nullptr, nullptr, -5, defaults, nullptr, nullptr, nullptr), 0);
}

}  // namespace
