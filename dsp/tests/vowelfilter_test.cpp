// The vowel formant filter layer: the formant table at its positions, the Q per resonance, the section
// designs and their frequency limit, the layer against a reference written straight from the layer's
// description (whole-wire arrays, the DC removal over a stored copy) over static and automated
// settings in both topologies, the automation rules (the 32-sample refresh, the 7 ms position
// smoother), the stereo offset, a steady sine at F1 of "A", the bounded feedback and the untouched
// wire at mix 0.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "vlm/records/records.h"
#include "vlm/vowelfilter/vowelfilter.h"
#include "test_signals.h"

using namespace vlm::dsp;
using Wire = vlm::test::StereoPair;

namespace {

// ---- Reference, written from the description -----------------------------------------------

const double kRefF[5][4] = {
    {800, 1200, 2500, 3500}, {530, 1840, 2480, 3400}, {270, 2290, 3010, 3700}, {570, 840, 2410, 3400}, {300, 870, 2240, 3300}};
const double kRefG[5][4] = {{14, 12, 7, 3}, {11, 13, 9, 3}, {8, 14, 11, 4}, {14, 9, 6, 2}, {12, 7, 5, 2}};
const double kRefQ[4] = {9, 13, 17, 22};

struct RefSection {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

void ref_design(RefSection& s, bool bandpass, double sr, double fc, double q, double g) {
  fc = std::min(std::max(fc, 20.0), 0.48 * sr);
  const double w0 = 2 * M_PI * fc / sr;
  const double alpha = std::sin(w0) / (2 * q);
  if (!bandpass) {
    const double A = std::pow(10.0, g / 40);
    const double a0 = 1 + alpha / A;
    s.b0 = (1 + alpha * A) / a0, s.b1 = -2 * std::cos(w0) / a0, s.b2 = (1 - alpha * A) / a0;
    s.a1 = -2 * std::cos(w0) / a0, s.a2 = (1 - alpha / A) / a0;
  } else {
    const double a0 = 1 + alpha;
    s.b0 = alpha / a0, s.b1 = 0, s.b2 = -alpha / a0, s.a1 = -2 * std::cos(w0) / a0, s.a2 = (1 - alpha) / a0;
  }
}

void ref_formants(double pos, double r, double k, double* f, double* g) {
  const int lo = std::min(3, int(std::floor(pos)));
  const double t = pos - lo;
  for (int j = 0; j < 4; j++) {
    f[j] = (kRefF[lo][j] + t * (kRefF[lo + 1][j] - kRefF[lo][j])) * r;
    g[j] = kRefG[lo][j] + t * (kRefG[lo + 1][j] - kRefG[lo][j]);
  }
  if (k != 1) {
    double mu = 0;
    for (int j = 0; j < 4; j++) mu += std::log(f[j]) / 4;
    for (int j = 0; j < 4; j++) f[j] = std::exp(mu + (std::log(f[j]) - mu) * k);
  }
}

// Controls in their panel units; lanes as the render fills them (pos 4y, feedback 75y percent, shift
// st, spread, resonance %, stereo %, mix a fraction), empty when not automated. The reference reads
// a lane's value as the core holds it, converted to its unit and stored as float32: with feedback
// the loop can amplify a rounding difference until the two no longer compare.
struct RefSettings {
  double sr = 44100, pos = 0, shift = 0, spread = 0, resonance = 25, feedback = 0, stereo = 0, mix = 100;
  bool bandpass = false;
  std::vector<float> lane_pos, lane_shift, lane_spread, lane_res, lane_fb, lane_stereo, lane_mix;
};

struct RefChannel {
  RefSection s[4];
  double w[4] = {1, 1, 1, 1};
  double fb_lp = 0, prev = 0;
  void build(bool bp, double sr, double pos, double r, double k, double res) {
    double f[4], g[4];
    ref_formants(pos, r, k, f, g);
    for (int j = 0; j < 4; j++) {
      ref_design(s[j], bp, sr, f[j], kRefQ[j] * res, g[j]);
      w[j] = bp ? std::pow(10.0, g[j] / 20) : 1;
    }
  }
  double step(bool bp, double sr, double d, double fb, double m) {
    const double c4 = std::exp(-2 * M_PI * 4000 / sr);
    fb_lp += (1 - c4) * (std::tanh(prev) * fb - fb_lp);  // c4 fb_lp + (1 - c4) tanh(prev) fb
    const double x = d + fb_lp;
    double wet = 0;
    if (bp) {
      for (int j = 0; j < 4; j++) wet += s[j].run(x) * w[j];
    } else {
      wet = x;
      for (int j = 0; j < 4; j++) wet = s[j].run(wet);
    }
    prev = wet;
    return d + (wet - d) * m;
  }
};

std::vector<double> ref_channel_out(const std::vector<float>& in, std::vector<double> out) {
  double mean = 0;
  for (double v : out) mean += v;
  mean /= double(in.size());
  if (std::fabs(mean) > 1e-5) {
    for (double& v : out) v -= mean;
  }
  return out;
}

void ref_process(Wire& w, const RefSettings& c) {
  const std::size_t n = w.l.size();
  const bool automated = !c.lane_pos.empty() || !c.lane_shift.empty() || !c.lane_spread.empty() ||
                         !c.lane_res.empty() || !c.lane_fb.empty() || !c.lane_stereo.empty() || !c.lane_mix.empty();
  if (c.mix == 0 && c.lane_mix.empty()) return;
  std::vector<double> out[2] = {std::vector<double>(n), std::vector<double>(n)};
  const std::vector<float>* in[2] = {&w.l, &w.r};
  RefChannel ch[2];
  const double r0 = std::pow(2.0, c.shift / 12), k0 = std::pow(2.0, c.spread / 24), res0 = c.resonance / 100;
  if (!automated) {
    const double half = c.stereo / 100 * 1.5;
    ch[0].build(c.bandpass, c.sr, std::min(4.0, std::max(0.0, c.pos - half)), r0, k0, res0);
    ch[1].build(c.bandpass, c.sr, std::min(4.0, std::max(0.0, c.pos + half)), r0, k0, res0);
    for (int k = 0; k < 2; k++) {
      for (std::size_t i = 0; i < n; i++) out[k][i] = ch[k].step(c.bandpass, c.sr, (*in[k])[i], c.feedback / 100, c.mix / 100);
    }
  } else {
    double r = r0, kk = k0, res = res0;
    const double alpha = 1 - std::exp(-1 / (0.007 * c.sr));
    double s[2] = {0, 0}, built[2] = {0, 0};
    bool any_built[2] = {false, false};
    const bool shape_auto = !c.lane_shift.empty() || !c.lane_spread.empty() || !c.lane_res.empty();
    const auto held = [](double v) { return double(float(v)); };
    for (std::size_t i = 0; i < n; i++) {
      const double pos = c.lane_pos.empty() ? c.pos : c.lane_pos[i];
      const double half = (c.lane_stereo.empty() ? c.stereo / 100 : held(c.lane_stereo[i] / 100.0)) * 1.5;
      const double target[2] = {std::min(4.0, std::max(0.0, pos - half)), std::min(4.0, std::max(0.0, pos + half))};
      bool force = false;
      if (i % 32 == 0 && shape_auto) {
        const double ri = c.lane_shift.empty() ? r0 : held(std::pow(2.0, c.lane_shift[i] / 12.0));
        const double ki = std::pow(2.0, (c.lane_spread.empty() ? c.spread : c.lane_spread[i]) / 24);
        const double resi = c.lane_res.empty() ? res0 : held(c.lane_res[i] / 100.0);
        if (std::fabs(ri - r) / r > 0.001 || std::fabs(ki - kk) / kk > 0.001 || std::fabs(resi - res) > 0.002) {
          r = ri, kk = ki, res = resi;
          force = true;
        }
      }
      if (i == 0) s[0] = target[0], s[1] = target[1];
      const double fb = c.lane_fb.empty() ? c.feedback / 100 : held(c.lane_fb[i] / 100.0);
      const double m = c.lane_mix.empty() ? c.mix / 100 : c.lane_mix[i];
      for (int k = 0; k < 2; k++) {
        s[k] += (target[k] - s[k]) * alpha;
        if (force || !any_built[k] || std::fabs(s[k] - built[k]) > 0.005) {
          ch[k].build(c.bandpass, c.sr, s[k], r, kk, res);
          built[k] = s[k];
          any_built[k] = true;
        }
        out[k][i] = ch[k].step(c.bandpass, c.sr, (*in[k])[i], fb, m);
      }
    }
  }
  // The wire holds float32: the reference's output is stored, then its mean taken off.
  for (int k = 0; k < 2; k++) {
    std::vector<float>& dst = k == 0 ? w.l : w.r;
    std::vector<double> stored(n);
    for (std::size_t i = 0; i < n; i++) stored[i] = static_cast<float>(out[k][i]);
    const std::vector<double> done = ref_channel_out(dst, stored);
    for (std::size_t i = 0; i < n; i++) dst[i] = static_cast<float>(done[i]);
  }
}

// ---- The layer through its record and lanes ----------------------------------------------------

void run_layer(Wire& w, const RefSettings& c) {
  const double rec[] = {c.sr, c.pos, c.shift, c.spread, c.resonance, c.feedback, c.stereo, c.mix};
  static_assert(kVowelfilterParamCount == 8, "sr, pos, shift, spread, resonance, feedback, stereo, mix");
  const VowelfilterParams p = vowelfilter_params_from_record(rec);
  std::vector<float> copies[7] = {c.lane_pos, c.lane_shift, c.lane_spread, c.lane_res, c.lane_fb, c.lane_stereo, c.lane_mix};
  float* arrays[7];
  for (int k = 0; k < 7; k++) arrays[k] = copies[k].empty() ? nullptr : copies[k].data();
  const VowelfilterLanes lanes = vowelfilter_lanes_from_arrays(arrays, w.l.size());
  vowelfilter_process(w.l.data(), w.r.data(), w.l.size(), p, lanes, c.bandpass ? VowelMode::kBandpass : VowelMode::kPeaking);
}

Wire noisy_wire(std::size_t n, double offset) {
  Wire w(n);
  w.l = vlm::test::noise(n, 11);
  w.r = vlm::test::noise(n, 12);
  for (std::size_t i = 0; i < n; i++) w.l[i] += float(offset), w.r[i] -= float(0.5 * offset);
  return w;
}

// The first sample where two runs part: the layer ends by taking each run's own mean off, which
// shifts one run against the other by a constant, so that shift does not count.
std::size_t first_change(const std::vector<float>& a, const std::vector<float>& b) {
  const double shift = double(a[0]) - double(b[0]);
  for (std::size_t i = 0; i < a.size(); i++) {
    if (std::fabs(double(a[i]) - double(b[i]) - shift) > 1e-6) return i;
  }
  return a.size();
}

std::vector<float> ramp(std::size_t n, double from, double to) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = float(from + (to - from) * double(i) / double(n - 1));
  return v;
}

std::vector<float> wobble(std::size_t n, double centre, double swing, double cycles) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = float(centre + swing * std::sin(2 * M_PI * cycles * double(i) / double(n)));
  return v;
}

