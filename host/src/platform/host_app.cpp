/*
 * Owns the windows and the services around them, and carries calls from the host to the pages.
 * open_window() builds a window and loads its page; emit_to() and request_close() reach the page
 * through call_page(), whose answer comes back later. A closed window stays in windows_, flagged
 * destroyed, and lookups skip it, so delayed callbacks keep a label and look the window up again.
 * page_ended(), page_loaded() and page_reload_failed() handle a page whose process has died.
 * init_web_context() must run before the first window is opened.
 */
#include "platform/host_app.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/binary_channel.h"
#include "platform/bridge.h"
#include "platform/dialogs.h"
#include "platform/drops.h"
#include "platform/guard.h"
#include "platform/host_services.h"
#include "platform/main_loop.h"
#include "platform/menu_bar.h"
#include "platform/scheme_handler.h"
#include "platform/test_control.h"

namespace vlm::host {
namespace {

constexpr const char* kWindowDestroyedEvent = "vlm://window-destroyed";
constexpr const char* kPageGivenUpText =
    "The page stopped unexpectedly again and was not reloaded.\n"
    "Settings kept for recovery are offered at the next start.";
constexpr const char* kCloseWithoutPageText =
    "The page has stopped and cannot ask about unsaved changes.\n"
    "Settings kept for recovery are offered at the next start.";

// Bytes that are not valid UTF-8, as a file name may hold, are replaced; by default dump() would
// throw on them.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void apply_color_scheme(GSettings* s, const gchar*, gpointer) {
  guarded("colour scheme", [s] {
    gchar* scheme = g_settings_get_string(s, "color-scheme");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 g_strcmp0(scheme, "prefer-dark") == 0, nullptr);
    g_free(scheme);
  });
}

// Follows the desktop's light or dark preference where the desktop publishes one.
void follow_color_scheme() {
  // GLib ends the program when a missing schema is opened or a missing key is read, so both are
  // looked up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return;
  bool has_key = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  if (!has_key) return;
  // Static, so the settings object and the handler connected to it last as long as the program.
  static GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  apply_color_scheme(settings, nullptr, nullptr);
  g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(apply_color_scheme), nullptr);
}

// Any failure on the way just leaves the default icon unset.
void set_default_icon(const EmbeddedTable* table) {
  if (!table) return;
  const EmbeddedFile* f = embedded_find(*table, "/icons/icon-32.png");
  if (!f) return;
  auto bytes = embedded_decode(*table, *f);
  if (!bytes.ok()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, bytes.value().data(), bytes.value().size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf, so it is handed to GTK before the loader is released.
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

// One call into a page: the view stays alive until the answer has come.
struct PageCall {
  std::function<void(Result<std::string>)> done;
  WebKitWebView* view;
  // Gives back the reference that call_page() took.
  ~PageCall() { g_object_unref(view); }
};

Result<std::string> page_call_result(WebKitWebView* view, GAsyncResult* res) {
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, res, &err);
  if (!value) {
    std::string message = err ? err->message : "script failed";
    if (err) g_error_free(err);
    return Error{message};
  }
  std::string text;
  // Strings are passed on without quotes and other values as JSON text, so a caller cannot tell
  // the boolean false from the string "false". An undefined result reads as "null".
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  } else if (jsc_value_is_undefined(value)) {
    text = "null";
  } else {
    gchar* s = jsc_value_to_json(value, 0);
    text = s ? s : "null";
    g_free(s);
  }
  g_object_unref(value);
  return text;
}

void on_page_call_done(GObject* source, GAsyncResult* res, gpointer data) {
  // Takes ownership before the guarded body, so the call is freed and its view released even when
  // the body throws.
  std::unique_ptr<PageCall> call(static_cast<PageCall*>(data));
  guarded("page call", [&] {
    Result<std::string> result = page_call_result(WEBKIT_WEB_VIEW(source), res);
    // emit_to() passes no callback.
    if (call->done) call->done(std::move(result));
  });
}

}  // namespace

HostApp::HostApp(AppContext context, CommandTable commands,
                 const std::function<void(ServiceTable&)>& add_services)
    : context_(std::move(context)) {
  // The order matters: the scheme handler is given the binary channel, and the bridge takes over
  // the service table once both registrations have filled it.
  dialogs_ = std::make_unique<Dialogs>();
  binary_ = std::make_unique<BinaryChannel>(*this);
  scheme_ = std::make_unique<SchemeHandler>(*this, *binary_);
  ServiceTable services;
  register_host_services(services);
  if (add_services) add_services(services);
  bridge_ = std::make_unique<Bridge>(*this, std::move(commands), std::move(services));
  drops_ = std::make_unique<FileDrops>(*this);
}

