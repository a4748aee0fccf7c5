// The web-view application layer over GTK 3 and WebKitGTK 4.1: windows and their web views, the
// program's own scheme (embedded files and the binary channel), the script bridge with its service
// calls, events to every window, native dialogs, drops and the test-only control channel.
//
// Everything here runs on the main thread; worker threads hand their results back through
// g_main_context_invoke. A window's label comes from this layer's own map of views, never from the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/command_table.h"
#include "lib/file_service.h"
#include "lib/menu.h"
#include "lib/result.h"
#include "platform/embedded.h"
#include "platform/fs_scope.h"

namespace vlm::host {

using Json = nlohmann::json;

// What the start-up thread builds: the fixed configuration the layer runs with.
struct AppContext {
  std::string product_name;
  std::string identifier;
  std::string origin;          // "vlm://app"
  std::string scheme;          // "vlm"
  std::string security_policy;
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

class TestControl;
class Dialogs;

struct HostWindow {
  std::string label;
  GtkWidget* window = nullptr;          // owned by GTK (toplevel); destroyed through destroy_window
  WebKitWebView* view = nullptr;        // child of window
  WebKitUserContentManager* content = nullptr;
  GtkWidget* menu_bar = nullptr;
  GtkAccelGroup* accel = nullptr;
  bool fullscreen = false;
  int saved_x = 0, saved_y = 0, saved_width = 0, saved_height = 0;  // before an emulated full screen
  bool close_pending = false;           // a close request is waiting for the page's answer
  bool close_again = false;             // another request came meanwhile: ask again after the answer
  bool destroyed = false;
  std::map<std::string, int> listening; // event name -> number of listen calls
};

class HostApp {
 public:
  HostApp(AppContext context, CommandTable commands);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // The shared web context with persistent website data under the app-data folder and the scheme.
  void init_web_context();

  // Creates a window with its view and starts loading. Errors: bad label, duplicate label, URL outside.
  Result<HostWindow*> open_window(const WindowOptions& options);

  // Setup has finished: bridge messages queued until now are handled.
  void mark_setup_done();

  void install_menu(std::vector<MenuEntry> menu);

  // Sends an event to every window (payload as JSON); delivery failures are ignored.
  void emit_all(const std::string& name, const Json& payload);
  void emit_to(HostWindow* window, const std::string& name, const Json& payload);

  // Runs `body` (a function body) in the window's page; `done` gets the JSON text of the result.
  void call_page(HostWindow* window, const std::string& body, const Json& args,
                 std::function<void(Result<std::string>)> done);

  void quit(int code);
  int exit_code() const { return exit_code_; }

  HostWindow* find_by_view(WebKitWebView* view);
  HostWindow* find_by_label(const std::string& label);
  HostWindow* find_by_content(WebKitUserContentManager* content);
  std::vector<HostWindow*> windows();

  const AppContext& context() const { return context_; }
  FsScope& scope() { return *context_.scope; }
  Dialogs& dialogs() { return *dialogs_; }
  TestControl* test_control() { return test_control_.get(); }

  // The menu as the main window shows it (labels, ids, accelerators), for the test channel.
  Json describe_menu();
  bool activate_menu(const std::string& id);

  // A served request, recorded only when the test channel is on.
  void record_served(const std::string& path, const std::string& key, size_t bytes);
  Json served_log() const { return served_; }
  // A navigation decision ("allowed", "blocked", "external"), recorded only when the test channel is on.
  void record_navigation(const std::string& uri, const char* decision);
  Json navigation_log() const { return navigations_; }

  // Closes a window at once (no request to the page). Closing the main window closes every window.
  void destroy_window(HostWindow* window);
  void show_window(HostWindow* window);
  void set_fullscreen(HostWindow* window, bool on);
  void request_close(HostWindow* window);

  void set_menu_handler(std::function<bool(const std::string&)> handler) { menu_handler_ = std::move(handler); }

  // Entry points from the GLib callbacks.
  void on_script_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_scheme_request(WebKitURISchemeRequest* request);
  void on_menu_item(HostWindow* window, const std::string& id);
  void complete_drop(HostWindow* window, GdkDragContext* context, guint time);

 private:
  struct PendingMessage {
    WebKitUserContentManager* content;
    std::string text;
    WebKitScriptMessageReply* reply;
  };

  void handle_message(HostWindow* window, const std::string& text, WebKitScriptMessageReply* reply);
  void handle_service(HostWindow* window, const std::string& name, const Json& args,
                      std::function<void(Result<Json>)> reply);
  void handle_ipc(HostWindow* window, WebKitURISchemeRequest* request, const std::string& path);
  void serve_embedded(WebKitURISchemeRequest* request, const std::string& path);
  void connect_view_signals(HostWindow* window);
  void build_menu_bar(HostWindow* window);
  void after_window_destroyed(HostWindow* window);
  void unlink_window(HostWindow* window);

  AppContext context_;
  CommandTable commands_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<HostWindow>> windows_;
  std::vector<MenuEntry> menu_;
  std::function<bool(const std::string&)> menu_handler_;
  bool setup_done_ = false;
  std::deque<PendingMessage> pending_;
  int exit_code_ = 0;
  bool quitting_ = false;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<TestControl> test_control_;
  Json served_ = Json::array();
  Json navigations_ = Json::array();

  friend class BinaryChannel;
  std::unique_ptr<class BinaryChannel> binary_;
};

// True for labels made of letters, digits, "-", "_", ":" and "/" (1 to 64 of them).
bool valid_window_label(const std::string& label);

// A page address in the program's own origin: "index.html", "/?view=x", "vlm://app/x". Empty when
// the address points anywhere else.
std::string origin_url(const std::string& origin, const std::string& address);

}  // namespace vlm::host
