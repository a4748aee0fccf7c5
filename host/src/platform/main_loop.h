// Work handed to the main loop, always behind the callback guard and with its own deleter.
//   run_on_idle: from the main thread, after the current event (a reply that must go out first).
//   run_on_main: from any thread; runs at once when called on the main thread's own context.
#pragma once

#include <glib.h>

#include <functional>

namespace vlm::host {

void run_on_idle(const char* where, std::function<void()> work, int priority = G_PRIORITY_DEFAULT);
void run_on_main(const char* where, std::function<void()> work, int priority = G_PRIORITY_DEFAULT);

}  // namespace vlm::host
