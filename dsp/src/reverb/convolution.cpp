/*
 * Produces a convolution reverb's wet signal and mixes it with the dry one. With fixed settings a
 * single prepared impulse response is convolved with the delayed input. When settings are
 * automated, responses are prepared at a few anchor positions along the wire, the whole input is
 * convolved with each, and the results are crossfaded. Automated shelves are left out of the
 * responses and run over the blended wet signal instead, with a level correction worked out
 * beforehand. Lanes are read at the index where a wet sample finally lands, because the pre-delay
 * and the swell shift move it later.
 */
#include "vlm/reverb/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vlm/core/buffer.h"
#include "vlm/core/math.h"
#include "vlm/reverb/convolver.h"
#include "vlm/reverb/stages.h"
#include "vlm/stage/biquad.h"

namespace vlm::dsp {

namespace {

// Each anchor costs a full convolution, so this bounds the work however fast the lanes move.
constexpr int kMaxAnchors = 12;
// Shelf gains in dB at which the level correction is measured. The lookup in convolution_wet turns
// dB into a grid position with + 18 and / 4.5, so those numbers must change together with these.
constexpr double kShelfGrid[5] = {-18.0, -13.5, -9.0, -4.5, 0.0};
// Lanes arrive as float32 fractions: a window that moves exactly a tenth (say 50 % to 60 %) must still
// fit, whichever way the rounding of its two ends went (at most 6e-8 each).
constexpr double kLaneRoundingSlack = 1e-6;

// Landing index of wet sample j: the pre-delay counts only when automated (a static one is an
// input delay); the swell shift always.
struct WetLanding {
  const float* pd = nullptr;
  double sr = 44100;
  long s16 = 0;
  long n = 1;
  long operator()(long j) const {
    const long pi = pd ? pre_delay_samples(pd[j], sr) : 0;
    // The clamp keeps lane reads in range and needs n to be at least 1. With no pre-delay lane, n
    // = 1000 and s16 = 50, sample 500 reads entry 450 and sample 10 reads entry 0.
    return clamp(j + pi - s16, 0L, n - 1);
  }
};

struct WindowLane {
  const float* lane;
  double tolerance;  // a tenth of the slider's travel, as a fraction
};

// Lists the lanes that change the response itself and returns how many there are; out needs room
// for three.
int window_lanes(const ReverbLanes& lanes, WindowLane* out) {
  int c = 0;
  if (lanes.ir_length) out[c++] = {lanes.ir_length, 0.095};
  if (lanes.ir_attack) out[c++] = {lanes.ir_attack, 0.1};
  if (lanes.ir_decay) out[c++] = {lanes.ir_decay, 0.1};
  return c;
}

// Spreads the anchors evenly with the first at 0 and the last at n - 1: four anchors over n = 1001
// sit at 0, 333, 667 and 1000.
long anchor_index(int a, int anchors, std::size_t n) {
  if (anchors <= 1) return 0;
  return static_cast<long>(js_round(static_cast<double>(a) * (static_cast<double>(n) - 1.0) / (anchors - 1)));
}

// Convolves the input (delayed by delay samples) with a prepared response at its normalised level.
bool convolve_prepared(const float* in_l, const float* in_r, std::size_t n, long delay, const Buf<float>& h_l,
                       const Buf<float>& h_r, double sr, float* wet_l, float* wet_r) {
  const std::size_t m = h_l.size();
  const double scale = convolver_normalize_scale(h_l.data(), h_r.data(), m, sr);
  if (delay < 0) delay = 0;
  // A delay as long as the wire leaves nothing to hear, and stopping here also keeps n - delay
  // from reaching zero or wrapping.
  if (static_cast<std::size_t>(delay) >= n) {
    std::fill(wet_l, wet_l + n, 0.0f);
    std::fill(wet_r, wet_r + n, 0.0f);
    return true;
  }
  const std::size_t len = n - delay;
  StereoConvolver conv;
  if (!conv.init(h_l.data(), h_r.data(), m, len)) return false;
  // Output j of the delayed input is output j - delay of the plain one.
  if (!conv.process(in_l, in_r, len, wet_l + delay, wet_r + delay, scale)) return false;
  std::fill(wet_l, wet_l + delay, 0.0f);
  std::fill(wet_r, wet_r + delay, 0.0f);
  return true;
}

// Sum of squares over both channels; r must be at least as long as l.
double energy(const Buf<float>& l, const Buf<float>& r) {
  double e = 0;
  for (std::size_t i = 0; i < l.size(); i++)
    e += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
  return e;
}

// Tent weight of anchor a at wire index j.
double tent(int a, int anchors, std::size_t n, long j) {
  // The weight falls linearly to zero at the neighbouring anchors and stays 1 outside the
  // outermost ones. With anchors at 0 and 333, index 111 takes 2/3 of the first and 1/3 of the
  // second.
  if (anchors <= 1) return 1.0;
  const long c = anchor_index(a, anchors, n);
  if (j == c) return 1.0;
  if (j < c) {
    if (a == 0) return 1.0;
    const long prev = anchor_index(a - 1, anchors, n);
    // Returning here also guarantees that the divisor below is positive.
    if (j <= prev) return 0.0;
    return static_cast<double>(j - prev) / static_cast<double>(c - prev);
  }
  if (a == anchors - 1) return 1.0;
  const long next = anchor_index(a + 1, anchors, n);
  if (j >= next) return 0.0;
  return static_cast<double>(next - j) / static_cast<double>(next - c);
}

}  // namespace

// Finds the smallest number of anchors for which no lane moves more than its tolerance between two
// neighbours, as read through the landing index. A lane with tolerance 0.1 that rises evenly by
// 0.5 over n = 1001 needs 6: five anchors would leave steps of 0.125. If even the maximum does not
// fit, the maximum is used.
int convolution_anchor_count(const ReverbParams& p, const ReverbLanes& lanes, std::size_t n) {
  WindowLane win[3];
  const int count = window_lanes(lanes, win);
  if (count == 0 || n < 2) return 1;
  const WetLanding kw{lanes.pre_delay, p.sr, swell_shift_samples(p.bpm, p.sr, n), static_cast<long>(n)};
  // Lanes that are present but constant need only one response, so the search is skipped.
  bool flat = true;
  for (int w = 0; w < count && flat; w++) {
    const float first = win[w].lane[kw(0)];
    for (std::size_t j = 1; j < n; j++) {
      if (win[w].lane[kw(static_cast<long>(j))] != first) {
        flat = false;
        break;
      }
    }
  }
  if (flat) return 1;
  for (int anchors = 2; anchors <= kMaxAnchors; anchors++) {
    bool fits = true;
    for (int a = 0; a < anchors - 1 && fits; a++) {
      const long s0 = anchor_index(a, anchors, n), s1 = anchor_index(a + 1, anchors, n);
      for (int w = 0; w < count && fits; w++) {
        double lo = win[w].lane[kw(s0)], hi = lo;
        // Both end anchors are included, and the full range inside the stretch is measured, so a
        // bump between two equal ends is still noticed.
        for (long j = s0 + 1; j <= s1; j++) {
          const double v = win[w].lane[kw(j)];
          lo = std::fmin(lo, v);
          hi = std::fmax(hi, v);
        }
        if (hi - lo > win[w].tolerance + kLaneRoundingSlack) fits = false;
      }
    }
    if (fits) return anchors;
  }
  return kMaxAnchors;
}

ReverbStatus convolution_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                             const ReverbLanes& lanes, const IrSource& ir, float* wet_l, float* wet_r) {
  const double sr = p.sr;
  const bool automated = any_convolution_lane(lanes);
  // With nothing automated the shelves and the window are built into the response, and the
  // pre-delay becomes a delay of the input.
  if (!automated) {
    Buf<float> hl, hr;
    const IrShape shape{p.ir_length, p.ir_attack, p.ir_decay, p.ir_hi_db, p.ir_lo_db};
    if (!ir_prepare(ir, sr, shape, hl, hr)) return ReverbStatus::kNoMemory;
    const long delay = pre_delay_samples(p.pre_delay_ms, sr);
    if (!convolve_prepared(in_l, in_r, n, delay, hl, hr, sr, wet_l, wet_r)) return ReverbStatus::kNoMemory;
    return ReverbStatus::kOk;
  }

  const long s16 = swell_shift_samples(p.bpm, sr, n);
  const WetLanding kw{lanes.pre_delay, sr, s16, static_cast<long>(n)};
  // The pre-delay is applied exactly once: here when it is static, or on the finished wet signal
  // at the end when it has a lane.
  const long input_delay = lanes.pre_delay ? 0 : pre_delay_samples(p.pre_delay_ms, sr);
  const bool shelf_auto = lanes.ir_hi || lanes.ir_lo;
  const int anchors = convolution_anchor_count(p, lanes, n);
  // The anchors add into these buffers, so they must start at zero.
  std::fill(wet_l, wet_l + n, 0.0f);
  std::fill(wet_r, wet_r + n, 0.0f);
  Buf<float> al(n), ar(n);
  if (!al.ok() || !ar.ok()) return ReverbStatus::kNoMemory;

  for (int a = 0; a < anchors; a++) {
    // The window settings are taken where this anchor's wet sample lands, the same mapping
    // convolution_anchor_count used to choose the spacing.
    const long c = kw(anchor_index(a, anchors, n));
    IrShape shape;
    shape.length = lanes.ir_length ? lanes.ir_length[c] : p.ir_length;
    shape.attack = lanes.ir_attack ? lanes.ir_attack[c] : p.ir_attack;
    shape.decay = lanes.ir_decay ? lanes.ir_decay[c] : p.ir_decay;
    // One automated shelf takes both out of the response, since the filter pass at the end then
    // applies both, the fixed one included.
    shape.hi_db = shelf_auto ? 0.0 : p.ir_hi_db;
    shape.lo_db = shelf_auto ? 0.0 : p.ir_lo_db;
    Buf<float> hl, hr;
    if (!ir_prepare(ir, sr, shape, hl, hr)) return ReverbStatus::kNoMemory;

    // Level compensation grid: the static path normalises after shelving, so a cut is made up.
    double grid[5][5];
    int nh = 1, nl = 1;
    if (shelf_auto) {
      const double e0 = energy(hl, hr);
      const double hs[5] = {kShelfGrid[0], kShelfGrid[1], kShelfGrid[2], kShelfGrid[3], kShelfGrid[4]};
      // A shelf without a lane needs only one row or column, measured at its fixed gain.
      nh = lanes.ir_hi ? 5 : 1;
      nl = lanes.ir_lo ? 5 : 1;
      Buf<float> cl(hl.size()), cr(hr.size());
      if (!cl.ok() || !cr.ok()) return ReverbStatus::kNoMemory;
      for (int u = 0; u < nh; u++) {
        for (int v = 0; v < nl; v++) {
          // Every cell starts from the unshelved response because ir_shelves works in place.
          std::memcpy(cl.data(), hl.data(), hl.size() * sizeof(float));
          std::memcpy(cr.data(), hr.data(), hr.size() * sizeof(float));
          const double h_db = lanes.ir_hi ? hs[u] : p.ir_hi_db;
          const double l_db = lanes.ir_lo ? hs[v] : p.ir_lo_db;
          ir_shelves(cl.data(), cr.data(), cl.size(), sr, h_db, l_db);
          const double e = energy(cl, cr);
          // Amplitude gain that restores the energy the shelves took: if a quarter is left, the
          // factor is 2. A silent response gets 1.
          grid[u][v] = e > 0 ? std::sqrt(e0 / e) : 1.0;
        }
      }
    }

    if (!convolve_prepared(in_l, in_r, n, input_delay, hl, hr, sr, al.data(), ar.data())) {
      return ReverbStatus::kNoMemory;
    }
    // Outside this range the tent is zero, so only the stretch between the neighbouring anchors is
    // visited.
    const long lo = a == 0 ? 0 : anchor_index(a - 1, anchors, n);
    const long hi = a == anchors - 1 ? static_cast<long>(n) - 1 : anchor_index(a + 1, anchors, n);
    for (long j = lo; j <= hi; j++) {
      double w = tent(a, anchors, n, j);
      if (w == 0.0) continue;
      if (shelf_auto) {
        const long kj = kw(j);
        double g;
        auto cell = [](double x, int cells) {
          int i = static_cast<int>(std::floor(x));
          // Callers pass 3 as the last cell so that index + 1 stays on the grid. At 0 dB the
          // position is 4, which becomes cell 3 with fraction 1 and so reads the last entry in
          // full.
          return clamp(i, 0, cells);
        };
        if (nh == 5 && nl == 5) {
          const double u = clamp((lanes.ir_hi[kj] + 18.0) / 4.5, 0.0, 4.0);
          const double v = clamp((lanes.ir_lo[kj] + 18.0) / 4.5, 0.0, 4.0);
          const int iu = cell(u, 3), iv = cell(v, 3);
          const double fu = u - iu, fv = v - iv;
          // Bilinear blend of the four surrounding cells. A high shelf at -6 dB gives position
          // 2.67, two thirds of the way from the -9 dB entry to the -4.5 dB one.
          g = grid[iu][iv] * (1 - fu) * (1 - fv) + grid[iu + 1][iv] * fu * (1 - fv) +
              grid[iu][iv + 1] * (1 - fu) * fv + grid[iu + 1][iv + 1] * fu * fv;
        } else if (nh == 5) {
          const double u = clamp((lanes.ir_hi[kj] + 18.0) / 4.5, 0.0, 4.0);
          const int iu = cell(u, 3);
          const double fu = u - iu;
          g = grid[iu][0] * (1 - fu) + grid[iu + 1][0] * fu;
        } else {
          const double v = clamp((lanes.ir_lo[kj] + 18.0) / 4.5, 0.0, 4.0);
          const int iv = cell(v, 3);
          const double fv = v - iv;
          g = grid[0][iv] * (1 - fv) + grid[0][iv + 1] * fv;
        }
        w *= g;
      }
      wet_l[j] = static_cast<float>(wet_l[j] + al[j] * w);
      wet_r[j] = static_cast<float>(wet_r[j] + ar[j] * w);
    }
  }

  if (shelf_auto) {
    Biquad shelf[2][2];  // [high, low][channel]
    BiquadCoeffs hs, ls;
    float* ch[2] = {wet_l, wet_r};
    for (std::size_t j = 0; j < n; j++) {
      // Coefficients are refreshed every 32 samples rather than at each one, while the filter
      // objects live across the whole loop.
      if (j % 32 == 0) {
        const long kj = kw(static_cast<long>(j));
        hs = shelf_coeffs(sr, true, kIrHighShelfHz, lanes.ir_hi ? lanes.ir_hi[kj] : p.ir_hi_db);
        ls = shelf_coeffs(sr, false, kIrLowShelfHz, lanes.ir_lo ? lanes.ir_lo[kj] : p.ir_lo_db);
        for (int c = 0; c < 2; c++) {
          shelf[0][c].set(hs);
          shelf[1][c].set(ls);
        }
      }
      for (int c = 0; c < 2; c++)
        ch[c][j] = static_cast<float>(shelf[1][c].process(shelf[0][c].process(ch[c][j])));
    }
  }
  // Comes after the shelves because they read their lanes at the landing index, which assumes that
  // samples have not been moved yet.
  if (lanes.pre_delay && !pre_delay(wet_l, wet_r, n, sr, p.pre_delay_ms, lanes.pre_delay)) {
    return ReverbStatus::kNoMemory;
  }
  return ReverbStatus::kOk;
}

