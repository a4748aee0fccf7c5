// The spatial stage over 30 s of stereo noise at 48 kHz, in place as the render runs it: a static
// setting with every step working (width 150 %, sine auto-pan at full movement, modulation at full
// depth), the sample-and-hold auto-pan, and every lane automated (width, movement, depth and rate
// swept over their ranges). "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlm/spatial/spatial.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

// A lane rising from lo to hi over the wire.
std::vector<float> ramp(std::size_t n, double lo, double hi) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(lo + (hi - lo) * double(i) / double(n));
  return v;
}

void run_spatial(benchmark::State& state, PanWave wave, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  std::vector<float> width, move, depth, rate;
  SpatialLanes lanes;
  if (automated) {
    width = ramp(n, 0.0, 2.0);
    move = ramp(n, 0.0, 1.0);
    depth = ramp(n, 1.0, 0.0);
    rate = ramp(n, 0.1, 10.0);
    lanes.width = width.data();
    lanes.move = move.data();
    lanes.depth = depth.data();
    lanes.mod_rate = rate.data();
  }
  SpatialParams p;
  p.sr = kRate;
  p.width = 1.5;
  p.move = 1.0;
  p.pan_rate = 2.0;
  p.depth = 1.0;
  p.mod_rate = 4.0;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    spatial_process(l, r, len, p, lanes, wave, 1);
    return true;
  });
}

void BM_SpatialStatic(benchmark::State& s) { run_spatial(s, PanWave::kSine, false); }
void BM_SpatialSampleHold(benchmark::State& s) { run_spatial(s, PanWave::kSampleHold, false); }
void BM_SpatialAllLanes(benchmark::State& s) { run_spatial(s, PanWave::kSine, true); }

BENCHMARK(BM_SpatialStatic)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpatialSampleHold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpatialAllLanes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
