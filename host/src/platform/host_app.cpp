#include "platform/host_app.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "lib/shell_open.h"
#include "platform/binary_channel.h"
#include "platform/capability.h"
#include "platform/dialogs.h"
#include "platform/test_control.h"
#include "script_bridge.h"

namespace vlm::host {
namespace {

constexpr const char* kFileDropEvent = "vlm://file-drop";
constexpr const char* kFocusEvent = "vlm://window-focus";

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string str_arg(const Json& args, const char* key) {
  if (!args.is_object()) return "";
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

Result<std::string> path_arg(const Json& args, const char* key, const std::string& service) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    return Error{"invalid argument `" + std::string(key) + "` of `" + service + "`: expected a path"};
  }
  return args[key].get<std::string>();
}

// Follows the desktop's light or dark preference where the desktop publishes one.
void follow_color_scheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return;
  bool has_key = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  if (!has_key) return;
  static GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  auto apply = +[](GSettings* s, const gchar*, gpointer) {
    gchar* scheme = g_settings_get_string(s, "color-scheme");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 g_strcmp0(scheme, "prefer-dark") == 0, nullptr);
    g_free(scheme);
  };
  apply(settings, nullptr, nullptr);
  g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(apply), nullptr);
}

void set_default_icon(const EmbeddedTable* table) {
  if (!table) return;
  const EmbeddedFile* f = embedded_find(*table, "/icons/icon-32.png");
  if (!f) return;
  auto bytes = embedded_decode(*table, *f);
  if (!bytes.ok()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, bytes.value().data(), bytes.value().size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

// Drag state of one window's native drop (the host owns drops of outside files).
struct DropState {
  GdkDragContext* context = nullptr;
  bool requested = false;   // the file list has been asked for
  bool have_paths = false;  // and has arrived
  bool entered = false;
  bool dropping = false;
  bool leave_pending = false;
  guint drop_time = 0;
  gint x = 0, y = 0;  // the pointer's last position over the view
  std::vector<std::string> paths;
  gint64 last_over = 0;
};

std::map<HostWindow*, DropState>& drop_states() {
  static std::map<HostWindow*, DropState> states;
  return states;
}

bool offers_uri_list(GdkDragContext* context) {
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
    bool match = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (match) return true;
  }
  return false;
}

bool external_file_drag(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr && offers_uri_list(context);
}

std::vector<std::string> paths_from_selection(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return out;
  for (gchar** u = uris; *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path) {
      out.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return out;
}

// Full screen through the window manager; with none that supports it (a bare X server), the window
// is laid over its monitor by hand, so the page sees the same behaviour.
bool wm_supports_fullscreen(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  return GDK_IS_X11_SCREEN(screen) ? gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"))
                                   : true;
}

}  // namespace

void HostApp::set_fullscreen(HostWindow* w, bool on) {
  if (wm_supports_fullscreen(w->window)) {
    if (on) gtk_window_fullscreen(GTK_WINDOW(w->window));
    else gtk_window_unfullscreen(GTK_WINDOW(w->window));
    return;
  }
  if (on == w->fullscreen) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  if (on) {
    gtk_window_get_position(win, &w->saved_x, &w->saved_y);
    gtk_window_get_size(win, &w->saved_width, &w->saved_height);
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkWindow* gw = gtk_widget_get_window(w->window);
    GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle geo{};
    gdk_monitor_get_geometry(monitor, &geo);
    gtk_widget_hide(w->menu_bar);
    gtk_window_move(win, geo.x, geo.y);
    gtk_window_resize(win, geo.width, geo.height);
  } else {
    gtk_widget_show(w->menu_bar);
    gtk_window_move(win, w->saved_x, w->saved_y);
    gtk_window_resize(win, w->saved_width, w->saved_height);
  }
  w->fullscreen = on;
}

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

HostApp::HostApp(AppContext context, CommandTable commands)
    : context_(std::move(context)), commands_(std::move(commands)) {
  dialogs_ = std::make_unique<Dialogs>();
  binary_ = std::make_unique<BinaryChannel>(*this);
}

HostApp::~HostApp() = default;

void HostApp::init_web_context() {
  std::string data_dir = context_.app_data_dir + "/.webkit";
  gchar* cache = g_build_filename(g_get_user_cache_dir(), context_.identifier.c_str(), "webkit", nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache, nullptr);
  g_free(cache);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(
      web_context_, context_.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        try {
          static_cast<HostApp*>(data)->on_scheme_request(request);
        } catch (const std::exception& e) {
          finish_text(request, 500, e.what());
        }
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, context_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context_.scheme.c_str());
  follow_color_scheme();
  set_default_icon(context_.embedded);
  test_control_.reset(TestControl::create_from_env(*this));
}

void HostApp::on_scheme_request(WebKitURISchemeRequest* request) {
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  std::string path = path_c ? path_c : "/";
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (starts_with(path, "/ipc/")) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    HostWindow* window = view ? find_by_view(view) : nullptr;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // Only our own windows showing our own page reach the host's files.
    if (!window || !page || !starts_with(page, context_.origin + "/") || !starts_with(uri, context_.origin + "/")) {
      return finish_text(request, 403, "request refused");
    }
    return binary_->handle(window, request, path.substr(5));
  }
  serve_embedded(request, path);
}

