// A flat C interface over the tempo-link library's C++ API (Debian ships only the C++ headers):
// the handful of calls the host's tempo link makes, with the library's own meanings. Only the
// application-thread session-state calls are offered; the library's audio-thread ones never are.
// Times are the library's clock in microseconds; every phase here is taken with a caller's quantum.
#pragma once

#include <cstdint>

extern "C" {

typedef struct abl_link {
  void* impl;
} abl_link;

typedef struct abl_link_session_state {
  void* impl;
} abl_link_session_state;

abl_link abl_link_create(double bpm);
void abl_link_destroy(abl_link link);
void abl_link_enable(abl_link link, bool enable);
void abl_link_enable_start_stop_sync(abl_link link, bool enabled);
uint64_t abl_link_num_peers(abl_link link);
int64_t abl_link_clock_micros(abl_link link);

abl_link_session_state abl_link_create_session_state(void);
void abl_link_destroy_session_state(abl_link_session_state state);
void abl_link_capture_app_session_state(abl_link link, abl_link_session_state state);
void abl_link_commit_app_session_state(abl_link link, abl_link_session_state state);

void abl_link_set_tempo(abl_link_session_state state, double bpm, int64_t at_time);
double abl_link_tempo(abl_link_session_state state);
void abl_link_set_is_playing(abl_link_session_state state, bool is_playing, int64_t at_time);
bool abl_link_is_playing(abl_link_session_state state);
double abl_link_phase_at_time(abl_link_session_state state, int64_t at_time, double quantum);

}  // extern "C"
