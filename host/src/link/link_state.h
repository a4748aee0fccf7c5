// The tempo link's shared state: seven fields, each behind a lock of its own. Fields 1 to 6 are
// shared with the transport thread (it holds its own references to them, so they outlive any one
// period of Link being on); field 7, the library instance, is held by the state alone, and the
// transport thread only ever holds a weak reference to it.
//
// Lock order: `instance` first (link_enable and link_disable hold it for their whole run), then at
// most one other field at a time. The transport thread never takes `instance`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/locked.h"
#include "link/abl_link.h"

namespace vlm::host {

template <class T>
using SharedLocked = std::shared_ptr<Locked<T>>;

template <class T>
SharedLocked<T> make_shared_locked(T value = T{}) {
  auto field = std::make_shared<Locked<T>>();
  field->value = std::move(value);
  return field;
}

// One library instance; destroyed (abl_link_destroy) with its last strong reference, wherever
// that is released.
struct LinkInstance {
  explicit LinkInstance(double bpm) : link(abl_link_create(bpm)) {}
  ~LinkInstance() { abl_link_destroy(link); }
  LinkInstance(const LinkInstance&) = delete;
  LinkInstance& operator=(const LinkInstance&) = delete;
  abl_link link;
};

struct LinkPhaseSnapshot {
  double phase = 0.0;    // beats into the bar of 4, as of the last pass
  double tempo = 120.0;  // session tempo, bpm
};

struct LinkClockSnapshot {
  int64_t clock_micros = 0;  // the library clock when that pass took its snapshot
  bool playing = false;
};

struct LinkState {
  SharedLocked<std::optional<bool>> queued_play = make_shared_locked<std::optional<bool>>();  // start or stop to apply
  SharedLocked<std::optional<double>> reply_slot = make_shared_locked<std::optional<double>>();  // ms to the bar
  SharedLocked<std::optional<double>> requested_tempo = make_shared_locked<std::optional<double>>();  // page's bpm
  SharedLocked<uint32_t> reassert_countdown = make_shared_locked<uint32_t>(0);  // passes left that push the tempo
  SharedLocked<LinkPhaseSnapshot> phase_snapshot = make_shared_locked<LinkPhaseSnapshot>();
  SharedLocked<LinkClockSnapshot> clock_snapshot = make_shared_locked<LinkClockSnapshot>();
  Locked<std::shared_ptr<LinkInstance>> instance;  // while Link is on
};

}  // namespace vlm::host
