// The position remapper for the page: curve mode and slicer mode over one region, in place, and one
// slicer slot alone for the slice exports. The kernels read from copies made here.
//
// vlm_remap_curve(L, R, M, curve, nodes, node_count)
//   curve: 4 doubles [style (0 standard points, 1 attractor nodes), per-loop count (<= 1 off),
//          fx loop count K (<= 1 off), fx palindrome (0/1)]
//   nodes: standard 3 doubles each [x, y, curve]; attractor 4 doubles each [x, y, sigma, strength]
// vlm_remap_slicer(L, R, M, settings, slots, n)
//   settings: 8 doubles [sample rate, K, fx palindrome, include slicer, hpf on, lpf on, rate on, width on]
//   slots: 18 doubles per slot [map, mult, mode, reverse, hpfStart, hpfEnd, hpfCurve, hpfQ,
//          lpfStart, lpfEnd, lpfCurve, lpfQ, rateStart, rateEnd, rateCurve, widthStart, widthEnd, widthCurve]
// vlm_remap_curve_into(srcL, srcR, L, R, M, curve, nodes, node_count) and
// vlm_remap_slicer_into(srcL, srcR, L, R, M, settings, slots, n) read the source pair and write a
//   separate output pair (-1 when they overlap), so a source kept in core memory serves many calls.
// vlm_remap_slot(srcL, srcR, M, settings, slots, n, s, outL, outR) writes output slot s and returns its
//   length.
// Missing values are NaN. Returns 0 (or the slot length) on success, -1 for bad arguments (null
// pointers with a count > 0, M < 2, n < 1, s out of range, a sample rate that is not a positive
// number), -2 when memory runs out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "vlm/core/math.h"
#include "vlm/remap/curve_remap.h"
#include "vlm/remap/slicer_remap.h"

namespace d = vlm::dsp;