HostApp::~HostApp() = default;

void HostApp::init_web_context() {
  std::string data_dir = context_.app_data_dir + "/.webkit";
  gchar* cache = g_build_filename(g_get_user_cache_dir(), context_.identifier.c_str(), "webkit", nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache, nullptr);
  g_free(cache);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The web context holds its own reference to the manager.
  g_object_unref(manager);
  scheme_->register_on(web_context_);
  follow_color_scheme();
  set_default_icon(context_.embedded);
  // Stays null when no test control is created, which the code below checks for. It is set before
  // any window opens because open_window() reads it.
  test_control_.reset(TestControl::create_from_env(*this));
}

void HostApp::record_navigation(const std::string& uri, const char* decision) {
  // Without a test control nothing is recorded, so the list does not grow in normal use.
  if (!test_control_) return;
  navigations_.push_back({{"uri", uri}, {"decision", decision}});
}

void HostApp::record_served(const std::string& path, const std::string& key, size_t bytes) {
  if (!test_control_) return;
  served_.push_back({{"path", path}, {"key", key}, {"bytes", bytes}});
}

Result<HostWindow*> HostApp::open_window(const WindowOptions& options) {
  // All refusals come before anything is created, so a failed call leaves no half-built window. A
  // closed window's label may be used again, as find_by_label() skips it.
  if (!valid_window_label(options.label)) return Error{"invalid window label `" + options.label + "`"};
  if (find_by_label(options.label)) return Error{"a window labelled `" + options.label + "` already exists"};
  std::string url = origin_url(context_.origin, options.url);
  if (url.empty()) return Error{"window address outside the program: " + options.url};

  auto owned = std::make_unique<HostWindow>();
  HostWindow* w = owned.get();
  // The list owns the window through a pointer, so `w` stays valid while the list grows. It is
  // added before the wiring, so lookups already find it.
  windows_.push_back(std::move(owned));
  w->label = options.label;
  w->start_url = url;
  WebViewSetup setup;
  setup.console_to_stdout = test_control_ != nullptr;
  setup.webgl = !(test_control_ && test_control_->webgl_off());
  build_window(*w, options, context_.product_name, web_context_, setup);
  bridge_->attach(*w);
  if (!menu_.empty()) build_menu_bar(*this, *w, menu_);
  connect_window_signals(*this, *w);
  drops_->attach(*w);
  // Loaded only after the bridge, signals and drops are attached, so that nothing the page does
  // early is missed.
  webkit_web_view_load_uri(w->view, url.c_str());
  if (options.show) show_window(w);
  return w;
}

void HostApp::show_window(HostWindow* w) {
  gtk_widget_show_all(w->window);
  // Lets typing reach the page without a click first.
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
}

void HostApp::run_setup_step(std::function<void()> step) {
  // When the test control holds the step, it is not run here.
  if (test_control_ && test_control_->hold_setup(step)) return;
  step();
}

void HostApp::mark_setup_done() { bridge_->mark_setup_done(); }

Json HostApp::queued_messages() const { return bridge_->queued(); }

void HostApp::install_menu(std::vector<MenuEntry> menu) {
  // Kept as well as shown, because open_window() builds the same menu for later windows.
  menu_ = std::move(menu);
  for (HostWindow* w : windows()) build_menu_bar(*this, *w, menu_);
}

void HostApp::on_menu_item(HostWindow* w, const std::string& id) {
  // The installed handler goes first; only an id it does not take falls through to the predefined
  // items.
  if (menu_handler_ && menu_handler_(id)) return;
  perform_predefined_item(*w, id);
}

Json HostApp::describe_menu() {
  HostWindow* w = find_by_label("main");
  // Describing falls back to the first open window, while activate_menu() works on "main" alone.
  if (!w && !windows().empty()) w = windows().front();
  if (!w) return Json::array();
  return describe_menu_bar(*w);
}

bool HostApp::activate_menu(const std::string& id) {
  HostWindow* w = find_by_label("main");
  return w && activate_menu_item(*w, id);
}

