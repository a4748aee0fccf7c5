/*
 * Connects the page's link commands to the transport thread through the separately locked fields
 * of LinkState. Commands leave requests there (tempo, start or stop, countdown) and read back
 * snapshots and the time to the bar. link_enable creates the instance and starts the transport,
 * while link_disable and link_shutdown both switch off through disable_locked. Only
 * link_set_playing waits for an answer, which is why it is registered as a task and the others
 * inline.
 */
#include "link/link_commands.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "link/link_transport.h"

namespace vlm::host {
namespace {

constexpr uint32_t kReassertPasses = 200;  // about two seconds of transport passes
constexpr int kReplyPolls = 50;
constexpr auto kReplyPollPause = std::chrono::milliseconds(2);
// A pass takes well under a millisecond and sleeps 10 ms; the last thread ends within one of them.
constexpr int kShutdownWaitMs = 1000;

// Field 7 is already held by the caller.
void disable_locked(LinkState& state) {
  // Without an instance the fields below are still cleared, so switching off twice does no harm.
  if (state.instance.value) {
    abl_link_enable(state.instance.value->link, false);
    // Destroyed now, or by the transport thread when its current pass ends.
    state.instance.value.reset();
  }
  // Cleared so that a request left from this period is not applied after the next link_enable.
  write_field(*state.queued_play, std::optional<bool>());
  write_field(*state.reply_slot, std::optional<double>());
  write_field(*state.requested_tempo, std::optional<double>());
  write_field(*state.reassert_countdown, uint32_t{0});
}

Result<Json> link_enable(LinkState& state, const LinkEventSender& send, const Json& args) {
  auto bpm = arg_number(args, "bpm", "link_enable");
  if (!bpm.ok()) return Error{bpm.error()};
  // Held to the end, so two calls cannot both find Link off and create two instances.
  std::lock_guard<std::mutex> lock(state.instance.mutex);
  if (state.instance.value) return Json(nullptr);  // already on: the tempo stays as it is
  auto instance = std::make_shared<LinkInstance>(bpm.value());
  abl_link_enable(instance->link, true);
  abl_link_enable_start_stop_sync(instance->link, true);
  // Tempo and countdown are set before the transport starts, so its first pass already finds them.
  write_field(*state.requested_tempo, std::optional<double>(bpm.value()));
  write_field(*state.reassert_countdown, kReassertPasses);
  link_transport_start(instance, link_transport_fields(state), send);
  state.instance.value = std::move(instance);
  return Json(nullptr);
}

Result<Json> link_disable(LinkState& state) {
  std::lock_guard<std::mutex> lock(state.instance.mutex);
  disable_locked(state);
  return Json(nullptr);
}

Result<Json> link_status(LinkState& state) {
  std::shared_ptr<LinkInstance> instance;
  {
    std::lock_guard<std::mutex> lock(state.instance.mutex);
    if (!state.instance.value) return Json{{"enabled", false}};
    // This copy keeps the library instance alive for the calls below, even if Link is switched off
    // once the lock is released.
    instance = state.instance.value;
  }
  const LinkPhaseSnapshot snap = read_field(*state.phase_snapshot);
  const LinkClockSnapshot clock = read_field(*state.clock_snapshot);
  const int64_t now = abl_link_clock_micros(instance->link);
  const double phase = link_phase_now(snap.phase, snap.tempo, clock.clock_micros, now);
  return Json{{"enabled", true},
              {"phase", json_number(phase)},
              {"tempo", json_number(snap.tempo)},
              {"playing", clock.playing},
              {"peers", abl_link_num_peers(instance->link)}};
}

Result<Json> link_set_tempo(LinkState& state, const Json& args) {
  auto bpm = arg_number(args, "bpm", "link_set_tempo");
  if (!bpm.ok()) return Error{bpm.error()};
  // Stored before the countdown is raised, so a pass that sees the countdown finds the new tempo.
  write_field(*state.requested_tempo, std::optional<double>(bpm.value()));
  // One lock spans the test and the write; otherwise the countdown could change between them.
  std::lock_guard<std::mutex> lock(state.reassert_countdown->mutex);
  if (state.reassert_countdown->value == 0) state.reassert_countdown->value = 1;  // one push; a running countdown stays
  return Json(nullptr);
}

Result<Json> link_get_ms_until_bar(LinkState& state) {
  // Uses the phase as last recorded, without moving it on to the present as link_status does.
  const LinkPhaseSnapshot snap = read_field(*state.phase_snapshot);
  return json_number(link_ms_until_bar(snap.phase, snap.tempo));
}

// Runs on a task worker: blocks it for at most about 100 ms.
Result<Json> link_set_playing(LinkState& state, const Json& args) {
  auto playing = arg_bool(args, "playing", "link_set_playing");
  if (!playing.ok()) return Error{playing.error()};
  // Emptied before the request is queued. In the other order, a quick answer could be wiped out,
  // or an old one taken for the new.
  write_field(*state.reply_slot, std::optional<double>());
  write_field(*state.queued_play, std::optional<bool>(playing.value()));
  // A stop has no bar to wait for.
  if (!playing.value()) return Json(0);
  if (read_field(*state.requested_tempo)) write_field(*state.reassert_countdown, kReassertPasses);
  for (int i = 0; i < kReplyPolls; ++i) {
    {
      // Read, not taken: a second start close behind this one still finds its time.
      std::lock_guard<std::mutex> lock(state.reply_slot->mutex);
      if (state.reply_slot->value) return json_number(*state.reply_slot->value);
    }
    // Sleeps with the slot unlocked, so the transport thread can write its answer.
    std::this_thread::sleep_for(kReplyPollPause);
  }
  // No answer within the 50 polls also gives 0; the queued start is not withdrawn here.
  return Json(0);
}

}  // namespace

void register_link_commands(CommandTable& table, LinkState& state, LinkEventSender send) {
  LinkState* s = &state;
  table.add_inline("link_enable", [s, send = std::move(send)](const Json& args, const CommandContext&) {
    return link_enable(*s, send, args);
  });
  table.add_inline("link_disable", [s](const Json&, const CommandContext&) { return link_disable(*s); });
  table.add_inline("link_status", [s](const Json&, const CommandContext&) { return link_status(*s); });
  table.add_inline("link_set_tempo", [s](const Json& args, const CommandContext&) { return link_set_tempo(*s, args); });
  table.add_inline("link_get_ms_until_bar",
                   [s](const Json&, const CommandContext&) { return link_get_ms_until_bar(*s); });
  table.add_task("link_set_playing",
                 [s](const Json& args, const CommandContext&) { return link_set_playing(*s, args); });
}

void link_shutdown(LinkState& state) {
  {
    std::lock_guard<std::mutex> lock(state.instance.mutex);
    // The lock covers only the switch-off, so the wait below does not hold up other users of the
    // instance.
    disable_locked(state);
  }
  link_wait_transport_threads(kShutdownWaitMs);
}

// Phase 1 at 120 bpm leaves 3 beats: 3 / 120 * 60000 = 1500 ms. A tempo of 0 gives no finite
// number, which the commands reply as null.
double link_ms_until_bar(double phase, double tempo) { return (4.0 - phase) / tempo * 60000.0; }

double link_phase_now(double phase, double tempo, int64_t clock, int64_t now) {
  if (clock == 0) return phase;
  // A time before the snapshot counts as no time passed, so the phase never runs backwards.
  const double elapsed = static_cast<double>(now > clock ? now - clock : 0);
  // Microseconds become seconds, then beats: phase 3.5 at 120 bpm after 500,000 µs moves 1 beat to
  // 4.5, which wraps to 0.5.
  double moved = std::fmod(phase + elapsed / 1e6 * tempo / 60.0, 4.0);
  // fmod keeps the sign of its first argument, so a phase of -0.5 stays negative until this makes
  // it 3.5.
  if (moved < 0) moved += 4.0;
  if (moved >= 4.0) moved = 0.0;  // a tiny negative remainder plus 4 rounds up to 4
  return moved;
}

}  // namespace vlm::host
