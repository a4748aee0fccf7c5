// The Bode shifter kernel: "Up" and "Down" really shift a sine by the carrier's frequency with the
// mirror image far below, "Both" gives the two sidebands; at 0 Hz the wet is the loop's echo alone
// (left circulating path A, right path B); the delay glide starting at the first sample's delay;
// feedback 95 % on a loud input bounded; mix 0 a bit-exact copy; and the whole layer against a
// reference written straight from its definition (the Part's ring-buffer indexing and filter forms)
// under swept lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "vlm/bodeshift/bodeshift.h"
#include "vlm/core/math.h"
#include "test_signals.h"

using namespace vlm::dsp;
using Wire = vlm::test::StereoPair;

namespace {

BodeshiftParams params(double sr, double shift, double delay_ms, double feedback, double mix = 1.0) {
  BodeshiftParams p;
  p.sr = sr;
  p.shift = shift;
  p.delay_ms = delay_ms;
  p.feedback = feedback;
  p.smear = 0.0;
  p.cross = 0.0;
  p.hpf = 20.0;
  p.lpf = 20000.0;
  p.lfo_rate = 0.0;
  p.lfo_depth = 0.0;
  p.mix = mix;
  return p;
}

Wire run(Wire w, const BodeshiftParams& p, BodeSideband side, const BodeshiftLanes& lanes = {}) {
  EXPECT_EQ(bodeshift_process(w.l.data(), w.r.data(), w.l.size(), p, lanes, side), BodeStatus::kOk);
  return w;
}

Wire sine_wire(std::size_t n, double hz, double sr, double amp) {
  Wire w;
  w.l = vlm::test::sine(n, hz, sr, amp);
  w.r = w.l;
  return w;
}

// The amplitude of y at f over [start, start + len).
double amplitude(const std::vector<float>& y, double f, double sr, std::size_t start, std::size_t len) {
  std::complex<double> acc = 0.0;
  for (std::size_t i = start; i < start + len; i++) acc += double(y[i]) * std::polar(1.0, -kTwoPi * f * i / sr);
  return std::abs(acc) * 2.0 / len;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

using vlm::test::peak;

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double s = 0.0;
  for (std::size_t i = from; i < to; i++) s += double(v[i]) * v[i];
  return std::sqrt(s / (to - from));
}

// The layer as its definition reads, with plain ring buffers and the sections written out.
Wire reference(const Wire& in, const BodeshiftParams& p, const BodeshiftLanes& lanes, BodeSideband side) {
  const std::size_t n = in.l.size();
  const double sr = p.sr;
  const long max_d = static_cast<long>(std::ceil(2000.0 * sr / 1000.0)) + 2;
  const auto cl = [](double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); };
  const auto at = [](const float* lane, std::size_t i, double fallback) { return lane ? double(lane[i]) : fallback; };
  double feedback = cl(p.feedback, 0, 0.95), g = cl(p.smear, 0, 1) * 0.7, cross = cl(p.cross, 0, 1);
  double a_h = std::exp(-kTwoPi * std::max(1.0, p.hpf) / sr);
  double a_l = std::exp(-kTwoPi * std::min(0.49 * sr, std::max(1.0, p.lpf)) / sr);
  const double alpha = 1.0 - std::exp(-1.0 / (0.030 * sr));
  const double static_ms = cl(p.delay_ms, 1, 2000);
  const double start = std::max(1.0, at(lanes.delay_ms, 0, static_ms) * sr / 1000.0);
  const double coeff_a[4] = {0.4799793, 0.8762236, 0.9755551, 0.9958343};
  const double coeff_b[4] = {0.1615678, 0.7329655, 0.9453307, 0.9904996};
  struct Ch {
    std::vector<float> buf, s1, s2;
    long p1 = 0, p2 = 0;
    double smooth = 0, lp = 0, lp_prev = 0, hp = 0, theta = 0, u_prev = 0;
    double ax[4][2] = {}, ay[4][2] = {}, bx[4][2] = {}, by[4][2] = {};  // [section][n-1, n-2]
  } ch[2];
  for (Ch& c : ch) {
    c.buf.assign(max_d, 0.0f);
    c.s1.assign(97, 0.0f);
    c.s2.assign(181, 0.0f);
    c.smooth = start;
  }
  ch[1].theta = kPi / 2;
  const auto section = [](double a, double x, double (&xs)[2], double (&ys)[2]) {
    const double y = a * x - xs[1] + a * ys[1];
    xs[1] = xs[0];
    xs[0] = x;
    ys[1] = ys[0];
    ys[0] = y;
    return y;
  };
  double phi = 0;
  long w = 0;
  Wire out = in;
  const std::vector<float>* src[2] = {&in.l, &in.r};
  std::vector<float>* dst[2] = {&out.l, &out.r};
  for (std::size_t i = 0; i < n; i++) {
    if (lanes.feedback) feedback = cl(lanes.feedback[i], 0, 0.95);
    if (lanes.smear) g = cl(lanes.smear[i], 0, 1) * 0.7;
    if (lanes.cross) cross = cl(lanes.cross[i], 0, 1);
    if ((lanes.hpf || lanes.lpf) && i % 32 == 0) {
      a_h = std::exp(-kTwoPi * std::max(1.0, at(lanes.hpf, i, p.hpf)) / sr);
      a_l = std::exp(-kTwoPi * std::min(0.49 * sr, std::max(1.0, at(lanes.lpf, i, p.lpf))) / sr);
    }
    double s = at(lanes.shift, i, p.shift);
    const double rate = at(lanes.lfo_rate, i, p.lfo_rate), depth = at(lanes.lfo_depth, i, p.lfo_depth);
    if (rate > 0 && depth > 0) s += depth * std::sin(phi);
    phi += kTwoPi * std::max(0.0, rate) / sr;
    if (phi >= kTwoPi) phi -= kTwoPi;
    const double inc = kTwoPi * s / sr;
    const double target = cl(at(lanes.delay_ms, i, static_ms) * sr / 1000.0, 1, max_d - 1);
    double delay_out[2], fb[2];
    for (int c = 0; c < 2; c++) {
      Ch& q = ch[c];
      q.smooth += (target - q.smooth) * alpha;
      const double dly = cl(q.smooth, 1, max_d - 1);
      const long d0 = static_cast<long>(std::floor(dly));
      const long r0 = ((w - d0) % max_d + max_d) % max_d, r1 = ((r0 - 1) % max_d + max_d) % max_d;
      delay_out[c] = q.buf[r0] + (dly - d0) * (q.buf[r1] - q.buf[r0]);
      double x = delay_out[c];
      if (g > 0) {
        for (int k = 0; k < 2; k++) {
          std::vector<float>& b = k == 0 ? q.s1 : q.s2;
          long& pos = k == 0 ? q.p1 : q.p2;
          const double v = b[pos];
          const double nn = x + g * v;
          b[pos] = static_cast<float>(nn);
          x = v - g * nn;
          pos = (pos + 1) % static_cast<long>(b.size());
        }
      }
      q.lp = (1 - a_l) * x + a_l * q.lp;
      q.hp = a_h * q.hp + a_h * (q.lp - q.lp_prev);
      q.lp_prev = q.lp;
      fb[c] = std::tanh(q.hp * feedback);
    }
    const double fbx[2] = {(1 - cross) * fb[0] + cross * fb[1], (1 - cross) * fb[1] + cross * fb[0]};
    const double mix = at(lanes.mix, i, p.mix);
    const double b_share = std::min(1.0, std::fabs(s) / 5);
    for (int c = 0; c < 2; c++) {
      Ch& q = ch[c];
      const double u = (*src[c])[i] + fbx[c];
      double a = q.u_prev, b = u;
      q.u_prev = u;
      for (int k = 0; k < 4; k++) {
        a = section(coeff_a[k], a, q.ax[k], q.ay[k]);
        b = section(coeff_b[k], b, q.bx[k], q.by[k]);
      }
      double shifted = a * std::cos(q.theta);
      if (side == BodeSideband::kUp) shifted += b * std::sin(q.theta);
      if (side == BodeSideband::kDown) shifted -= b * std::sin(q.theta);
      q.theta += inc;
      if (q.theta > 200 * kPi) q.theta -= 400 * kPi;
      if (q.theta < -200 * kPi) q.theta += 400 * kPi;
      q.buf[w] = static_cast<float>(shifted);
      (*dst[c])[i] = static_cast<float>((1 - mix) * (*src[c])[i] +
                                        mix * (shifted * 0.35 * b_share + delay_out[c] * (1 - 0.35 * b_share)));
    }
    w = (w + 1) % max_d;
  }
  return out;
}

}  // namespace

