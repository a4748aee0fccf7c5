// The Bode shifter layer over 30 s of stereo noise at 48 kHz, in place as the render runs it, for each
// sideband: static controls (a 60 Hz shift through a 250 ms loop at 60 % feedback with smear, cross
// feedback and the LFO moving, so every part of the loop works), and every lane automated (each
// parameter swept over its range, the filter corners refreshed every 32 samples). "x_realtime" is
// seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/bodeshift/bodeshift.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

void run_bodeshift(benchmark::State& state, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto side = static_cast<BodeSideband>(state.range(0));
  std::vector<float> shift, delay, fb, smear, cross, hpf, lpf, rate, depth, mix;
  BodeshiftLanes lanes;
  if (automated) {
    for (auto* v : {&shift, &delay, &fb, &smear, &cross, &hpf, &lpf, &rate, &depth, &mix}) v->resize(n);
    for (std::size_t i = 0; i < n; i++) {
      const double x = double(i) / double(n);
      shift[i] = static_cast<float>(-200.0 + 400.0 * x);
      delay[i] = static_cast<float>(std::pow(2000.0, x));
      fb[i] = static_cast<float>(0.95 * x);
      smear[i] = cross[i] = static_cast<float>(x);
      hpf[i] = static_cast<float>(20.0 * std::pow(100.0, x));
      lpf[i] = static_cast<float>(400.0 * std::pow(50.0, 1.0 - x));
      rate[i] = static_cast<float>(0.01 * std::pow(1000.0, x));
      depth[i] = static_cast<float>(100.0 * x);
      mix[i] = static_cast<float>(1.0 - 0.5 * x);
    }
    lanes.shift = shift.data(), lanes.delay_ms = delay.data(), lanes.feedback = fb.data();
    lanes.smear = smear.data(), lanes.cross = cross.data(), lanes.hpf = hpf.data(), lanes.lpf = lpf.data();
    lanes.lfo_rate = rate.data(), lanes.lfo_depth = depth.data(), lanes.mix = mix.data();
  }
  BodeshiftParams p;
  p.sr = kRate;
  p.shift = 60.0;
  p.delay_ms = 250.0;
  p.feedback = 0.6;
  p.smear = 0.4;
  p.cross = 0.3;
  p.lfo_rate = 0.5;
  p.lfo_depth = 20.0;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    return bodeshift_process(l, r, len, p, lanes, side) == BodeStatus::kOk;
  });
}

void BM_BodeshiftStatic(benchmark::State& s) { run_bodeshift(s, false); }
void BM_BodeshiftAllLanes(benchmark::State& s) { run_bodeshift(s, true); }

// Argument: the sideband (0 up, 1 down, 2 both).
BENCHMARK(BM_BodeshiftStatic)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BodeshiftAllLanes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
