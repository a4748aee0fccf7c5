/*
 * Checks the conversion of float samples to 16-bit integers, where positive values scale by 32767
 * and negative ones by 32768, and then the writer that packs those integers into bytes and returns
 * how many it wrote.
 */
#include "vlm/io/pcm16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace vlm::dsp;

TEST(Pcm16, RoundsToNearestWithHalvesUpAndClamps) {
  struct Case {
    float in;
    int want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0f, 0},          {0.5f, 16384},       // 16383.5 goes up
      {-0.5f, -16384},    {1.0f, 32767},       {-1.0f, -32768},
      {2.0f, 32767},      {-3.0f, -32768},     {inf, 32767},
      {-inf, -32768},     {nan, 0},
      {1.0f / 32767.0f * 0.49f, 0},            // below half a step stays at 0
      {-1.5f / 32768.0f, -1},                  // -1.5 rounds up to -1
      {-2.5f / 32768.0f, -2},                  // -2.5 rounds up to -2
  };
  for (const Case& c : cases) EXPECT_EQ(pcm16_round(c.in), c.want) << c.in;
}

TEST(Pcm16, WritesLittleEndianWords) {
  const std::vector<float> in = {1.0f, -1.0f, 0.5f, -1.0f / 32768.0f};
  // The 0xAA fill appears nowhere in the expected bytes, so a byte left unwritten shows up. For
  // example 0.5 becomes 16384, or 0x4000, stored as 00 40.
  std::vector<std::uint8_t> out(8, 0xAA);
  EXPECT_EQ(pcm16_write(in.data(), in.size(), out.data()), 8u);
  const std::vector<std::uint8_t> want = {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x40, 0xFF, 0xFF};
  EXPECT_EQ(out, want);
  EXPECT_EQ(pcm16_write(nullptr, 3, out.data()), 0u);
  EXPECT_EQ(pcm16_write(in.data(), 0, nullptr), 0u);
}
