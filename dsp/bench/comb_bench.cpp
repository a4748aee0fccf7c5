// The comb-filter layer over 60 s of stereo noise at 48 kHz, in place as the render runs it: the
// panel's defaults, and a frequency lane swept over the whole range (the glide path). "x_realtime"
// is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/comb/comb.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

void run_comb(benchmark::State& state, bool swept) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  std::vector<float> freq;
  CombLanes lanes;
  if (swept) {
    freq.resize(n);
    for (std::size_t i = 0; i < n; i++) freq[i] = static_cast<float>(20.0 * std::pow(100.0, double(i) / n));
    lanes.freq = freq.data();
  }
  CombParams p;
  p.sr = kRate;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    return comb_process(l, r, len, p, lanes) == CombStatus::kOk;
  });
}

void BM_CombDefaults(benchmark::State& s) { run_comb(s, false); }
void BM_CombSweptFrequency(benchmark::State& s) { run_comb(s, true); }

BENCHMARK(BM_CombDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CombSweptFrequency)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
