// The remapper's C interface, called natively: argument checks, the record layouts and hostile values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "remap_reference.h"
#include "vlm/core/prng.h"
#include "vlm/remap/curve_remap.h"
#include "vlm/remap/slicer_remap.h"

extern "C" {
// The whole-region calls return 0 on success and -1 when they refuse their arguments. This form
// and the slicer one below overwrite L and R with the result.
int vlm_remap_curve(float* L, float* R, int M, const double* curve, const double* nodes, int node_count);
int vlm_remap_slicer(float* L, float* R, int M, const double* settings, const double* slots, int n);
// The source is const and the result goes to separate buffers of M samples, so one kept source can
// be rendered repeatedly with different settings.
int vlm_remap_curve_into(const float* srcL, const float* srcR, float* L, float* R, int M, const double* curve,
                         const double* nodes, int node_count);
int vlm_remap_slicer_into(const float* srcL, const float* srcR, float* L, float* R, int M, const double* settings,
                          const double* slots, int n);
// Renders slot s alone and returns the number of samples written to each output, or -1 on refusal,
// so a caller must test the sign before using the result as a length.
int vlm_remap_slot(const float* srcL, const float* srcR, int M, const double* settings, const double* slots, int n,
                   int s, float* outL, float* outR);
}

using namespace vlm::dsp;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using remap_ref::noise;

bool all_finite(const std::vector<float>& v) {
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// One slot record in the interface's order, from a kernel slot.
void append_record(std::vector<double>& rec, const SlicerSlot& s) {
  // Eighteen doubles per slot, in the order the C interface reads them. Records sit back to back
  // with no header, so slot k starts at index 18 * k, and adding or moving a field here without
  // the same change in the interface shifts the values after it.
  const double fields[] = {s.map,       s.mult,     s.mode,      s.reverse,   s.hpf_start,  s.hpf_end,
                           s.hpf_curve, s.hpf_q,    s.lpf_start, s.lpf_end,   s.lpf_curve,  s.lpf_q,
                           s.rate_start, s.rate_end, s.rate_curve, s.width_start, s.width_end, s.width_curve};
  rec.insert(rec.end(), std::begin(fields), std::end(fields));
}

}  // namespace

