// The flat interface over the library's C++ API. This is the one file that includes the library
// (its compile takes several seconds). A handle whose impl is null does nothing and reads as
// nothing, so a failed or destroyed handle cannot reach the library.
#include "link/abl_link.h"

#include <ableton/Link.hpp>
#include <chrono>
#include <limits>
#include <optional>

namespace {

// SessionState has no default constructor: the first capture fills it.
struct SessionStateBox {
  std::optional<ableton::Link::SessionState> state;
};

ableton::Link* link_of(abl_link link) { return static_cast<ableton::Link*>(link.impl); }

SessionStateBox* box_of(abl_link_session_state state) { return static_cast<SessionStateBox*>(state.impl); }

std::chrono::microseconds micros(int64_t t) { return std::chrono::microseconds(t); }

}  // namespace

extern "C" {

abl_link abl_link_create(double bpm) { return abl_link{new ableton::Link(bpm)}; }

void abl_link_destroy(abl_link link) { delete link_of(link); }

void abl_link_enable(abl_link link, bool enable) {
  if (auto* l = link_of(link)) l->enable(enable);
}

void abl_link_enable_start_stop_sync(abl_link link, bool enabled) {
  if (auto* l = link_of(link)) l->enableStartStopSync(enabled);
}

uint64_t abl_link_num_peers(abl_link link) {
  auto* l = link_of(link);
  return l ? static_cast<uint64_t>(l->numPeers()) : 0;
}

int64_t abl_link_clock_micros(abl_link link) {
  auto* l = link_of(link);
  return l ? static_cast<int64_t>(l->clock().micros().count()) : 0;
}

abl_link_session_state abl_link_create_session_state(void) { return abl_link_session_state{new SessionStateBox}; }

void abl_link_destroy_session_state(abl_link_session_state state) { delete box_of(state); }

void abl_link_capture_app_session_state(abl_link link, abl_link_session_state state) {
  auto* l = link_of(link);
  auto* b = box_of(state);
  if (l && b) b->state.emplace(l->captureAppSessionState());
}

void abl_link_commit_app_session_state(abl_link link, abl_link_session_state state) {
  auto* l = link_of(link);
  auto* b = box_of(state);
  if (l && b && b->state) l->commitAppSessionState(*b->state);
}

// Before its first capture a session state reads as not a number (tempo, phase) and not playing,
// and ignores changes.
void abl_link_set_tempo(abl_link_session_state state, double bpm, int64_t at_time) {
  auto* b = box_of(state);
  if (b && b->state) b->state->setTempo(bpm, micros(at_time));
}

double abl_link_tempo(abl_link_session_state state) {
  auto* b = box_of(state);
  return b && b->state ? b->state->tempo() : std::numeric_limits<double>::quiet_NaN();
}

void abl_link_set_is_playing(abl_link_session_state state, bool is_playing, int64_t at_time) {
  auto* b = box_of(state);
  if (b && b->state) b->state->setIsPlaying(is_playing, micros(at_time));
}

bool abl_link_is_playing(abl_link_session_state state) {
  auto* b = box_of(state);
  return b && b->state && b->state->isPlaying();
}

double abl_link_phase_at_time(abl_link_session_state state, int64_t at_time, double quantum) {
  auto* b = box_of(state);
  return b && b->state ? b->state->phaseAtTime(micros(at_time), quantum) : std::numeric_limits<double>::quiet_NaN();
}

}  // extern "C"