void HostApp::serve_embedded(WebKitURISchemeRequest* request, const std::string& path) {
  const EmbeddedTable& table = *context_.embedded;
  std::string key = resolve_request_path(path, [&](const std::string& k) { return embedded_find(table, k) != nullptr; });
  const EmbeddedFile* file = embedded_find(table, key);
  if (!file) return finish_text(request, 404, "not found");
  auto bytes = embedded_decode(table, *file);
  if (!bytes.ok()) return finish_text(request, 500, bytes.error());
  auto* owned = new std::vector<uint8_t>(std::move(bytes).value());
  size_t size = owned->size();
  record_served(path, key, size);
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(key));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
  soup_message_headers_replace(headers, "Content-Type", content_type_for(key));
  if (is_html_key(key)) soup_message_headers_append(headers, "Content-Security-Policy", context_.security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void HostApp::record_navigation(const std::string& uri, const char* decision) {
  if (!test_control_) return;
  navigations_.push_back({{"uri", uri}, {"decision", decision}});
}

void HostApp::record_served(const std::string& path, const std::string& key, size_t bytes) {
  if (!test_control_) return;
  served_.push_back({{"path", path}, {"key", key}, {"bytes", bytes}});
}

Result<HostWindow*> HostApp::open_window(const WindowOptions& options) {
  if (!valid_window_label(options.label)) return Error{"invalid window label `" + options.label + "`"};
  if (find_by_label(options.label)) return Error{"a window labelled `" + options.label + "` already exists"};
  std::string url = origin_url(context_.origin, options.url);
  if (url.empty()) return Error{"window address outside the program: " + options.url};

  auto owned = std::make_unique<HostWindow>();
  HostWindow* w = owned.get();
  windows_.push_back(std::move(owned));
  w->label = options.label;

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), options.title.empty() ? context_.product_name.c_str() : options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(w->window), TRUE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w->window), box);
  w->accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(w->window), w->accel);
  w->menu_bar = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(box), w->menu_bar, FALSE, FALSE, 0);

  w->content = webkit_user_content_manager_new();
  std::string prelude = "window.__vlmHostLabel = " + dump(Json(w->label)) + ";";
  WebKitUserScript* label_script = webkit_user_script_new(prelude.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* bridge = webkit_user_script_new(kScript_bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, label_script);
  webkit_user_content_manager_add_script(w->content, bridge);
  webkit_user_script_unref(label_script);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "vlm", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_media(settings, TRUE);
  if (test_control_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         w->content, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view), TRUE, TRUE, 0);

  if (!menu_.empty()) build_menu_bar(w);
  connect_view_signals(w);
  webkit_web_view_load_uri(w->view, url.c_str());
  if (options.show) show_window(w);
  return w;
}

void HostApp::show_window(HostWindow* w) {
  gtk_widget_show_all(w->window);
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
}

