#include "vlm/reverb/stages.h"

#include <algorithm>
#include <cstring>

#include "vlm/reverb/allpass.h"
#include "vlm/reverb/buffer.h"

namespace vlm::dsp {

namespace {

constexpr double kPostTimesMs[4] = {12.61, 10.00, 7.73, 5.10};

std::size_t delay_len(double ms, double sr) {
  const double d = js_round(ms / 1000.0 * sr);
  return d < 1 ? 1 : static_cast<std::size_t>(d);
}

// One-pole factor of the 30 ms glides.
double glide_factor(double sr) { return 1.0 - std::exp(-1.0 / (0.030 * sr)); }

}  // namespace

long swell_shift_samples(double bpm, double sr, std::size_t n) {
  if (!(bpm > 0) || !std::isfinite(bpm)) bpm = 120.0;
  const long s16 = static_cast<long>(js_round((60.0 / bpm / 4.0) * sr));
  return s16 > 0 && s16 < static_cast<long>(n) ? s16 : 0;
}

Landing make_landing(const ReverbParams& p, const ReverbLanes& lanes, std::size_t n) {
  Landing k;
  k.pre_delay = lanes.pre_delay;
  k.sr = p.sr;
  k.p = pre_delay_samples(p.pre_delay_ms, p.sr);
  k.s16 = swell_shift_samples(p.bpm, p.sr, n);
  k.n = n > 0 ? static_cast<long>(n) : 1;
  return k;
}

bool pre_diffuse(const float* in_l, const float* in_r, std::size_t n, double sr, float* out_l, float* out_r) {
  Allpass a[2][2];
  for (auto& ch : a) {
    if (!ch[0].init(delay_len(14.97, sr)) || !ch[1].init(delay_len(12.22, sr))) return false;
  }
  for (std::size_t i = 0; i < n; i++) {
    out_l[i] = static_cast<float>(a[0][1].process(a[0][0].process(in_l[i], 0.6), 0.6));
    out_r[i] = static_cast<float>(a[1][1].process(a[1][0].process(in_r[i], 0.6), 0.6));
  }
  return true;
}

bool post_diffuse(float* l, float* r, std::size_t n, double sr, double diffusion, const float* diff_lane,
                  const Landing& k) {
  Allpass a[2][4];
  for (auto& ch : a) {
    for (int s = 0; s < 4; s++) {
      if (!ch[s].init(delay_len(kPostTimesMs[s], sr))) return false;
    }
  }
  if (!diff_lane) {
    const int count = 2 + static_cast<int>(js_round(diffusion * 2.0));
    const double g = 0.5 + diffusion * 0.15;
    for (std::size_t i = 0; i < n; i++) {
      double xl = l[i], xr = r[i];
      for (int s = 0; s < count; s++) {
        xl = a[0][s].process(xl, g);
        xr = a[1][s].process(xr, g);
      }
      l[i] = static_cast<float>(xl);
      r[i] = static_cast<float>(xr);
    }
    return true;
  }
  const double sm = glide_factor(sr);
  double w[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; i++) {
    const double d = diff_lane[k(static_cast<long>(i))];
    const double g = 0.5 + d * 0.15;
    const int sel = clamp(static_cast<int>(js_round(d * 2.0)), 0, 2);
    if (i == 0) w[sel] = 1.0;
    for (int t = 0; t < 3; t++) w[t] += ((t == sel ? 1.0 : 0.0) - w[t]) * sm;
    double xl = l[i], xr = r[i];
    double yl = 0, yr = 0;
    for (int s = 0; s < 4; s++) {
      xl = a[0][s].process(xl, g);
      xr = a[1][s].process(xr, g);
      if (s >= 1) {
        yl += w[s - 1] * xl;
        yr += w[s - 1] * xr;
      }
    }
    l[i] = static_cast<float>(yl);
    r[i] = static_cast<float>(yr);
  }
  return true;
}

void low_damp(float* l, float* r, std::size_t n, double ld, const float* ld_lane, const Landing& k) {
  if (!ld_lane && ld <= 0.01) return;
  const double c_static = hp_coeff(ld);
  double hl = 0, hr = 0, pl = 0, pr = 0;
  for (std::size_t i = 0; i < n; i++) {
    const double c = ld_lane ? hp_coeff(ld_lane[k(static_cast<long>(i))]) : c_static;
    const double xl = l[i], xr = r[i];
    hl = c * (hl + xl - pl);
    hr = c * (hr + xr - pr);
    pl = xl;
    pr = xr;
    l[i] = static_cast<float>(hl);
    r[i] = static_cast<float>(hr);
  }
}

bool modulate(float* l, float* r, std::size_t n, double sr, double mod, const float* mod_lane, const Landing& k) {
  if (!mod_lane && !(mod > 0.005)) return true;
  const long lm = static_cast<long>(std::ceil(0.018 * sr)) + 2;
  Buf<float> bl(lm), br(lm);
  if (!bl.ok() || !br.ok()) return false;
  const double depth_cap = std::fmin(0.003 * sr, 0.3 * lm);
  long m_pos = 0;
  double ph = 0;
  auto read = [&](const Buf<float>& b, double lfo) {
    const double f = std::fmin(lfo, static_cast<double>(lm - 2));
    const long kk = static_cast<long>(std::floor(f));
    const double frac = f - kk;
    return b[pos_mod(m_pos - kk, lm)] * (1.0 - frac) + b[pos_mod(m_pos - kk - 1, lm)] * frac;
  };
  for (std::size_t i = 0; i < n; i++) {
    double m = mod, phase;
    if (mod_lane) {
      m = mod_lane[k(static_cast<long>(i))];
      phase = ph;
      ph += kTwoPi * (0.25 + 1.5 * m) / sr;
      if (ph > kTwoPi) ph -= kTwoPi;
    } else {
      phase = kTwoPi * (0.25 + 1.5 * m) * static_cast<double>(i) / sr;
    }
    const double depth = m * depth_cap;
    const double wet = 0.3 * m;
    const double xl = l[i], xr = r[i];
    bl[m_pos] = static_cast<float>(xl);
    br[m_pos] = static_cast<float>(xr);
    const double lfo_l = depth * (1.0 + std::sin(phase)) / 2.0;
    const double lfo_r = depth * (1.0 + std::sin(phase + kPi / 2.0)) / 2.0;
    l[i] = static_cast<float>(xl * (1.0 - wet) + read(bl, lfo_l) * wet);
    r[i] = static_cast<float>(xr * (1.0 - wet) + read(br, lfo_r) * wet);
    if (++m_pos == lm) m_pos = 0;
  }
  return true;
}

bool pre_delay(float* l, float* r, std::size_t n, double sr, double pre_delay_ms, const float* pd_lane) {
  if (!pd_lane) {
    const long p = pre_delay_samples(pre_delay_ms, sr);
    if (p <= 0) return true;
    if (static_cast<std::size_t>(p) >= n) {
      std::fill(l, l + n, 0.0f);
      std::fill(r, r + n, 0.0f);
      return true;
    }
    std::memmove(l + p, l, (n - p) * sizeof(float));
    std::memmove(r + p, r, (n - p) * sizeof(float));
    std::fill(l, l + p, 0.0f);
    std::fill(r, r + p, 0.0f);
    return true;
  }
  if (n == 0) return true;
  Buf<float> sl(n), sr_(n);
  if (!sl.ok() || !sr_.ok()) return false;
  std::memcpy(sl.data(), l, n * sizeof(float));
  std::memcpy(sr_.data(), r, n * sizeof(float));
  const double sm = glide_factor(sr);
  double d = static_cast<double>(pre_delay_samples(pd_lane[0], sr));
  for (std::size_t i = 0; i < n; i++) {
    d += (static_cast<double>(pre_delay_samples(pd_lane[i], sr)) - d) * sm;
    const double dc = std::fmax(0.0, d);
    const long kk = static_cast<long>(std::floor(dc));
    const double frac = dc - kk;
    const long a = static_cast<long>(i) - kk, b = a - 1;
    const double l0 = a >= 0 ? sl[a] : 0.0, l1 = b >= 0 ? sl[b] : 0.0;
    const double r0 = a >= 0 ? sr_[a] : 0.0, r1 = b >= 0 ? sr_[b] : 0.0;
    l[i] = static_cast<float>(l0 * (1.0 - frac) + l1 * frac);
    r[i] = static_cast<float>(r0 * (1.0 - frac) + r1 * frac);
  }
  return true;
}

void build_envelope(float* l, float* r, std::size_t n, double reverse_build, double build_shape, const float* rb_lane,
                    const float* bs_lane, long s16) {
  const double denom = std::fmax(1.0, static_cast<double>(n) - 1.0);
  const double curve_static = build_curve(build_shape);
  const long last = static_cast<long>(n) - 1;
  for (std::size_t i = 0; i < n; i++) {
    const long k = clamp(static_cast<long>(i) - s16, 0L, last);
    const double rb = rb_lane ? rb_lane[k] : reverse_build;
    const double curve = bs_lane ? build_curve(bs_lane[k]) : curve_static;
    const double g = std::pow(1.0 - static_cast<double>(i) / denom, curve) * rb;
    l[i] = static_cast<float>(l[i] * g);
    r[i] = static_cast<float>(r[i] * g);
  }
}

void swell_shift(float* l, float* r, std::size_t n, long s16) {
  if (s16 <= 0 || static_cast<std::size_t>(s16) >= n) return;
  std::memmove(l, l + s16, (n - s16) * sizeof(float));
  std::memmove(r, r + s16, (n - s16) * sizeof(float));
  std::fill(l + (n - s16), l + n, 0.0f);
  std::fill(r + (n - s16), r + n, 0.0f);
}

void mix_wet(const float* in_l, const float* in_r, const float* wet_l, const float* wet_r, float* out_l, float* out_r,
             std::size_t n, double mix, const float* mix_lane) {
  for (std::size_t i = 0; i < n; i++) {
    const double m = mix_lane ? mix_lane[i] : mix;
    const double dl = in_l[i], dr = in_r[i];
    out_l[i] = static_cast<float>(wet_l[i] * m + dl * (1.0 - m));
    out_r[i] = static_cast<float>(wet_r[i] * m + dr * (1.0 - m));
  }
}

bool close_algorithmic(const float* in_l, const float* in_r, float* wet_l, float* wet_r, float* out_l, float* out_r,
                       std::size_t n, const ReverbParams& p, const ReverbLanes& lanes) {
  if (!pre_delay(wet_l, wet_r, n, p.sr, p.pre_delay_ms, lanes.pre_delay)) return false;
  const long s16 = swell_shift_samples(p.bpm, p.sr, n);
  build_envelope(wet_l, wet_r, n, p.reverse_build, p.build_shape, lanes.reverse_build, lanes.build_shape, s16);
  swell_shift(wet_l, wet_r, n, s16);
  mix_wet(in_l, in_r, wet_l, wet_r, out_l, out_r, n, p.mix, lanes.mix);
  return true;
}

Biquad shelf_coeffs(double sr, bool high, double freq_hz, double gain_db) {
  const double a = std::pow(10.0, gain_db / 40.0);
  const double w0 = kTwoPi * freq_hz / sr;
  const double cs = std::cos(w0);
  const double alpha = std::sin(w0) / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / 1.0 - 1.0) + 2.0);
  const double sa = 2.0 * std::sqrt(a) * alpha;
  double b0, b1, b2, a0, a1, a2;
  if (high) {
    b0 = a * ((a + 1) + (a - 1) * cs + sa);
    b1 = -2 * a * ((a - 1) + (a + 1) * cs);
    b2 = a * ((a + 1) + (a - 1) * cs - sa);
    a0 = (a + 1) - (a - 1) * cs + sa;
    a1 = 2 * ((a - 1) - (a + 1) * cs);
    a2 = (a + 1) - (a - 1) * cs - sa;
  } else {
    b0 = a * ((a + 1) - (a - 1) * cs + sa);
    b1 = 2 * a * ((a - 1) - (a + 1) * cs);
    b2 = a * ((a + 1) - (a - 1) * cs - sa);
    a0 = (a + 1) + (a - 1) * cs + sa;
    a1 = -2 * ((a - 1) + (a + 1) * cs);
    a2 = (a + 1) + (a - 1) * cs - sa;
  }
  return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace vlm::dsp
