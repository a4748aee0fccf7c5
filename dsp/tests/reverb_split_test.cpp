// The reverb run in three parts (engine's wet pair, build envelope in pieces, closing mix) gives the
// whole layer's result bit for bit, at lengths around the block size and the swell shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "vlm/reverb/engines.h"
#include "test_signals.h"

using namespace vlm::dsp;

namespace {

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(ReverbSplit, EqualsTheWholeLayerBitForBit) {
  struct Case {
    const char* what;
    double pre_delay_ms, mix, reverse_build, build_shape;
  };
  const Case cases[] = {
      {"defaults", 0.0, 1.0, 1.0, 0.5},
      {"pre-delay, part mix, strong build", 5.0, 0.7, 1.3, 0.8},
      {"no build", 0.0, 0.4, 0.0, 0.0},
  };
  // At 8 kHz and 120 BPM the swell shift is 1000 samples: shorter wires skip it, 1000 is the
  // first length that still skips it, 1001 the first that shifts. 257 and 2999 end mid-block.
  const std::size_t lengths[] = {1, 2, 3, 257, 1000, 1001, 2999};
  const ReverbEngine engines[] = {ReverbEngine::kSchroeder, ReverbEngine::kFdn, ReverbEngine::kPlate};
  for (const Case& c : cases) {
    for (ReverbEngine e : engines) {
      for (std::size_t n : lengths) {
        SCOPED_TRACE(std::string(c.what) + ", engine " + std::to_string(static_cast<int>(e)) + ", n " +
                     std::to_string(n));
        ReverbParams p;
        p.sr = 8000.0;
        p.pre_delay_ms = c.pre_delay_ms;
        p.mix = c.mix;
        p.reverse_build = c.reverse_build;
        p.build_shape = c.build_shape;
        const std::vector<float> in_l = vlm::test::noise(n, 7), in_r = vlm::test::noise(n, 8);

        std::vector<float> whole_l = in_l, whole_r = in_r;
        ASSERT_EQ(reverb_process(e, whole_l.data(), whole_r.data(), n, p, ReverbLanes{}), ReverbStatus::kOk);

        std::vector<float> l = in_l, r = in_r, wl(n), wr(n);
        ASSERT_EQ(reverb_wet_delayed(e, l.data(), r.data(), n, p, ReverbLanes{}, wl.data(), wr.data()),
                  ReverbStatus::kOk);
        EXPECT_TRUE(same_bits(l, in_l) && same_bits(r, in_r)) << "the wet pass changed its input";
        // Pieces of an odd size, in reverse order, each written once.
        std::vector<double> g(n, -1.0);
        for (std::size_t end = n; end > 0;) {
          const std::size_t from = end > 97 ? end - 97 : 0;
          reverb_envelope_gains(n, p, from, end, g.data() + from);
          end = from;
        }
        reverb_close_with_gains(l.data(), r.data(), wl.data(), wr.data(), n, p, g.data());
        EXPECT_TRUE(same_bits(l, whole_l));
        EXPECT_TRUE(same_bits(r, whole_r));
      }
    }
  }
}

TEST(ReverbSplit, SchroederChannelsAloneEqualTheStereoWetPair) {
  // Every comb count (odd counts put one comb in both lanes of a register), low damping off and
  // on, a pre-delay, and lengths around the block size.
  struct Case {
    double density, low_damp, pre_delay_ms, decay;
  };
  const Case cases[] = {{0.0, 0.1, 0.0, 3.0}, {0.3, 0.0, 5.0, 0.5}, {0.5, 0.2, 0.0, 8.0},
                        {0.7, 0.1, 0.0, 3.0}, {1.0, 0.5, 100.0, 1.0}};
  const std::size_t lengths[] = {1, 2, 255, 256, 257, 2999};
  for (const Case& c : cases) {
    for (std::size_t n : lengths) {
      SCOPED_TRACE("density " + std::to_string(c.density) + ", n " + std::to_string(n));
      ReverbParams p;
      p.sr = 8000.0;
      p.density = c.density;
      p.low_damp = c.low_damp;
      p.pre_delay_ms = c.pre_delay_ms;
      p.decay = c.decay;
      ASSERT_TRUE(schroeder_splits_by_channel(p));
      const std::vector<float> in_l = vlm::test::noise(n, 17), in_r = vlm::test::noise(n, 18);
      std::vector<float> wl(n), wr(n), ml(n), mr(n);
      ASSERT_EQ(reverb_wet_delayed(ReverbEngine::kSchroeder, in_l.data(), in_r.data(), n, p, ReverbLanes{},
                                   wl.data(), wr.data()),
                ReverbStatus::kOk);
      ASSERT_EQ(schroeder_wet_delayed_channel(0, in_l.data(), n, p, ml.data()), ReverbStatus::kOk);
      ASSERT_EQ(schroeder_wet_delayed_channel(1, in_r.data(), n, p, mr.data()), ReverbStatus::kOk);
      EXPECT_TRUE(same_bits(ml, wl)) << "left";
      EXPECT_TRUE(same_bits(mr, wr)) << "right";
    }
  }
}

TEST(ReverbSplit, ModulationKeepsTheChannelsTogether) {
  ReverbParams p;
  p.mod = 0.2;
  EXPECT_FALSE(schroeder_splits_by_channel(p));
  p.mod = 0.0;
  EXPECT_TRUE(schroeder_splits_by_channel(p));
}

}  // namespace
