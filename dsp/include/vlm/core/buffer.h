// Zero-filled heap arrays for delay lines, tables and scratch. Allocation failure is reported through
// ok() instead of an exception, because the WebAssembly build has none; a render that cannot get
// memory must fail cleanly.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

namespace vlm::dsp {

template <typename T>
class Buf {
 public:
  Buf() = default;
  explicit Buf(std::size_t n) { alloc(n); }
  ~Buf() { std::free(p_); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  Buf(Buf&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  Buf& operator=(Buf&& o) noexcept {
    if (this != &o) {
      std::free(p_);
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }

  // Replaces the contents with n zeros; false when memory is short (the buffer is then empty).
  bool alloc(std::size_t n) {
    std::free(p_);
    p_ = static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T)));
    n_ = p_ ? n : 0;
    return p_ != nullptr;
  }
  bool ok() const { return p_ != nullptr; }
  std::size_t size() const { return n_; }
  T* data() { return p_; }
  const T* data() const { return p_; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }

 private:
  T* p_ = nullptr;
  std::size_t n_ = 0;
};

}  // namespace vlm::dsp