namespace {

constexpr int kBadArgs = -1;
constexpr int kNoMemory = -2;
constexpr long kMaxLoopCount = 1L << 30;
constexpr std::size_t kSlotRecord = 18;

bool flag(double v) { return !std::isnan(v) && v != 0; }
long loop_count(double v) { return d::whole_count(v, 1, kMaxLoopCount); }

// One heap block, freed when it goes out of scope; sizes are checked for overflow.
template <typename T>
class Scratch {
 public:
  explicit Scratch(std::size_t count) {
    if (count <= SIZE_MAX / sizeof(T)) p_ = static_cast<T*>(std::malloc(count > 0 ? count * sizeof(T) : 1));
  }
  ~Scratch() { std::free(p_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The region's two channels side by side in one copy.
class RegionCopy {
 public:
  RegionCopy(const float* l, const float* r, std::size_t m) : block_(m <= SIZE_MAX / 2 ? 2 * m : SIZE_MAX), m_(m) {
    if (!block_.get()) return;
    std::memcpy(block_.get(), l, m * sizeof(float));
    std::memcpy(block_.get() + m, r, m * sizeof(float));
  }
  bool ok() const { return block_.get() != nullptr; }
  const float* l() const { return block_.get(); }
  const float* r() const { return block_.get() + m_; }

 private:
  Scratch<float> block_;
  std::size_t m_;
};

// Reads the settings record; false when the sample rate is unusable.
bool read_settings(const double* s, d::SlicerSettings& out) {
  if (!(s[0] > 0) || !std::isfinite(s[0])) return false;
  out.sample_rate = s[0];
  out.fx_count = loop_count(s[1]);
  out.fx_palindrome = flag(s[2]);
  out.include_slicer = flag(s[3]);
  out.effects.hpf = flag(s[4]);
  out.effects.lpf = flag(s[5]);
  out.effects.rate = flag(s[6]);
  out.effects.width = flag(s[7]);
  return true;
}

void read_slots(const double* rec, std::size_t n, d::SlicerSlot* out) {
  for (std::size_t k = 0; k < n; ++k) {
    const double* p = rec + kSlotRecord * k;
    d::SlicerSlot& s = out[k];
    s.map = p[0];
    s.mult = p[1];
    s.mode = p[2];
    s.reverse = p[3];
    s.hpf_start = p[4];
    s.hpf_end = p[5];
    s.hpf_curve = p[6];
    s.hpf_q = p[7];
    s.lpf_start = p[8];
    s.lpf_end = p[9];
    s.lpf_curve = p[10];
    s.lpf_q = p[11];
    s.rate_start = p[12];
    s.rate_end = p[13];
    s.rate_curve = p[14];
    s.width_start = p[15];
    s.width_end = p[16];
    s.width_curve = p[17];
  }
}

// The curve set up from the page's records; false when memory runs out.
class CurveFromRecord {
 public:
  CurveFromRecord(const double* curve, const double* nodes, std::size_t nn)
      : attractor_(curve[0] == 1.0), points_(attractor_ ? 0 : nn), attr_(attractor_ ? nn : 0) {
    if (!points_.get() || !attr_.get()) return;
    d::CurveLoops loops;
    loops.per_loop_count = loop_count(curve[1]);
    loops.fx_count = loop_count(curve[2]);
    loops.fx_palindrome = flag(curve[3]);
    if (attractor_) {
      for (std::size_t i = 0; i < nn; ++i) {
        const double* q = nodes + 4 * i;
        attr_.get()[i] = d::AttrNode{q[0], q[1], q[2], q[3]};
      }
      pc_.setup_attractor(attr_.get(), nn, loops);
    } else {
      for (std::size_t i = 0; i < nn; ++i) {
        const double* q = nodes + 3 * i;
        d::EnvPoint e;
        e.x = q[0];
        e.y = q[1];
        e.has_curve = !std::isnan(q[2]);
        e.curve = e.has_curve ? q[2] : 0.0;
        points_.get()[i] = e;
      }
      pc_.setup_points(points_.get(), nn, loops);
    }
    ok_ = true;
  }
  bool ok() const { return ok_; }
  d::PositionCurve& curve() { return pc_; }

 private:
  bool attractor_;
  Scratch<d::EnvPoint> points_;
  Scratch<d::AttrNode> attr_;
  d::PositionCurve pc_;
  bool ok_ = false;
};

bool curve_args_ok(int M, const double* curve, const double* nodes, int node_count) {
  return M >= 2 && curve && node_count >= 0 && (node_count == 0 || nodes);
}

bool slicer_args_ok(int M, const double* settings, const double* slots, int n) {
  return M >= 2 && n >= 1 && settings && slots;
}

// True when any of the source channels' M floats share memory with an output channel's.
bool pairs_overlap(const float* srcL, const float* srcR, const float* L, const float* R, std::size_t m) {
  const auto overlap = [m](const float* a, const float* b) {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = m * sizeof(float);
    return x < y + bytes && y < x + bytes;
  };
  return overlap(srcL, L) || overlap(srcL, R) || overlap(srcR, L) || overlap(srcR, R);
}

}  // namespace

// The curve remap from a source pair into a separate output pair (no copy: the source stays as it is).
VLM_EXPORT("vlm_remap_curve_into")
int vlm_remap_curve_into(const float* srcL, const float* srcR, float* L, float* R, int M, const double* curve,
                         const double* nodes, int node_count) {
  if (!srcL || !srcR || !L || !R || !curve_args_ok(M, curve, nodes, node_count)) return kBadArgs;
  if (pairs_overlap(srcL, srcR, L, R, static_cast<std::size_t>(M))) return kBadArgs;
  CurveFromRecord pc(curve, nodes, static_cast<std::size_t>(node_count));
  if (!pc.ok()) return kNoMemory;
  d::curve_remap(srcL, srcR, L, R, static_cast<std::size_t>(M), pc.curve());
  return 0;
}

// In place: the region is copied first, since the remap reads positions the output has passed.
VLM_EXPORT("vlm_remap_curve")
int vlm_remap_curve(float* L, float* R, int M, const double* curve, const double* nodes, int node_count) {
  if (!L || !R || !curve_args_ok(M, curve, nodes, node_count)) return kBadArgs;
  const RegionCopy src(L, R, static_cast<std::size_t>(M));
  if (!src.ok()) return kNoMemory;
  return vlm_remap_curve_into(src.l(), src.r(), L, R, M, curve, nodes, node_count);
}

// The slicer remap from a source pair into a separate output pair.
VLM_EXPORT("vlm_remap_slicer_into")
int vlm_remap_slicer_into(const float* srcL, const float* srcR, float* L, float* R, int M, const double* settings,
                          const double* slots, int n) {
  if (!srcL || !srcR || !L || !R || !slicer_args_ok(M, settings, slots, n)) return kBadArgs;
  if (pairs_overlap(srcL, srcR, L, R, static_cast<std::size_t>(M))) return kBadArgs;
  d::SlicerSettings st;
  if (!read_settings(settings, st)) return kBadArgs;
  const std::size_t ns = static_cast<std::size_t>(n);
  Scratch<d::SlicerSlot> slot_copy(ns);
  if (!slot_copy.get()) return kNoMemory;
  read_slots(slots, ns, slot_copy.get());
  d::slicer_remap(srcL, srcR, L, R, static_cast<std::size_t>(M), st, slot_copy.get(), ns);
  return 0;
}

// In place, through a copy of the region.
VLM_EXPORT("vlm_remap_slicer")
int vlm_remap_slicer(float* L, float* R, int M, const double* settings, const double* slots, int n) {
  if (!L || !R || !slicer_args_ok(M, settings, slots, n)) return kBadArgs;
  const RegionCopy src(L, R, static_cast<std::size_t>(M));
  if (!src.ok()) return kNoMemory;
  return vlm_remap_slicer_into(src.l(), src.r(), L, R, M, settings, slots, n);
}

VLM_EXPORT("vlm_remap_slot")
int vlm_remap_slot(const float* srcL, const float* srcR, int M, const double* settings, const double* slots,
                   int n, int s, float* outL, float* outR) {
  if (M < 2 || n < 1 || s < 0 || s >= n || !srcL || !srcR || !settings || !slots || !outL || !outR)
    return kBadArgs;
  d::SlicerSettings st;
  if (!read_settings(settings, st)) return kBadArgs;
  const std::size_t ns = static_cast<std::size_t>(n);
  Scratch<d::SlicerSlot> slot_copy(ns);
  if (!slot_copy.get()) return kNoMemory;
  read_slots(slots, ns, slot_copy.get());
  const std::size_t len = d::slicer_render_slot(srcL, srcR, static_cast<std::size_t>(M), st, slot_copy.get(), ns,
                                                static_cast<std::size_t>(s), outL, outR);
  return static_cast<int>(len);
}
