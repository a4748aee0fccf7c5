#include "vlm/chorus/chorus.h"

#include <array>
#include <cmath>

#include "vlm/core/block_loop.h"
#include "vlm/core/math.h"
#include "vlm/stage/delay_line.h"

namespace vlm::dsp {

namespace {

constexpr double kSwingSeconds = 0.012;  // delay swing at depth 1
constexpr int kMinVoices = 2;
constexpr int kMaxVoices = 8;
constexpr std::size_t kRefresh = 64;       // samples between refreshes of automated coefficients
constexpr long kMaxLineLength = 1L << 20;  // rates far beyond any device only cost memory
constexpr long kMaxRandomPeriod = 1L << 30;  // keeps the timers well inside a 32-bit long
constexpr double kMinRandomRate = 0.01;    // Hz, the slowest random target change
constexpr double kRandomSmoothing = 3.0;   // the random glide's cutoff, in LFO cycles
constexpr double kFeedbackFloor = 0.001;   // below this the loop is open
constexpr double kMaxToneShare = 0.49;     // of the sample rate, the highest tone cutoff
constexpr double kFreeRate = 0.5;          // Hz, the rate slider's own default

struct Voice {
  DelayLine line_l, line_r;
  double phase = 0.0;  // radians, 0..2 pi
  double pan = 0.0;    // -1 (left) .. +1 (right)
  double tone_l = 0.0, tone_r = 0.0;
  ChorusRandomWalk walk_l, walk_r;
  Prng rng;
};

// The loop's parameters at one sample.
struct Frame {
  double inc = 0.0;    // phase step, radians
  long period = 1;     // random timer length, samples
  double smooth = 0.0; // random glide coefficient
  double tone = 0.0;   // one-pole coefficient a
  double swing = 0.0;  // samples
  double feedback = 0.0;
  double width = 0.0;
};

long random_period(double sr, double rate) {
  const double r = rate > kMinRandomRate ? rate : kMinRandomRate;  // NaN reads as the floor
  return whole_count(js_round(sr / r), 1, kMaxRandomPeriod);
}

double random_smooth(double sr, double rate) { return std::exp(-kTwoPi * rate * kRandomSmoothing / sr); }

double tone_coeff(double sr, double hz) {
  const double fc = hz > 0.0 ? (hz < kMaxToneShare * sr ? hz : kMaxToneShare * sr) : 0.0;
  return std::exp(-kTwoPi * fc / sr);
}

// Rates outside 0..sr/2 (and NaN) would only make the phase meaningless.
double phase_inc(double sr, double rate) {
  const double r = rate > 0.0 ? (rate < 0.5 * sr ? rate : 0.5 * sr) : 0.0;
  return kTwoPi * r / sr;
}

template <ChorusShape S>
double shape_at(double phase) {
  if constexpr (S == ChorusShape::kSine) {
    return std::sin(phase);
  } else {
    const double t = pos_mod(phase, kTwoPi) / kTwoPi;
    return t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
  }
}

// One sample of one voice; adds its panned output to (wl, wr).
template <ChorusShape S, ChorusPhaseMode M>
inline void voice_step(Voice& vc, const Frame& f, double pre, double xl, double xr, double& wl, double& wr) {
  double lv, rv;
  if constexpr (S == ChorusShape::kRandom) {
    lv = vc.walk_l.step(f.period, f.smooth, vc.rng);
    const double own = vc.walk_r.step(f.period, f.smooth, vc.rng);
    rv = M == ChorusPhaseMode::kQuadrature ? own : (M == ChorusPhaseMode::kInverted ? -lv : lv);
  } else {
    lv = shape_at<S>(vc.phase);
    if constexpr (M == ChorusPhaseMode::kQuadrature) {
      rv = shape_at<S>(vc.phase + 0.5 * kPi);
    } else {
      rv = M == ChorusPhaseMode::kInverted ? -lv : lv;
    }
  }
  const double dl = pre + f.swing * (0.5 + 0.5 * lv);
  const double dr = pre + f.swing * (0.5 + 0.5 * rv);
  vc.phase += f.inc;
  if (vc.phase >= kTwoPi) vc.phase = pos_mod(vc.phase, kTwoPi);
  // The line is read before this sample is written, so a delay of d samples is d - 1 behind the
  // newest sample.
  vc.tone_l = f.tone * vc.tone_l + (1.0 - f.tone) * vc.line_l.read_linear(dl - 1.0);
  vc.tone_r = f.tone * vc.tone_r + (1.0 - f.tone) * vc.line_r.read_linear(dr - 1.0);
  const bool loop = f.feedback > kFeedbackFloor;
  vc.line_l.write(xl + (loop ? chorus_fast_tanh(vc.tone_l * f.feedback) : 0.0));
  vc.line_r.write(xr + (loop ? chorus_fast_tanh(vc.tone_r * f.feedback) : 0.0));
  const double gl = 1.0 - f.width * (vc.pan > 0.0 ? vc.pan : 0.0);
  const double gr = 1.0 + f.width * (vc.pan < 0.0 ? vc.pan : 0.0);
  wl += vc.tone_l * gl;
  wr += vc.tone_r * gr;
}

struct Run {
  float* l;
  float* r;
  std::size_t n;
  const ChorusParams& p;
  const ChorusLanes& lanes;
  double sr;
  double pre;   // P, samples
  Frame frame;  // the static values; lanes overwrite theirs per sample
  std::array<Voice, kMaxVoices>& voices;
  int count;
};

template <ChorusShape S, ChorusPhaseMode M>
void run(Run& k) {
  const ChorusLanes& ln = k.lanes;
  const double inv_v = 1.0 / static_cast<double>(k.count);
  const double swing_scale = kSwingSeconds * k.sr;
  Frame f = k.frame;
  for_each_index(0, k.n, [&](std::size_t i) {
    const bool refresh = i % kRefresh == 0;
    if (ln.rate) {
      const double rate = ln.rate[i];
      f.inc = phase_inc(k.sr, rate);
      if (refresh) {
        f.period = random_period(k.sr, rate);
        f.smooth = random_smooth(k.sr, rate);
      }
    }
    if (ln.tone && refresh) f.tone = tone_coeff(k.sr, ln.tone[i]);
    if (ln.depth) f.swing = ln.depth[i] * swing_scale;
    if (ln.feedback) f.feedback = ln.feedback[i];
    if (ln.width) f.width = ln.width[i];
    const double xl = k.l[i], xr = k.r[i];
    double wl = 0.0, wr = 0.0;
    for (int v = 0; v < k.count; v++) voice_step<S, M>(k.voices[v], f, k.pre, xl, xr, wl, wr);
    const double mix = ln.mix ? ln.mix[i] : k.p.mix;
    k.l[i] = static_cast<float>(xl * (1.0 - mix) + wl * inv_v * mix);
    k.r[i] = static_cast<float>(xr * (1.0 - mix) + wr * inv_v * mix);
  });
}

template <ChorusShape S>
void run_shape(Run& k, ChorusPhaseMode m) {
  if (m == ChorusPhaseMode::kInverted) {
    run<S, ChorusPhaseMode::kInverted>(k);
  } else if (m == ChorusPhaseMode::kQuadrature) {
    run<S, ChorusPhaseMode::kQuadrature>(k);
  } else {
    run<S, ChorusPhaseMode::kNormal>(k);
  }
}

long pre_delay_samples(double sr, double ms) { return whole_count(js_round(ms * sr / 1000.0), 0, kMaxLineLength); }

// The largest value of the depth lane (NaN skipped, never below 0).
double lane_peak(const float* lane, std::size_t n) {
  double peak = 0.0;
  for (std::size_t i = 0; i < n; i++) {
    if (lane[i] > peak) peak = lane[i];
  }
  return peak;
}

}  // namespace

int chorus_voice_count(double voices) {
  return static_cast<int>(whole_count(js_round(voices), kMinVoices, kMaxVoices));
}

long chorus_line_length(double sr, double pre_delay_ms, double peak_depth) {
  const long pre = pre_delay_samples(sr, pre_delay_ms);
  const long swing = whole_count(js_round(peak_depth * kSwingSeconds * sr), 0, kMaxLineLength);
  const long len = pre + swing + 8;
  return len < kMaxLineLength ? len : kMaxLineLength;
}

// A splitmix32-style finaliser over the seed and the voice index, so neighbouring voices get
// unrelated streams.
uint32_t chorus_voice_seed(uint32_t seed, int voice) {
  uint32_t z = seed + 0x9E3779B9u * static_cast<uint32_t>(voice + 1);
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  return z ^ (z >> 16);
}

ChorusStatus chorus_process(float* l, float* r, std::size_t n, const ChorusParams& p, const ChorusLanes& lanes,
                            const ChorusSwitches& sw) {
  if (n == 0) return ChorusStatus::kOk;
  const double sr = p.sr > 0.0 ? p.sr : 44100.0;
  const int count = chorus_voice_count(p.voices);
  double rate = sw.synced_rate > 0.0 ? sw.synced_rate : p.rate;
  if (!std::isfinite(rate)) rate = kFreeRate;
  const double peak = lanes.depth ? lane_peak(lanes.depth, n) : p.depth;
  const long len = chorus_line_length(sr, p.pre_delay_ms, peak);

  std::array<Voice, kMaxVoices> voices;
  Frame frame;
  frame.inc = phase_inc(sr, rate);
  frame.period = random_period(sr, rate);
  frame.smooth = random_smooth(sr, rate);
  frame.tone = tone_coeff(sr, p.tone);
  frame.swing = js_round(p.depth * kSwingSeconds * sr);
  frame.feedback = p.feedback;
  frame.width = p.width;
  const double period = static_cast<double>(frame.period);
  for (int v = 0; v < count; v++) {
    Voice& vc = voices[v];
    if (!vc.line_l.init(static_cast<std::size_t>(len)) || !vc.line_r.init(static_cast<std::size_t>(len))) {
      return ChorusStatus::kNoMemory;
    }
    vc.phase = kTwoPi * v / count;
    vc.pan = 2.0 * v / (count - 1) - 1.0;
    const double start = static_cast<double>(v) * period / count;
    vc.walk_l.timer = static_cast<long>(js_round(start));
    vc.walk_r.timer = static_cast<long>(js_round(start + 0.5 * period));
    vc.rng.seed(chorus_voice_seed(sw.seed, v));
  }
  const double pre = static_cast<double>(pre_delay_samples(sr, p.pre_delay_ms));
  Run k{l, r, n, p, lanes, sr, pre, frame, voices, count};
  switch (sw.shape) {
    case ChorusShape::kTriangle: run_shape<ChorusShape::kTriangle>(k, sw.phase); break;
    case ChorusShape::kRandom: run_shape<ChorusShape::kRandom>(k, sw.phase); break;
    default: run_shape<ChorusShape::kSine>(k, sw.phase); break;
  }
  return ChorusStatus::kOk;
}

}  // namespace vlm::dsp
