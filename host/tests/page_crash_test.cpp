// After a web process ends: the address the page is loaded again at, and when reloading gives up.
#include "platform/page_crash.h"

#include <gtest/gtest.h>

namespace vlm::host {
namespace {

constexpr const char* kOrigin = "vlm://app";

TEST(CrashReloadAddress, MarksTheCurrentAddressOnceKeepingItsOtherParts) {
  struct Case {
    const char* current;
    const char* expected;
  } cases[] = {
      {"vlm://app/index.html", "vlm://app/index.html?vlmReloaded=crash"},
      {"vlm://app/", "vlm://app/?vlmReloaded=crash"},
      {"vlm://app/?view=effects", "vlm://app/?view=effects&vlmReloaded=crash"},
      // A second crash before the page took the mark away: still one mark.
      {"vlm://app/?view=posmap&vlmReloaded=crash", "vlm://app/?view=posmap&vlmReloaded=crash"},
      {"vlm://app/?vlmReloaded=other&view=effects", "vlm://app/?view=effects&vlmReloaded=crash"},
      {"vlm://app/?vlmReloaded", "vlm://app/?vlmReloaded=crash"},
      // Parameters that only begin with the same letters are someone else's.
      {"vlm://app/?vlmReloadedAt=3", "vlm://app/?vlmReloadedAt=3&vlmReloaded=crash"},
      {"vlm://app/x.html?a=1&&b=2#part", "vlm://app/x.html?a=1&b=2&vlmReloaded=crash#part"},
      {"vlm://app/x.html?#top", "vlm://app/x.html?vlmReloaded=crash#top"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crash_reload_address(kOrigin, c.current, "vlm://app/start.html"), c.expected) << c.current;
  }
}

TEST(CrashReloadAddress, AnAddressOutsideTheOriginFallsBackToTheStartAddress) {
  for (const char* current : {"", "about:blank", "vlm://apple/index.html", "vlm://app", "https://vlm://app/",
                              "file:///etc/passwd"}) {
    EXPECT_EQ(crash_reload_address(kOrigin, current, "vlm://app/?view=effects"),
              "vlm://app/?view=effects&vlmReloaded=crash")
        << current;
  }
}

TEST(PageCrashes, GivesUpAtTheThirdEndWithinTheSpanAndCountsOnlyRecentEnds) {
  constexpr int64_t kSecond = 1000 * 1000;
  PageCrashes crashes;
  EXPECT_TRUE(crashes.note_end(0));
  EXPECT_TRUE(crashes.note_end(10 * kSecond));
  EXPECT_FALSE(crashes.note_end(20 * kSecond));

  // Ends spread wider than the span never add up.
  PageCrashes spread;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(spread.note_end(i * (kCrashSpanMicros / 2 + kSecond))) << i;

  // The first end has left the span: two recent ones still allow a reload.
  PageCrashes sliding;
  EXPECT_TRUE(sliding.note_end(0));
  EXPECT_TRUE(sliding.note_end(50 * kSecond));
  EXPECT_TRUE(sliding.note_end(kCrashSpanMicros + kSecond));
  EXPECT_FALSE(sliding.note_end(kCrashSpanMicros + 2 * kSecond));

  // Asked for again by the user: counting starts over.
  crashes.forget();
  EXPECT_TRUE(crashes.note_end(21 * kSecond));
  EXPECT_TRUE(crashes.note_end(22 * kSecond));
  EXPECT_FALSE(crashes.note_end(23 * kSecond));
}

}  // namespace
}  // namespace vlm::host
