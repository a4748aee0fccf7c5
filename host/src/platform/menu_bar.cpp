/*
 * Turns the menu model into GTK widgets, and later reads and drives the menu through those widgets
 * rather than through the model. build_menu_bar tags each plain item with its id under kMenuIdKey,
 * and the tree walks in describe_menu_bar and activate_menu_item depend on that tag. A click, a
 * shortcut and activate_menu_item all raise the same "activate" signal, which on_item_activate
 * passes to the app. perform_predefined_item stands apart and acts directly on the web view or the
 * window.
 */
#include "platform/menu_bar.h"

#include <cctype>
#include <functional>

#include "platform/guard.h"
#include "platform/host_app.h"

namespace vlm::host {
namespace {

constexpr const char* kMenuIdKey = "vlm-menu-id";

// Keeps the window's label instead of a pointer, so an activation looks the window up afresh and
// does nothing when no window has that label.
struct ItemData {
  HostApp* app;
  std::string label;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer p) {
  guarded("menu item", [p] {
    auto* data = static_cast<ItemData*>(p);
    if (HostWindow* win = data->app->find_by_label(data->label)) data->app->on_menu_item(win, data->id);
  });
}

// GLib calls this when the signal's closure goes away, so the data lives exactly as long as the
// handler that reads it.
void free_item_data(gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }

}  // namespace

std::optional<GdkAccelerator> to_gdk_accelerator(const Accelerator& acc) {
  GdkAccelerator out;
  // A single letter is lowered because Shift travels in the mask: "S" with kModShift becomes the
  // key value of "s" plus GDK_SHIFT_MASK. Anything else is looked up by its GDK name as written,
  // for example "F5" or "comma".
  if (acc.key.size() == 1 && std::isalnum(static_cast<unsigned char>(acc.key[0]))) {
    out.key = gdk_unicode_to_keyval(static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(acc.key[0]))));
  } else {
    out.key = gdk_keyval_from_name(acc.key.c_str());
    if (out.key == GDK_KEY_VoidSymbol || out.key == 0) return std::nullopt;
  }
  unsigned mods = 0;
  if (acc.mods & kModCtrl) mods |= GDK_CONTROL_MASK;
  if (acc.mods & kModShift) mods |= GDK_SHIFT_MASK;
  if (acc.mods & kModAlt) mods |= GDK_MOD1_MASK;
  if (acc.mods & kModSuper) mods |= GDK_SUPER_MASK;
  out.mods = static_cast<GdkModifierType>(mods);
  return out;
}

void build_menu_bar(HostApp& app, HostWindow& w, const std::vector<MenuEntry>& menu) {
  // The returned list is a copy that the caller frees, so the children can be destroyed while it
  // is walked.
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.menu_bar));
  for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);

  std::function<GtkWidget*(const MenuEntry&)> make = [&](const MenuEntry& e) -> GtkWidget* {
    if (e.separator) return gtk_separator_menu_item_new();
    GtkWidget* item = gtk_menu_item_new_with_label(e.text.c_str());
    gtk_widget_set_sensitive(item, e.enabled);
    // The parent of a submenu returns early without id, shortcut or handler, so activate_menu_item
    // can match its children but not the parent itself.
    if (e.submenu) {
      GtkWidget* sub = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(sub), w.accel);
      for (const auto& c : e.children) gtk_menu_shell_append(GTK_MENU_SHELL(sub), make(c));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      return item;
    }
    g_object_set_data_full(G_OBJECT(item), kMenuIdKey, g_strdup(e.id.c_str()), g_free);
    if (auto gdk = e.accelerator ? to_gdk_accelerator(*e.accelerator) : std::nullopt) {
      gtk_widget_add_accelerator(item, "activate", w.accel, gdk->key, gdk->mods, GTK_ACCEL_VISIBLE);
    }
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemData{&app, w.label, e.id},
                          free_item_data, GConnectFlags(0));
    return item;
  };
  for (const auto& top : menu) gtk_menu_shell_append(GTK_MENU_SHELL(w.menu_bar), make(top));
  gtk_widget_show_all(w.menu_bar);
}

Json describe_menu_bar(HostWindow& w) {
  std::function<Json(GtkWidget*)> describe_shell = [&](GtkWidget* shell) -> Json {
    Json items = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next) {
      GtkWidget* item = GTK_WIDGET(l->data);
      if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
        items.push_back({{"separator", true}});
        continue;
      }
      Json entry = {{"text", gtk_menu_item_get_label(GTK_MENU_ITEM(item))},
                    {"enabled", static_cast<bool>(gtk_widget_get_sensitive(item))}};
      const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kMenuIdKey));
      if (id) entry["id"] = id;
      // The shortcut as installed: the accelerator group entry whose closure activates this item.
      GList* closures = gtk_widget_list_accel_closures(item);
      for (GList* c = closures; c; c = c->next) {
        GClosure* closure = static_cast<GClosure*>(c->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        if (!group) continue;
        // The accelerator group is shared by the window's items, so the entry is picked by
        // comparing closures. The key found belongs to the group and is not freed, unlike the name
        // made from it below.
        GtkAccelKey* key = gtk_accel_group_find(
            group, [](GtkAccelKey*, GClosure* cl, gpointer want) -> gboolean { return cl == want; }, closure);
        if (key && key->accel_key) {
          gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
          entry["accelerator"] = name;
          g_free(name);
        }
      }
      g_list_free(closures);
      GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
      if (sub) entry["items"] = describe_shell(sub);
      items.push_back(entry);
    }
    g_list_free(children);
    return items;
  };
  return describe_shell(w.menu_bar);
}

bool activate_menu_item(HostWindow& w, const std::string& id) {
  bool found = false;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* shell) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l && !found; l = l->next) {
      GtkWidget* item = GTK_WIDGET(l->data);
      const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kMenuIdKey));
      if (item_id && id == item_id) {
        // Setting this also stops the enclosing loops, so only the first match in depth-first
        // order is activated and no further item is looked at once its handler has run.
        found = true;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        break;
      }
      if (GTK_IS_MENU_ITEM(item) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
        walk(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)));
      }
    }
    g_list_free(children);
  };
  walk(w.menu_bar);
  return found;
}

void perform_predefined_item(HostWindow& w, const std::string& id) {
  struct Editing {
    const char* id;
    const char* command;
  };
  static const Editing kEditing[] = {
      {"predefined:undo", WEBKIT_EDITING_COMMAND_UNDO},   {"predefined:redo", WEBKIT_EDITING_COMMAND_REDO},
      {"predefined:cut", WEBKIT_EDITING_COMMAND_CUT},     {"predefined:copy", WEBKIT_EDITING_COMMAND_COPY},
      {"predefined:paste", WEBKIT_EDITING_COMMAND_PASTE}, {"predefined:select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& e : kEditing) {
    if (id == e.id) return webkit_web_view_execute_editing_command(w.view, e.command);
  }
  GtkWindow* win = GTK_WINDOW(w.window);
  if (id == "predefined:fullscreen") {
    // Toggles on the host's own flag, whereas maximise below asks GTK for the current state.
    set_fullscreen(w, !w.fullscreen);
  } else if (id == "predefined:minimize" || id == "predefined:hide") {
    gtk_window_iconify(win);
  } else if (id == "predefined:maximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
  }
}

}  // namespace vlm::host
