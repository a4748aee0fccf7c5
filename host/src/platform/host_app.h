// The web-view application layer over GTK 3 and WebKitGTK 4.1: the shared web context, the program's
// windows by label, events to every window and calls into a page. Its parts live in files of their
// own: window.h (one window), bridge.h (script messages and replies), service_table.h and
// host_services.h (host services), scheme_handler.h and binary_channel.h (the program's scheme),
// drops.h (native file drops), menu_bar.h, dialogs.h, test_control.h (test-only channel).
//
// Everything here runs on the main thread; worker threads hand their results back through
// run_on_main. A window's label comes from this layer's own map of views, never from the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/command_table.h"
#include "lib/menu.h"
#include "lib/result.h"
#include "platform/app_context.h"
#include "platform/service_table.h"
#include "platform/window.h"

namespace vlm::host {

using Json = nlohmann::json;

class Bridge;
class BinaryChannel;
class Dialogs;
class FileDrops;
class SchemeHandler;
class TestControl;

class HostApp {
 public:
  // `add_services` (may be null) adds or replaces host services after the layer's own.
  HostApp(AppContext context, CommandTable commands,
          const std::function<void(ServiceTable&)>& add_services = nullptr);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // The shared web context with persistent website data under the app-data folder and the scheme.
  void init_web_context();

  // Creates a window with its view and starts loading. Errors: bad label, duplicate label, URL outside.
  Result<HostWindow*> open_window(const WindowOptions& options);

  // Runs the setup step now; under the test channel with VLM_TEST_HOLD_SETUP set, when the test
  // releases it (so that page messages can be sent while setup has not finished).
  void run_setup_step(std::function<void()> step);
  // Setup has finished: bridge messages queued until now are handled.
  void mark_setup_done();
  // Bridge messages waiting for setup (test channel).
  Json queued_messages() const;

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
  BinaryChannel& binary_channel() { return *binary_; }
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
  // Asks the page whether it may close; closes on a yes or when a loaded page cannot answer. While
  // the page is loaded again after a crash the request waits for it; a page given up is asked
  // about natively.
  void request_close(HostWindow* window);
  // The window's web process has ended unexpectedly: its page is loaded again with the crash mark,
  // or, after too many ends in a short time, left gone with a native notice.
  void page_ended(HostWindow* window);
  // The window's page has finished loading; a close request that waited for it goes to it now.
  void page_loaded(HostWindow* window);
  // The page could not be loaded again after a crash: given up.
  void page_reload_failed(HostWindow* window);
  // GTK has destroyed this toplevel.
  void window_destroyed(GtkWidget* toplevel);

  void set_menu_handler(std::function<bool(const std::string&)> handler) { menu_handler_ = std::move(handler); }
  void on_menu_item(HostWindow* window, const std::string& id);

 private:
  void after_window_destroyed(HostWindow* window);
  void reload_after_crash(HostWindow* window);
  void give_up_page(HostWindow* window);
  // A close request with no page to ask: the native question (close, or load the page again).
  void ask_close_without_page(HostWindow* window);

  AppContext context_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<HostWindow>> windows_;  // never shrinks: a HostWindow* stays valid
  std::vector<MenuEntry> menu_;
  std::function<bool(const std::string&)> menu_handler_;
  int exit_code_ = 0;
  bool quitting_ = false;
  Json served_ = Json::array();
  Json navigations_ = Json::array();
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<BinaryChannel> binary_;
  std::unique_ptr<SchemeHandler> scheme_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<FileDrops> drops_;
  std::unique_ptr<TestControl> test_control_;
};

}  // namespace vlm::host
