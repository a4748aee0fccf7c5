// The one guard for code that GLib, GTK or WebKit calls back (signal handlers, idle and timeout
// sources, async-ready callbacks, scheme requests, script messages). An exception escaping into
// GLib's C frames ends the program, so each callback body runs inside guarded(): whatever it throws
// becomes one logged line, or, where the caller passes a failure handler, an error reply, and the
// callback returns its fallback value.
//
//   return guarded("drag-motion", FALSE, [&] { ...; return TRUE; });
//   guarded("script message", [&] { ... }, [&](const std::string& why) { reply(Error{why}); });
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace vlm::host {

// Writes "<where> failed: <why>" to the error output. Never throws.
void log_callback_failure(const char* where, const std::string& why) noexcept;

namespace detail {
inline std::string exception_text(std::exception_ptr e) noexcept {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    try {
      return ex.what();
    } catch (...) {
      return "exception";
    }
  } catch (...) {
    return "unknown exception";
  }
}

// Calls the failure handler; one that throws itself is logged, never passed on.
template <class OnFailure>
void report_failure(const char* where, std::exception_ptr e, OnFailure& on_failure) noexcept {
  std::string why = exception_text(e);
  try {
    on_failure(why);
  } catch (...) {
    log_callback_failure(where, why);
    log_callback_failure(where, "its failure handler: " + exception_text(std::current_exception()));
  }
}
}  // namespace detail

// Runs `body` and returns its value; `fallback` when it throws, after `on_failure(message)`.
template <class R, class Body, class OnFailure>
R guarded(const char* where, R fallback, Body&& body, OnFailure&& on_failure) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    detail::report_failure(where, std::current_exception(), on_failure);
    return fallback;
  }
}

template <class R, class Body,
          class = std::enable_if_t<!std::is_invocable_v<R> && std::is_invocable_v<Body>>>
R guarded(const char* where, R fallback, Body&& body) noexcept {
  return guarded(where, std::move(fallback), std::forward<Body>(body),
                 [where](const std::string& why) { log_callback_failure(where, why); });
}

// For callbacks that return nothing.
template <class Body, class OnFailure,
          class = std::enable_if_t<std::is_invocable_v<Body> && std::is_invocable_v<OnFailure, const std::string&>>>
void guarded(const char* where, Body&& body, OnFailure&& on_failure) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    detail::report_failure(where, std::current_exception(), on_failure);
  }
}

template <class Body, class = std::enable_if_t<std::is_invocable_v<Body>>>
void guarded(const char* where, Body&& body) noexcept {
  guarded(where, std::forward<Body>(body), [where](const std::string& why) { log_callback_failure(where, why); });
}

}  // namespace vlm::host
