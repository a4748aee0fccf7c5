// The tempo-link commands: link_enable, link_disable, link_status, link_set_tempo and
// link_get_ms_until_bar (inline), link_set_playing (a task: it waits up to ~100 ms for the transport
// thread's time to the bar). All reply JSON; numbers that are not finite reply null.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/command_table.h"
#include "link/link_state.h"

namespace vlm::host {

// Sends an event to every window. Called from the transport thread: the sender hands the event to
// the main loop itself and never blocks on it.
using LinkEventSender = std::function<void(const std::string& name, const Json& payload)>;

// Registers the six commands over `state`, which must outlive the table.
void register_link_commands(CommandTable& table, LinkState& state, LinkEventSender send);

// At quit: Link off as link_disable does, then wait for every transport thread to end (each ends
// after at most one pass), so none is inside the library while the process unwinds.
void link_shutdown(LinkState& state);

// (4 − phase) / tempo × 60,000: milliseconds to the next bar of 4 beats.
double link_ms_until_bar(double phase, double tempo);

// The bar phase moved on from a snapshot taken at `clock` to `now` (microseconds), reduced into
// [0, 4); a clock of 0 (no snapshot yet) leaves the phase as it is.
double link_phase_now(double phase, double tempo, int64_t clock, int64_t now);

}  // namespace vlm::host
