// The transport thread: the only code that writes to the library's session while Link is on. Every
// 10 ms it pushes the requested tempo, applies a queued start or stop, snapshots phase, tempo, clock
// and playing, answers a start with the time to the next bar, and tells the windows when a peer
// started or stopped the shared transport ("link-transport-changed").
#pragma once

#include <memory>

#include "link/link_commands.h"
#include "link/link_state.h"

namespace vlm::host {

// The fields the thread shares with LinkState (its own references to fields 1 to 6).
struct LinkTransportFields {
  SharedLocked<std::optional<bool>> queued_play;
  SharedLocked<std::optional<double>> reply_slot;
  SharedLocked<std::optional<double>> requested_tempo;
  SharedLocked<uint32_t> reassert_countdown;
  SharedLocked<LinkPhaseSnapshot> phase_snapshot;
  SharedLocked<LinkClockSnapshot> clock_snapshot;
};

LinkTransportFields link_transport_fields(const LinkState& state);

// One pass (everything between taking the strong reference and the sleep): pushes the requested
// tempo while the countdown runs, applies a queued start or stop, snapshots the session, answers an
// applied start in the reply slot and sends "link-transport-changed" when playing differs from
// `last_playing`. `ss` is the thread's own session-state object. True when it applied a start.
bool link_transport_pass(abl_link link, abl_link_session_state ss, LinkTransportFields& fields, bool& last_playing,
                         const LinkEventSender& send);

// Runs passes every 10 ms until the instance is gone, then returns.
void link_transport_loop(std::weak_ptr<LinkInstance> instance, LinkTransportFields fields, LinkEventSender send);

// Starts link_transport_loop on a detached thread, counted in link_transport_threads_running from
// before it starts until after it released everything it held.
void link_transport_start(std::weak_ptr<LinkInstance> instance, LinkTransportFields fields, LinkEventSender send);

// How many transport threads have started and not yet ended.
int link_transport_threads_running();

// Blocks until no transport thread runs, or `timeout_ms` passed; true when none runs.
bool link_wait_transport_threads(int timeout_ms);

}  // namespace vlm::host
