#include "vlm/bodeshift/bodeshift.h"

#include <cmath>

#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/allpass.h"
#include "vlm/stage/delay_line.h"
#include "vlm/stage/one_pole.h"

namespace vlm::dsp {

namespace {

constexpr double kMaxDelayMs = 2000.0;
constexpr double kMaxFeedback = 0.95;     // with the tanh, the loop cannot run away
constexpr double kSmearGain = 0.7;        // the smear all-passes' gain at 100 %
constexpr std::size_t kSmearA = 97;       // about 2.2 ms at 44.1 kHz
constexpr std::size_t kSmearB = 181;      // about 4.1 ms
constexpr double kDelayGlideSeconds = 0.030;
constexpr double kDirectShare = 0.35;     // of the wet, the direct shifted signal once b reaches 1
constexpr double kFullDirectHz = 5.0;     // the shift at which b reaches 1
constexpr std::size_t kCoeffBlock = 32;   // automated corners are refreshed this often
// The carrier and LFO phases are kept within +-200 pi by whole turns, far from where a double loses
// the fraction of a turn.
constexpr double kPhaseLimit = 200.0 * kPi;
// A phase's cos and sin are rotated sample by sample and set from the phase itself this often, so
// rounding in the rotation stays near 1e-13.
constexpr int kRotorResync = 4096;
// Increments up to this (radians; 700 Hz at 44.1 kHz) rotate by their Taylor series, whose first
// term left out is below 1e-18; larger ones take the phase's cos and sin directly.
constexpr double kSmallAngle = 0.1;

// v limited to lo..hi, NaN read as lo.
double clamp_finite(double v, double lo, double hi) { return v >= lo ? (v < hi ? v : hi) : lo; }

// The high-pass coefficient exp(-2 pi max(1, f) / sr).
double highpass_coeff(double hz, double sr) { return std::exp(-kTwoPi * clamp_finite(hz, 1.0, 0.5 * sr) / sr); }

// The low-pass pole exp(-2 pi min(0.49 sr, max(1, f)) / sr).
double lowpass_pole(double hz, double sr) { return std::exp(-kTwoPi * clamp_finite(hz, 1.0, 0.49 * sr) / sr); }

// An accumulated phase theta with its cos and sin, kept without a trig call per sample: the carriers
// and the LFO.
class Rotor {
 public:
  double cos_theta() const { return c_; }
  double sin_theta() const { return s_; }

  void advance(double inc) {
    theta_ += inc;
    if (theta_ > kPhaseLimit) theta_ -= 2.0 * kPhaseLimit;
    else if (theta_ < -kPhaseLimit) theta_ += 2.0 * kPhaseLimit;
    if (++since_sync_ >= kRotorResync || !(std::fabs(inc) <= kSmallAngle)) {
      c_ = std::cos(theta_);
      s_ = std::sin(theta_);
      since_sync_ = 0;
      return;
    }
    const double x2 = inc * inc;
    const double si = inc * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0))));
    const double ci = 1.0 - x2 / 2.0 * (1.0 - x2 / 12.0 * (1.0 - x2 / 30.0 * (1.0 - x2 / 56.0 * (1.0 - x2 / 90.0))));
    const double c = c_ * ci - s_ * si;
    s_ = s_ * ci + c_ * si;
    c_ = c;
  }

 private:
  double theta_ = 0.0;  // radians
  double c_ = 1.0, s_ = 0.0;
  int since_sync_ = 0;
};

// One channel of the loop.
struct Channel {
  DelayLine line;
  Allpass smear_a, smear_b;
  OnePoleLowpass lp;
  OnePoleHighpass hp;
  IirHilbert hilbert;

  bool init(std::size_t line_length) {
    return line.init(line_length) && smear_a.init(kSmearA) && smear_b.init(kSmearB);
  }
};

}  // namespace

std::size_t bodeshift_line_length(double sr) {
  const double samples = std::ceil(kMaxDelayMs * sr / 1000.0) + 2.0;
  return static_cast<std::size_t>(whole_count(samples, 3, 1L << 30));
}

