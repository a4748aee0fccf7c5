// A value with a lock of its own, for state that threads share field by field.
#pragma once

#include <mutex>
#include <utility>

namespace vlm::host {

template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};

// A copy of the value, taken under its lock.
template <class T>
T read_field(Locked<T>& field) {
  std::lock_guard<std::mutex> lock(field.mutex);
  return field.value;
}

// Replaces the value under its lock.
template <class T>
void write_field(Locked<T>& field, T value) {
  std::lock_guard<std::mutex> lock(field.mutex);
  field.value = std::move(value);
}

}  // namespace vlm::host
