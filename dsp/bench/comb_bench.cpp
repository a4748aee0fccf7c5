// The comb-filter layer over 60 s of stereo noise at 48 kHz, in place as the render runs it: the
// panel's defaults, and a frequency lane swept over the whole range (the glide path). "x_realtime"
// is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/comb/comb.h"
#include "vlm/core/prng.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

std::vector<float> noise(std::size_t n, uint32_t seed) {
  std::vector<float> v(n);
  Prng rng(seed);
  for (auto& s : v) s = static_cast<float>(rng.bipolar() * 0.5);
  return v;
}

void run_comb(benchmark::State& state, bool swept) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto src_l = noise(n, 1), src_r = noise(n, 2);
  std::vector<float> freq;
  CombLanes lanes;
  if (swept) {
    freq.resize(n);
    for (std::size_t i = 0; i < n; i++) freq[i] = static_cast<float>(20.0 * std::pow(100.0, double(i) / n));
    lanes.freq = freq.data();
  }
  CombParams p;
  p.sr = kRate;
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    if (comb_process(l.data(), r.data(), n, p, lanes) != CombStatus::kOk) state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CombDefaults(benchmark::State& s) { run_comb(s, false); }
void BM_CombSweptFrequency(benchmark::State& s) { run_comb(s, true); }

BENCHMARK(BM_CombDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CombSweptFrequency)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
