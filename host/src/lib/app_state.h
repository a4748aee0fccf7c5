// The two records the host keeps as managed state, created once before the application is built and
// alive until the process ends, and the registry command handlers look them up in. Each field a
// thread shares has a lock of its own (Locked<T>); the tempo link's record is in link/link_state.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "lib/locked.h"
#include "link/link_state.h"

namespace vlm::host {

// The folder watcher and the checker its watches share (their bodies live in watch/).
struct FolderWatcher;
class FileChecker;

struct WatcherState {
  Locked<std::shared_ptr<FolderWatcher>> watcher;  // none at start
  Locked<std::shared_ptr<FileChecker>> checker;    // made by the first watch; outlives each watch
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