void HostApp::connect_view_signals(HostWindow* w) {
  g_signal_connect(w->content, "script-message-with-reply-received::vlm",
                   G_CALLBACK(+[](WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     static_cast<HostApp*>(data)->on_script_message(content, value, reply);
                     return TRUE;
                   }),
                   this);

  // Navigation: our origin only; new-window links to web, mail or phone addresses open outside.
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     auto* app = static_cast<HostApp*>(data);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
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
                     if (starts_with(uri, app->context().origin + "/") || uri == app->context().origin) {
                       app->record_navigation(uri, "allowed");
                       webkit_policy_decision_use(decision);
                     } else {
                       app->record_navigation(uri, "blocked");
                       webkit_policy_decision_ignore(decision);
                     }
                     return TRUE;
                   }),
                   this);

  g_signal_connect(w->view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
                     auto* app = static_cast<HostApp*>(data);
                     HostWindow* win = app->find_by_view(view);
                     return app->dialogs().script_dialog(win ? GTK_WINDOW(win->window) : nullptr, dialog);
                   }),
                   this);

  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     g_printerr("web process ended (%d) for %s\n", static_cast<int>(reason),
                                webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "?");
                   }),
                   nullptr);

  g_signal_connect(w->window, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* app = static_cast<HostApp*>(data);
                     for (HostWindow* win : app->windows()) {
                       if (win->window == widget) app->emit_to(win, kFocusEvent, nullptr);
                     }
                     return FALSE;
                   }),
                   this);

  g_signal_connect(w->window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* event, gpointer data) -> gboolean {
                     auto* app = static_cast<HostApp*>(data);
                     for (HostWindow* win : app->windows()) {
                       if (win->window == widget) {
                         win->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                       }
                     }
                     return FALSE;
                   }),
                   this);

  g_signal_connect(w->window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* app = static_cast<HostApp*>(data);
                     for (HostWindow* win : app->windows()) {
                       if (win->window == widget) app->request_close(win);
                     }
                     return TRUE;
                   }),
                   this);

  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* app = static_cast<HostApp*>(data);
                     for (auto& win : app->windows_) {
                       if (win->window == widget && !win->destroyed) app->after_window_destroyed(win.get());
                     }
                   }),
                   this);

  // Drops of outside files: the host takes them (the page gets no File from a desktop drop) and
  // hands the paths to the page; the dropped paths join the file-system scope.
  g_signal_connect(w->view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                  gpointer data) -> gboolean {
                     if (!external_file_drag(context)) return FALSE;
                     auto* app = static_cast<HostApp*>(data);
                     HostWindow* win = app->find_by_view(WEBKIT_WEB_VIEW(widget));
                     if (!win) return FALSE;
                     DropState& st = drop_states()[win];
                     st.leave_pending = false;
                     gdk_drag_status(context, GDK_ACTION_COPY, time);
                     if (st.context == context) {
                       st.x = x;
                       st.y = y;
                     }
                     if (st.context != context) {
                       st = DropState{};
                       st.context = context;
                       st.requested = true;
                       st.x = x;
                       st.y = y;
                       gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
                     } else if (st.entered) {
                       gint64 now = g_get_monotonic_time();
                       if (now - st.last_over > 100000) {
                         st.last_over = now;
                         Json paths = st.paths;
                         app->emit_to(win, kFileDropEvent,
                                      {{"type", "over"}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
                       }
                     }
                     return TRUE;
                   }),
                   this);

  g_signal_connect(w->view, "drag-leave",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
                     auto* app = static_cast<HostApp*>(data);
                     HostWindow* win = app->find_by_view(WEBKIT_WEB_VIEW(widget));
                     if (!win || drop_states()[win].context != context) return;
                     // GTK sends a leave just before a drop; only a leave with no drop after it counts.
                     drop_states()[win].leave_pending = true;
                     std::string label = win->label;
                     g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
                       auto* pair = static_cast<std::pair<HostApp*, std::string>*>(p);
                       HostWindow* hw = pair->first->find_by_label(pair->second);
                       if (hw) {
                         DropState& st = drop_states()[hw];
                         if (st.leave_pending && !st.dropping) {
                           if (st.entered) pair->first->emit_to(hw, kFileDropEvent, {{"type", "leave"}, {"paths", Json::array()}});
                           st = DropState{};
                         }
                       }
                       return G_SOURCE_REMOVE;
                     }, new std::pair<HostApp*, std::string>(app, label),
                     [](gpointer p) { delete static_cast<std::pair<HostApp*, std::string>*>(p); });
                   }),
                   this);

  g_signal_connect(w->view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                  gpointer data) -> gboolean {
                     if (!external_file_drag(context)) return FALSE;
                     auto* app = static_cast<HostApp*>(data);
                     HostWindow* win = app->find_by_view(WEBKIT_WEB_VIEW(widget));
                     if (!win) return FALSE;
                     DropState& st = drop_states()[win];
                     if (st.context != context) st = DropState{};
                     st.context = context;
                     st.dropping = true;
                     st.drop_time = time;
                     st.leave_pending = false;
                     if (st.have_paths) {
                       app->complete_drop(win, context, time);
                     } else if (!st.requested) {
                       st.requested = true;
                       gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
                     }
                     return TRUE;
                   }),
                   this);

  g_signal_connect(w->view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* sel,
                                  guint, guint time, gpointer data) {
                     auto* app = static_cast<HostApp*>(data);
                     HostWindow* win = app->find_by_view(WEBKIT_WEB_VIEW(widget));
                     if (!win) return;
                     auto it = drop_states().find(win);
                     if (it == drop_states().end() || it->second.context != context) return;
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     DropState& st = it->second;
                     st.paths = paths_from_selection(sel);
                     st.have_paths = true;
                     if (st.dropping) return app->complete_drop(win, context, st.drop_time ? st.drop_time : time);
                     if (!st.entered) {
                       st.entered = true;
                       Json paths = st.paths;
                       app->emit_to(win, kFileDropEvent, {{"type", "enter"}, {"paths", paths}, {"position", {{"x", st.x}, {"y", st.y}}}});
                     }
                   }),
                   this);
}

