// The radix-2 FFT against a brute-force DFT over sizes from the smallest up, seeded complex input,
// and the round trip through the unscaled inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/stage/fft.h"

using namespace vlm::dsp;

TEST(StageFft, MatchesTheDirectDft) {
  for (std::size_t n : {2u, 4u, 8u, 64u, 512u, 1024u}) {
    Prng rng(n);
    std::vector<double> re(n), im(n);
    for (std::size_t j = 0; j < n; j++) {
      re[j] = rng.bipolar();
      im[j] = rng.bipolar();
    }
    const auto x_re = re, x_im = im;
    Fft fft;
    ASSERT_TRUE(fft.init(n));
    EXPECT_EQ(fft.size(), n);
    fft.forward(re.data(), im.data());
    double worst = 0;
    for (std::size_t k = 0; k < n; k++) {
      long double sr = 0, si = 0;
      for (std::size_t j = 0; j < n; j++) {
        const long double w =
            -2.0L * 3.14159265358979323846264338327950288L * static_cast<long double>((j * k) % n) / n;
        sr += x_re[j] * std::cos(w) - x_im[j] * std::sin(w);
        si += x_re[j] * std::sin(w) + x_im[j] * std::cos(w);
      }
      worst = std::fmax(worst, std::fmax(std::fabs(re[k] - static_cast<double>(sr)),
                                         std::fabs(im[k] - static_cast<double>(si))));
    }
    // Rounding grows with log2(n); the values themselves grow with sqrt(n).
    EXPECT_LT(worst, 1e-13 * n) << "n " << n;

    fft.inverse(re.data(), im.data());
    for (std::size_t j = 0; j < n; j++) {
      ASSERT_NEAR(re[j] / n, x_re[j], 1e-14 * n) << "n " << n << " j " << j;
      ASSERT_NEAR(im[j] / n, x_im[j], 1e-14 * n) << "n " << n << " j " << j;
    }
  }
}

TEST(StageFft, RefusesSizesThatAreNotPowersOfTwo) {
  Fft fft;
  for (std::size_t n : {0u, 1u, 3u, 6u, 12u, 1000u}) {
    EXPECT_FALSE(fft.init(n)) << n;
    EXPECT_EQ(fft.size(), 0u) << n;
  }
  EXPECT_TRUE(fft.init(1024));
}