TEST(RemapApi, RefusesBadArguments) {
  std::vector<float> l(16), r(16), ol(16), orr(16);
  const double curve[4] = {0, 1, 1, 0};
  // A single [x, y, curve] point; the NaN curve means a straight segment and is not a reason for
  // refusal.
  const double nodes[3] = {0.5, 0.5, kNaN};
  // The order is sample rate, effect loop count, palindrome flag, include-slicer flag, then four
  // effect switches, all off here.
  const double settings[8] = {48000, 1, 0, 0, 0, 0, 0, 0};
  // Two slot records made only of NaN. The accepting calls further down use them too, which pins
  // that the contents of a slot never cause a refusal; only pointers, counts, the slot index and
  // the sample rate do in this test.
  std::vector<double> slots(18 * 2, kNaN);
  // A region of one sample is too short, although every pointer is valid.
  EXPECT_EQ(vlm_remap_curve(l.data(), r.data(), 1, curve, nodes, 1), -1);
  EXPECT_EQ(vlm_remap_curve(nullptr, r.data(), 16, curve, nodes, 1), -1);
  EXPECT_EQ(vlm_remap_curve(l.data(), r.data(), 16, nullptr, nodes, 1), -1);
  EXPECT_EQ(vlm_remap_curve(l.data(), r.data(), 16, curve, nullptr, 1), -1);
  EXPECT_EQ(vlm_remap_curve(l.data(), r.data(), 16, curve, nodes, -1), -1);
  // A null node pointer is fine once the count is 0, whereas the same null with a count of 1 was
  // refused above.
  EXPECT_EQ(vlm_remap_curve(l.data(), r.data(), 16, curve, nullptr, 0), 0);
  EXPECT_EQ(vlm_remap_slicer(l.data(), r.data(), 1, settings, slots.data(), 2), -1);
  EXPECT_EQ(vlm_remap_slicer(l.data(), r.data(), 16, settings, slots.data(), 0), -1);
  EXPECT_EQ(vlm_remap_slicer(l.data(), nullptr, 16, settings, slots.data(), 2), -1);
  EXPECT_EQ(vlm_remap_slicer(l.data(), r.data(), 16, settings, nullptr, 2), -1);
  // The sample rate must be finite and above zero. The effects are switched on in these settings,
  // and both the whole-region and the single-slot call have to refuse.
  for (double sr : {kNaN, 0.0, -48000.0, kInf}) {
    const double bad[8] = {sr, 1, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(vlm_remap_slicer(l.data(), r.data(), 16, bad, slots.data(), 2), -1) << sr;
    EXPECT_EQ(vlm_remap_slot(l.data(), r.data(), 16, bad, slots.data(), 2, 0, ol.data(), orr.data()), -1) << sr;
  }
  EXPECT_EQ(vlm_remap_slicer(l.data(), r.data(), 16, settings, slots.data(), 2), 0);
  // Valid slot indices run from 0 to n - 1, so with two slots both 2 and -1 are refused.
  EXPECT_EQ(vlm_remap_slot(l.data(), r.data(), 16, settings, slots.data(), 2, 2, ol.data(), orr.data()), -1);
  EXPECT_EQ(vlm_remap_slot(l.data(), r.data(), 16, settings, slots.data(), 2, -1, ol.data(), orr.data()), -1);
  EXPECT_EQ(vlm_remap_slot(l.data(), r.data(), 16, settings, slots.data(), 2, 0, nullptr, orr.data()), -1);
  // The last slot is valid, and 16 samples shared by 2 slots give a length of 8.
  EXPECT_EQ(vlm_remap_slot(l.data(), r.data(), 16, settings, slots.data(), 2, 1, ol.data(), orr.data()), 8);
}

// Every field of the records reaches the kernel under its own name: distinct values per field, all
// effects on, the interface's in-place result equal to the kernel's.
TEST(RemapApi, RecordsReachTheKernelInOrder) {
  const std::size_t m = 9000, n = 4;
  std::vector<SlicerSlot> slots(n);
  std::vector<double> rec;
  for (std::size_t k = 0; k < n; ++k) {
    SlicerSlot& s = slots[k];
    // The map rotates the slots to 1, 2, 3, 0, so no slot plays its own position. Slots 1, 2 and 3
    // each also differ in one of mult, mode and reverse, and the filter frequencies change with k,
    // so records read from the wrong offset would not match the kernel.
    s.map = static_cast<double>((k + 1) % n);
    s.mult = k == 1 ? 2 : 1;
    s.mode = k == 2 ? 2 : 0;
    s.reverse = k == 3;
    s.hpf_start = 30 + k;
    s.hpf_end = 900 + 10 * k;
    s.hpf_curve = 0.2;
    s.hpf_q = 3;
    s.lpf_start = 9000;
    s.lpf_end = 700 + k;
    s.lpf_curve = -0.4;
    s.lpf_q = 5;
    s.rate_start = 2;
    s.rate_end = 9;
    s.rate_curve = 0.1;
    s.width_start = 0.2;
    s.width_end = 1.7;
    s.width_curve = -0.25;
    append_record(rec, s);
  }
  SlicerSettings st;
  st.sample_rate = 44100;
  st.fx_count = 2;
  st.fx_palindrome = true;
  st.include_slicer = true;
  st.effects = {true, true, true, true};
  // The same values as st, flattened: 44100, fx_count 2, then the palindrome, include-slicer and
  // four effect flags as 1.
  const double settings[8] = {44100, 2, 1, 1, 1, 1, 1, 1};
  const auto l = noise(m, 1), r = noise(m, 2);
  std::vector<float> want_l(m), want_r(m);
  // The kernel reads l and r and writes elsewhere, so the source is still intact for the C call,
  // which needs its own copies because it works in place.
  slicer_remap(l.data(), r.data(), want_l.data(), want_r.data(), m, st, slots.data(), n);
  std::vector<float> io_l = l, io_r = r;
  ASSERT_EQ(vlm_remap_slicer(io_l.data(), io_r.data(), static_cast<int>(m), settings, rec.data(), static_cast<int>(n)), 0);
  EXPECT_EQ(io_l, want_l);
  EXPECT_EQ(io_r, want_r);

  // The buffers are sized by the kernel's own length function, and the C call must return that
  // same length, otherwise the comparison would cover the wrong range.
  const std::size_t len = slicer_slot_length(m, n, 1);
  std::vector<float> sl(len), sr(len), kl(len), kr(len);
  ASSERT_EQ(vlm_remap_slot(l.data(), r.data(), static_cast<int>(m), settings, rec.data(), static_cast<int>(n), 1,
                           sl.data(), sr.data()),
            static_cast<int>(len));
  slicer_render_slot(l.data(), r.data(), m, st, slots.data(), n, 1, kl.data(), kr.data());
  EXPECT_EQ(sl, kl);
  EXPECT_EQ(sr, kr);

  // Curve records: [x, y, curve] points (NaN curve: straight) and [x, y, sigma, strength] nodes.
  const double pts[] = {1, 0.2, kNaN, 0, 0.9, 0.6, 0.5, 0.5, kNaN};
  EnvPoint ep[3];
  // The points arrive with x in the order 1, 0, 0.5, and the kernel gets them in that same order,
  // so the interface is held to the kernel's result for unsorted input. Only the middle point sets
  // has_curve, because the other two carry NaN in the record.
  ep[0].x = 1, ep[0].y = 0.2;
  ep[1].x = 0, ep[1].y = 0.9, ep[1].curve = 0.6, ep[1].has_curve = true;
  ep[2].x = 0.5, ep[2].y = 0.5;
  CurveLoops loops;
  loops.per_loop_count = 2;
  PositionCurve pc;
  pc.setup_points(ep, 3, loops);
  curve_remap(l.data(), r.data(), want_l.data(), want_r.data(), m, pc);
  io_l = l, io_r = r;
  // The first value picks the shape, 0 for points and 1 for attractor nodes; then come
  // per_loop_count, fx_count and fx_palindrome.
  const double curve[4] = {0, 2, 1, 0};
  ASSERT_EQ(vlm_remap_curve(io_l.data(), io_r.data(), static_cast<int>(m), curve, pts, 3), 0);
  EXPECT_EQ(io_l, want_l);
  EXPECT_EQ(io_r, want_r);

  const double nodes[] = {0.3, 0.6, 0.1, 1.5, 0.7, 0.2, kNaN, kNaN};
  // The second node has NaN for sigma and strength in the record, and the interface must replace
  // them with 0.08 and 1, as written out here for the kernel.
  const AttrNode an[2] = {{0.3, 0.6, 0.1, 1.5}, {0.7, 0.2, 0.08, 1}};
  CurveLoops fx;
  fx.fx_count = 3;
  fx.fx_palindrome = true;
  // The curve object that held the points is set up again with nodes, so the match below also
  // depends on nothing from the earlier setup remaining in use.
  pc.setup_attractor(an, 2, fx);
  curve_remap(l.data(), r.data(), want_l.data(), want_r.data(), m, pc);
  io_l = l, io_r = r;
  const double acurve[4] = {1, 1, 3, 1};
  ASSERT_EQ(vlm_remap_curve(io_l.data(), io_r.data(), static_cast<int>(m), acurve, nodes, 2), 0);
  EXPECT_EQ(io_l, want_l);
  EXPECT_EQ(io_r, want_r);
}

// Values no editor produces, straight from a stored record: map entries past the end, negative and
// NaN; multipliers NaN, negative, huge and infinite; Q 0; NaN and infinite ramps; K = 1e9. Nothing
// reads outside the region (the sanitizer build checks every access) and every sample is finite.
TEST(RemapApi, HostileSlotValuesStayInsideTheRegion) {
  const std::size_t m = 4000, n = 6;
  const double maps[n] = {99, -5, kNaN, 1e300, -kInf, 2};
  const double mults[n] = {kNaN, -3, 1e12, kInf, 0.5, 2};
  const double modes[n] = {2, 1, kNaN, 2, 2, 2};
  std::vector<double> rec;
  for (std::size_t k = 0; k < n; ++k) {
    SlicerSlot s;
    s.map = maps[k];
    s.mult = mults[k];
    s.mode = modes[k];
    s.reverse = k % 2 ? kNaN : 1;
    s.hpf_start = k == 0 ? kInf : 1e300;
    s.hpf_end = k == 1 ? -kInf : kNaN;
    s.hpf_curve = k == 2 ? kInf : -1e300;
    s.hpf_q = 0;
    s.lpf_start = -1e300;
    s.lpf_end = kInf;
    s.lpf_curve = kNaN;
    s.lpf_q = k == 3 ? kInf : -4;
    s.rate_start = k == 4 ? kInf : 1e300;
    s.rate_end = -kInf;
    s.rate_curve = 1e300;
    s.width_start = kNaN;
    s.width_end = k == 5 ? kInf : 1e300;
    s.width_curve = -kInf;
    append_record(rec, s);
  }
  const auto l = noise(m, 3), r = noise(m, 4);
  // The extreme rates 1e-300 and 1e300 are still positive and finite, so they pass the argument
  // check and reach the arithmetic, unlike the rates that are refused.
  for (double sr : {48000.0, 1e-300, 1e300}) {
    for (double k_count : {1e9, kInf, -kInf, kNaN, 1e300, 3.0}) {
      for (int effects = 0; effects < 2; ++effects) {
        // The last four values switch all effects off or on together, so the bad map and
        // multiplier values are tried both with and without the filter, rate and width ramps.
        const double settings[8] = {sr, k_count, 1, 1, double(effects), double(effects), double(effects),
                                    double(effects)};
        std::vector<float> io_l = l, io_r = r;
        ASSERT_EQ(vlm_remap_slicer(io_l.data(), io_r.data(), static_cast<int>(m), settings, rec.data(), n), 0);
        ASSERT_TRUE(all_finite(io_l) && all_finite(io_r)) << sr << " " << k_count << " " << effects;
        for (int s = 0; s < static_cast<int>(n); ++s) {
          // A slot's length is known only after the call, since 4000 samples do not divide evenly
          // by 6, so each output gets room for the whole region.
          std::vector<float> ol(m), orr(m);
          const int len = vlm_remap_slot(l.data(), r.data(), static_cast<int>(m), settings, rec.data(), n, s,
                                         ol.data(), orr.data());
          ASSERT_GT(len, 0);
          // Cutting to the returned length limits the check to samples the call reports as
          // written, not the zeros the vector started with.
          ol.resize(static_cast<std::size_t>(len));
          orr.resize(static_cast<std::size_t>(len));
          ASSERT_TRUE(all_finite(ol) && all_finite(orr)) << sr << " " << k_count << " slot " << s;
        }
      }
    }
  }
  const double curve[4] = {0, kInf, 1e12, kNaN};
  // Three points whose x, y and curve mix NaN, infinities and values far outside 0 to 1. The call
  // must still return 0, so bad points are tolerated and not refused.
  const double pts[] = {kNaN, 99, 1e300, 0.5, -5, kInf, kInf, kNaN, -kInf};
  std::vector<float> io_l = l, io_r = r;
  ASSERT_EQ(vlm_remap_curve(io_l.data(), io_r.data(), static_cast<int>(m), curve, pts, 3), 0);
  EXPECT_TRUE(all_finite(io_l) && all_finite(io_r));
  const double acurve[4] = {1, -kInf, kInf, 1};
  // Three nodes with a sigma of 0, -1 and 1e-300, which would break a plain division by sigma,
  // next to infinite and NaN positions and strengths.
  const double nodes[] = {0.5, 1e300, 0, kInf, kNaN, 0.5, -1, kNaN, kInf, -kInf, 1e-300, 1e300};
  io_l = l, io_r = r;
  ASSERT_EQ(vlm_remap_curve(io_l.data(), io_r.data(), static_cast<int>(m), acurve, nodes, 3), 0);
  EXPECT_TRUE(all_finite(io_l) && all_finite(io_r));
}

// The forms that read a kept source and write a separate output give what the in-place forms give,
// leave the source as it was, and refuse an output that shares memory with the source.
TEST(RemapApi, IntoFormsMatchInPlaceAndKeepTheSource) {
  const int m = 5000;
  const auto l = noise(m, 7), r = noise(m, 8);
  const double curve[4] = {0, 1, 1, 0};
  const double nodes[9] = {0, 0.9, 0.5, 0.4, 0.1, kNaN, 1, 0.2, -0.6};
  const double settings[8] = {48000, 1, 0, 0, 1, 1, 1, 1};
  std::vector<double> slots;
  for (int k = 0; k < 4; ++k) {
    SlicerSlot s;
    // The map plays the slots backwards, 3, 2, 1, 0. An in-place render that read samples it had
    // already overwritten would therefore differ from the separate-output form.
    s.map = 3 - k;
    s.mult = 1 + k;
    s.hpf_start = 30 + 100 * k;
    s.hpf_end = 2000;
    s.lpf_end = 900 + 1000 * k;
    s.rate_end = 1 + k;
    s.width_start = 0.5 * k;
    append_record(slots, s);
  }
  const struct {
    const char* what;
    bool slicer;
  } cases[] = {{"curve", false}, {"slicer", true}};
  for (const auto& c : cases) {
    std::vector<float> il = l, ir = r, ol(m), orr(m);
    // These copies are what the separate-output call reads; comparing them with l and r afterwards
    // shows that the source was not modified.
    const std::vector<float> sl = l, sr = r;
    const int a = c.slicer ? vlm_remap_slicer(il.data(), ir.data(), m, settings, slots.data(), 4)
                           : vlm_remap_curve(il.data(), ir.data(), m, curve, nodes, 3);
    const int b = c.slicer ? vlm_remap_slicer_into(sl.data(), sr.data(), ol.data(), orr.data(), m, settings,
                                                   slots.data(), 4)
                           : vlm_remap_curve_into(sl.data(), sr.data(), ol.data(), orr.data(), m, curve, nodes, 3);
    ASSERT_EQ(a, 0) << c.what;
    ASSERT_EQ(b, 0) << c.what;
    EXPECT_EQ(ol, il) << c.what;
    EXPECT_EQ(orr, ir) << c.what;
    EXPECT_EQ(sl, l) << c.what;
    EXPECT_EQ(sr, r) << c.what;
  }
  // Sharing memory: the same channel, or an output starting inside a source channel.
  std::vector<float> block(3 * m), out(m);
  // The block is laid out as left source, right source and a free third, each m samples long, so
  // overlaps can be built by offset alone.
  float* src = block.data();
  const struct {
    float* L;
    // With m = 5000, the second pair's R covers samples 2500 to 7499 and touches both source
    // channels. The third pair's L covers 7500 to 12499, so only its first half lies in the right
    // source, yet partial overlap is refused as well.
    float* R;
  } shared[] = {{src, out.data()}, {out.data(), src + m / 2}, {src + m + m / 2, out.data()}};
  for (const auto& s : shared) {
    EXPECT_EQ(vlm_remap_curve_into(src, src + m, s.L, s.R, m, curve, nodes, 3), -1);
    EXPECT_EQ(vlm_remap_slicer_into(src, src + m, s.L, s.R, m, settings, slots.data(), 4), -1);
  }
  // An output starting exactly where the right source ends, at sample 10000, shares nothing with
  // it and is accepted, so the overlap check must treat the end as exclusive.
  EXPECT_EQ(vlm_remap_curve_into(src, src + m, src + 2 * m, out.data(), m, curve, nodes, 3), 0);
}