void HostApp::complete_drop(HostWindow* win, GdkDragContext* context, guint time) {
  DropState& st = drop_states()[win];
  Json paths = st.paths;
  // A quick drop can come before the entering drag's file list did.
  if (!st.entered) emit_to(win, kFileDropEvent, {{"type", "enter"}, {"paths", paths}});
  // Dropped paths join the file-system scope until the program ends.
  for (const auto& p : st.paths) scope().grant(p);
  gtk_drag_finish(context, !st.paths.empty(), FALSE, time);
  emit_to(win, kFileDropEvent, {{"type", "drop"}, {"paths", paths}});
  st = DropState{};
}

void HostApp::build_menu_bar(HostWindow* w) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(w->menu_bar));
  for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);

  struct ItemData {
    HostApp* app;
    std::string label;
    std::string id;
  };
  std::function<GtkWidget*(const MenuEntry&)> make = [&](const MenuEntry& e) -> GtkWidget* {
    if (e.separator) return gtk_separator_menu_item_new();
    GtkWidget* item = gtk_menu_item_new_with_label(e.text.c_str());
    gtk_widget_set_sensitive(item, e.enabled);
    if (e.submenu) {
      GtkWidget* menu = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(menu), w->accel);
      for (const auto& c : e.children) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make(c));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
      return item;
    }
    g_object_set_data_full(G_OBJECT(item), "vlm-menu-id", g_strdup(e.id.c_str()), g_free);
    if (e.accelerator) {
      gtk_widget_add_accelerator(item, "activate", w->accel, e.accelerator->key,
                                 static_cast<GdkModifierType>(e.accelerator->mods), GTK_ACCEL_VISIBLE);
    }
    auto* d = new ItemData{this, w->label, e.id};
    g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                            auto* data = static_cast<ItemData*>(p);
                            HostWindow* win = data->app->find_by_label(data->label);
                            if (win) data->app->on_menu_item(win, data->id);
                          }),
                          d, [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags(0));
    return item;
  };
  for (const auto& top : menu_) gtk_menu_shell_append(GTK_MENU_SHELL(w->menu_bar), make(top));
  gtk_widget_show_all(w->menu_bar);
}

void HostApp::install_menu(std::vector<MenuEntry> menu) {
  menu_ = std::move(menu);
  for (HostWindow* w : windows()) build_menu_bar(w);
}

void HostApp::on_menu_item(HostWindow* w, const std::string& id) {
  if (menu_handler_ && menu_handler_(id)) return;
  // The platform's own items.
  if (id == "predefined:undo") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_UNDO);
  else if (id == "predefined:redo") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_REDO);
  else if (id == "predefined:cut") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_CUT);
  else if (id == "predefined:copy") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_COPY);
  else if (id == "predefined:paste") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_PASTE);
  else if (id == "predefined:select-all") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  else if (id == "predefined:fullscreen") set_fullscreen(w, !w->fullscreen); else if (id == "predefined:minimize" || id == "predefined:hide") gtk_window_iconify(GTK_WINDOW(w->window));
  else if (id == "predefined:maximize") {
    if (gtk_window_is_maximized(GTK_WINDOW(w->window))) gtk_window_unmaximize(GTK_WINDOW(w->window));
    else gtk_window_maximize(GTK_WINDOW(w->window));
  }
}

