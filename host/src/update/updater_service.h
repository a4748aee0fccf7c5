// The updater's host services: updater.check reads the release manifest and answers an update only
// for a version strictly above the running one; updater.downloadAndInstall installs what this host's
// own last check offered (the page never names an address), with progress events to the calling
// window. Network, verification and extraction run on a worker thread; replies and events go out on
// the main loop.
#pragma once

#include <string>

#include "platform/service_table.h"
#include "update/update_settings.h"

namespace vlm::host {

// The event a downloadAndInstall call's window receives for each step: {event, data} with event
// "Started" (data.contentLength when known), "Progress" (data.chunkLength) or "Finished".
inline constexpr const char* kUpdaterProgressEvent = "vlm://updater-progress";

// Replaces the "not available" updater entries. `version` is the running program's, `install_dir`
// the folder an update replaces.
void register_updater_services(ServiceTable& table, const UpdateSettings& settings,
                               const std::string& version, const std::string& install_dir);

}  // namespace vlm::host
