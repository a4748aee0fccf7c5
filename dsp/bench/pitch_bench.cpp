// The pitch layer over 60 s of stereo noise at 48 kHz, in place, as the render runs it: +12 semitones
// at full mix, and a 200 % stretch at pitch 0. "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlm/core/prng.h"
#include "vlm/pitch/pitch_shift.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

std::vector<float> noise(std::size_t n, uint32_t seed) {
  std::vector<float> v(n);
  Prng rng(seed);
  for (float& x : v) x = static_cast<float>(rng.bipolar() * 0.5);
  return v;
}

void run(benchmark::State& state, double shift, double stretch) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto src_l = noise(n, 1), src_r = noise(n, 2);
  PitchParams p;
  p.sr = kRate;
  p.shift = shift;
  p.stretch = stretch;
  p.mix = 1.0;
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    if (pitch_process(l.data(), r.data(), n, p, PitchLanes{}, PitchOptions{}, PitchEnvelopes{}) != PitchStatus::kOk)
      state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PitchUpOctave(benchmark::State& state) { run(state, 12, 100); }
void BM_PitchStretchDouble(benchmark::State& state) { run(state, 0, 200); }

BENCHMARK(BM_PitchUpOctave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitchStretchDouble)->Unit(benchmark::kMillisecond);

}  // namespace