void HostApp::call_page(HostWindow* w, const std::string& body, const Json& args,
                        std::function<void(Result<std::string>)> done) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (args.is_object()) {
    for (auto it = args.begin(); it != args.end(); ++it) {
      // Each argument reaches the script as a string under its own name: {"n": 5} gives n = "5",
      // while a string is passed without added quotes. Arguments that are not an object give no
      // parameters.
      std::string v = it.value().is_string() ? it.value().get<std::string>() : dump(it.value());
      g_variant_builder_add(&builder, "{sv}", it.key().c_str(), g_variant_new_string(v.c_str()));
    }
  }
  GVariant* arguments = g_variant_builder_end(&builder);
  // The pending call owns this object until on_page_call_done() takes it back. The extra reference
  // keeps the view alive even if its window closes first.
  auto* call = new PageCall{std::move(done), WEBKIT_WEB_VIEW(g_object_ref(w->view))};
  webkit_web_view_call_async_javascript_function(w->view, body.c_str(), -1, arguments, nullptr, nullptr, nullptr,
                                                 on_page_call_done, call);
}

void HostApp::emit_to(HostWindow* w, const std::string& name, const Json& payload) {
  if (!w || w->destroyed) return;
  // The payload travels as JSON text, so the page's function receives a string. A page that has
  // not defined the function ignores the event, and no answer is awaited.
  call_page(w, "window.__vlmHostDeliver && window.__vlmHostDeliver(name, payload);",
            Json{{"name", name}, {"payload", dump(payload)}}, nullptr);
}

void HostApp::emit_all(const std::string& name, const Json& payload) {
  for (HostWindow* w : windows()) emit_to(w, name, payload);
}

// Every request goes to the page at once, even while an earlier one waits for its answer: the page
// decides (its quit guard drops requests while its save question is open). Holding one back and
// sending it after the answer would ask again once the user has cancelled.
void HostApp::request_close(HostWindow* w) {
  if (w->destroyed) return;
  if (w->page_gone) {
    // No page to ask: a reload under way answers once it has loaded; a page given up is asked natively.
    if (w->reload_given_up) {
      ask_close_without_page(w);
    } else {
      w->close_waiting = true;
    }
    return;
  }
  std::string label = w->label;
  // A page without a close handler answers true and so lets its window go.
  call_page(w, "return window.__vlmHostCloseRequested ? window.__vlmHostCloseRequested() : true;", Json::object(),
            [this, label](Result<std::string> r) {
              HostWindow* hw = find_by_label(label);
              if (!hw) return;
              if (r.ok()) {
                // Only false keeps the window open; "null", from a handler that returns nothing,
                // closes it like true does.
                if (r.value() != "false") destroy_window(hw);
                return;
              }
              // The call may fail because the web process has just ended, before WebKit has said so:
              // decided once the events already waiting have been handled.
              run_on_idle(
                  "close request",
                  [this, label] {
                    HostWindow* again = find_by_label(label);
                    if (!again) return;
                    if (again->page_gone) {
                      // This time page_gone is set, so the call ends in waiting for the reload or
                      // in the native question.
                      request_close(again);
                    } else {
                      // A page that cannot answer (not loaded) does not keep its window open.
                      destroy_window(again);
                    }
                  },
                  G_PRIORITY_DEFAULT_IDLE);
            });
}

void HostApp::page_ended(HostWindow* w) {
  if (w->destroyed) return;
  // Writes the ended page had begun can never be finished.
  binary_->forget_window(w->label);
  w->page_gone = true;
  // A page already given up is neither counted nor reloaded again; the "Reload Page" answer is
  // what lifts that state.
  if (w->reload_given_up) return;
  if (w->crashes.note_end(g_get_monotonic_time())) {
    reload_after_crash(w);
  } else {
    give_up_page(w);
  }
}

void HostApp::reload_after_crash(HostWindow* w) {
  const char* current = webkit_web_view_get_uri(w->view);
  // The view's address can be null and is then passed as empty, with the window's start address
  // beside it.
  std::string url = crash_reload_address(context_.origin, current ? current : "", w->start_url);
  webkit_web_view_load_uri(w->view, url.c_str());
}

