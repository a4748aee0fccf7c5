// The host services every window's page may call, one entry each in the service table.
#pragma once

#include "platform/service_table.h"

namespace vlm::host {

// Registers the file-system, path, dialog, event, window, shell, process and updater services. The
// updater's answer "not available" until its own file registers the real bodies.
void register_host_services(ServiceTable& table);

}  // namespace vlm::host
