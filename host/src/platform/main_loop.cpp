/*
 * Wraps a closure in a heap-allocated Work, hands it to GLib as a one-shot source and frees it
 * through the destroy notify, so the closure is released even if its source is removed before it
 * runs.
 */
#include "platform/main_loop.h"

#include <utility>

#include "platform/guard.h"

namespace vlm::host {
namespace {

struct Work {
  const char* where;
  std::function<void()> run;
};

gboolean run_once(gpointer data) {
  auto* work = static_cast<Work*>(data);
  guarded(work->where, [work] { work->run(); });
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

void run_on_idle(const char* where, std::function<void()> work, int priority) {
  g_idle_add_full(priority, run_once, new Work{where, std::move(work)}, drop);
}

void run_on_main(const char* where, std::function<void()> work, int priority) {
  g_main_context_invoke_full(nullptr, priority, run_once, new Work{where, std::move(work)}, drop);
}

}  // namespace vlm::host