Json HostApp::describe_menu() {
  HostWindow* w = find_by_label("main");
  if (!w && !windows().empty()) w = windows().front();
  if (!w) return Json::array();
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
      const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vlm-menu-id"));
      if (id) entry["id"] = id;
      // The shortcut as installed: the accelerator group entry whose closure activates this item.
      GList* closures = gtk_widget_list_accel_closures(item);
      for (GList* c = closures; c; c = c->next) {
        GClosure* closure = static_cast<GClosure*>(c->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        if (!group) continue;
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
  return describe_shell(w->menu_bar);
}

bool HostApp::activate_menu(const std::string& id) {
  HostWindow* w = find_by_label("main");
  if (!w) return false;
  bool found = false;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* shell) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l && !found; l = l->next) {
      GtkWidget* item = GTK_WIDGET(l->data);
      const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vlm-menu-id"));
      if (item_id && id == item_id) {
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
  walk(w->menu_bar);
  return found;
}

void HostApp::mark_setup_done() {
  setup_done_ = true;
  while (!pending_.empty()) {
    PendingMessage m = std::move(pending_.front());
    pending_.pop_front();
    HostWindow* w = find_by_content(m.content);
    if (w) {
      handle_message(w, m.text, m.reply);
    } else {
      webkit_script_message_reply_return_error_message(m.reply, "window closed");
    }
    webkit_script_message_reply_unref(m.reply);
    g_object_unref(m.content);
  }
}

void HostApp::on_script_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply) {
  HostWindow* w = find_by_content(content);
  const char* page = w ? webkit_web_view_get_uri(w->view) : nullptr;
  // Messages from any document but our own page are ignored.
  if (!w || !page || !starts_with(page, context_.origin + "/")) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return;
  }
  gchar* text_c = jsc_value_to_json(value, 0);
  std::string text = text_c ? text_c : "null";
  g_free(text_c);
  if (!setup_done_) {
    pending_.push_back({static_cast<WebKitUserContentManager*>(g_object_ref(content)), text,
                        webkit_script_message_reply_ref(reply)});
    return;
  }
  handle_message(w, text, reply);
}

void HostApp::handle_message(HostWindow* w, const std::string& text, WebKitScriptMessageReply* reply_handle) {
  webkit_script_message_reply_ref(reply_handle);
  std::string label = w->label;
  // Replies may come later (dialogs, tasks), always on the main thread.
  auto reply = [reply_handle](Result<Json> result) {
    if (result.ok()) {
      std::string json = dump(result.value());
      // One context for building reply values, kept for the program's life (main thread only).
      static JSCContext* ctx = jsc_context_new();
      JSCValue* v = jsc_value_new_string(ctx, json.c_str());
      webkit_script_message_reply_return_value(reply_handle, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(reply_handle, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply_handle);
  };
  try {
    Json msg = Json::parse(text, nullptr, false);
    if (!msg.is_object() || !msg.contains("kind") || !msg["kind"].is_string() || !msg.contains("name") ||
        !msg["name"].is_string()) {
      return reply(Error{"malformed host call"});
    }
    std::string kind = msg["kind"];
    std::string name = msg["name"];
    Json args = msg.contains("args") ? msg["args"] : Json::object();
    if (kind == "invoke") {
      CommandContext ctx;
      ctx.window_label = label;
      ctx.quit = [this](int code) { quit(code); };
      bool task = commands_.is_task(name);
      if (!task) {
        commands_.dispatch(name, args, ctx, reply);
        return;
      }
      using Hop = std::pair<decltype(reply), Result<Json>>;
      commands_.dispatch(name, args, ctx, [reply](Result<Json> r) {
        auto* hop = new Hop(reply, std::move(r));
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
          auto* h = static_cast<Hop*>(p);
          h->first(std::move(h->second));
          return G_SOURCE_REMOVE;
        }, hop, [](gpointer p) { delete static_cast<Hop*>(p); });
      });
      return;
    }
    if (kind == "service") return handle_service(w, name, args, reply);
    reply(Error{"malformed host call"});
  } catch (const std::exception& e) {
    reply(Error{e.what()});
  }
}