double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0;
  for (std::size_t i = 0; i < a.size(); i++) m = std::fmax(m, std::fabs(double(a[i]) - double(b[i])));
  return m;
}

using vlm::test::peak;

double mean(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += x;
  return s / double(v.size());
}

// |H(e^jw)| of one section.
double magnitude(const BiquadCoeffs& c, double hz, double sr) {
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / sr);
  return std::abs((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1));
}

// The amplitude of the hz component of v[from..], by correlation with a sine and a cosine.
double amplitude_at(const std::vector<float>& v, std::size_t from, double hz, double sr) {
  double s = 0, c = 0;
  for (std::size_t i = from; i < v.size(); i++) {
    s += v[i] * std::sin(2 * M_PI * hz * double(i) / sr);
    c += v[i] * std::cos(2 * M_PI * hz * double(i) / sr);
  }
  return 2.0 * std::hypot(s, c) / double(v.size() - from);
}

}  // namespace

// ---- Formants ----------------------------------------------------------------------------------

TEST(VowelFormants, PositionsShiftAndSpread) {
  // Whole positions are the table's vowels; 4 is U exactly (lo 3, t 1); 0.5 lies halfway A-E.
  for (int v = 0; v < 5; v++) {
    const VowelFormants f = vowel_formants(v, 1.0, 1.0);
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(f.hz[j], kRefF[v][j]) << v << " " << j;
      EXPECT_EQ(f.db[j], kRefG[v][j]) << v << " " << j;
    }
  }
  const VowelFormants half = vowel_formants(0.5, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(half.hz[1], 1520.0);
  EXPECT_DOUBLE_EQ(half.db[0], 12.5);
  // The shift multiplies every formant; out-of-range positions are held to 0..4.
  const VowelFormants up = vowel_formants(0, 2.0, 1.0);
  for (int j = 0; j < 4; j++) EXPECT_DOUBLE_EQ(up.hz[j], 2 * kRefF[0][j]);
  EXPECT_EQ(vowel_formants(7.5, 1.0, 1.0).hz[0], 300.0);
  EXPECT_EQ(vowel_formants(-1, 1.0, 1.0).hz[0], 800.0);
  // The spread keeps the log mean and scales every log distance from it.
  for (double k : {0.5, 2.0}) {
    const VowelFormants base = vowel_formants(1.7, 1.3, 1.0), spread = vowel_formants(1.7, 1.3, k);
    double mu = 0, mu_spread = 0;
    for (int j = 0; j < 4; j++) mu += std::log(base.hz[j]) / 4, mu_spread += std::log(spread.hz[j]) / 4;
    EXPECT_NEAR(mu_spread, mu, 1e-12);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(std::log(spread.hz[j]) - mu, k * (std::log(base.hz[j]) - mu), 1e-12);
  }
  EXPECT_DOUBLE_EQ(vowel_spread_factor(24), 2.0);
  EXPECT_DOUBLE_EQ(vowel_spread_factor(-24), 0.5);
}

