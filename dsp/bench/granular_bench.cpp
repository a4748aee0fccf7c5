// The granular layer over 60 s of stereo noise at 48 kHz, in place, as the render runs it: at the
// panel's defaults, and at full density with every random control up (pitched reads, reversal,
// pan, spray). "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlm/core/prng.h"
#include "vlm/granular/granular.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

std::vector<float> noise(std::size_t n, uint32_t seed) {
  std::vector<float> v(n);
  Prng rng(seed);
  for (auto& x : v) x = static_cast<float>(rng.bipolar() * 0.5);
  return v;
}

void run(benchmark::State& state, const GranularParams& p) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto src_l = noise(n, 1), src_r = noise(n, 2);
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    if (granular_process(l.data(), r.data(), n, p, GranularLanes{}, 7) != GranularStatus::kOk) {
      state.SkipWithError("out of memory");
    }
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GranularDefaults(benchmark::State& s) {
  GranularParams p;
  p.sr = kRate;
  run(s, p);
}

void BM_GranularDenseScattered(benchmark::State& s) {
  GranularParams p;
  p.sr = kRate;
  p.density = 1.0;
  p.random = 0.5;
  p.reverse = 0.5;
  p.pitch_scatter = 12;
  p.pan_spread = 1.0;
  p.spray = 0.2;
  run(s, p);
}

BENCHMARK(BM_GranularDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GranularDenseScattered)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