void HostApp::handle_service(HostWindow* w, const std::string& name, const Json& args,
                             std::function<void(Result<Json>)> reply) {
  struct Service {
    const char* name;
    const char* permission;
  };
  static const Service kServices[] = {
      {"fs.readTextFile", perm::kFsReadTextFile}, {"fs.writeTextFile", perm::kFsWriteTextFile},
      {"fs.exists", perm::kFsExists},             {"fs.readDir", perm::kFsReadDir},
      {"fs.rename", perm::kFsRename},             {"fs.remove", perm::kFsRemove},
      {"fs.mkdir", perm::kFsMkdir},               {"fs.stat", perm::kFsStat},
      {"path.appDataDir", perm::kPathAppDataDir}, {"path.join", perm::kPathJoin},
      {"dialog.open", perm::kDialogOpen},         {"dialog.save", perm::kDialogSave},
      {"event.listen", perm::kEventListen},       {"event.unlisten", perm::kEventUnlisten},
      {"event.emit", perm::kEventEmit},           {"window.close", perm::kWindowClose},
      {"window.setFocus", perm::kWindowSetFocus}, {"window.setFullscreen", perm::kWindowSetFullscreen},
      {"window.isFullscreen", perm::kWindowIsFullscreen}, {"window.currentMonitor", perm::kWindowCurrentMonitor},
      {"window.open", perm::kWindowCreate},       {"shell.open", perm::kShellOpen},
      {"process.relaunch", perm::kProcessRestart}, {"updater.check", perm::kUpdaterCheck},
      {"updater.downloadAndInstall", perm::kUpdaterDownloadAndInstall},
  };
  const Service* service = nullptr;
  for (const auto& s : kServices) {
    if (name == s.name) service = &s;
  }
  if (!service) return reply(Error{"unknown host service `" + name + "`"});
  if (!capability_allows(w->label, service->permission)) {
    return reply(Error{std::string(service->permission) + " not allowed for window `" + w->label + "`"});
  }
  auto scoped = [&](const char* key) -> Result<std::string> {
    auto p = path_arg(args, key, name);
    if (!p.ok()) return p;
    if (!scope().allows(p.value())) return Error{"path not allowed: " + p.value()};
    return p;
  };

  if (name == "fs.readTextFile") {
    auto p = scoped("path");
    if (!p.ok()) return reply(Error{p.error()});
    auto text = read_text_file(p.value());
    if (!text.ok()) return reply(Error{text.error()});
    return reply(Json(text.value()));
  }
  if (name == "fs.writeTextFile") {
    auto p = scoped("path");
    if (!p.ok()) return reply(Error{p.error()});
    if (!args.contains("text") || !args["text"].is_string()) return reply(Error{"invalid argument `text` of `fs.writeTextFile`"});
    auto done = write_text_file(p.value(), args["text"].get<std::string>());
    return done.ok() ? reply(Json(nullptr)) : reply(Error{done.error()});
  }
  if (name == "fs.exists") {
    auto p = scoped("path");
    if (!p.ok()) return reply(Error{p.error()});
    auto there = exists(p.value());
    return there.ok() ? reply(Json(there.value())) : reply(Error{there.error()});
  }
  if (name == "fs.readDir") {
    auto p = scoped("path");
    if (!p.ok()) return reply(Error{p.error()});
    auto entries = read_dir(p.value());
    if (!entries.ok()) return reply(Error{entries.error()});
    Json out = Json::array();
    for (const auto& e : entries.value()) out.push_back({{"name", e.name}, {"isDirectory", e.is_directory}});
    return reply(out);
  }
  if (name == "fs.rename") {
    auto from = scoped("from");
    if (!from.ok()) return reply(Error{from.error()});
    auto to = scoped("to");
    if (!to.ok()) return reply(Error{to.error()});
    auto done = rename_path(from.value(), to.value());
    return done.ok() ? reply(Json(nullptr)) : reply(Error{done.error()});
  }
  if (name == "fs.remove") {
    auto p = scoped("path");
    if (!p.ok()) return reply(Error{p.error()});
    auto done = remove_path(p.value());
    return done.ok() ? reply(Json(nullptr)) : reply(Error{done.error()});
  }
  if (name == "fs.mkdir") {
    auto p = scoped("path");
    if (!p.ok()) return reply(Error{p.error()});
    auto done = make_dir(p.value());
    return done.ok() ? reply(Json(nullptr)) : reply(Error{done.error()});
  }
  if (name == "fs.stat") {
    auto p = scoped("path");
    if (!p.ok()) return reply(Error{p.error()});
    auto st = stat_path(p.value());
    if (!st.ok()) return reply(Error{st.error()});
    return reply(Json{{"size", st.value().size}, {"isDirectory", st.value().is_directory}});
  }
  if (name == "path.appDataDir") return reply(Json(context_.app_data_dir));
  if (name == "path.join") {
    if (!args.contains("parts") || !args["parts"].is_array()) return reply(Error{"invalid argument `parts` of `path.join`"});
    std::vector<std::string> parts;
    for (const auto& p : args["parts"]) {
      if (!p.is_string()) return reply(Error{"invalid argument `parts` of `path.join`: expected texts"});
      if (!p.get<std::string>().empty()) parts.push_back(p.get<std::string>());
    }
    std::vector<const char*> ptrs;
    for (const auto& p : parts) ptrs.push_back(p.c_str());
    ptrs.push_back(nullptr);
    gchar* joined = g_build_filenamev(const_cast<gchar**>(ptrs.data()));
    std::string out = joined ? joined : "";
    g_free(joined);
    return reply(Json(out));
  }
  if (name == "dialog.open" || name == "dialog.save") {
    auto done = [this, reply](Result<Json> r) {
      if (r.ok()) {
        const Json& v = r.value();
        // A picked file or folder joins the scope until the program ends.
        if (v.is_string()) scope().grant(v.get<std::string>());
        if (v.is_array()) {
          for (const auto& p : v) {
            if (p.is_string()) scope().grant(p.get<std::string>());
          }
        }
      }
      reply(std::move(r));
    };
    if (name == "dialog.open") dialogs().open(GTK_WINDOW(w->window), args, done);
    else dialogs().save(GTK_WINDOW(w->window), args, done);
    return;
  }
  if (name == "event.listen" || name == "event.unlisten") {
    std::string event = str_arg(args, "event");
    if (event.empty()) return reply(Error{"invalid argument `event` of `" + name + "`"});
    if (name == "event.listen") ++w->listening[event];
    else if (w->listening[event] > 0) --w->listening[event];
    return reply(Json(nullptr));
  }
  if (name == "event.emit") {
    std::string event = str_arg(args, "event");
    if (event.empty() || starts_with(event, "vlm://")) return reply(Error{"invalid argument `event` of `event.emit`"});
    emit_all(event, args.contains("payload") ? args["payload"] : Json(nullptr));
    return reply(Json(nullptr));
  }
  if (name == "window.close") {
    reply(Json(nullptr));
    std::string label = w->label;
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
      auto* pair = static_cast<std::pair<HostApp*, std::string>*>(p);
      if (HostWindow* hw = pair->first->find_by_label(pair->second)) pair->first->destroy_window(hw);
      return G_SOURCE_REMOVE;
    }, new std::pair<HostApp*, std::string>(this, label), [](gpointer p) { delete static_cast<std::pair<HostApp*, std::string>*>(p); });
    return;
  }
  if (name == "window.setFocus") {
    gtk_window_present(GTK_WINDOW(w->window));
    return reply(Json(nullptr));
  }
  if (name == "window.setFullscreen") {
    bool on = args.is_object() && args.value("on", false);
    set_fullscreen(w, on);
    return reply(Json(nullptr));
  }
  if (name == "window.isFullscreen") return reply(Json(w->fullscreen));
  if (name == "window.currentMonitor") {
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkWindow* gw = gtk_widget_get_window(w->window);
    GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return reply(Json(nullptr));
    GdkRectangle geo{};
    gdk_monitor_get_geometry(monitor, &geo);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return reply(Json{{"name", model ? Json(model) : Json(nullptr)},
                      {"size", {{"width", geo.width * scale}, {"height", geo.height * scale}}},
                      {"position", {{"x", geo.x * scale}, {"y", geo.y * scale}}},
                      {"scaleFactor", scale}});
  }
  if (name == "window.open") {
    WindowOptions o;
    o.label = str_arg(args, "label");
    o.url = str_arg(args, "url");
    o.title = str_arg(args, "title");
    if (args.contains("width") && args["width"].is_number()) o.width = std::max(100, args["width"].get<int>());
    if (args.contains("height") && args["height"].is_number()) o.height = std::max(100, args["height"].get<int>());
    auto made = open_window(o);
    return made.ok() ? reply(Json(nullptr)) : reply(Error{made.error()});
  }
  if (name == "shell.open") {
    std::string address = str_arg(args, "address");
    if (!shell_address_allowed(address)) return reply(Error{"address not allowed: " + address});
    auto done = shell_open(address);
    return done.ok() ? reply(Json(nullptr)) : reply(Error{done.error()});
  }
  if (name == "process.relaunch") {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return reply(Error{"cannot find the program to relaunch"});
    gchar* argv[] = {exe, nullptr};
    GError* err = nullptr;
    gboolean ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err);
    g_free(exe);
    if (!ok) {
      std::string msg = err ? err->message : "cannot start";
      if (err) g_error_free(err);
      return reply(Error{"relaunch failed: " + msg});
    }
    reply(Json(nullptr));
    quit(0);
    return;
  }
  if (name == "updater.check" || name == "updater.downloadAndInstall") return reply(Error{"not available"});
  reply(Error{"unknown host service `" + name + "`"});
}