TEST(VowelFormants, QPerResonance) {
  const double at25[] = {2.25, 3.25, 4.25, 5.5}, at300[] = {27, 39, 51, 66};
  for (int j = 0; j < 4; j++) {
    EXPECT_DOUBLE_EQ(vowel_q(j, 0.25), at25[j]);
    EXPECT_DOUBLE_EQ(vowel_q(j, 3.0), at300[j]);
  }
}

// A formant above 0.48 sr is designed at 0.48 sr (not mirrored below Nyquist), and one below 20 Hz
// at 20 Hz; the peaking section then peaks at its gain there.
TEST(VowelFormants, SectionFrequencyHeldToItsRange) {
  const double sr = 22050;
  for (VowelMode mode : {VowelMode::kPeaking, VowelMode::kBandpass}) {
    const BiquadCoeffs held = vowel_section(mode, sr, 0.48 * sr, 4, 12);
    for (double hz : {0.5 * sr, 0.7 * sr, 3.0 * sr}) {
      const BiquadCoeffs c = vowel_section(mode, sr, hz, 4, 12);
      EXPECT_EQ(c.b0, held.b0) << hz;
      EXPECT_EQ(c.a1, held.a1) << hz;
      EXPECT_EQ(c.a2, held.a2) << hz;
    }
    EXPECT_EQ(vowel_section(mode, sr, 3, 4, 12).a1, vowel_section(mode, sr, 20, 4, 12).a1);
  }
  const BiquadCoeffs c = vowel_section(VowelMode::kPeaking, sr, 0.9 * sr, 4, 12);
  EXPECT_NEAR(magnitude(c, 0.48 * sr, sr), std::pow(10.0, 12.0 / 20), 1e-9);
  EXPECT_NEAR(magnitude(vowel_section(VowelMode::kBandpass, sr, 0.9 * sr, 4, 12), 0.48 * sr, sr), 1.0, 1e-9);
}

