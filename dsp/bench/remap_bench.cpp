// Remapper throughput over 60 s of stereo at 48 kHz: curve mode (standard points with bowed segments,
// and attractor nodes), the slicer arrangement alone, and the slicer with all four slot effects
// ramping in every slot (cutoffs move every sample, so the filters are redesigned every sample).
// Counters are samples (per channel) per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlm/core/prng.h"
#include "vlm/remap/curve_remap.h"
#include "vlm/remap/slicer_remap.h"

using namespace vlm::dsp;

namespace {
// Times the curve and slicer remappers on the same noise. Each benchmark fills a Region once, then
// remaps its input into separate output buffers, so every iteration reads the same source. The
// curve runs also build their PositionCurve inside the timed loop, while the slicer runs prepare
// their slots beforehand. All of them finish by handing the state to the shared rate counter.
constexpr std::size_t kSamples = 60 * 48000;

struct Region {
  std::vector<float> l, r, out_l, out_r;
  Region() : l(kSamples), r(kSamples), out_l(kSamples), out_r(kSamples) {
    Prng rng(3);
    for (std::size_t i = 0; i < kSamples; ++i) {
      l[i] = static_cast<float>(rng.bipolar());
      r[i] = static_cast<float>(rng.bipolar());
    }
  }
};

// Since 5 and 16 share no factor, map visits all 16 values once: 0, 5, 10, 15, 4 and so on. Slot
// 6, for example, gets map 14, mult 3, mode 2 and reverse. With effects on, each start differs
// from its end, so no ramp is flat.
std::vector<SlicerSlot> slots16(bool effects) {
  std::vector<SlicerSlot> s(16);
  const double mults[] = {1, 2, 3, 4};
  for (std::size_t k = 0; k < s.size(); ++k) {
    s[k].map = static_cast<double>((k * 5) % 16);
    s[k].mult = mults[k % 4];
    s[k].mode = k % 8 == 6 ? 2 : 0;
    s[k].reverse = k % 3 == 0;
    if (!effects) continue;
    s[k].hpf_start = 20 + 10 * k;
    s[k].hpf_end = 2000 + 100 * k;
    s[k].hpf_curve = 0.3;
    s[k].hpf_q = 2;
    s[k].lpf_start = 18000;
    s[k].lpf_end = 800 + 50 * k;
    s[k].lpf_curve = -0.2;
    s[k].lpf_q = 4;
    s[k].rate_start = 1;
    s[k].rate_end = 16;
    s[k].width_start = 0;
    s[k].width_end = 2;
  }
  return s;
}

// Call after the timed loop, when iterations() holds the final count. An iteration covers
// 2,880,000 samples per channel, so 10 ms each would read as 288 M samples/s.
void count(benchmark::State& state) {
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(kSamples) * state.iterations(), benchmark::Counter::kIsRate);
}
}  // namespace

// The "Loop x2" shape: straight segments.
static void BM_RemapCurveStraight(benchmark::State& state) {
  Region g;
  const double xy[][2] = {{0, 0}, {0.499, 1}, {0.5, 0}, {1, 1}};
  std::vector<EnvPoint> pts(4);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    pts[k].x = xy[k][0];
    pts[k].y = xy[k][1];
    // The last point starts no segment, so it gets no curve flag.
    pts[k].has_curve = k < 3;
  }
  for (auto _ : state) {
    // setup_points is handed a writable pointer, so each iteration starts from a fresh copy.
    // Declaring it before pc also keeps the points alive as long as the curve.
    std::vector<EnvPoint> copy = pts;
    PositionCurve pc;
    pc.setup_points(copy.data(), copy.size(), {});
    curve_remap(g.l.data(), g.r.data(), g.out_l.data(), g.out_r.data(), kSamples, pc);
    benchmark::DoNotOptimize(g.out_l.data());
  }
  count(state);
}
BENCHMARK(BM_RemapCurveStraight)->Unit(benchmark::kMillisecond);

// Nine bowed segments under a palindrome FX loop x2.
static void BM_RemapCurvePoints(benchmark::State& state) {
  Region g;
  Prng rng(5);
  std::vector<EnvPoint> pts(9);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    // Dividing by 8.0 puts the ninth point exactly at 1.
    pts[k].x = k / 8.0;
    pts[k].y = rng.next();
    // y and curve come from one generator, so swapping these draws changes the shape being timed.
    pts[k].curve = rng.bipolar();
    pts[k].has_curve = true;
  }
  CurveLoops loops;
  loops.fx_count = 2;
  loops.fx_palindrome = true;
  for (auto _ : state) {
    std::vector<EnvPoint> copy = pts;
    PositionCurve pc;
    pc.setup_points(copy.data(), copy.size(), loops);
    curve_remap(g.l.data(), g.r.data(), g.out_l.data(), g.out_r.data(), kSamples, pc);
    benchmark::DoNotOptimize(g.out_l.data());
  }
  count(state);
}
BENCHMARK(BM_RemapCurvePoints)->Unit(benchmark::kMillisecond);

static void BM_RemapCurveAttractor(benchmark::State& state) {
  Region g;
  const AttrNode nodes[] = {{0.15, 0.06, 0.06, 1.4}, {0.30, 0.42, 0.07, 1.6}, {0.45, 0.27, 0.08, 1.8},
                            {0.62, 0.74, 0.09, 2.0}, {0.78, 0.53, 0.10, 2.2}, {0.92, 0.95, 0.11, 2.4}};
  for (auto _ : state) {
    PositionCurve pc;
    // The array is passed as a bare pointer, so the 6 must follow the number of rows in nodes.
    pc.setup_attractor(nodes, 6, {});
    curve_remap(g.l.data(), g.r.data(), g.out_l.data(), g.out_r.data(), kSamples, pc);
    benchmark::DoNotOptimize(g.out_l.data());
  }
  count(state);
}
BENCHMARK(BM_RemapCurveAttractor)->Unit(benchmark::kMillisecond);

static void BM_RemapSlicerArrangement(benchmark::State& state) {
  Region g;
  const auto slots = slots16(false);
  SlicerSettings st;
  for (auto _ : state) {
    slicer_remap(g.l.data(), g.r.data(), g.out_l.data(), g.out_r.data(), kSamples, st, slots.data(), slots.size());
    benchmark::DoNotOptimize(g.out_l.data());
  }
  count(state);
}
BENCHMARK(BM_RemapSlicerArrangement)->Unit(benchmark::kMillisecond);

static void BM_RemapSlicerAllEffects(benchmark::State& state) {
  Region g;
  const auto slots = slots16(true);
  SlicerSettings st;
  // Goes with the ramps from slots16(true). The rest matches the arrangement run, so the gap
  // between the two results is the cost of the effects.
  st.effects = {true, true, true, true};
  for (auto _ : state) {
    slicer_remap(g.l.data(), g.r.data(), g.out_l.data(), g.out_r.data(), kSamples, st, slots.data(), slots.size());
    benchmark::DoNotOptimize(g.out_l.data());
  }
  count(state);
}
BENCHMARK(BM_RemapSlicerAllEffects)->Unit(benchmark::kMillisecond);
