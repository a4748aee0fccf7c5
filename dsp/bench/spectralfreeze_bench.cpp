// The spectral freeze layer over 30 s of stereo noise at 48 kHz, in place as the render runs it: the
// panel's defaults, a busy static setting (LFO, bleed, gate and feedback on) and the same with every
// lane automated. "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/spectralfreeze/spectral_freeze.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;
using vlm::bench::sweep;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

void run_freeze(benchmark::State& state, bool busy, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  SpectralfreezeParams p;
  p.sr = kRate;
  if (busy) {
    p.lfo_rate = 1.5;
    p.lfo_depth = 0.4;
    p.bleed = 0.03;
    p.threshold = 0.5;
    p.feedback = 0.5;
    p.shift = 7;
  }
  std::vector<std::vector<float>> store;
  SpectralfreezeLanes lanes;
  if (automated) {
    const auto lane = [&](double from, double to, double cycles) {
      store.push_back(sweep(n, from, to, cycles));
      return store.back().data();
    };
    store.reserve(12);
    lanes.band1 = lane(0, 1, 2);
    lanes.band2 = lane(1, 0, 3);
    lanes.band3 = lane(0.2, 0.9, 4);
    lanes.band4 = lane(0, 1, 5);
    lanes.lfo_rate = lane(0.01, 10, 2);
    lanes.lfo_depth = lane(0, 1, 3);
    lanes.drift = lane(0, 1, 4);
    lanes.bleed = lane(0, 0.08, 2);
    lanes.threshold = lane(0, 1, 3);
    lanes.feedback = lane(0, 0.85, 2);
    lanes.shift = lane(-12, 12, 1);
    lanes.mix = lane(0.3, 1, 7);
  }
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    return spectral_freeze_process(l, r, len, p, lanes, SfLfoShape::kTriangle) == SfStatus::kOk;
  });
}

void BM_SpectralFreezeDefaults(benchmark::State& s) { run_freeze(s, false, false); }
void BM_SpectralFreezeBusy(benchmark::State& s) { run_freeze(s, true, false); }
void BM_SpectralFreezeEveryLane(benchmark::State& s) { run_freeze(s, true, true); }

BENCHMARK(BM_SpectralFreezeDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpectralFreezeBusy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpectralFreezeEveryLane)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
