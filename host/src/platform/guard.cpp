/*
 * Writes one line to standard error, with "callback" for a null name.
 */
#include "platform/guard.h"

#include <glib.h>

namespace vlm::host {

void log_callback_failure(const char* where, const std::string& why) noexcept {
  g_printerr("%s failed: %s\n", where ? where : "callback", why.c_str());
}

}  // namespace vlm::host
