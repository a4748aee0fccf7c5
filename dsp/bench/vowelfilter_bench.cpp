// The vowel formant filter layer over 30 s of stereo noise at 48 kHz, in place as the render runs it,
// in each topology: static controls (between E and I, shifted, spread, with feedback and stereo
// spread), and every lane automated (position, shift, spread, resonance, feedback, stereo spread and
// mix swept over their ranges, so the sections are redesigned as the position moves).
// "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/vowelfilter/vowelfilter.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

void run_vowelfilter(benchmark::State& state, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto mode = static_cast<VowelMode>(state.range(0));
  std::vector<float> pos, shift, spread, res, fb, stereo, mix;
  VowelfilterLanes lanes;
  if (automated) {
    for (auto* v : {&pos, &shift, &spread, &res, &fb, &stereo, &mix}) v->resize(n);
    for (std::size_t i = 0; i < n; i++) {
      const double x = double(i) / double(n);
      pos[i] = static_cast<float>(2.0 + 2.0 * std::sin(kTwoPi * 3.0 * x));
      shift[i] = static_cast<float>(std::pow(2.0, (48.0 * x - 24.0) / 12.0));
      spread[i] = static_cast<float>(24.0 * std::sin(kTwoPi * x));
      res[i] = static_cast<float>(0.25 + 2.75 * x);
      fb[i] = static_cast<float>(0.75 * (1.0 - x));
      stereo[i] = static_cast<float>(x);
      mix[i] = static_cast<float>(1.0 - 0.5 * x);
    }
    lanes.pos = pos.data(), lanes.shift = shift.data(), lanes.spread = spread.data(), lanes.resonance = res.data();
    lanes.feedback = fb.data(), lanes.stereo = stereo.data(), lanes.mix = mix.data();
  }
  VowelfilterParams p;
  p.sr = kRate;
  p.pos = 1.5;
  p.shift = std::pow(2.0, 3.0 / 12.0);
  p.spread = 6.0;
  p.resonance = 1.2;
  p.feedback = 0.3;
  p.stereo = 0.4;
  p.mix = 1.0;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    vowelfilter_process(l, r, len, p, lanes, mode);
    return true;
  });
}

void BM_VowelfilterStatic(benchmark::State& s) { run_vowelfilter(s, false); }
void BM_VowelfilterAllLanes(benchmark::State& s) { run_vowelfilter(s, true); }

// Argument: the topology (0 peaking in series, 1 band-pass in parallel).
BENCHMARK(BM_VowelfilterStatic)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VowelfilterAllLanes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