// The shift stage alone: a 2 s delay keeps the echo out of the window, so the wet is 35 % of the
// direct shifted signal. "Up" by 100 Hz moves a 1 kHz sine to 1100 Hz with the 900 Hz image more
// than 30 dB down (about 44 dB) and no carrier left at 1 kHz; "Down" mirrors it; "Both" keeps the two
// sidebands at half the amplitude each.
TEST(Bodeshift, UpAndDownShiftOneSideband) {
  const double sr = 44100, amp = 0.5;
  const std::size_t start = 4410, len = 66150;  // 1.5 s of whole 900, 1000 and 1100 Hz cycles
  const Wire in = sine_wire(start + len, 1000, sr, amp);
  const struct {
    BodeSideband side;
    double line_hz, image_hz;
  } cases[] = {{BodeSideband::kUp, 1100, 900}, {BodeSideband::kDown, 900, 1100}};
  for (const auto& c : cases) {
    const Wire out = run(in, params(sr, 100, 2000, 0), c.side);
    for (const std::vector<float>* ch : {&out.l, &out.r}) {
      const double line = amplitude(*ch, c.line_hz, sr, start, len);
      const double image = amplitude(*ch, c.image_hz, sr, start, len);
      EXPECT_NEAR(line, 0.35 * amp, 0.35 * amp * 0.01) << c.line_hz;
      EXPECT_LT(db(image / line), -30.0) << c.line_hz;
      EXPECT_LT(db(image / line), -40.0) << c.line_hz;  // the pair's measured accuracy at 1 kHz
      EXPECT_LT(amplitude(*ch, 1000, sr, start, len), 1e-4) << c.line_hz;
    }
  }
  const Wire both = run(in, params(sr, 100, 2000, 0), BodeSideband::kBoth);
  for (double hz : {900.0, 1100.0}) EXPECT_NEAR(amplitude(both.l, hz, sr, start, len), 0.35 * amp / 2, 0.35 * amp * 0.02);
}