// ---- The layer against the reference -----------------------------------------------------------

TEST(VowelFilter, MatchesTheReferenceStaticAndAutomated) {
  const std::size_t n = 6000;
  struct Case {
    const char* name;
    RefSettings s;
  };
  std::vector<Case> cases;
  RefSettings base;
  base.pos = 1.3, base.shift = 5, base.spread = -6, base.resonance = 120, base.feedback = 40, base.stereo = 30,
  base.mix = 80;
  cases.push_back({"static", base});
  RefSettings defaults;
  cases.push_back({"defaults", defaults});
  RefSettings ends = base;
  ends.pos = 4, ends.shift = 24, ends.spread = 24, ends.resonance = 300, ends.feedback = 75, ends.stereo = 100,
  ends.mix = 100, ends.sr = 22050;
  cases.push_back({"every control at its top, 22.05 kHz", ends});
  RefSettings all = base;
  all.lane_pos = wobble(n, 2, 1.9, 3);
  all.lane_shift = ramp(n, -24, 24);
  all.lane_spread = wobble(n, 0, 24, 2);
  all.lane_res = ramp(n, 300, 25);
  all.lane_fb = wobble(n, 40, 35, 5);
  all.lane_stereo = ramp(n, 0, 100);
  all.lane_mix = wobble(n, 0.6, 0.4, 4);
  cases.push_back({"every lane", all});
  RefSettings pos_only = base;
  pos_only.lane_pos = ramp(n, 0, 4);
  cases.push_back({"position lane", pos_only});
  RefSettings shape_only = base;
  shape_only.lane_shift = std::vector<float>(n, 5.0f);
  shape_only.lane_res = ramp(n, 119.95, 121);  // creeps past the 0.002 tolerance once
  cases.push_back({"resonance creeping", shape_only});
  RefSettings mix_out = base;
  mix_out.lane_mix = std::vector<float>(n, 0.0f);  // the dry wire, its mean taken off
  cases.push_back({"mix lane at 0", mix_out});
  const std::size_t count = cases.size();
  for (std::size_t k = 0; k < count; k++) {
    Case bp = cases[k];
    bp.s.bandpass = true;
    cases.push_back(bp);
  }
  for (const Case& c : cases) {
    Wire got = noisy_wire(n, 0.2), want = got;
    run_layer(got, c.s);
    ref_process(want, c.s);
    const double scale = std::fmax(1.0, std::fmax(peak(want.l), peak(want.r)));
    EXPECT_LT(max_diff(got.l, want.l), 2e-5 * scale) << c.name << (c.s.bandpass ? " band-pass" : " peaking");
    EXPECT_LT(max_diff(got.r, want.r), 2e-5 * scale) << c.name << (c.s.bandpass ? " band-pass" : " peaking");
    EXPECT_GT(max_diff(got.l, noisy_wire(n, 0.2).l), 1e-3) << c.name << ": the layer did something";
  }
}

