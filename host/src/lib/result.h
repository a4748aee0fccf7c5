// Result<T>: a value or an error message. Host operations return these instead of throwing, so
// every caller sees a failure and GLib callbacks never meet an exception.
//
//   Result<int> r = parse(...);        // from a value, or from Error{"text"}
//   if (!r.ok()) return Error{r.error()};
//   use(r.value());
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace vlm::host {

// An error message on its way into a Result of any type.
struct Error {
  std::string message;
};

namespace detail {
[[noreturn]] inline void result_misuse(const char* what) {
  std::fprintf(stderr, "Result misuse: %s\n", what);
  std::abort();
}
}  // namespace detail

template <class T>
class Result {
 public:
  // Implicit both ways, so a function can `return value;` or `return Error{"..."};`.
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error.message)) {}

  static Result success(T value) { return Result(std::move(value)); }
  static Result failure(std::string message) { return Result(Error{std::move(message)}); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // value() on a failed result is a programming error and aborts.
  const T& value() const& {
    if (!value_) detail::result_misuse("value() of a failed result");
    return *value_;
  }
  T& value() & {
    if (!value_) detail::result_misuse("value() of a failed result");
    return *value_;
  }
  T&& value() && {
    if (!value_) detail::result_misuse("value() of a failed result");
    return std::move(*value_);
  }
  // Empty for a successful result.
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : failed_(true), error_(std::move(error.message)) {}

  static Result success() { return Result(); }
  static Result failure(std::string message) { return Result(Error{std::move(message)}); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace vlm::host