BodeStatus bodeshift_process(float* l, float* r, std::size_t n, const BodeshiftParams& p, const BodeshiftLanes& lanes,
                             BodeSideband side) {
  if (n == 0) return BodeStatus::kOk;
  const double mix = clamp_finite(p.mix, 0.0, 1.0);
  if (!lanes.mix && !(mix > 0.0)) return BodeStatus::kOk;  // all dry: the wire as it is
  const double sr = p.sr > 0.0 && std::isfinite(p.sr) ? p.sr : 44100.0;

  const std::size_t max_d = bodeshift_line_length(sr);
  const double max_delay = static_cast<double>(max_d - 1);
  Channel ch[2];
  if (!ch[0].init(max_d) || !ch[1].init(max_d)) return BodeStatus::kNoMemory;
  // The right carrier starts a quarter cycle ahead of the left and turns at the same rate, so it stays
  // there: its cos and sin are -sin and cos of the left's phase.
  Rotor carrier;

  const double delay_ms = clamp_finite(p.delay_ms, 1.0, kMaxDelayMs);
  const double glide = 1.0 - std::exp(-1.0 / (kDelayGlideSeconds * sr));
  // Both channels' delays glide alike from the first sample's delay, so no glide is heard at the
  // end of the finished output.
  const double first_ms = lane_at(lanes.delay_ms, n, 0, delay_ms);
  double delay = clamp_finite(first_ms * sr / 1000.0, 1.0, max_delay);

  double feedback = clamp_finite(p.feedback, 0.0, kMaxFeedback);
  double g = clamp_finite(p.smear, 0.0, 1.0) * kSmearGain;
  double cross = clamp_finite(p.cross, 0.0, 1.0);
  const auto set_corners = [&](double hpf, double lpf) {
    const double a_h = highpass_coeff(hpf, sr);
    const double a_l = lowpass_pole(lpf, sr);
    for (Channel& c : ch) {
      c.hp.set_coeff(a_h);
      c.lp.set_coeff(1.0 - a_l);
    }
  };
  set_corners(p.hpf, p.lpf);
  const bool corners_move = lanes.hpf || lanes.lpf;
  for (Channel& c : ch) {
    c.smear_a.set_gain(g);
    c.smear_b.set_gain(g);
  }

  Rotor lfo;  // the shift's sine LFO, from phase 0
  const double lfo_rate = clamp_finite(p.lfo_rate, 0.0, 0.5 * sr);
  const double lfo_depth = std::fmax(0.0, p.lfo_depth);  // NaN reads as 0
  float* io[2] = {l, r};

  for (std::size_t i = 0; i < n; i++) {
    if (lanes.feedback) feedback = clamp_finite(lanes.feedback[i], 0.0, kMaxFeedback);
    if (lanes.smear) {
      g = clamp_finite(lanes.smear[i], 0.0, 1.0) * kSmearGain;
      for (Channel& c : ch) {
        c.smear_a.set_gain(g);
        c.smear_b.set_gain(g);
      }
    }
    if (lanes.cross) cross = clamp_finite(lanes.cross[i], 0.0, 1.0);
    if (corners_move && i % kCoeffBlock == 0) set_corners(lane_or(lanes.hpf, i, p.hpf), lane_or(lanes.lpf, i, p.lpf));

    double s = lane_or(lanes.shift, i, p.shift);
    const double rate = lanes.lfo_rate ? clamp_finite(lanes.lfo_rate[i], 0.0, 0.5 * sr) : lfo_rate;
    const double depth = lanes.lfo_depth ? std::fmax(0.0, double(lanes.lfo_depth[i])) : lfo_depth;
    if (rate > 0.0 && depth > 0.0) s += depth * lfo.sin_theta();
    if (!std::isfinite(s)) s = 0.0;  // a carrier that cannot turn stands still
    lfo.advance(kTwoPi * rate / sr);
    const double inc = kTwoPi * s / sr;

    const double ms = lanes.delay_ms ? lanes.delay_ms[i] : delay_ms;
    delay += (clamp_finite(ms * sr / 1000.0, 1.0, max_delay) - delay) * glide;
    const double dly = clamp_finite(delay, 1.0, max_delay);

    double echo[2], fb[2];
    for (int c = 0; c < 2; c++) {
      Channel& q = ch[c];
      // Read before this sample's write: a delay of d samples is the value written d samples ago.
      echo[c] = q.line.read_linear(dly - 1.0);
      double x = echo[c];
      if (g > 0.0) x = q.smear_b.process(q.smear_a.process(x));
      x = q.hp.process(q.lp.process(x));
      fb[c] = std::tanh(x * feedback);
    }
    const double fb_l = (1.0 - cross) * fb[0] + cross * fb[1];
    const double fb_r = (1.0 - cross) * fb[1] + cross * fb[0];

    const double b = std::fmin(1.0, std::fabs(s) / kFullDirectHz);
    const double m = lanes.mix ? clamp_finite(lanes.mix[i], 0.0, 1.0) : mix;
    const double fb_in[2] = {fb_l, fb_r};
    const double cos_t = carrier.cos_theta(), sin_t = carrier.sin_theta();
    const double cs[2][2] = {{cos_t, sin_t}, {-sin_t, cos_t}};
    carrier.advance(inc);
    for (int c = 0; c < 2; c++) {
      Channel& q = ch[c];
      const double in = io[c][i];
      const double shifted = bode_sideband(side, q.hilbert.process(in + fb_in[c]), cs[c][0], cs[c][1]);
      q.line.write(shifted);
      io[c][i] = to_finite_float((1.0 - m) * in +
                                 m * (shifted * kDirectShare * b + echo[c] * (1.0 - kDirectShare * b)));
    }
  }
  return BodeStatus::kOk;
}

}  // namespace vlm::dsp
