// The reverse delay over 60 s of stereo noise at 48 kHz, in place, as the render runs it: the panel's
// defaults (five taps, no filters), a busy setting (99 % feedback with 0.1 s taps: all 24 taps,
// reversed, four-pole filters on both sides), and the busy setting with automated feedback and cutoffs
// (coefficients recomputed every sample). "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "stereo_bench.h"
#include "vlm/delay/reverse_delay.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

void run(benchmark::State& state, bool busy, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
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
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    return reverse_delay_process(l, r, len, len, p, lanes, sw) == DelayStatus::kOk;
  });
}

void BM_DelayDefaults(benchmark::State& s) { run(s, false, false); }
void BM_DelayBusy(benchmark::State& s) { run(s, true, false); }
void BM_DelayBusyAutomated(benchmark::State& s) { run(s, true, true); }

BENCHMARK(BM_DelayDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DelayBusy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DelayBusyAutomated)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