// Shift 0, feedback 0, 10 ms: the wet is the echo alone, 441 samples late. The left carrier stands at
// 0 and the right at pi / 2, so "up" sends path A around the left loop and path B around the right:
// the first echo samples are the paths' impulse responses (A one sample later, starting with the
// product of its coefficients).
TEST(Bodeshift, ShiftZeroGivesThePureEcho) {
  const std::size_t n = 1000;
  const Wire out = run(vlm::test::stereo_impulse(n), params(44100, 0, 10, 0), BodeSideband::kUp);
  double prod_a = 1, prod_b = 1;
  for (double a : IirHilbert::kPathA) prod_a *= a;
  for (double b : IirHilbert::kPathB) prod_b *= b;
  for (std::size_t i = 0; i < 441; i++) {
    ASSERT_EQ(out.l[i], 0.0f) << i;
    ASSERT_EQ(out.r[i], 0.0f) << i;
  }
  EXPECT_EQ(out.l[441], 0.0f);
  EXPECT_NEAR(out.l[442], prod_a, 1e-6);
  EXPECT_NEAR(out.r[441], prod_b, 1e-6);
  IirHilbert h;
  for (std::size_t i = 441; i < n; i++) {
    const IirHilbert::Pair p = h.process(i == 441 ? 1.0 : 0.0);
    ASSERT_NEAR(out.l[i], p.a, 1e-6) << i;
    ASSERT_NEAR(out.r[i], p.b, 1e-6) << i;
  }
}

// The delay glides from the first sample's delay: a lane at 10 ms puts the echo at 441 samples even
// though the static delay is 500 ms; a static delay beyond 2 s (a synced bar at 60 bpm, 4000 ms) is
// held to 2 s.
TEST(Bodeshift, DelayStartsAtTheFirstSamplesDelayAndIsHeldTo2s) {
  const double sr = 44100;
  const struct {
    double static_ms;
    double lane_ms;  // 0: not automated
    std::size_t n, echo_at;
  } cases[] = {{500, 10, 1000, 441}, {10, 0, 1000, 441}, {4000, 0, 88400, 88200}, {0.2, 0, 100, 44} /* held to 1 ms */};
  for (const auto& c : cases) {
    std::vector<float> lane(c.n, static_cast<float>(c.lane_ms));
    BodeshiftLanes lanes;
    if (c.lane_ms > 0) lanes.delay_ms = lane.data();
    const Wire out = run(vlm::test::stereo_impulse(c.n), params(sr, 0, c.static_ms, 0), BodeSideband::kUp, lanes);
    std::size_t first = c.n;
    for (std::size_t i = 0; i < c.n && first == c.n; i++) {
      if (out.r[i] != 0.0f) first = i;
    }
    EXPECT_EQ(first, c.echo_at) << c.static_ms << " ms, lane " << c.lane_ms;
  }
}

// Feedback 95 % on a loud input, every sideband, with smear, cross and a wobbling shift: the tanh
// keeps the loop bounded, and once the input stops the tail does not grow.
TEST(Bodeshift, FullFeedbackOnALoudInputStaysBounded) {
  const double sr = 44100;
  const std::size_t n = 4 * 44100, loud = 44100;
  for (BodeSideband side : {BodeSideband::kUp, BodeSideband::kDown, BodeSideband::kBoth}) {
    for (double shift : {0.0, 3.0, -200.0}) {
      Wire in;
      in.l = vlm::test::noise(n, 31, 20.0);
      in.r = vlm::test::noise(n, 32, 20.0);
      std::fill(in.l.begin() + loud, in.l.end(), 0.0f);
      std::fill(in.r.begin() + loud, in.r.end(), 0.0f);
      BodeshiftParams p = params(sr, shift, 30, 0.95);
      p.smear = 1.0;
      p.cross = 0.5;
      p.hpf = 20;
      p.lpf = 20000;
      p.lfo_rate = 3;
      p.lfo_depth = 100;
      const Wire out = run(in, p, side);
      for (const std::vector<float>* ch : {&out.l, &out.r}) {
        ASSERT_TRUE(std::all_of(ch->begin(), ch->end(), [](float v) { return std::isfinite(v); }));
        // The shifted input (an all-pass pair of a signal peaking at 20) plus a loop held to 1 by the
        // tanh: far from a runaway.
        EXPECT_LT(peak(*ch), 100.0);
        EXPECT_LE(rms(*ch, n - 44100, n), rms(*ch, loud, loud + 44100) * 1.01);
      }
    }
  }
}

