#include "platform/window.h"

#include <gdk/gdkx.h>

#include "lib/shell_open.h"
#include "lib/text.h"
#include "platform/capability.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/host_app.h"

namespace vlm::host {
namespace {

constexpr const char* kFocusEvent = "vlm://window-focus";

// Full screen through the window manager; with none that supports it (a bare X server), the window
// is laid over its monitor by hand, so the page sees the same behaviour.
bool wm_supports_fullscreen(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  return GDK_IS_X11_SCREEN(screen) ? gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"))
                                   : true;
}

// Navigation: our origin only; new-window links to web, mail or phone addresses open outside. The
// decision is the last step, so a failure before it still ends in "ignore".
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  return guarded(
      "navigation policy", TRUE,
      [&]() -> gboolean {
        auto* app = static_cast<HostApp*>(data);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string uri = uri_c ? uri_c : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          bool outside = shell_address_allowed(uri);
          if (outside) {
            auto opened = shell_open(uri);
            if (!opened.ok()) g_printerr("open %s: %s\n", uri.c_str(), opened.error().c_str());
          }
          app->record_navigation(uri, outside ? "external" : "blocked");
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        const std::string& origin = app->context().origin;
        if (starts_with(uri, origin + "/") || uri == origin) {
          app->record_navigation(uri, "allowed");
          webkit_policy_decision_use(decision);
        } else {
          app->record_navigation(uri, "blocked");
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      },
      [&](const std::string& why) {
        log_callback_failure("navigation policy", why);
        webkit_policy_decision_ignore(decision);
      });
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  return guarded("page dialog", TRUE, [&]() -> gboolean {
    auto* app = static_cast<HostApp*>(data);
    HostWindow* win = app->find_by_view(view);
    // A window the capability does not name may show no native dialog either.
    auto allowed = [win](const char* permission) { return win && capability_allows(win->label, permission); };
    return app->dialogs().script_dialog(win ? GTK_WINDOW(win->window) : nullptr, dialog, allowed);
  });
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  guarded("web process ended", [&] {
    const char* uri = webkit_web_view_get_uri(view);
    g_printerr("web process ended (%d) for %s\n", static_cast<int>(reason), uri ? uri : "?");
    auto* app = static_cast<HostApp*>(data);
    // Only our own calls end a process on purpose, and there are none: any other end is a crash.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (HostWindow* win = app->find_by_view(view)) app->page_ended(win);
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  guarded("page loaded", [&] {
    auto* app = static_cast<HostApp*>(data);
    if (HostWindow* win = app->find_by_view(view)) app->page_loaded(win);
  });
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  return guarded("page load failed", FALSE, [&]() -> gboolean {
    // A load that another load replaced, or that the navigation policy refused, is not a failure of the page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      return FALSE;
    }
    auto* app = static_cast<HostApp*>(data);
    HostWindow* win = app->find_by_view(view);
    if (win && win->page_gone) {
      g_printerr("reloading %s failed: %s\n", uri ? uri : "?", error ? error->message : "?");
      app->page_reload_failed(win);
    }
    return FALSE;
  });
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
  return guarded("window focus", FALSE, [&]() -> gboolean {
    auto* app = static_cast<HostApp*>(data);
    for (HostWindow* win : app->windows()) {
      if (win->window == widget) app->emit_to(win, kFocusEvent, nullptr);
    }
    return FALSE;
  });
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  return guarded("window state", FALSE, [&]() -> gboolean {
    auto* app = static_cast<HostApp*>(data);
    for (HostWindow* win : app->windows()) {
      if (win->window == widget) win->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    }
    return FALSE;
  });
}

// The close button asks the page first; a failure keeps the window (a later request asks again).
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  return guarded("window close request", TRUE, [&]() -> gboolean {
    auto* app = static_cast<HostApp*>(data);
    for (HostWindow* win : app->windows()) {
      if (win->window == widget) app->request_close(win);
    }
    return TRUE;
  });
}

void on_destroy(GtkWidget* widget, gpointer data) {
  guarded("window destroyed", [&] { static_cast<HostApp*>(data)->window_destroyed(widget); });
}

}  // namespace

bool valid_window_label(const std::string& label) {
  if (label.empty() || label.size() > 64) return false;
  for (unsigned char c : label) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '_' || c == ':' || c == '/')) return false;
  }
  return true;
}

