#include "link/link_transport.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/fatal.h"

namespace vlm::host {
namespace {

constexpr auto kPassPeriod = std::chrono::milliseconds(10);
constexpr double kQuantum = 4.0;

// Transport threads started and not yet ended; link_shutdown waits on it at quit.
std::mutex g_running_mutex;
std::condition_variable g_running_changed;
int g_running = 0;

void count_thread(int delta) {
  std::lock_guard<std::mutex> lock(g_running_mutex);
  g_running += delta;
  g_running_changed.notify_all();
}

}  // namespace

LinkTransportFields link_transport_fields(const LinkState& state) {
  return LinkTransportFields{state.queued_play,        state.reply_slot,     state.requested_tempo,
                             state.reassert_countdown, state.phase_snapshot, state.clock_snapshot};
}

bool link_transport_pass(abl_link link, abl_link_session_state ss, LinkTransportFields& f, bool& last_playing,
                         const LinkEventSender& send) {
  // Tempo push while the re-assert countdown runs.
  const std::optional<double> tempo_wanted = read_field(*f.requested_tempo);
  {
    std::lock_guard<std::mutex> lock(f.reassert_countdown->mutex);
    if (tempo_wanted && f.reassert_countdown->value > 0) {
      abl_link_capture_app_session_state(link, ss);
      abl_link_set_tempo(ss, *tempo_wanted, abl_link_clock_micros(link));
      abl_link_commit_app_session_state(link, ss);
      f.reassert_countdown->value -= 1;
    }
  }

  // A queued start or stop. Our own request sets last_playing, so it is not echoed to the page.
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(f.queued_play->mutex);
    if (f.queued_play->value) {
      const bool play = *f.queued_play->value;
      abl_link_capture_app_session_state(link, ss);
      abl_link_set_is_playing(ss, play, abl_link_clock_micros(link));
      abl_link_commit_app_session_state(link, ss);
      f.queued_play->value.reset();
      last_playing = play;
      started = play;
    }
  }

  // The snapshot.
  abl_link_capture_app_session_state(link, ss);
  const bool playing = abl_link_is_playing(ss);
  const int64_t t = abl_link_clock_micros(link);
  const double phase = abl_link_phase_at_time(ss, t, kQuantum);
  const double tempo = abl_link_tempo(ss);
  write_field(*f.phase_snapshot, LinkPhaseSnapshot{phase, tempo});
  write_field(*f.clock_snapshot, LinkClockSnapshot{t, playing});

  const double ms = playing ? link_ms_until_bar(phase, tempo) : 0.0;
  if (started) write_field(*f.reply_slot, std::optional<double>(ms));

  if (playing != last_playing) {
    last_playing = playing;
    if (send) {
      try {
        send("link-transport-changed", Json{{"playing", playing}, {"msUntilBar", json_number(ms)}});
      } catch (...) {
        // A window that cannot be told is not the session's concern.
      }
    }
  }
  return started;
}

void link_transport_loop(std::weak_ptr<LinkInstance> instance, LinkTransportFields fields, LinkEventSender send) {
  abl_link_session_state ss = abl_link_create_session_state();
  bool last_playing = false;
  for (;;) {
    std::shared_ptr<LinkInstance> strong = instance.lock();
    if (!strong) break;
    link_transport_pass(strong->link, ss, fields, last_playing, send);
    std::this_thread::sleep_for(kPassPeriod);
    // Released here: when link_disable came during this pass, the instance is destroyed now.
  }
  abl_link_destroy_session_state(ss);
}

void link_transport_start(std::weak_ptr<LinkInstance> instance, LinkTransportFields fields, LinkEventSender send) {
  // Counted before the thread exists, so a shutdown that follows at once still waits for it.
  count_thread(+1);
  struct Held {
    std::weak_ptr<LinkInstance> instance;
    LinkTransportFields fields;
    LinkEventSender send;
  };
  auto held = std::make_unique<Held>(Held{std::move(instance), std::move(fields), std::move(send)});
  try {
    std::thread([held = std::move(held)]() mutable {
      link_transport_loop(std::move(held->instance), std::move(held->fields), std::move(held->send));
      held.reset();  // the fields and the sender go before the count drops
      count_thread(-1);
    }).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("unable to start the tempo-link transport thread: ") + e.what());
  }
}

int link_transport_threads_running() {
  std::lock_guard<std::mutex> lock(g_running_mutex);
  return g_running;
}

bool link_wait_transport_threads(int timeout_ms) {
  std::unique_lock<std::mutex> lock(g_running_mutex);
  return g_running_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_running == 0; });
}

}  // namespace vlm::host
