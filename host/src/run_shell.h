// The host's entry and composition root, the one file that joins lib/ and link/ with platform/:
// registers the services, the two state records, the tempo-link commands and the three handlers,
// builds the application context on an 8 MiB start-up thread, then runs the event loop, which opens
// the main window and runs setup before any page command is handled. At quit it switches Link off
// and waits for its transport thread. Returns the exit code.
#pragma once

#include <string>

#include "lib/fatal.h"
#include "platform/embedded.h"

namespace vlm::host {

int run_shell(const EmbeddedTable& embedded);

}  // namespace vlm::host
