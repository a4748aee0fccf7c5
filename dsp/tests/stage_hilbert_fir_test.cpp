// The streamed analytic filter: an impulse anywhere (also across a block boundary) comes out as the
// designed taps centred on it, a tone comes out as cos + j sin of itself, and content outside the
// designed band is removed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/stage/hilbert_fir.h"

namespace d = vlm::dsp;
using H = d::HilbertFir;

namespace {

// Streams x (both channels: x and -x) through f and returns the left channel's analytic values.
void stream(H& f, const std::vector<double>& x, std::vector<double>& re, std::vector<double>& im,
            std::vector<double>* right_re = nullptr) {
  const std::size_t n = x.size();
  re.assign(n, 0.0);
  im.assign(n, 0.0);
  if (right_re) right_re->assign(n, 0.0);
  f.reset();
  std::size_t o = 0, i = 0;
  while (o < n) {
    while (!f.full()) {
      const double v = i < n ? x[i] : 0.0;
      f.push(v, -v);
      i++;
    }
    f.run();
    for (std::size_t j = 0; j < H::kHop && o + j < n; j++) {
      re[o + j] = f.re(0, j);
      im[o + j] = f.im(0, j);
      if (right_re) (*right_re)[o + j] = f.re(1, j);
    }
    o += H::kHop;
  }
}

}  // namespace

TEST(StageHilbertFir, ImpulseGivesTheTapsAcrossBlocks) {
  H f;
  ASSERT_TRUE(f.init(2));
  f.design(48000, 0, 24000);
  const long K = long(H::kCentre);
  for (const std::size_t at : {std::size_t(5000), H::kHop - 3, 2 * H::kHop + 1000}) {
    std::vector<double> x(3 * H::kHop, 0.0), re, im, rr;
    x[at] = 1.0;
    stream(f, x, re, im, &rr);
    double worst = 0.0;
    for (std::size_t q = 0; q < x.size(); q++) {
      const long m = long(q) - long(at);
      const double want_re = (m >= -K && m <= K) ? f.taps_re()[m + K] : 0.0;
      const double want_im = (m >= -K && m <= K) ? f.taps_im()[m + K] : 0.0;
      worst = std::fmax(worst, std::fabs(re[q] - want_re) + std::fabs(im[q] - want_im) + std::fabs(rr[q] + want_re));
    }
    EXPECT_LT(worst, 1e-12) << at;
  }
  // The centre tap passes the signal itself; the taps either side are the Hilbert kernel 2 / (pi m)
  // at odd m (windowed), zero at even m.
  EXPECT_NEAR(f.taps_re()[K], 1.0, 1e-3);
  EXPECT_NEAR(f.taps_im()[K + 1], 2.0 / d::kPi, 1e-3);
  EXPECT_NEAR(f.taps_im()[K + 2], 0.0, 1e-6);
}

// A 1 kHz cosine at 44.1 kHz: the analytic value is cos + j sin, lined up with the input.
TEST(StageHilbertFir, ToneTurnsIntoItsAnalyticSignal) {
  H f;
  ASSERT_TRUE(f.init(1));
  f.design(44100, 0, 22050);
  const std::size_t n = 60000;
  std::vector<double> x(n), re, im;
  for (std::size_t i = 0; i < n; i++) x[i] = std::cos(d::kTwoPi * 1000.0 * double(i) / 44100.0);
  stream(f, x, re, im);
  double worst = 0.0;
  for (std::size_t i = 5000; i < n - 5000; i++) {
    const double ph = d::kTwoPi * 1000.0 * double(i) / 44100.0;
    worst = std::fmax(worst, std::hypot(re[i] - std::cos(ph), im[i] - std::sin(ph)));
  }
  EXPECT_LT(worst, 1e-3);
}

// The band [0, 17050] (a +5 kHz shift at 44.1 kHz): 1 kHz passes, 20 kHz is removed.
TEST(StageHilbertFir, OutsideTheBandIsRemoved) {
  H f;
  ASSERT_TRUE(f.init(1));
  f.design(44100, 0, 22050 - 5000);
  const std::size_t n = 40000;
  for (const double hz : {1000.0, 20000.0}) {
    std::vector<double> x(n), re, im;
    for (std::size_t i = 0; i < n; i++) x[i] = std::sin(d::kTwoPi * hz * double(i) / 44100.0);
    stream(f, x, re, im);
    double peak = 0.0;
    for (std::size_t i = 5000; i < n - 5000; i++) peak = std::fmax(peak, std::hypot(re[i], im[i]));
    if (hz < 10000) {
      EXPECT_NEAR(peak, 1.0, 1e-3);
    } else {
      EXPECT_LT(peak, 1e-3);
    }
  }
}