// Mix 0 without a mix lane leaves the wire as it is, offset included (no DC removal either).
TEST(VowelFilter, MixZeroWithoutALaneIsABitExactCopy) {
  for (bool bp : {false, true}) {
    Wire w = noisy_wire(5000, 0.3);
    const Wire dry = w;
    RefSettings s;
    s.mix = 0, s.pos = 2, s.feedback = 75, s.resonance = 300, s.bandpass = bp;
    run_layer(w, s);
    EXPECT_EQ(w.l, dry.l);
    EXPECT_EQ(w.r, dry.r);
  }
}

// An offset the formants pass (peaking sections have unit gain at DC) is taken off; one within
// 1e-5 is left.
TEST(VowelFilter, RemovesTheMeanAboveItsThreshold) {
  const std::size_t n = 20000;
  for (double offset : {0.2, -0.05, 4e-6}) {
    for (bool with_sine : {false, true}) {
      if (with_sine && std::fabs(offset) < 1e-5) continue;  // the sine's own onset leaves a mean above 1e-5
      Wire w(n);
      w.l = with_sine ? vlm::test::sine(n, 441, 44100, 0.3) : std::vector<float>(n, 0.0f);
      for (float& x : w.l) x += float(offset);
      w.r = w.l;
      RefSettings s;
      s.pos = 1;
      run_layer(w, s);
      if (std::fabs(offset) > 1e-5) {
        EXPECT_LT(std::fabs(mean(w.l)), 1e-6) << offset;
      } else {
        EXPECT_NEAR(mean(w.l), offset, 1e-7) << offset;
      }
    }
  }
}

// ---- Automation rules --------------------------------------------------------------------------

// A shift lane is read every 32nd sample: a step at sample 40 is adopted at sample 64, not before;
// a step within 0.1 % of the ratio in force is never adopted.
TEST(VowelFilter, ShapeIsReadEvery32ndSampleBeyondItsTolerance) {
  const std::size_t n = 3000;
  RefSettings s;
  s.pos = 1, s.shift = 2;
  s.lane_shift = std::vector<float>(n, 2.0f);
  const Wire in = noisy_wire(n, 0);
  Wire flat = in;
  run_layer(flat, s);
  const double small_st = 12 * std::log2(1.0009) + 2, large_st = 12 * std::log2(1.0011) + 2;
  for (double st : {small_st, large_st}) {
    RefSettings stepped = s;
    for (std::size_t i = 40; i < n; i++) stepped.lane_shift[i] = float(st);
    Wire w = in;
    run_layer(w, stepped);
    const std::size_t first = first_change(w.l, flat.l);
    if (st == small_st) {
      EXPECT_EQ(first, n) << "0.09 % is within the tolerance";
    } else {
      EXPECT_EQ(first, 64u) << "0.11 % is adopted at the next 32nd sample";
    }
  }
}

