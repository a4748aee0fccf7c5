// The filters layer over 30 s of stereo noise at 48 kHz, in place as the render runs it: static
// (one design per filter for the render), and with every lane automated (all four filters redesigned
// at every sample, the spread lane splitting the channels). "x_realtime" is seconds of audio per
// second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "stereo_bench.h"
#include "vlm/filters/filters.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

std::vector<float> ramp(std::size_t n, double from, double to) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(from + (to - from) * double(i) / double(n));
  return v;
}

void run_filters(benchmark::State& state, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  FiltersParams p;
  p.sr = kRate;
  p.hpf = 120;
  p.lpf = 6000;
  p.hpf_res = 0.3;
  p.lpf_res = 0.5;
  p.spread = 0.2;
  std::vector<float> hpf, lpf, hpf_res, lpf_res, spread, sweep;
  FiltersLanes lanes;
  if (automated) {
    hpf = ramp(n, 20, 2000);
    lpf = ramp(n, 20000, 500);
    hpf_res = ramp(n, 0, 1);
    lpf_res = ramp(n, 1, 0);
    spread = ramp(n, 0, 1);
    sweep = ramp(n, 0, 1);
    lanes = {hpf.data(), hpf_res.data(), lpf.data(), lpf_res.data(), spread.data(), sweep.data()};
    p.osc_hz = 2.0;
  }
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    filters_process(l, r, len, p, lanes, FiltersSweep{});
    return true;
  });
}

void BM_FiltersStatic(benchmark::State& s) { run_filters(s, false); }
void BM_FiltersEveryLane(benchmark::State& s) { run_filters(s, true); }

BENCHMARK(BM_FiltersStatic)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FiltersEveryLane)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