void HostApp::call_page(HostWindow* w, const std::string& body, const Json& args,
                        std::function<void(Result<std::string>)> done) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (args.is_object()) {
    for (auto it = args.begin(); it != args.end(); ++it) {
      std::string v = it.value().is_string() ? it.value().get<std::string>() : dump(it.value());
      g_variant_builder_add(&builder, "{sv}", it.key().c_str(), g_variant_new_string(v.c_str()));
    }
  }
  GVariant* arguments = g_variant_builder_end(&builder);
  struct Call {
    std::function<void(Result<std::string>)> done;
    WebKitWebView* view;
  };
  auto* call = new Call{std::move(done), WEBKIT_WEB_VIEW(g_object_ref(w->view))};
  webkit_web_view_call_async_javascript_function(
      w->view, body.c_str(), -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Call> c(static_cast<Call*>(data));
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
        Result<std::string> result = Error{"script failed"};
        if (!value) {
          result = Error{err ? err->message : "script failed"};
          if (err) g_error_free(err);
        } else {
          if (jsc_value_is_string(value)) {
            gchar* s = jsc_value_to_string(value);
            result = std::string(s ? s : "");
            g_free(s);
          } else if (jsc_value_is_undefined(value)) {
            result = std::string("null");
          } else {
            gchar* s = jsc_value_to_json(value, 0);
            result = std::string(s ? s : "null");
            g_free(s);
          }
          g_object_unref(value);
        }
        g_object_unref(c->view);
        if (c->done) c->done(std::move(result));
      },
      call);
}

