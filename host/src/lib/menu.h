// The application menu: a plain model (so its rules are testable without a display), the program's
// three items and the menu-event handler that turns them into page events. The platform layer
// renders the model into each window's menu bar; the predefined items perform their own actions there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vlm::host {

// An accelerator's modifiers; the platform layer maps them to its own.
enum AcceleratorModifier : unsigned {
  kModCtrl = 1u << 0,
  kModShift = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

struct Accelerator {
  std::string key;    // the key's name: a letter or digit (letters lower case) or a named key, e.g. "F4"
  unsigned mods = 0;  // AcceleratorModifier bits
  std::string text;   // as given, e.g. "CmdOrCtrl+Q"
};

struct MenuEntry {
  std::string id;       // the item's id; predefined items start with "predefined:"
  std::string text;
  std::optional<Accelerator> accelerator;
  bool enabled = true;
  bool separator = false;
  bool submenu = false;
  std::vector<MenuEntry> children;
};

inline constexpr const char* kMenuCheckUpdates = "vlm-check-updates";
inline constexpr const char* kMenuQuit = "vlm-quit";
inline constexpr const char* kMenuSupport = "vlm-support";

// "CmdOrCtrl+Q", "Ctrl+Shift+S", "Alt+F4": modifiers, then one key. Empty optional when unparsable.
// Whether a key name exists is the platform's to say when it installs the shortcut.
std::optional<Accelerator> parse_accelerator(const std::string& text);

// An item from an id, a text and an optional accelerator text; an accelerator that does not parse
// gives an item without a shortcut.
MenuEntry make_menu_item(const std::string& id, const std::string& text, const std::string& accelerator = "");

// The platform's standard menu bar (application, Edit, View, Window and Help submenus). Its items
// carry no shortcuts: keys belong to the page, except the quit shortcut added by setup.
std::vector<MenuEntry> default_menu(const std::string& product_name);

// Setup's menu steps on a menu bar: the program's quit and update items in the application
// submenu (the platform's "Quit…" items removed), "Velmora Support" in every "Help" submenu (a new
// "Help" submenu at the end when there is none).
Result<void> build_app_menu(std::vector<MenuEntry>& bar, const std::string& product_name);

// The event a program item sends to every window; empty for any other id.
std::string menu_event_for(const std::string& id);

// Handles a selected item: true when it was one of the program's (its event went to every window
// through `emit_all`), false when the platform should perform the item itself.
bool handle_menu_event(const std::string& id, const std::function<void(const std::string& event)>& emit_all);

}  // namespace vlm::host
