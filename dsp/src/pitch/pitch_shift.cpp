/*
 * Shifts pitch and stretches time by overlap-add of windowed grains, in place and without changing
 * the buffer length. For each grain the planner turns parameters, envelopes and lanes into a size,
 * a read ratio and an output step. The process loop then looks for the input offset that best
 * continues the output so far, and adds the resampled grain and its window weights to temporary
 * buffers. The input stays intact until the grains are done, because each one reads from it. A
 * last pass divides by the summed weights and mixes the result into the input.
 */
#include "vlm/pitch/pitch_shift.h"

#include <cmath>

#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/catmull_rom.h"

namespace vlm::dsp {

namespace {

constexpr long kMinGrain = 512;        // keeps a cycle of 86 Hz in a grain at 44.1 kHz
constexpr long kMaxGrain = 1L << 24;   // far above 500 ms at any rate; keeps sizes in range
constexpr long kMaxHop = 1L << 28;
constexpr long kCorrLength = 64;       // products per WSOLA offset
constexpr double kMaxSemitones = 120;  // keeps the ratio (and every read position) finite
constexpr int kLanePitch = 0, kLaneStretch = 1, kLaneGrain = 2, kLaneOverlap = 3;

// A size that came from a double: Math.round, then held inside lo..hi (NaN reads as lo).
long rounded_size(double v, long lo, long hi) { return whole_count(js_round(v), lo, hi); }

// 20 ms at 44100 Hz is 882 samples; 10 ms would be 441 and is raised to 512.
long grain_from_ms(double ms, double sr) { return rounded_size(ms / 1000.0 * sr, kMinGrain, kMaxGrain); }

long hop_from_overlap(long grain, double overlap_percent) {
  return rounded_size(static_cast<double>(grain) * (1.0 - overlap_percent / 100.0), 1, kMaxHop);
}

}  // namespace

// Level of the list at t by straight lines between points, which must be in rising x order. An
// empty list gives 0.5, the level its users treat as no change.
double point_list_value(const PointList& list, double t) {
  const std::size_t n = list.count;
  const double* p = list.xy;
  if (n == 0 || p == nullptr) return 0.5;
  if (t <= 0) return p[1];
  if (t >= 1) return p[2 * (n - 1) + 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double x0 = p[2 * i], y0 = p[2 * i + 1], x1 = p[2 * i + 2], y1 = p[2 * i + 3];
    if (x0 <= t && t <= x1) {
      // A zero-width segment holding t is a jump: its left level.
      if (!(x1 > x0)) return y0;
      return y0 + (t - x0) / (x1 - x0) * (y1 - y0);
    }
  }
  return p[2 * (n - 1) + 1];
}

bool point_list_flat(const PointList& list) {
  for (std::size_t i = 0; i < list.count; ++i)
    if (!(std::fabs(list.xy[2 * i + 1] - 0.5) <= 0.001)) return false;
  return true;
}

// A 100 ms grain at 44100 Hz with 50 % overlap gives grain 4410, hop 2205 and tolerance 551, an
// eighth of the grain.
PitchGeometry pitch_geometry(const PitchParams& p) {
  PitchGeometry g;
  g.grain = grain_from_ms(p.grain_ms, p.sr);
  g.hop = hop_from_overlap(g.grain, p.overlap);
  g.tolerance = g.hop < g.grain / 8 ? g.hop : g.grain / 8;
  return g;
}

// Must run before plan(), with n above zero because plan() divides by it. The lanes are kept by
// pointer, so they have to outlive the planner's use.
void PitchGrainPlanner::setup(const PitchParams& p, const PitchOptions& opt, const PitchEnvelopes& env,
                              std::size_t n) {
  p_ = p;
  opt_ = opt;
  opt_.env_range = finite_or(opt.env_range, 24.0);
  opt_.view_center = finite_or(opt.view_center, 0.0);
  env_ = env;
  geo_ = pitch_geometry(p);
  n_ = n;
  LaneSource* lanes[4] = {env.pitch, env.stretch, env.grain, env.overlap};
  // Attractor lanes are evaluated straight from their nodes, so only point lanes need a cursor.
  for (int k = 0; k < 4; ++k)
    if (lanes[k] && !lanes[k]->attractor)
      cursor_[k].setup(lanes[k]->points, lanes[k]->point_count, lanes[k]->default_y, 1.0);
}

// Upper bound for the window size: a grain lane at level 1 asks for 500 ms, which may exceed the
// fixed grain.
long PitchGrainPlanner::max_grain() const {
  if (!env_.grain) return geo_.grain;
  const long top = grain_from_ms(500.0, p_.sr);
  return top > geo_.grain ? top : geo_.grain;
}

// The lane's level at timeline position t, exactly as the page's getAutomEnvValue gives it.
double PitchGrainPlanner::lane_level(int which, double t) {
  LaneSource* lanes[4] = {env_.pitch, env_.stretch, env_.grain, env_.overlap};
  const LaneSource& s = *lanes[which];
  const double u = loop_sync_t(s.sync, t);
  return s.attractor ? attractor_value(s.nodes, s.node_count, u) : cursor_[which].value(u);
}

// Settles one grain from its input position and output position. The timeline runs backwards: t is
// near 1 at the start of the buffer and falls as the grains advance.
PitchGrain PitchGrainPlanner::plan(long nominal, long output_pos) {
  PitchGrain g;
  const double n = static_cast<double>(n_);
  if (opt_.character == PitchCharacter::kFlange) {
    g.t = 1.0 - static_cast<double>(nominal) / n;
  } else {
    // Outside flange the grain's centre in the output sets t. Holding it to the last sample keeps
    // t at 1/n or above, even when the grain hangs over the end.
    const long centre = output_pos + geo_.grain / 2;
    const long last = static_cast<long>(n_) - 1;
    g.t = 1.0 - static_cast<double>(centre < last ? centre : last) / n;
  }

  g.size = geo_.grain;
  if (env_.grain) {
    const double y = g.lane_y[kLaneGrain] = lane_level(kLaneGrain, g.t);
    // Levels 0..1 cover 10..500 ms.
    g.size = grain_from_ms(y * 490.0 + 10.0, p_.sr);
  }
  g.base_hop = geo_.hop;
  if (env_.overlap) {
    const double y = g.lane_y[kLaneOverlap] = lane_level(kLaneOverlap, g.t);
    // Levels 0..1 cover 25..90 % overlap. The hop comes from the fixed grain, so a grain lane
    // changes the size of grains but not their spacing.
    g.base_hop = hop_from_overlap(geo_.grain, y * 65.0 + 25.0);
  }

  double st;
  if (env_.pitch) {
    const double y = g.lane_y[kLanePitch] = lane_level(kLanePitch, g.t);
    // Level 0.5 is the view centre. With a range of 24 and centre 0, level 0.75 gives +12
    // semitones and a ratio of 2.
    st = (y - 0.5) * 2.0 * opt_.env_range + opt_.view_center;
  } else {
    st = p_.shift + (point_list_value(env_.old_pitch, g.t) - 0.5) * 2.0 * opt_.env_range;
  }
  if (opt_.step_mode) st = js_round(st);
  g.semitones = clamp(finite_or(st, 0.0), -kMaxSemitones, kMaxSemitones);
  g.ratio = std::pow(2.0, g.semitones / 12.0);

  double stretch;
  if (env_.stretch) {
    const double y = g.lane_y[kLaneStretch] = lane_level(kLaneStretch, g.t);
    // The clean character uses an exponential scale, 50, 100 and 200 % at levels 0, 0.5 and 1; the
    // other characters go linearly from 50 to 200 %.
    stretch = opt_.character == PitchCharacter::kClean ? 50.0 * std::pow(4.0, y) : y * 150.0 + 50.0;
  } else {
    stretch = p_.stretch + (point_list_value(env_.old_stretch, g.t) - 0.5) * 150.0;
  }
  g.stretch = clamp(finite_or(stretch, 100.0), 25.0, 400.0);
  // Stretch acts on the output spacing alone: a hop of 1000 at 200 % puts grains 2000 apart while
  // their input positions keep their own spacing.
  g.synth_hop = rounded_size(static_cast<double>(g.base_hop) * g.stretch / 100.0, 1, kMaxHop);
  return g;
}

// The sums run over j outside and offsets inside, so the inner loop is a contiguous multiply-add.
long wsola_best_offset(const float* in, long n, long lo, long hi, double ratio, const float* temp, long out_pos, long len,
                 float* c) {
  // c needs room for this many sums, one for each candidate start from lo to hi inclusive.
  const long count = hi - lo + 1;
  for (long k = 0; k < count; ++k) c[k] = 0.0f;
  for (long j = 0; j < len; ++j) {
    const float tj = temp[out_pos + j < n ? out_pos + j : n - 1];
    const double x = static_cast<double>(j) * ratio;
    // floor(min(o + x, n - 1)) is o + floor(x) up to the last sample, then the last sample.
    const long d = x < static_cast<double>(n) ? static_cast<long>(x) : n;
    // Number of offsets whose read stays inside the input. With n = 100, d = 10 and lo = 80 it is
    // 10, reading samples 90 to 99; the offsets after that read the last sample.
    const long direct = clamp(n - d - lo, 0L, count);
    if (direct > 0) {
      const float* src = in + lo + d;
      for (long k = 0; k < direct; ++k) c[k] += src[k] * tj;
    }
    const float tail = in[n - 1] * tj;
    for (long k = direct; k < count; ++k) c[k] += tail;
  }
  // The strict comparison lets the lowest offset win a tie, so silence gives lo.
  long best = 0;
  for (long k = 1; k < count; ++k)
    if (c[k] > c[best]) best = k;
  return lo + best;
}

// The lists count as flat within 0.001 of 0.5, and an empty list is flat. A lane that is present
// rules out the bypass whatever its level.
bool pitch_is_bypass(const PitchParams& p, const PitchEnvelopes& env) {
  return !env.pitch && !env.stretch && !env.grain && !env.overlap && p.shift == 0 && p.stretch == 100 &&
         point_list_flat(env.old_pitch) && point_list_flat(env.old_stretch);
}

PitchStatus pitch_process(float* l, float* r, std::size_t count, const PitchParams& p, const PitchLanes& lanes,
                          const PitchOptions& opt, const PitchEnvelopes& env) {
  if (count == 0 || pitch_is_bypass(p, env)) return PitchStatus::kOk;
  const long n = static_cast<long>(count);
  PitchGrainPlanner planner;
  planner.setup(p, opt, env, count);
  const PitchGeometry geo = planner.geometry();
  const long max_grain = planner.max_grain();

  // The grain loop only adds to the temporaries and the norm, so they have to start at zero. All
  // allocation comes before the first write to l and r, which leaves the audio untouched when
  // memory runs out.
  Buf<float> temp_l, temp_r, norm, corr;
  GrainWindowCache windows;
  if (!temp_l.alloc(count) || !temp_r.alloc(count) || !norm.alloc(count) ||
      !corr.alloc(static_cast<std::size_t>(2 * geo.tolerance + 1)) ||
      !windows.setup(opt.window, env.grain ? GrainWindowCache::kMaxSlots : 1,
                     static_cast<std::size_t>(max_grain < n ? max_grain : n)))
    return PitchStatus::kNoMemory;
  float* tl = temp_l.data();
  float* tr = temp_r.data();
  float* nm = norm.data();

  long output_pos = 0;
  for (long g = 0;; ++g) {
    // Input positions advance by the fixed hop and output positions by the planned one. Whichever
    // reaches the end first stops the loop.
    const long nominal = g * geo.hop;
    if (nominal >= n || output_pos >= n) break;
    const PitchGrain grain = planner.plan(nominal, output_pos);
    const long size = grain.size;

    long input_pos = nominal;
    // The first grain has no output to match and stays at its nominal place.
    if (g > 0 && geo.tolerance > 0) {
      const long lo = nominal - geo.tolerance > 0 ? nominal - geo.tolerance : 0;
      // Keeps the candidates at or below n - size. Near the end, or with a grain longer than the
      // input, the range can be empty; lo < hi then fails and the nominal position is used.
      const long hi = n - size < nominal + geo.tolerance ? n - size : nominal + geo.tolerance;
      long len = kCorrLength;
      // Compares no more than the overlap with earlier output, nor more than has been stepped over
      // so far.
      if (size - grain.base_hop < len) len = size - grain.base_hop;
      if (output_pos < len) len = output_pos;
      // The left channel alone picks the offset and both channels use it, which keeps their timing
      // relative to each other.
      if (len > 0 && lo < hi) input_pos = wsola_best_offset(l, n, lo, hi, grain.ratio, tl, output_pos, len, corr.data());
    }

    const float* w = windows.get(static_cast<std::size_t>(size));
    const long end = size < n - output_pos ? size : n - output_pos;
    float* ol = tl + output_pos;
    float* orr = tr + output_pos;
    float* on = nm + output_pos;
    if (grain.ratio == 1.0) {
      // Whole-sample reads: Catmull-Rom at f = 0 is the sample itself.
      const long direct = clamp(n - input_pos, 0L, end);
      const float* sl = l + input_pos;
      const float* sr = r + input_pos;
      for (long i = 0; i < direct; ++i) {
        ol[i] += sl[i] * w[i];
        orr[i] += sr[i] * w[i];
        on[i] += w[i];
      }
      // Past the end of the input the last sample is held, as the interpolating branch does.
      for (long i = direct; i < end; ++i) {
        ol[i] += l[n - 1] * w[i];
        orr[i] += r[n - 1] * w[i];
        on[i] += w[i];
      }
    } else {
      const double last = static_cast<double>(n - 1);
      const double start = static_cast<double>(input_pos);
      for (long i = 0; i < end; ++i) {
        // Computed from the start each time, so rounding errors do not add up along the grain.
        double s = start + static_cast<double>(i) * grain.ratio;
        if (s > last) s = last;
        const long k = static_cast<long>(s);
        const float f = static_cast<float>(s - static_cast<double>(k));
        // Neighbours beyond either end repeat the edge sample: at k = 0 the point before is sample
        // 0 itself.
        const long ka = k > 0 ? k - 1 : 0;
        const long kc = k + 1 < n ? k + 1 : n - 1;
        const long kd = k + 2 < n ? k + 2 : n - 1;
        ol[i] += catmull_rom(l[ka], l[k], l[kc], l[kd], f) * w[i];
        orr[i] += catmull_rom(r[ka], r[k], r[kc], r[kd], f) * w[i];
        on[i] += w[i];
      }
    }
    output_pos += grain.synth_hop;
  }

  for (long i = 0; i < n; ++i) {
    const float nr = nm[i];
    if (!(nr > 1e-4f)) continue;  // no grain reached this sample: the input stays
    const double mix = lane_at(lanes.mix, count, static_cast<std::size_t>(i), p.mix);
    const float m = static_cast<float>(mix);
    // Dividing by the summed weights makes the level independent of the overlap: a constant 0.5
    // under weights adding up to 1.5 sums to 0.75 and comes back as 0.5.
    l[i] = tl[i] / nr * m + l[i] * (1.0f - m);
    r[i] = tr[i] / nr * m + r[i] * (1.0f - m);
  }
  return PitchStatus::kOk;
}

}  // namespace vlm::dsp
