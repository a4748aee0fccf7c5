// The setup step: runs once on the main thread right after the main window is created, before any
// page command is handled. Creates the application-data folder, removes what interrupted writes left
// (see recover_interrupted_writes) and installs the menu; any failure ends the process with one line
// naming the failed step.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/menu.h"
#include "lib/result.h"

namespace vlm::host {

// The application-data folder: the identifier under the XDG data directory. Empty when unknown.
std::string app_data_dir_for(const std::string& identifier);

// Creates the folder with all missing parents (mode 0777 less the umask); an existing folder is kept
// as it is. The error is one of the two lines of the setup failure, with the cause after a colon.
Result<void> ensure_app_data_dir(const std::string& dir);

// The whole step; `install_menu` puts the built menu in place.
Result<void> setup_app(const std::string& app_data_dir, const std::string& product_name,
                       const std::function<Result<void>(std::vector<MenuEntry>)>& install_menu);

}  // namespace vlm::host
