// The reverse delay over 60 s of stereo noise at 48 kHz, in place, as the render runs it: the panel's
// defaults (five taps, no filters), a busy setting (99 % feedback with 0.1 s taps: all 24 taps,
// reversed, four-pole filters on both sides), and the busy setting with automated feedback and cutoffs
// (coefficients recomputed every sample). "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlm/core/prng.h"
#include "vlm/delay/reverse_delay.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

std::vector<float> noise(std::size_t n, uint32_t seed) {
  std::vector<float> v(n);
  Prng rng(seed);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(rng.bipolar() * 0.5);
  return v;
}

void run(benchmark::State& state, bool busy, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto src_l = noise(n, 1), src_r = noise(n, 2);
  DelayParams p;
  p.sr = kRate;
  DelaySwitches sw;
  if (busy) {
    p.time = 0.1;
    p.feedback = 0.99;
    p.hpf = 200;
    p.lpf = 5000;
    p.lpf_res = 0.3;
    sw.reversed_taps = true;
    sw.poles = 4;
  }
  std::vector<float> fb(n, 0.99f), hpf(n, 200.0f), lpf(n, 5000.0f);
  DelayLanes lanes;
  if (automated) {
    lanes.feedback = fb.data();
    lanes.hpf = hpf.data();
    lanes.lpf = lpf.data();
  }
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    if (reverse_delay_process(l.data(), r.data(), n, n, p, lanes, sw) != DelayStatus::kOk) {
      state.SkipWithError("out of memory");
    }
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DelayDefaults(benchmark::State& s) { run(s, false, false); }
void BM_DelayBusy(benchmark::State& s) { run(s, true, false); }
void BM_DelayBusyAutomated(benchmark::State& s) { run(s, true, true); }

BENCHMARK(BM_DelayDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DelayBusy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DelayBusyAutomated)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
