// The menu model (lib/menu.h) rendered into a window's GTK menu bar, read back for the test channel,
// and the platform's own predefined items (editing, full screen, minimise, maximise).
#pragma once

#include <gdk/gdk.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/menu.h"

namespace vlm::host {

using Json = nlohmann::json;

class HostApp;
struct HostWindow;

// An accelerator in GDK's terms, as GTK installs it.
struct GdkAccelerator {
  guint key = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
};

// The model's accelerator as a GDK key value and modifier mask; empty when GDK knows no key of that name.
std::optional<GdkAccelerator> to_gdk_accelerator(const Accelerator& acc);

// Replaces the window's menu bar with `menu`; a selected item goes to app.on_menu_item. An item
// whose accelerator names no known key gets no shortcut.
void build_menu_bar(HostApp& app, HostWindow& w, const std::vector<MenuEntry>& menu);

// The menu bar as shown: text, enabled, id, accelerator, items of submenus, separators.
Json describe_menu_bar(HostWindow& w);

// Selects the item with this id; false when there is none.
bool activate_menu_item(HostWindow& w, const std::string& id);

// Performs a "predefined:" item on the window; other ids do nothing.
void perform_predefined_item(HostWindow& w, const std::string& id);

}  // namespace vlm::host
