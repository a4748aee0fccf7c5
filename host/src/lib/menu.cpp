/*
 * Builds the application menu as plain data and turns a chosen item's id into a page event. A bar
 * starts in default_menu, whose items carry "predefined:" ids, and build_app_menu then edits it in
 * place to add the program's own items. Those ids are the ones menu_event_for knows, so
 * handle_menu_event emits an event for them and hands other ids back to its caller. Nothing is
 * kept between calls: the bar belongs to the caller.
 */
#include "lib/menu.h"

#include <cctype>

#include "lib/text.h"

namespace vlm::host {
namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so a byte above 127 in a signed char
  // must go through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

MenuEntry predefined(const std::string& name, const std::string& text) {
  MenuEntry e;
  e.id = "predefined:" + name;
  e.text = text;
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.separator = true;
  return e;
}

MenuEntry submenu(const std::string& text, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.text = text;
  e.submenu = true;
  e.children = std::move(children);
  return e;
}

}  // namespace

// Splits at each "+": "Ctrl+Shift+S" gives "Ctrl" (start 0), "Shift" (start 5) and "S" (start 11).
// Parts before the last must be known modifiers in any letter case, and the last is taken as the
// key unchecked.
std::optional<Accelerator> parse_accelerator(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Accelerator acc;
  acc.text = text;
  size_t start = 0;
  bool have_key = false;
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    // Reached by a leading, doubled or trailing "+": after "Ctrl+" start equals the text's size,
    // which the loop condition still admits. So "+" itself cannot be a key.
    if (part.empty()) return std::nullopt;
    bool last = plus == std::string::npos;
    std::string p = lower(part);
    if (!last) {
      // "CmdOrCtrl" means Ctrl here, while plain "Cmd" below means Super.
      if (p == "cmdorctrl" || p == "commandorcontrol" || p == "ctrl" || p == "control") {
        acc.mods |= kModCtrl;
      } else if (p == "shift") {
        acc.mods |= kModShift;
      } else if (p == "alt" || p == "option") {
        acc.mods |= kModAlt;
      } else if (p == "super" || p == "cmd" || p == "command" || p == "meta") {
        acc.mods |= kModSuper;
      } else {
        return std::nullopt;
      }
      start = plus + 1;
      continue;
    }
    // "Q" and "q" are the same key; a named key keeps its case ("F4", "Return").
    acc.key = part.size() == 1 ? p : part;
    have_key = true;
    break;
  }
  if (!have_key) return std::nullopt;
  return acc;
}

MenuEntry make_menu_item(const std::string& id, const std::string& text, const std::string& accelerator) {
  MenuEntry e;
  e.id = id;
  e.text = text;
  e.accelerator = parse_accelerator(accelerator);
  return e;
}

std::vector<MenuEntry> default_menu(const std::string& product_name) {
  std::vector<MenuEntry> bar;
  bar.push_back(submenu(product_name, {predefined("hide", "Hide " + product_name), separator(),
                                       predefined("quit", "Quit " + product_name)}));
  bar.push_back(submenu("Edit", {predefined("undo", "Undo"), predefined("redo", "Redo"), separator(),
                                 predefined("cut", "Cut"), predefined("copy", "Copy"), predefined("paste", "Paste"),
                                 predefined("select-all", "Select All")}));
  bar.push_back(submenu("View", {predefined("fullscreen", "Toggle Full Screen")}));
  bar.push_back(submenu("Window", {predefined("minimize", "Minimize"), predefined("maximize", "Zoom")}));
  bar.push_back(submenu("Help", {}));
  return bar;
}

// Call once per bar: a second call would add the update and support items again.
Result<void> build_app_menu(std::vector<MenuEntry>& bar, const std::string& product_name) {
  // Without a submenu in first place, the update and quit items are not added, but Support still
  // is.
  if (!bar.empty() && bar.front().submenu) {
    auto& items = bar.front().children;
    std::vector<MenuEntry> kept;
    for (auto& item : items) {
      // Matched by text, not id, so "Quit <product>" from default_menu goes; separators and nested
      // submenus stay.
      if (!item.separator && !item.submenu && starts_with(item.text, "Quit")) continue;
      kept.push_back(std::move(item));
    }
    items = std::move(kept);
    items.push_back(make_menu_item(kMenuCheckUpdates, "Check for Updates\u2026"));
    items.push_back(make_menu_item(kMenuQuit, "Quit " + product_name, "CmdOrCtrl+Q"));
  }
  MenuEntry support = make_menu_item(kMenuSupport, product_name + " Support");
  bool found = false;
  for (auto& top : bar) {
    if (top.submenu && top.text == "Help") {
      // Copied rather than moved, since a later "Help" submenu may need it too.
      top.children.push_back(support);
      found = true;
    }
  }
  if (!found) bar.push_back(submenu("Help", {support}));
  return {};
}

std::string menu_event_for(const std::string& id) {
  if (id == kMenuCheckUpdates) return "check-updates-requested";
  if (id == kMenuQuit) return "app-quit-requested";
  if (id == kMenuSupport) return "support-requested";
  // The empty result is what handle_menu_event reads as "not ours".
  return "";
}

bool handle_menu_event(const std::string& id, const std::function<void(const std::string&)>& emit_all) {
  std::string event = menu_event_for(id);
  if (event.empty()) return false;
  emit_all(event);
  return true;
}

}  // namespace vlm::host
