// The tempo link switched on, without peers. This binary switches Link on: ctest runs it only
// through run_in_netns.sh, in a network namespace of its own with loopback up.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "link/link_commands.h"
#include "link/link_state.h"
#include "link/link_transport.h"
#include "command_call.h"

namespace vlm::host {
namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` every millisecond until it holds or `timeout` passed; true when it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = Clock::now() + timeout;
  // The condition is tested before the clock, so it is evaluated at least once and once more after
  // the last sleep, even when the timeout has passed by then.
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

using testing::call;
using Pending = testing::PendingCall;
using testing::Reply;

// The event sender the commands are given. The transport thread may call it while the test reads,
// so both sides take the mutex.
struct RecordedEvents {
  void operator()(const std::string& name, const Json& payload) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(Json{{"name", name}, {"payload", payload}});
  }
  // Returns a copy made under the lock, so the caller can walk it while further events arrive.
  std::vector<Json> all() {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }
  std::mutex m;
  std::vector<Json> events;
};

struct LinkOn : ::testing::Test {
  LinkOn() {
    // The sender captures the shared pointer by value, so the recorder lives as long as any copy
    // of the sender does, not just as long as the fixture.
    auto rec = recorded;
    register_link_commands(table, state, [rec](const std::string& n, const Json& p) { (*rec)(n, p); });
  }
  ~LinkOn() override {
    // This runs before the members are destroyed, so the transport threads are gone before the
    // state they write to.
    link_shutdown(state);
    EXPECT_EQ(link_transport_threads_running(), 0);
  }
  // Handed out as a weak pointer because a shared one would keep the instance alive, and the tests
  // watch for it to expire.
  std::weak_ptr<LinkInstance> instance() {
    std::lock_guard<std::mutex> lock(state.instance.mutex);
    return state.instance.value;
  }
  int64_t snapshot_clock() { return read_field(*state.clock_snapshot).clock_micros; }
  // True once a pass of the running thread has taken a snapshot after this call.
  bool wait_for_a_pass() {
    // The clock stamp serves as a pass counter. The change seen may come from a pass that was
    // already under way at the call; waiting a second time gets past that one.
    const int64_t before = snapshot_clock();
    return wait_until([&] { return snapshot_clock() != before; });
  }

  LinkState state;
  CommandTable table;
  std::shared_ptr<RecordedEvents> recorded = std::make_shared<RecordedEvents>();
};

TEST_F(LinkOn, EnableDisableEnableMakesANewInstanceAndTheOldThreadEnds) {
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 120}}).ok);
  std::weak_ptr<LinkInstance> first = instance();
  ASSERT_FALSE(first.expired());
  EXPECT_EQ(link_transport_threads_running(), 1);
  ASSERT_TRUE(wait_for_a_pass());

  ASSERT_TRUE(call(table, "link_disable").ok);
  EXPECT_EQ(call(table, "link_status").value.dump(), R"({"enabled":false})");
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 100}}).ok);
  std::weak_ptr<LinkInstance> second = instance();
  ASSERT_FALSE(second.expired());
  // Ownership order compares control blocks, which still works if the first instance has expired.
  // Its control block stays allocated while the weak pointer exists, so the second cannot reuse it
  // and look equal.
  EXPECT_TRUE(first.owner_before(second) || second.owner_before(first));  // not the same instance

  // The old thread may still be finishing a pass after the disable, so two threads can run for a
  // moment; the one that remains belongs to the second instance.
  EXPECT_TRUE(wait_until([&] { return first.expired() && link_transport_threads_running() == 1; }));
  EXPECT_FALSE(second.expired());
  ASSERT_TRUE(wait_for_a_pass());
  Reply status = call(table, "link_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value["enabled"], true);
  EXPECT_NEAR(status.value["tempo"].get<double>(), 100.0, 1e-6);
}

TEST_F(LinkOn, SecondEnableChangesNothing) {
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 120}}).ok);
  std::weak_ptr<LinkInstance> first = instance();
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 90}}).ok);
  // Neither pointer ordering before the other means both share one owner, so the second enable
  // kept the running instance.
  EXPECT_FALSE(first.owner_before(instance()) || instance().owner_before(first));
  // The 90 from the second enable must not reach the requested tempo either, or the countdown's
  // remaining pushes would carry it into the session.
  EXPECT_EQ(read_field(*state.requested_tempo), std::optional<double>(120.0));
  EXPECT_EQ(link_transport_threads_running(), 1);
  ASSERT_TRUE(wait_for_a_pass());
  ASSERT_TRUE(wait_for_a_pass());
  Reply status = call(table, "link_status");
  ASSERT_TRUE(status.ok);
  EXPECT_NEAR(status.value["tempo"].get<double>(), 120.0, 1e-6);
  EXPECT_EQ(status.value["peers"], 0);
  const double phase = status.value["phase"].get<double>();
  EXPECT_GE(phase, 0.0);
  // The phase is counted in beats within a bar of four, so it wraps to 0 before reaching 4.
  EXPECT_LT(phase, 4.0);
}

TEST_F(LinkOn, TheTempoPushTakesOverAndTheCountdownRunsDown) {
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 120}}).ok);
  ASSERT_TRUE(wait_for_a_pass());
  ASSERT_TRUE(call(table, "link_set_tempo", {{"bpm", 133}}).ok);  // inside the enable's countdown
  EXPECT_TRUE(wait_until([&] { return std::abs(read_field(*state.phase_snapshot).tempo - 133.0) < 1e-6; }));
  // Waits until the enable's pushes are used up, so the next tempo cannot ride on what is left of
  // them.
  EXPECT_TRUE(wait_until([&] { return read_field(*state.reassert_countdown) == 0; }));
  ASSERT_TRUE(call(table, "link_set_tempo", {{"bpm", 96}}).ok);  // after it: one push
  EXPECT_TRUE(wait_until([&] { return std::abs(read_field(*state.phase_snapshot).tempo - 96.0) < 1e-6; }));
  EXPECT_EQ(read_field(*state.reassert_countdown), 0u);
}

TEST_F(LinkOn, StartRepliesTheTimeToTheBarAndIsNotEchoed) {
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 120}}).ok);
  Reply first = call(table, "link_set_playing", {{"playing", true}});
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(first.value.is_number());
  EXPECT_GT(first.value.get<double>(), 0.0);  // 0 would be the wait timing out
  // The longest possible wait is one whole bar: 4 beats / 120 per minute * 60000 = 2000 ms.
  EXPECT_LE(first.value.get<double>(), 2000.0);
  EXPECT_TRUE(wait_until([&] { return read_field(*state.clock_snapshot).playing; }));

  // Already playing: answered by the next pass, not by the timeout.
  Reply again = call(table, "link_set_playing", {{"playing", true}});
  ASSERT_TRUE(again.ok);
  EXPECT_GT(again.value.get<double>(), 0.0);
  EXPECT_LE(again.value.get<double>(), 2000.0);
  EXPECT_EQ(read_field(*state.reply_slot), std::optional<double>(again.value.get<double>()));  // read, not taken

  Reply stop = call(table, "link_set_playing", {{"playing", false}});
  EXPECT_EQ(stop.value, Json(0));
  EXPECT_TRUE(wait_until([&] { return !read_field(*state.clock_snapshot).playing; }));
  // One more pass after the stop showed, so that a late echo would have been recorded before the
  // check.
  ASSERT_TRUE(wait_for_a_pass());
  // The message operands are evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(recorded->all().empty()) << recorded->all().front().dump();
}

TEST_F(LinkOn, TwoStartsCloseTogetherBothGetATime) {
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 120}}).ok);
  ASSERT_TRUE(wait_for_a_pass());
  // From the second round on the session is already playing, so a start must be answered even when
  // it changes nothing.
  for (int round = 0; round < 5; ++round) {
    Pending a(table, "link_set_playing", {{"playing", true}});
    // Both calls are in flight before either result is collected. They share one request slot and
    // one reply slot, and since a reply is read and not taken, a single pass can answer both.
    Pending b(table, "link_set_playing", {{"playing", true}});
    for (Reply r : {a.get(), b.get()}) {
      ASSERT_TRUE(r.ok);
      EXPECT_GT(r.value.get<double>(), 0.0) << "round " << round;
      EXPECT_LE(r.value.get<double>(), 2000.0);
    }
  }
}

TEST_F(LinkOn, DisableWhilePassesRunEndsTheThreadAfterItsPass) {
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 120}}).ok);
  std::weak_ptr<LinkInstance> weak = instance();
  ASSERT_TRUE(wait_for_a_pass());
  ASSERT_TRUE(wait_for_a_pass());
  ASSERT_TRUE(call(table, "link_disable").ok);
  ASSERT_TRUE(wait_until([&] { return weak.expired(); }, std::chrono::seconds(2)));
  // A pass holds the instance for its whole length, so nothing is written once it is gone.
  const LinkClockSnapshot at_expiry = read_field(*state.clock_snapshot);
  ASSERT_TRUE(link_wait_transport_threads(2000));
  EXPECT_EQ(read_field(*state.clock_snapshot).clock_micros, at_expiry.clock_micros);
  // Zero is the initial stamp, so this shows that the comparison above was between real snapshots.
  EXPECT_NE(at_expiry.clock_micros, 0);
  EXPECT_FALSE(read_field(*state.queued_play).has_value());
}

TEST_F(LinkOn, RapidEnableDisableCyclesAllEnd) {
  std::vector<Pending> starts;  // left to run beside the cycles; the state must outlive them
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(call(table, "link_enable", {{"bpm", 100 + i}}).ok);
    // Every third cycle, from 0 to 24, leaves a start waiting, nine in all, while the link goes
    // off and on around it.
    if (i % 3 == 0) starts.emplace_back(table, "link_set_playing", Json{{"playing", true}});
    call(table, "link_status");
    call(table, "link_set_tempo", {{"bpm", 140}});
    ASSERT_TRUE(call(table, "link_disable").ok);
  }
  // Only success is checked. The value is left open because the disable may come before a pass has
  // answered.
  for (Pending& p : starts) EXPECT_TRUE(p.get().ok);
  EXPECT_TRUE(link_wait_transport_threads(5000));
  EXPECT_EQ(call(table, "link_status").value.dump(), R"({"enabled":false})");
}

TEST_F(LinkOn, ShutdownWithLinkOnLeavesNoThreadAndNoInstance) {
  ASSERT_TRUE(call(table, "link_enable", {{"bpm", 120}}).ok);
  std::weak_ptr<LinkInstance> weak = instance();
  ASSERT_TRUE(wait_for_a_pass());
  link_shutdown(state);
  // Checked with no polling: by the time shutdown returns, the thread has ended and the instance
  // is released. The fixture's destructor then shuts down a second time, which must be harmless.
  EXPECT_EQ(link_transport_threads_running(), 0);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(call(table, "link_status").value.dump(), R"({"enabled":false})");
}

// One pass on an instance of the test's own (no transport thread beside it), case by case.
struct OnePass : ::testing::Test {
  OnePass() {
    abl_link_enable(instance.link, true);
    abl_link_enable_start_stop_sync(instance.link, true);
    // A C handle that this fixture owns; the destructor frees it while the instance is still
    // alive, since members go after the destructor body.
    ss = abl_link_create_session_state();
  }
  ~OnePass() override { abl_link_destroy_session_state(ss); }
  bool pass() {
    // Returns what the pass returns, which is true when it applied a queued start. The pass also
    // updates last_playing, so successive calls carry on from each other.
    return link_transport_pass(instance.link, ss, f, last_playing, [this](const std::string& n, const Json& p) {
      (*recorded)(n, p);
    });
  }
  LinkInstance instance{120.0};
  LinkState own;
  // Must be declared after the state it is taken from, because members are initialised in this
  // order. The fields are shared with that state, so a test writes requests and reads results
  // through them.
  LinkTransportFields f = link_transport_fields(own);
  abl_link_session_state ss{};
  bool last_playing = false;
  std::shared_ptr<RecordedEvents> recorded = std::make_shared<RecordedEvents>();
};

TEST_F(OnePass, PushesTheTempoOnlyWhileTheCountdownRuns) {
  // Written without taking the field's lock, as no other thread runs in this fixture.
  f.requested_tempo->value = 90.0;
  f.reassert_countdown->value = 2;
  pass();
  EXPECT_EQ(f.reassert_countdown->value, 1u);
  EXPECT_DOUBLE_EQ(f.phase_snapshot->value.tempo, 90.0);

  f.requested_tempo->value = 150.0;
  f.reassert_countdown->value = 0;  // no push left
  pass();
  // The request for 150 is ignored and the session keeps the 90 that the first pass pushed.
  EXPECT_DOUBLE_EQ(f.phase_snapshot->value.tempo, 90.0);

  f.requested_tempo->value.reset();  // nothing requested: the countdown is not spent
  f.reassert_countdown->value = 5;
  pass();
  EXPECT_EQ(f.reassert_countdown->value, 5u);
}

TEST_F(OnePass, AppliesAQueuedRequestAndAnswersOnlyAStart) {
  struct Step {
    std::optional<bool> queued;
    bool started;
    bool playing;
  };
  // The steps build on each other: a start, then a pass with nothing queued that finds the session
  // still playing, then a stop.
  for (const Step& s : {Step{true, true, true}, Step{std::nullopt, false, true}, Step{false, false, false}}) {
    f.queued_play->value = s.queued;
    // Cleared for each step, so the first step's answer cannot pass for one given by a later step.
    f.reply_slot->value.reset();
    EXPECT_EQ(pass(), s.started);
    EXPECT_FALSE(f.queued_play->value.has_value());
    EXPECT_EQ(f.clock_snapshot->value.playing, s.playing);
    EXPECT_EQ(last_playing, s.playing);
    EXPECT_NE(f.clock_snapshot->value.clock_micros, 0);
    const double phase = f.phase_snapshot->value.phase;
    EXPECT_GE(phase, 0.0);
    EXPECT_LT(phase, 4.0);
    if (s.started) {
      ASSERT_TRUE(f.reply_slot->value.has_value());
      // The time left in the bar in milliseconds: at phase 1 and tempo 120 it would be (4 - 1) /
      // 120 * 60000 = 1500.
      EXPECT_NEAR(*f.reply_slot->value, (4.0 - phase) / f.phase_snapshot->value.tempo * 60000.0, 1e-6);
    } else {
      EXPECT_FALSE(f.reply_slot->value.has_value());
    }
  }
  EXPECT_TRUE(recorded->all().empty());  // our own requests are never echoed
}

// A change not made by our own request (a peer's, or a session already playing at enable) is sent.
TEST_F(OnePass, SendsAChangeItDidNotRequest) {
  // The new session is not playing, so setting the remembered state to true makes the pass see a
  // stop that nothing had queued.
  last_playing = true;  // the session was playing and has been stopped elsewhere
  pass();
  ASSERT_EQ(recorded->all().size(), 1u);
  EXPECT_EQ(recorded->all()[0].dump(),
            R"({"name":"link-transport-changed","payload":{"msUntilBar":0.0,"playing":false}})");
  EXPECT_FALSE(last_playing);
  // The first pass stored the new playing state, so this one finds no difference and must stay
  // silent.
  pass();
  EXPECT_EQ(recorded->all().size(), 1u);  // sent once per change

  // Started elsewhere: the event carries the time to the bar.
  abl_link_capture_app_session_state(instance.link, ss);
  // Committed straight to the session and not through queued_play, so to the pass it looks like a
  // peer's start.
  abl_link_set_is_playing(ss, true, abl_link_clock_micros(instance.link));
  abl_link_commit_app_session_state(instance.link, ss);
  pass();
  ASSERT_EQ(recorded->all().size(), 2u);
  const Json payload = recorded->all()[1]["payload"];
  EXPECT_EQ(payload["playing"], true);
  EXPECT_NEAR(payload["msUntilBar"].get<double>(),
              (4.0 - f.phase_snapshot->value.phase) / f.phase_snapshot->value.tempo * 60000.0, 1e-6);

  // A sender that throws does not stop the pass.
  last_playing = false;
  EXPECT_NO_THROW(link_transport_pass(instance.link, ss, f, last_playing,
                                      [](const std::string&, const Json&) { throw std::runtime_error("gone"); }));
  // The new state is remembered although the send failed, so the next pass will not treat it as a
  // change again.
  EXPECT_TRUE(last_playing);
}

}  // namespace
}  // namespace vlm::host