void HostApp::give_up_page(HostWindow* w) {
  // Both a further crash and a failed reload lead here, and the notice should appear once.
  if (w->reload_given_up) return;
  w->reload_given_up = true;
  dialogs_->notice(GTK_WINDOW(w->window), kPageGivenUpText);
  // A close requested during the reload was waiting for a page that will not come, so the user is
  // asked natively instead.
  if (w->close_waiting) {
    w->close_waiting = false;
    ask_close_without_page(w);
  }
}

void HostApp::page_loaded(HostWindow* w) {
  // A failed reload also ends in "finished": the page stays given up.
  if (!w->page_gone || w->reload_given_up) return;
  // Cleared before the waiting close is sent; otherwise request_close() would only mark it as
  // waiting again.
  w->page_gone = false;
  if (w->close_waiting) {
    w->close_waiting = false;
    request_close(w);
  }
}

void HostApp::page_reload_failed(HostWindow* w) { give_up_page(w); }

void HostApp::ask_close_without_page(HostWindow* w) {
  // Repeated close requests do not stack up a second question.
  if (w->close_asking) return;
  w->close_asking = true;
  std::string label = w->label;
  dialogs_->ask(GTK_WINDOW(w->window), kCloseWithoutPageText, "Close Window", "Reload Page",
                [this, label](bool close) {
                  HostWindow* hw = find_by_label(label);
                  if (!hw) return;
                  hw->close_asking = false;
                  if (close) {
                    destroy_window(hw);
                    return;
                  }
                  // Also reached when the dialog is dismissed without a choice. The flag must be
                  // cleared, or page_loaded() would ignore the reload, and forgetting the earlier
                  // crashes gives the page a fresh start. page_gone stays set until the load
                  // finishes.
                  hw->reload_given_up = false;
                  hw->crashes.forget();
                  reload_after_crash(hw);
                });
}

void HostApp::destroy_window(HostWindow* w) {
  if (!w || w->destroyed) return;
  // Closing the main window ends the program: no pop-out stays behind without it.
  if (w->label == "main") {
    // windows() returns a copy, so destroying windows inside the loop does not disturb it.
    for (HostWindow* other : windows()) {
      if (other != w) gtk_widget_destroy(other->window);
    }
  }
  gtk_widget_destroy(w->window);
}

void HostApp::window_destroyed(GtkWidget* toplevel) {
  for (auto& w : windows_) {
    // The flag makes a second call for the same window do nothing.
    if (w->window == toplevel && !w->destroyed) after_window_destroyed(w.get());
  }
}

void HostApp::after_window_destroyed(HostWindow* w) {
  // Set first, so that lookups and events already pass over this window during the cleanup.
  w->destroyed = true;
  binary_->forget_window(w->label);
  drops_->forget(w);
  if (w->content) {
    // The bridge detaches while the content manager is still held; the reference is dropped after
    // that.
    bridge_->detach(*w);
    g_object_unref(w->content);
    w->content = nullptr;
  }
  bool any = false;
  for (auto& other : windows_) any = any || !other->destroyed;
  if (!any) {
    // The last window is gone: there is nobody left to tell, and the program ends.
    quit(0);
    return;
  }
  // The remaining windows learn of it from the host itself: pages cannot emit "vlm://" names.
  emit_all(kWindowDestroyedEvent, Json{{"label", w->label}});
}

void HostApp::quit(int code) {
  // A later call still replaces the exit code, though the loop is stopped once: quit(0) followed
  // by quit(3) leaves 3.
  exit_code_ = code;
  if (quitting_) return;
  quitting_ = true;
  // After the current reply has gone out.
  run_on_idle("quit", [] { gtk_main_quit(); }, G_PRIORITY_DEFAULT_IDLE);
}

// Null for a closed window, so late signals from its view find nothing to act on.
HostWindow* HostApp::find_by_view(WebKitWebView* view) {
  for (auto& w : windows_) {
    if (!w->destroyed && w->view == view) return w.get();
  }
  return nullptr;
}

HostWindow* HostApp::find_by_label(const std::string& label) {
  for (auto& w : windows_) {
    // A closed and an open window can share a label; only the open one is found, and open_window()
    // allows no second open one.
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

// A new list on each call, so callers may open or destroy windows while walking it.
std::vector<HostWindow*> HostApp::windows() {
  std::vector<HostWindow*> out;
  for (auto& w : windows_) {
    if (!w->destroyed) out.push_back(w.get());
  }
  return out;
}

}  // namespace vlm::host