// Mix 0, static or a lane of zeros, under every other setting: the wire untouched, bit for bit.
TEST(Bodeshift, MixZeroIsABitExactCopy) {
  const std::size_t n = 20000;
  Wire in;
  in.l = vlm::test::noise(n, 3);
  in.r = vlm::test::noise(n, 4);
  std::vector<float> zeros(n, 0.0f), shift(n, 150.0f);
  for (bool lane : {false, true}) {
    BodeshiftParams p = params(44100, 80, 20, 0.9, lane ? 0.7 : 0.0);
    p.smear = 0.5;
    p.cross = 1;
    BodeshiftLanes lanes;
    if (lane) lanes.mix = zeros.data(), lanes.shift = shift.data();
    const Wire out = run(in, p, BodeSideband::kUp, lanes);
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.r, in.r);
  }
}

// The streamed layer against the reference, static and with every lane swept (the delay between 3
// and 40 ms, the corners crossing, the smear and LFO switching on and off), at two sample rates.
TEST(Bodeshift, MatchesTheReferenceUnderSweptLanes) {
  for (double sr : {44100.0, 48000.0}) {
    for (BodeSideband side : {BodeSideband::kUp, BodeSideband::kDown, BodeSideband::kBoth}) {
      for (bool automated : {false, true}) {
        const std::size_t n = 24000;
        Wire in;
        in.l = vlm::test::noise(n, 41);
        in.r = vlm::test::noise(n, 42);
        BodeshiftParams p = params(sr, 37.5, 12, 0.8, 0.9);
        p.smear = 0.4;
        p.cross = 0.3;
        p.hpf = 120;
        p.lpf = 6000;
        p.lfo_rate = 2.5;
        p.lfo_depth = 40;
        std::vector<float> shift(n), delay(n), fb(n), smear(n), cross(n), hpf(n), lpf(n), rate(n), depth(n), mix(n);
        for (std::size_t i = 0; i < n; i++) {
          const double t = double(i) / n;
          shift[i] = static_cast<float>(-200 + 400 * t);
          delay[i] = static_cast<float>(3 + 37 * std::fabs(std::sin(5 * t)));
          fb[i] = static_cast<float>(0.95 * (0.5 + 0.5 * std::sin(9 * t)));
          smear[i] = static_cast<float>(t < 0.3 ? 0 : t);
          cross[i] = static_cast<float>(t);
          hpf[i] = static_cast<float>(20 * std::pow(100, t));
          lpf[i] = static_cast<float>(20000 * std::pow(0.02, t));
          rate[i] = static_cast<float>(t < 0.5 ? 0 : 10 * t);
          depth[i] = static_cast<float>(100 * (1 - t));
          mix[i] = static_cast<float>(1 - 0.5 * t);
        }
        BodeshiftLanes lanes;
        if (automated) {
          lanes.shift = shift.data(), lanes.delay_ms = delay.data(), lanes.feedback = fb.data();
          lanes.smear = smear.data(), lanes.cross = cross.data(), lanes.hpf = hpf.data(), lanes.lpf = lpf.data();
          lanes.lfo_rate = rate.data(), lanes.lfo_depth = depth.data(), lanes.mix = mix.data();
        }
        const Wire got = run(in, p, side, lanes);
        const Wire want = reference(in, p, lanes, side);
        for (std::size_t i = 0; i < n; i++) {
          ASSERT_NEAR(got.l[i], want.l[i], 2e-5) << "sr " << sr << " side " << int(side) << " lanes " << automated << " at " << i;
          ASSERT_NEAR(got.r[i], want.r[i], 2e-5) << "sr " << sr << " side " << int(side) << " lanes " << automated << " at " << i;
        }
      }
    }
  }
}

TEST(Bodeshift, LineLengthHoldsTwoSeconds) {
  EXPECT_EQ(bodeshift_line_length(44100), 88202u);
  EXPECT_EQ(bodeshift_line_length(48000), 96002u);
  EXPECT_EQ(bodeshift_line_length(22050.3), 44103u);
}
