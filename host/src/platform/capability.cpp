/*
 * Answers whether a window label may use a permission string, from two constant tables: a set of
 * window labels and a set of "service:command" strings. Both sets are function-local statics,
 * built on first use and only read afterwards. A check passes when the label is in the first set
 * and the permission is in the second, so the known windows share one grant list. Matching is by
 * whole string, with no wildcards and no case folding.
 */
#include "platform/capability.h"

#include <set>

namespace vlm::host {
namespace {

// Adding a label here gives that window the whole grant list at once, as there is no table per
// window.
const std::set<std::string>& windows() {
  static const std::set<std::string> kWindows = {"main", "vlm-automation", "vlm-effects", "vlm-help-video",
                                                 "vlm-posmap"};
  return kWindows;
}

// Builds the grant set by value for the static in capability_allows. The entries have to be
// spelled exactly like the strings callers pass, such as the perm:: constants: a mismatch still
// compiles and shows up only as a refused call.
std::set<std::string> make_grants() {
  std::set<std::string> grants;
  auto add = [&](const char* service, std::initializer_list<const char*> commands) {
    // Joins service and command with a colon: add("dialog", {"open"}) stores "dialog:open", the
    // text of perm::kDialogOpen. A repeated entry has no effect in a set.
    for (const char* c : commands) grants.insert(std::string(service) + ":" + c);
  };
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
              "supports_multiple_windows", "version", "webview_version"});
  add("dialog", {"message", "open", "save", "confirm"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("fs", {"copy_file",
             "create",
             "exists",
             "fstat",
             "ftruncate",
             "lstat",
             "mkdir",
             "open",
             "read",
             "read_dir",
             "read_file",
             "read_text_file",
             "read_text_file_lines",
             "read_text_file_lines_next",
             "remove",
             "rename",
             "seek",
             "stat",
             "truncate",
             "unwatch",
             "watch",
             "write",
             "write_file",
             "write_text_file"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append",
               "create_default",
               "get",
               "insert",
               "is_checked",
               "is_enabled",
               "items",
               "new",
               "popup",
               "prepend",
               "remove",
               "remove_at",
               "set_accelerator",
               "set_as_app_menu",
               "set_as_help_menu_for_nsapp",
               "set_as_window_menu",
               "set_as_windows_menu_for_nsapp",
               "set_checked",
               "set_enabled",
               "set_icon",
               "set_text",
               "text"});
  // "resolve_directory" is the command behind perm::kPathAppDataDir, whose name differs from its
  // text.
  add("path",
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("process", {"restart"});
  add("resources", {"close"});
  add("shell", {"open"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
               "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
               "set_title", "set_tooltip", "set_visible"});
  add("updater", {"check", "download", "download_and_install", "install"});
  // perm::kWindowCreate refers to "create_webview_window" in this group, not to "create" in the
  // window group below; the two are separate grants.
  add("webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
                  "webview_size"});
  add("window", {"activity_name",
                 "available_monitors",
                 "center",
                 "close",
                 "create",
                 "current_monitor",
                 "cursor_position",
                 "destroy",
                 "get_all_windows",
                 "inner_position",
                 "inner_size",
                 "internal_toggle_maximize",
                 "is_always_on_top",
                 "is_closable",
                 "is_decorated",
                 "is_enabled",
                 "is_focused",
                 "is_fullscreen",
                 "is_maximizable",
                 "is_maximized",
                 "is_minimizable",
                 "is_minimized",
                 "is_resizable",
                 "is_visible",
                 "monitor_from_point",
                 "outer_position",
                 "outer_size",
                 "primary_monitor",
                 "scale_factor",
                 "scene_identifier",
                 "set_focus",
                 "set_fullscreen",
                 "set_title",
                 "start_dragging",
                 "theme",
                 "title"});
  return grants;
}

}  // namespace

bool capability_knows_window(const std::string& label) { return windows().count(label) != 0; }

// An unknown label fails before the grants are looked up, whatever the permission. For "main",
// "fs:stat" passes, while "fs:*" is refused because it is compared literally.
bool capability_allows(const std::string& label, const std::string& permission) {
  static const std::set<std::string> kGrants = make_grants();
  return capability_knows_window(label) && kGrants.count(permission) != 0;
}

}  // namespace vlm::host
