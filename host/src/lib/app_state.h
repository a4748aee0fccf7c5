// The two records the host keeps as managed state, created once before the application is built and
// alive until the process ends, and the registry command handlers look them up in. Each field a
// thread shares has a lock of its own (Locked<T>).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace vlm::host {

template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};

// The folder watcher (its body lives with the watched-folder commands).
struct FolderWatcher;

struct WatcherState {
  Locked<std::shared_ptr<FolderWatcher>> watcher;  // none at start
};

// The tempo-link session (its body lives with the tempo-link commands).
struct LinkInstance;

struct LinkSnapshot {
  double phase = 0.0;
  double tempo = 120.0;
  int64_t clock_micros = 0;
  bool playing = false;
};

struct LinkState {
  Locked<std::optional<bool>> queued_start_stop;   // no queued start or stop
  Locked<std::optional<std::string>> reply_slot;   // empty
  Locked<std::optional<double>> requested_tempo;   // none
  Locked<int> reassert_countdown;                  // 0
  Locked<LinkSnapshot> snapshot;                   // phase 0, tempo 120, clock 0, not playing
  Locked<std::shared_ptr<LinkInstance>> instance;  // taken first when several are needed
};

// One record per type. A second record of the same type is a start-up failure (fatal).
class StateRegistry {
 public:
  template <class T>
  void manage(std::unique_ptr<T> record) {
    auto key = std::type_index(typeid(T));
    if (records_.count(key)) duplicate(typeid(T).name());
    records_.emplace(key, Holder{record.release(), [](void* p) { delete static_cast<T*>(p); }});
  }

  template <class T>
  T* find() const {
    auto it = records_.find(std::type_index(typeid(T)));
    return it == records_.end() ? nullptr : static_cast<T*>(it->second.ptr);
  }

  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;
  ~StateRegistry() {
    for (auto& [key, h] : records_) h.del(h.ptr);
  }

 private:
  struct Holder {
    void* ptr;
    void (*del)(void*);
  };
  [[noreturn]] static void duplicate(const char* type);
  std::unordered_map<std::type_index, Holder> records_;
};

// Registers WatcherState, then LinkState, each in its initial state.
void register_initial_state(StateRegistry& registry);

}  // namespace vlm::host
