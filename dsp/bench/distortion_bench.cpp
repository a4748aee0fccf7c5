// The distortion layer over 30 s of stereo noise at 48 kHz, in place as the render runs it: each
// shaper static at 100 % drive with ÷4 rate reduction, and each with every lane automated (drive,
// tone, a fractional rate, gain and mix all moving, so the shaper's constants follow the drive at
// every sample). "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "stereo_bench.h"
#include "vlm/distortion/distortion.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

void run_distortion(benchmark::State& state, bool automated) {
  const int type = static_cast<int>(state.range(0));
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  std::vector<float> drive, tone, rate, gain, mix;
  DistortionLanes lanes;
  if (automated) {
    drive.resize(n), tone.resize(n), rate.resize(n), gain.resize(n), mix.resize(n);
    for (std::size_t i = 0; i < n; i++) {
      const double t = double(i) / n;
      drive[i] = static_cast<float>(2.0 * t);
      tone[i] = static_cast<float>(0.5 + 0.5 * std::sin(9.0 * t));
      rate[i] = static_cast<float>(1.0 + 63.0 * t);
      gain[i] = static_cast<float>(std::pow(10.0, (36.0 * t - 18.0) / 20.0));
      mix[i] = static_cast<float>(1.0 - t);
    }
    lanes.drive = drive.data();
    lanes.tone = tone.data();
    lanes.hold = rate.data();
    lanes.gain = gain.data();
    lanes.mix = mix.data();
  }
  DistortionParams p;
  p.drive = 1.0;
  p.hold = 4;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    distortion_process(l, r, len, p, lanes, type);
    return true;
  });
}

void BM_DistortionStatic(benchmark::State& s) { run_distortion(s, false); }
void BM_DistortionAllLanes(benchmark::State& s) { run_distortion(s, true); }

// Argument: 0 soft, 1 hard, 2 fold, 3 crush.
BENCHMARK(BM_DistortionStatic)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DistortionAllLanes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
