// One window of the program: a GTK toplevel with the menu bar above a WebKit web view, its
// full-screen handling, its monitor, and the signals that tie it to the layer (navigation policy,
// page dialogs, focus, close requests, destruction).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/app_context.h"
#include "platform/page_crash.h"

namespace vlm::host {

using Json = nlohmann::json;

class HostApp;

struct HostWindow {
  std::string label;
  std::string start_url;                // the address the window was opened with
  GtkWidget* window = nullptr;          // owned by GTK (toplevel); destroyed through destroy_window
  WebKitWebView* view = nullptr;        // child of window
  WebKitUserContentManager* content = nullptr;
  GtkWidget* menu_bar = nullptr;
  GtkAccelGroup* accel = nullptr;
  bool fullscreen = false;
  int saved_x = 0, saved_y = 0, saved_width = 0, saved_height = 0;  // before an emulated full screen
  bool destroyed = false;
  std::map<std::string, int> listening; // event name -> number of listen calls
  // After the web process ended: the page is being loaded again until it has finished loading, or
  // stays gone once reloading gave up; a close request meanwhile waits for the page (or asks natively).
  bool page_gone = false;
  bool reload_given_up = false;
  bool close_waiting = false;
  bool close_asking = false;  // the native close question is open
  PageCrashes crashes;
};

// True for labels made of letters, digits, "-", "_", ":" and "/" (1 to 64 of them).
bool valid_window_label(const std::string& label);

// A page address in the program's own origin: "index.html", "/?view=x", "vlm://app/x". Empty when
// the address points anywhere else.
std::string origin_url(const std::string& origin, const std::string& address);

// How a window's web view is set up beyond its options; tests change these.
struct WebViewSetup {
  bool console_to_stdout = false;  // the page's console messages go to standard output
  bool webgl = true;
};

// Creates the toplevel, the menu bar, the user content manager and the web view (not loaded, not shown).
void build_window(HostWindow& w, const WindowOptions& options, const std::string& default_title,
                  WebKitWebContext* web_context, const WebViewSetup& setup);

// Connects the window's own signals (navigation, dialogs, page loads and web-process ends, focus,
// close requests, destruction); their data is the application, which finds the window again.
void connect_window_signals(HostApp& app, HostWindow& w);

// Shows the window above the others and gives it the keyboard focus.
void present_window(HostWindow& w);

void set_fullscreen(HostWindow& w, bool on);

// The monitor the window is on: name, size and position in device pixels, scale; null when none.
Json describe_monitor(HostWindow& w);

}  // namespace vlm::host
