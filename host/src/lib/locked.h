// A value with a lock of its own, for state that threads share field by field.
#pragma once

#include <mutex>

namespace vlm::host {

template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};

}  // namespace vlm::host