// The position follows its lane through a one-pole with a 7 ms time constant and the sections are
// redesigned once it has moved more than 0.005: a step of 0.004 never redesigns them, a step of
// 0.006 first does at the sample the smoother predicts.
TEST(VowelFilter, PositionSmootherAndItsRedesignThreshold) {
  const double sr = 48000;
  const std::size_t n = 4000, at = 100;
  RefSettings s;
  s.sr = sr, s.pos = 2;
  s.lane_pos = std::vector<float>(n, 2.0f);
  const Wire in = noisy_wire(n, 0);
  Wire flat = in;
  run_layer(flat, s);
  const double a = 1 - std::exp(-1 / (0.007 * sr));
  for (double step : {0.004, 0.006}) {
    RefSettings stepped = s;
    for (std::size_t i = at; i < n; i++) stepped.lane_pos[i] = float(2 + step);
    Wire w = in;
    run_layer(w, stepped);
    const std::size_t first = first_change(w.l, flat.l);
    // The smoother's own course from the lane's float values.
    double sm = 2;
    std::size_t predicted = n;
    for (std::size_t i = 0; i < n && predicted == n; i++) {
      sm += (double(stepped.lane_pos[i]) - sm) * a;
      if (std::fabs(sm - 2.0) > 0.005) predicted = i;
    }
    EXPECT_EQ(first, predicted) << step;
    if (step > 0.005) EXPECT_NEAR(double(predicted - at), std::log(6.0) * 0.007 * sr, 2.0);
  }
}

// Full stereo spread at position 0: the left channel stays at A (clamped), the right sits at 1.5.
TEST(VowelFilter, StereoSpreadOffsetsTheChannels) {
  const std::size_t n = 4000;
  Wire in(n);
  in.l = vlm::test::noise(n, 3);
  in.r = in.l;
  RefSettings spread;
  spread.stereo = 100;
  Wire w = in;
  run_layer(w, spread);
  for (double pos : {0.0, 1.5}) {
    RefSettings mono;
    mono.pos = pos;
    Wire m = in;
    run_layer(m, mono);
    EXPECT_EQ(pos == 0 ? w.l : w.r, m.l) << pos;
  }
}

// A steady sine at 800 Hz (F1 of "A") through the four peaking sections at the default resonance
// comes out with the product of the sections' gains there: 14 dB from F1 and the skirts of the
// other three (15.79 dB in all at 44.1 kHz).
TEST(VowelFilter, SineAtTheFirstFormantGetsTheDesignedGain) {
  const double sr = 44100, hz = 800;
  double gain = 1.0;
  for (int j = 0; j < 4; j++) {
    gain *= magnitude(vowel_section(VowelMode::kPeaking, sr, kRefF[0][j], kRefQ[j] * 0.25, kRefG[0][j]), hz, sr);
  }
  EXPECT_NEAR(20 * std::log10(gain), 15.79, 0.01);
  const std::size_t n = 44100;
  Wire w(n);
  w.l = vlm::test::sine(n, hz, sr, 0.05);
  w.r = w.l;
  RefSettings s;
  run_layer(w, s);
  EXPECT_NEAR(amplitude_at(w.l, n / 2, hz, sr) / 0.05, gain, 1e-3 * gain);
}

// Feedback 75 % at the highest resonance on full-scale noise: the fed-back sample is saturated
// (|tanh| < 1) and low-passed, so the filter input stays within 1.75 and the output within 1.75 times
// the chain's absolute impulse-response sum (plus the mean taken off).
TEST(VowelFilter, FeedbackStaysBounded) {
  const double sr = 44100;
  const std::size_t n = 88200;
  for (bool bp : {false, true}) {
    for (double pos : {0.0, 2.0, 4.0}) {
      RefSettings s;
      s.pos = pos, s.resonance = 300, s.bandpass = bp;
      // The chain's absolute impulse-response sum, without feedback.
      Wire imp = vlm::test::stereo_impulse(n);
      run_layer(imp, s);
      double l1 = 0;
      for (float x : imp.l) l1 += std::fabs(x);
      s.feedback = 75;
      Wire w(n);
      w.l = vlm::test::noise(n, 21, 1.0);
      w.r = vlm::test::noise(n, 22, 1.0);
      run_layer(w, s);
      for (std::size_t i = 0; i < n; i++) ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i])) << i;
      EXPECT_LE(std::fmax(peak(w.l), peak(w.r)), 1.75 * l1 * 1.01 + 0.01) << (bp ? "band-pass " : "peaking ") << pos;
    }
  }
}