void HostApp::emit_to(HostWindow* w, const std::string& name, const Json& payload) {
  if (!w || w->destroyed) return;
  call_page(w, "window.__vlmHostDeliver && window.__vlmHostDeliver(name, payload);",
            Json{{"name", name}, {"payload", dump(payload)}}, nullptr);
}

void HostApp::emit_all(const std::string& name, const Json& payload) {
  for (HostWindow* w : windows()) emit_to(w, name, payload);
}

void HostApp::request_close(HostWindow* w) {
  if (w->destroyed) return;
  if (w->close_pending) {
    w->close_again = true;
    return;
  }
  w->close_pending = true;
  w->close_again = false;
  std::string label = w->label;
  call_page(w, "return window.__vlmHostCloseRequested ? window.__vlmHostCloseRequested() : true;", Json::object(),
            [this, label](Result<std::string> r) {
              HostWindow* hw = find_by_label(label);
              if (!hw) return;
              hw->close_pending = false;
              // A page that cannot answer (not loaded, crashed) does not keep its window open.
              if (!r.ok() || r.value() != "false") {
                destroy_window(hw);
              } else if (hw->close_again) {
                request_close(hw);
              }
            });
}

void HostApp::destroy_window(HostWindow* w) {
  if (!w || w->destroyed) return;
  // Closing the main window ends the program: no pop-out stays behind without it.
  if (w->label == "main") {
    for (HostWindow* other : windows()) {
      if (other != w) gtk_widget_destroy(other->window);
    }
  }
  gtk_widget_destroy(w->window);
}

void HostApp::after_window_destroyed(HostWindow* w) {
  w->destroyed = true;
  binary_->forget_window(w->label);
  drop_states().erase(w);
  if (w->content) {
    g_signal_handlers_disconnect_by_data(w->content, this);
    g_object_unref(w->content);
    w->content = nullptr;
  }
  bool any = false;
  for (auto& other : windows_) any = any || !other->destroyed;
  if (!any) quit(0);
}

void HostApp::quit(int code) {
  exit_code_ = code;
  if (quitting_) return;
  quitting_ = true;
  // After the current reply has gone out.
  g_idle_add([](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

HostWindow* HostApp::find_by_view(WebKitWebView* view) {
  for (auto& w : windows_) {
    if (!w->destroyed && w->view == view) return w.get();
  }
  return nullptr;
}

HostWindow* HostApp::find_by_label(const std::string& label) {
  for (auto& w : windows_) {
    if (!w->destroyed && w->label == label) return w.get();
  }
  return nullptr;
}

HostWindow* HostApp::find_by_content(WebKitUserContentManager* content) {
  for (auto& w : windows_) {
    if (!w->destroyed && w->content == content) return w.get();
  }
  return nullptr;
}

std::vector<HostWindow*> HostApp::windows() {
  std::vector<HostWindow*> out;
  for (auto& w : windows_) {
    if (!w->destroyed) out.push_back(w.get());
  }
  return out;
}

}  // namespace vlm::host
