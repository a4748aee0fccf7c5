// What the platform layer runs with, in plain types (no GTK): the fixed configuration built at
// start-up and the options of a window to open.
#pragma once

#include <memory>
#include <string>

#include "platform/embedded.h"
#include "platform/fs_scope.h"

namespace vlm::host {

struct AppContext {
  std::string product_name;
  std::string identifier;
  std::string origin;          // "vlm://app"
  std::string scheme;          // "vlm"
  std::string security_policy;
  std::string version;         // the running program's version ("1.1.0")
  std::string website;         // the product website, no trailing slash
  std::string update_storage;  // where help videos stream from (also allowed as media in the policy)
  std::string exe_path;        // the running program, resolved once at start-up
  std::string install_dir;     // the folder holding it: the installation an update replaces
  std::string home;
  std::string app_data_dir;    // may not exist yet: setup creates it
  const EmbeddedTable* embedded = nullptr;
  std::unique_ptr<FsScope> scope;
};

struct WindowOptions {
  std::string label;
  std::string url;    // a path in the program's origin ("index.html", "/?view=effects")
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool show = true;  // false: the caller shows it (the main window, after setup)
};

}  // namespace vlm::host
