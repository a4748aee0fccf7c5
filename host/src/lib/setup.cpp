/*
 * Works out the per-user data folder and runs the start-up steps in a fixed order: folder,
 * leftovers of interrupted writes, menu. setup_app returns the first failing Result unchanged, so
 * no menu is built or installed without a usable folder.
 */
#include "lib/setup.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "lib/file_service.h"

namespace vlm::host {

std::string app_data_dir_for(const std::string& identifier) {
  const char* data = g_get_user_data_dir();
  // An empty return is no error yet; ensure_app_data_dir refuses it later.
  if (!data || !*data || identifier.empty()) return "";
  gchar* joined = g_build_filename(data, identifier.c_str(), nullptr);
  std::string out = joined;
  g_free(joined);
  return out;
}

Result<void> ensure_app_data_dir(const std::string& dir) {
  if (dir.empty() || !g_path_is_absolute(dir.c_str())) {
    return Error{"Could not resolve app data directory"};
  }
  if (g_mkdir_with_parents(dir.c_str(), 0777) != 0) {
    // Saved at once, since building the message could overwrite errno.
    int err = errno;
    return Error{"Could not create app data directory: " + std::string(std::strerror(err)) + " (" + dir + ")"};
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error{"Could not create app data directory: not a folder (" + dir + ")"};
  }
  return {};
}

Result<void> setup_app(const std::string& app_data_dir, const std::string& product_name,
                       const std::function<Result<void>(std::vector<MenuEntry>)>& install_menu) {
  if (auto made = ensure_app_data_dir(app_data_dir); !made.ok()) return made;
  recover_interrupted_writes(app_data_dir);
  std::vector<MenuEntry> bar = default_menu(product_name);
  if (auto built = build_app_menu(bar, product_name); !built.ok()) return built;
  return install_menu(std::move(bar));
}

}  // namespace vlm::host
