// The tempo-link commands with Link off, and their arithmetic. Nothing here switches Link on (the
// tests that do run in a network namespace of their own: tests/link_ns/).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "link/link_commands.h"
#include "link/link_state.h"
#include "command_call.h"

namespace vlm::host {
namespace {

using testing::call;
using testing::Reply;

struct LinkOff : ::testing::Test {
  LinkOff() { register_link_commands(table, state, nullptr); }
  void set_phase(double phase, double tempo) { state.phase_snapshot->value = LinkPhaseSnapshot{phase, tempo}; }
  LinkState state;
  CommandTable table;
};

TEST_F(LinkOff, StatusIsExactlyNotEnabled) {
  Reply r = call(table, "link_status");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"enabled":false})");
}

TEST_F(LinkOff, MsUntilBarReadsTheSnapshotAsItIs) {
  Reply fresh = call(table, "link_get_ms_until_bar");
  ASSERT_TRUE(fresh.ok);
  EXPECT_DOUBLE_EQ(fresh.value.get<double>(), 2000.0);

  struct Case {
    double phase, tempo, ms;
  };
  for (const Case& c : {Case{3.0, 120, 500}, Case{0.5, 90, 2333.3333333333335}, Case{2.2, 140, 771.4285714285714},
                        Case{0.0, 60, 4000}}) {
    set_phase(c.phase, c.tempo);
    Reply r = call(table, "link_get_ms_until_bar");
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.value.get<double>(), c.ms, 1e-9) << c.phase << " @ " << c.tempo;
  }
}

TEST_F(LinkOff, NonFiniteNumbersReplyNull) {
  for (const LinkPhaseSnapshot& snap : {LinkPhaseSnapshot{1.0, 0.0}, LinkPhaseSnapshot{std::nan(""), 120.0},
                                         LinkPhaseSnapshot{1.0, std::numeric_limits<double>::infinity()}}) {
    // (4 − 1) / ∞ is 0, a number; the other two are not.
    set_phase(snap.phase, snap.tempo);
    Reply r = call(table, "link_get_ms_until_bar");
    ASSERT_TRUE(r.ok);
    if (std::isinf(snap.tempo))
      EXPECT_EQ(r.value, Json(0.0));
    else
      EXPECT_TRUE(r.value.is_null()) << r.value.dump();
  }
}

TEST(LinkPhaseNow, MovesTheSnapshotOnAndReducesItIntoTheBar) {
  struct Case {
    double phase, tempo;
    int64_t clock, now;
    double expected;
  };
  const int64_t t0 = 5'000'000'000;
  for (const Case& c : {
           Case{3.5, 120, t0, t0 + 750'000, 1.0},       // 3.5 + 1.5 beats = 5.0 → 1.0
           Case{0.25, 100, t0, t0 + 3'000'000, 1.25},   // 0.25 + 5 beats
           Case{1.0, 120, t0, t0 + 1'500'000, 0.0},     // lands exactly on the next bar
           Case{2.75, 120, t0, t0, 2.75},               // no time passed
           Case{1.5, 120, t0, t0 - 400'000, 1.5},       // a clock read before the snapshot counts as 0
           Case{3.2, 140, 0, t0, 3.2},                  // no snapshot yet: left as it is
       }) {
    EXPECT_NEAR(link_phase_now(c.phase, c.tempo, c.clock, c.now), c.expected, 1e-9)
        << c.phase << " @ " << c.tempo << " +" << (c.now - c.clock) << " µs";
  }
  // Always inside [0, 4), also for a negative snapshot phase.
  const double p = link_phase_now(-0.5, 120, t0, t0 + 1);
  EXPECT_GE(p, 0.0);
  EXPECT_LT(p, 4.0);
  EXPECT_NEAR(p, 3.5, 1e-3);
}

TEST_F(LinkOff, SetTempoStoresTheTempoAndLeavesARunningCountdown) {
  struct Case {
    uint32_t before, after;
  };
  for (const Case& c : {Case{150, 150}, Case{0, 1}, Case{1, 1}}) {
    state.reassert_countdown->value = c.before;
    Reply r = call(table, "link_set_tempo", {{"bpm", 97.5}});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    EXPECT_EQ(state.reassert_countdown->value, c.after) << c.before;
    EXPECT_EQ(state.requested_tempo->value, std::optional<double>(97.5));
  }
}

TEST_F(LinkOff, StopRepliesZeroAndStaysQueued) {
  state.reply_slot->value = 123.0;
  Reply r = call(table, "link_set_playing", {{"playing", false}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, Json(0));
  EXPECT_EQ(state.queued_play->value, std::optional<bool>(false));
  EXPECT_FALSE(state.reply_slot->value.has_value());  // cleared by every request
}

// No thread answers with Link off: the start waits out its polls, replies 0 and stays queued (the
// next enable's first pass would apply it).
TEST_F(LinkOff, StartWithLinkOffRepliesZeroAfterItsPolls) {
  state.requested_tempo->value = 100.0;
  Reply r = call(table, "link_set_playing", {{"playing", true}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, Json(0));
  EXPECT_EQ(state.queued_play->value, std::optional<bool>(true));
  EXPECT_EQ(state.reassert_countdown->value, 200u);  // a start re-asserts a requested tempo

  LinkState no_tempo;
  CommandTable t2;
  register_link_commands(t2, no_tempo, nullptr);
  ASSERT_TRUE(call(t2, "link_set_playing", {{"playing", true}}).ok);
  EXPECT_EQ(no_tempo.reassert_countdown->value, 0u);  // nothing to re-assert
}

TEST_F(LinkOff, DisableClearsTheRequestsAndKeepsTheSnapshots) {
  state.queued_play->value = true;
  state.reply_slot->value = 250.0;
  state.requested_tempo->value = 128.0;
  state.reassert_countdown->value = 77;
  state.phase_snapshot->value = LinkPhaseSnapshot{2.5, 128.0};
  state.clock_snapshot->value = LinkClockSnapshot{987654321, true};

  Reply r = call(table, "link_disable");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(state.queued_play->value.has_value());
  EXPECT_FALSE(state.reply_slot->value.has_value());
  EXPECT_FALSE(state.requested_tempo->value.has_value());
  EXPECT_EQ(state.reassert_countdown->value, 0u);
  EXPECT_EQ(state.instance.value, nullptr);
  EXPECT_DOUBLE_EQ(state.phase_snapshot->value.phase, 2.5);
  EXPECT_DOUBLE_EQ(state.phase_snapshot->value.tempo, 128.0);
  EXPECT_EQ(state.clock_snapshot->value.clock_micros, 987654321);
  EXPECT_TRUE(state.clock_snapshot->value.playing);

  // Off stays off; link_shutdown with Link off returns at once.
  EXPECT_EQ(call(table, "link_status").value.dump(), R"({"enabled":false})");
  link_shutdown(state);
}

}  // namespace
}  // namespace vlm::host
