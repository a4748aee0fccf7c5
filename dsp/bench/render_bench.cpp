// Render throughput: the automation arrays (10 active lanes of 257-point envelopes) and the
// output stage over 60 s of stereo at 48 kHz. Counters are samples (per channel) per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlm/autom/lane.h"
#include "vlm/core/prng.h"
#include "vlm/core/scan.h"
#include "vlm/render/output_stage.h"

using namespace vlm::dsp;

namespace {
// Times two stages of a render: filling control lanes from envelopes, and the chain that turns
// input into the final mix. Random envelopes and noise are made before timing starts. The output
// chain rebuilds its wet and dry buffers from untouched input on each iteration, because its later
// steps work in place.
constexpr std::size_t kSamples = 60 * 48000;

std::vector<EnvPoint> envelope(Prng& rng) {
  std::vector<EnvPoint> pts(257);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    pts[i].x = static_cast<double>(i) / 256.0;
    pts[i].y = rng.next();
    pts[i].curve = rng.bipolar();
    pts[i].has_curve = true;
    // Picks points 3, 11, up to 251, 32 in all. Each draws a third random value, which shifts
    // every later draw, including those of the following lanes, as the generator is shared.
    if (i % 8 == 3) {
      pts[i].sl_out = rng.bipolar() * 4;
      pts[i].has_sl_out = true;
    }
  }
  return pts;
}
}  // namespace

static void BM_AutomTenLanes(benchmark::State& state) {
  Prng rng(7);
  std::vector<std::vector<EnvPoint>> lanes;
  for (int k = 0; k < 10; ++k) lanes.push_back(envelope(rng));
  std::vector<float> out(kSamples);
  // Looked up once, outside the timing; all ten lanes use this index and the 0 to 1000 range, so
  // only their envelopes differ.
  const int hpf = registry_find("hpf");
  for (auto _ : state) {
    for (auto& pts : lanes) {
      LaneSource src;
      src.points = pts.data();
      src.point_count = pts.size();
      LaneRequest req;
      req.output = LaneOutput::kControl;
      req.index = hpf;
      req.control_min = 0;
      req.control_max = 1000;
      fill_lane(src, req, kSamples, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  // A sample counts once for all ten lanes: at 100 ms per iteration this reads 28.8 M/s, though
  // 288 M lane values are written each second.
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(kSamples) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AutomTenLanes)->Unit(benchmark::kMillisecond);

static void BM_OutputStage(benchmark::State& state) {
  Prng rng(9);
  std::vector<float> in_l(kSamples), in_r(kSamples), l(kSamples), r(kSamples), dl(kSamples), dr(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    in_l[i] = static_cast<float>(rng.bipolar() * 1.1);
    in_r[i] = static_cast<float>(rng.bipolar() * 0.9);
  }
  for (auto _ : state) {
    // Must come first: it overwrites what the previous iteration left in l and r.
    build_wire(in_l.data(), in_r.data(), kSamples, 1.1, l.data(), r.data(), kSamples);
    scale_stereo(l.data(), r.data(), kSamples, 0.8);
    soft_limit_stereo(l.data(), r.data(), kSamples, 0.95);
    normalise_peak(l.data(), r.data(), kSamples, 0.95);
    reverse_stereo(l.data(), r.data(), kSamples);
    build_dry(in_l.data(), in_r.data(), kSamples, 0, 0.3, nullptr, dl.data(), dr.data(), kSamples);
    remove_dc(l.data(), r.data(), kSamples);
    // Brings the wet signal back to the input's RMS: 0.6 against 0.3 gives a gain of 2. It is
    // measured after DC removal and applied before the dry signal is added, so the dry level is
    // not scaled.
    const double g =
        rms_stereo(in_l.data(), in_r.data(), kSamples) / rms_stereo(l.data(), r.data(), kSamples);
    scale_stereo(l.data(), r.data(), kSamples, g);
    add_stereo(l.data(), r.data(), dl.data(), dr.data(), kSamples);
    double peak = 0;
    safe_mode(l.data(), r.data(), kSamples, &peak);
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(kSamples) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OutputStage)->Unit(benchmark::kMillisecond);