// Replaces l and r with the mix. The wet signal gets its own buffers because the dry input is
// still needed for mixing, and if convolution_wet fails, l and r are left as they were.
ReverbStatus convolution_process(float* l, float* r, std::size_t n, const ReverbParams& p,
                                 const ReverbLanes& lanes, const IrSource& ir) {
  if (n == 0) return ReverbStatus::kOk;
  if (!ir.l || ir.len == 0) {
    // Without a response there is no wet part, and the dry signal keeps the level it would have in
    // the mix.
    reverb_dry_only(l, r, n, p.mix);
    return ReverbStatus::kOk;
  }
  Buf<float> wl(n), wr(n);
  if (!wl.ok() || !wr.ok()) return ReverbStatus::kNoMemory;
  const ReverbStatus st = convolution_wet(l, r, n, p, lanes, ir, wl.data(), wr.data());
  if (st != ReverbStatus::kOk) return st;
  envelope_shift_mix(l, r, wl.data(), wr.data(), l, r, n, p.reverse_build, p.build_shape, lanes.reverse_build,
                     lanes.build_shape, swell_shift_samples(p.bpm, p.sr, n), p.mix, lanes.mix);
  return ReverbStatus::kOk;
}

// Scales the dry signal by 1 - mix, so a mix of 0.25 leaves 0.75 of it.
void reverb_dry_only(float* l, float* r, std::size_t n, double mix) {
  const double g = 1.0 - mix;
  for (std::size_t i = 0; i < n; i++) {
    l[i] = static_cast<float>(l[i] * g);
    r[i] = static_cast<float>(r[i] * g);
  }
}

}  // namespace vlm::dsp
