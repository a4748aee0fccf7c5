/*
 * Shapes a stereo block in place with four formant sections per channel, interpolated between five
 * vowels. Limited parameters become formant frequencies, gains and Q, and these become biquads,
 * which run in series as peaks or in parallel as bandpasses. Each channel feeds its saturated,
 * low-passed last wet sample back into its input, so samples must run in order. Without lanes the
 * sections are designed once; with them they are redesigned only when the smoothed position or the
 * shape has moved enough. Filter state lives for one call, and the channel means come off at the
 * end.
 */
#include "vlm/vowelfilter/vowelfilter.h"

#include <cmath>

#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/one_pole.h"

namespace vlm::dsp {

const double kVowelFormantHz[kVowelCount][kFormantCount] = {
    {800, 1200, 2500, 3500},  // A
    {530, 1840, 2480, 3400},  // E
    {270, 2290, 3010, 3700},  // I
    {570, 840, 2410, 3400},   // O
    {300, 870, 2240, 3300},   // U
};
const double kVowelFormantDb[kVowelCount][kFormantCount] = {
    {14, 12, 7, 3}, {11, 13, 9, 3}, {8, 14, 11, 4}, {14, 9, 6, 2}, {12, 7, 5, 2},
};
const double kVowelQBase[kFormantCount] = {9, 13, 17, 22};

namespace {

constexpr double kMinFormantHz = 20.0;
constexpr double kMaxFormantShare = 0.48;  // of the sampling rate
constexpr double kFeedbackCornerHz = 4000.0;
constexpr double kPositionSeconds = 0.007;  // the position smoother's time constant
constexpr double kStereoPositions = 1.5;    // half the channels' distance at full stereo spread
constexpr double kMaxPosition = kVowelCount - 1;
constexpr std::size_t kRefreshSamples = 32;  // automated shift, spread and resonance are read this often
constexpr double kRatioTolerance = 0.001;     // relative change of the shift ratio or spread factor adopted
constexpr double kResonanceTolerance = 0.002;  // change of the Q multiplier adopted
constexpr double kPositionTolerance = 0.005;   // smoothed movement that redesigns a channel
constexpr double kDcThreshold = 1e-5;

// v limited to lo..hi, NaN read as lo.
double clamp_finite(double v, double lo, double hi) { return v >= lo ? (v < hi ? v : hi) : lo; }

// The four sections of one channel with their weights (1 in series, 10^(g / 20) in parallel).
class FormantBank {
 public:
  void design(VowelMode mode, double sr, const VowelFormants& f, double resonance) {
    for (int j = 0; j < kFormantCount; j++) {
      section_[j].set(vowel_section(mode, sr, f.hz[j], vowel_q(j, resonance), f.db[j]));
      // A bandpass section gets its formant gain here, 14 dB giving a weight of about 5.01; a
      // peaking section already has the gain in its coefficients.
      weight_[j] = mode == VowelMode::kBandpass ? std::pow(10.0, f.db[j] / 20.0) : 1.0;
    }
  }
  double series(double x) {
    for (Biquad& s : section_) x = s.process(x);
    return x;
  }
  double parallel(double x) {
    double sum = 0.0;
    for (int j = 0; j < kFormantCount; j++) sum += section_[j].process(x) * weight_[j];
    return sum;
  }

 private:
  Biquad section_[kFormantCount];
  double weight_[kFormantCount] = {1, 1, 1, 1};
};

struct Channel {
  FormantBank bank;
  OnePoleLowpass feedback_lp;  // the saturated previous wet sample, low-passed at 4 kHz
  double prev_wet = 0.0;
  OnePoleLowpass position;     // the smoothed position (automation path)
  double built_at = 0.0;       // the smoothed position the sections were last designed at
  bool built = false;
  double sum = 0.0;            // of the stored output, for the DC removal