std::string origin_url(const std::string& origin, const std::string& address) {
  if (address.empty()) return origin + "/";
  if (starts_with(address, origin + "/")) return address;
  if (address == origin) return origin + "/";
  // Anything with a scheme of its own points elsewhere.
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri) {
    g_uri_unref(uri);
    return "";
  }
  if (starts_with(address, "//")) return "";
  return address[0] == '/' ? origin + address : origin + "/" + address;
}

void build_window(HostWindow& w, const WindowOptions& options, const std::string& default_title,
                  WebKitWebContext* web_context, const WebViewSetup& setup) {
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w.window);
  gtk_window_set_title(win, options.title.empty() ? default_title.c_str() : options.title.c_str());
  gtk_window_set_default_size(win, options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(win, TRUE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w.window), box);
  w.accel = gtk_accel_group_new();
  gtk_window_add_accel_group(win, w.accel);
  w.menu_bar = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(box), w.menu_bar, FALSE, FALSE, 0);
  // GTK's own menu-bar key (F10) would open the menu and take the keys after it; only Ctrl+Q is
  // bound natively, every other key belongs to the page.
  // The native menu bar and dialogs take the dark variant so that they match the page's one dark look.
  g_object_set(gtk_widget_get_settings(w.window), "gtk-menu-bar-accel", "", "gtk-application-prefer-dark-theme",
               TRUE, nullptr);

  // One user content manager per window tells the bridge which window sent a message.
  w.content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_webgl(settings, setup.webgl ? TRUE : FALSE);
  webkit_settings_set_enable_media(settings, TRUE);
  if (setup.console_to_stdout) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                        w.content, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w.view), TRUE, TRUE, 0);
}

void connect_window_signals(HostApp& app, HostWindow& w) {
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(w.view, "script-dialog", G_CALLBACK(on_script_dialog), &app);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &app);
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(on_focus_in), &app);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &app);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &app);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &app);
}

void present_window(HostWindow& w) {
  GtkWindow* win = GTK_WINDOW(w.window);
  GdkWindow* gw = gtk_widget_get_window(w.window);
  // GTK stamps a present with the last input event it saw itself; X drops a focus request older
  // than the last focus change, so a press in another window could not bring this one forward.
  if (gw && GDK_IS_X11_WINDOW(gw) && gtk_widget_get_realized(w.window)) {
    gtk_window_present_with_time(win, gdk_x11_get_server_time(gw));
    return;
  }
  gtk_window_present(win);
}

void set_fullscreen(HostWindow& w, bool on) {
  if (wm_supports_fullscreen(w.window)) {
    if (on) gtk_window_fullscreen(GTK_WINDOW(w.window));
    else gtk_window_unfullscreen(GTK_WINDOW(w.window));
    return;
  }
  if (on == w.fullscreen) return;
  GtkWindow* win = GTK_WINDOW(w.window);
  if (on) {
    gtk_window_get_position(win, &w.saved_x, &w.saved_y);
    gtk_window_get_size(win, &w.saved_width, &w.saved_height);
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkWindow* gw = gtk_widget_get_window(w.window);
    GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle geo{};
    gdk_monitor_get_geometry(monitor, &geo);
    gtk_widget_hide(w.menu_bar);
    gtk_window_move(win, geo.x, geo.y);
    gtk_window_resize(win, geo.width, geo.height);
  } else {
    gtk_widget_show(w.menu_bar);
    gtk_window_move(win, w.saved_x, w.saved_y);
    gtk_window_resize(win, w.saved_width, w.saved_height);
  }
  w.fullscreen = on;
}

Json describe_monitor(HostWindow& w) {
  GdkDisplay* display = gtk_widget_get_display(w.window);
  GdkWindow* gw = gtk_widget_get_window(w.window);
  GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return Json(nullptr);
  GdkRectangle geo{};
  gdk_monitor_get_geometry(monitor, &geo);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", {{"width", geo.width * scale}, {"height", geo.height * scale}}},
              {"position", {{"x", geo.x * scale}, {"y", geo.y * scale}}},
              {"scaleFactor", scale}};
}

}  // namespace vlm::host