  // One sample: d dry, fb feedback 0..0.75, m mix.
  float step(double d, double fb, double m, VowelMode mode) {
    // tanh keeps the fed-back sample within -1..1 before fb scales it, so a loud resonance cannot
    // send back more than fb going into the low-pass.
    const double fb_lp = feedback_lp.process(std::tanh(prev_wet) * fb);
    const double x = d + fb_lp;
    const double wet = mode == VowelMode::kBandpass ? bank.parallel(x) : bank.series(x);
    prev_wet = wet;
    const float out = static_cast<float>(d + (wet - d) * m);
    // Sums the rounded float, not the double, so that the mean matches what is stored.
    sum += out;
    return out;
  }
};

// The values shaping every section, as in force.
struct Shape {
  double ratio = 1.0;
  double factor = 1.0;
  double resonance = 0.25;
};

bool moved_relative(double now, double was, double tolerance) {
  return std::fabs(now - was) > tolerance * std::fabs(was);
}

// Takes each channel's mean off it when it exceeds the threshold.
void remove_dc(float* x, std::size_t n, double sum) {
  const double mean = sum / static_cast<double>(n);
  // Written as a negation so that a NaN mean also leaves the samples alone.
  if (!(std::fabs(mean) > kDcThreshold)) return;
  for (std::size_t i = 0; i < n; i++) x[i] = static_cast<float>(x[i] - mean);
}

}  // namespace

// A spread of 24 doubles the log distances and -24 halves them; 0 gives exactly 1, which lets
// vowel_formants() skip its log step.
double vowel_spread_factor(double spread) { return std::pow(2.0, spread / 24.0); }

double vowel_q(int j, double resonance) { return kVowelQBase[j] * resonance; }

VowelFormants vowel_formants(double pos, double ratio, double spread_factor) {
  const double p = clamp_finite(pos, 0.0, kMaxPosition);
  // Capped at the last but one vowel so that hi stays in the table: position 4 gives lo = 3 and t
  // = 1. Position 1.5 lies halfway between E and I, so its first formant is 400 Hz at 9.5 dB
  // before the shift.
  const int lo = static_cast<int>(std::fmin(kMaxPosition - 1, std::floor(p)));
  const int hi = lo + 1;
  const double t = p - lo;
  VowelFormants f;
  for (int j = 0; j < kFormantCount; j++) {
    f.hz[j] = (kVowelFormantHz[lo][j] + t * (kVowelFormantHz[hi][j] - kVowelFormantHz[lo][j])) * ratio;
    f.db[j] = kVowelFormantDb[lo][j] + t * (kVowelFormantDb[hi][j] - kVowelFormantDb[lo][j]);
  }
  if (spread_factor != 1.0) {
    // Scales the formants about their geometric mean, which itself stays put. With a factor of 2,
    // a formant one octave above the mean ends up two octaves above it.
    double mu = 0.0;
    for (double hz : f.hz) mu += std::log(hz);
    mu /= kFormantCount;
    for (double& hz : f.hz) hz = std::exp(mu + (std::log(hz) - mu) * spread_factor);
  }
  return f;
}

BiquadCoeffs vowel_section(VowelMode mode, double sr, double hz, double q, double db) {
  // Catches what shift and spread can produce: a ratio of 0 or below gives frequencies that are
  // not positive, or NaN after the log step, and both land on 20 Hz. At 44100 Hz the upper limit
  // is 21168 Hz.
  const double fc = clamp_finite(hz, kMinFormantHz, kMaxFormantShare * sr);
  return mode == VowelMode::kBandpass ? bandpass_coeffs(sr, fc, q) : peaking_coeffs(sr, fc, q, db);
}

void vowelfilter_process(float* l, float* r, std::size_t n, const VowelfilterParams& p,
                         const VowelfilterLanes& lanes, VowelMode mode) {
  // The mean is divided by n, and the automated path reads its targets at index 0, so an empty
  // block must leave here.
  if (n == 0) return;
  // The negated test also sends a NaN mix down this exit. A mix lane keeps the block going even
  // when p.mix is 0.
  if (!lanes.mix && !(p.mix > 0.0)) return;  // all dry: the wire as it is, mean included
  const double sr = p.sr > 0.0 && std::isfinite(p.sr) ? p.sr : 44100.0;
  const double pos = clamp_finite(p.pos, 0.0, kMaxPosition);
  // Full stereo puts the channels 1.5 positions to either side: position 2 gives 0.5 on the left
  // and 3.5 on the right.
  const double half = clamp_finite(p.stereo, 0.0, 1.0) * kStereoPositions;
  const double feedback = clamp_finite(p.feedback, 0.0, 0.75);
  const double mix = clamp_finite(p.mix, 0.0, 1.0);
  Shape shape;
  shape.ratio = finite_or(p.shift, 1.0);
  shape.factor = vowel_spread_factor(finite_or(p.spread, 0.0));
  shape.resonance = finite_or(p.resonance, 0.25);

  Channel ch[2];
  float* const out[2] = {l, r};
  for (Channel& c : ch) c.feedback_lp.set_coeff(1.0 - std::exp(-kTwoPi * kFeedbackCornerHz / sr));
  const auto design = [&](Channel& c, double at) {
    c.bank.design(mode, sr, vowel_formants(at, shape.ratio, shape.factor), shape.resonance);
    c.built_at = at;
    c.built = true;
  };

  const bool automated = lanes.pos || lanes.shift || lanes.spread || lanes.resonance || lanes.feedback ||
                         lanes.stereo || lanes.mix;
  if (!automated) {
    design(ch[0], clamp(pos - half, 0.0, kMaxPosition));
    design(ch[1], clamp(pos + half, 0.0, kMaxPosition));
    for (std::size_t i = 0; i < n; i++) {
      l[i] = ch[0].step(l[i], feedback, mix, mode);
      r[i] = ch[1].step(r[i], feedback, mix, mode);
    }
  } else {
    const bool shape_lanes = lanes.shift || lanes.spread || lanes.resonance;
    // Left and right target positions at sample i. The centre is limited before the stereo offset
    // and each side again after it, so near an end of the vowel row one side stops while the other
    // still moves.
    const auto targets = [&](std::size_t i, double* t) {
      const double at = clamp_finite(lane_at(lanes.pos, n, i, pos), 0.0, kMaxPosition);
      const double h = lanes.stereo ? clamp_finite(lanes.stereo[i], 0.0, 1.0) * kStereoPositions : half;
      t[0] = clamp(at - h, 0.0, kMaxPosition);
      t[1] = clamp(at + h, 0.0, kMaxPosition);
    };
    double t[2];
    targets(0, t);
    for (int c = 0; c < 2; c++) {
      ch[c].position.set_time_constant(kPositionSeconds, sr);
      // Starts the smoother on the first target; otherwise the block would open with a glide from
      // another vowel.
      ch[c].position.reset(t[c]);
    }
    for (std::size_t i = 0; i < n; i++) {
      bool rebuild = false;
      if (shape_lanes && i % kRefreshSamples == 0) {
        Shape now;
        now.ratio = finite_or(lane_at(lanes.shift, n, i, p.shift), 1.0);
        now.factor = vowel_spread_factor(finite_or(lane_at(lanes.spread, n, i, p.spread), 0.0));
        now.resonance = finite_or(lane_at(lanes.resonance, n, i, p.resonance), 0.25);
        // The comparison is with the shape last adopted, not the last one read, so a slow drift
        // adds up until it passes a tolerance and is taken over.
        if (moved_relative(now.ratio, shape.ratio, kRatioTolerance) ||
            moved_relative(now.factor, shape.factor, kRatioTolerance) ||
            std::fabs(now.resonance - shape.resonance) > kResonanceTolerance) {
          shape = now;
          rebuild = true;
        }
      }
      targets(i, t);
      const double fb = lanes.feedback ? clamp_finite(lanes.feedback[i], 0.0, 0.75) : feedback;
      const double m = lanes.mix ? clamp_finite(lanes.mix[i], 0.0, 1.0) : mix;
      for (int c = 0; c < 2; c++) {
        const double s = ch[c].position.process(t[c]);
        // A new shape redesigns both channels, while movement redesigns only the channel that
        // moved. The built flag forces a design on the first sample, since built_at means nothing
        // before that.
        if (rebuild || !ch[c].built || std::fabs(s - ch[c].built_at) > kPositionTolerance) design(ch[c], s);
        out[c][i] = ch[c].step(out[c][i], fb, m, mode);
      }
    }
  }
  for (int c = 0; c < 2; c++) remove_dc(out[c], n, ch[c].sum);
}

}  // namespace vlm::dsp
