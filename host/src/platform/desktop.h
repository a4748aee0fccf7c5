// The one door from the program's entry (run_shell) into the GTK and WebKit layer: everything the
// entry hands over is plain data and callbacks, so lib/ and link/ need no toolkit header.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/command_table.h"
#include "lib/menu.h"
#include "lib/result.h"
#include "platform/app_context.h"
#include "platform/service_table.h"

namespace vlm::host {

using MenuInstaller = std::function<Result<void>(std::vector<MenuEntry>)>;

struct DesktopPlan {
  AppContext context;
  CommandTable commands;
  WindowOptions main_window;  // opened hidden, shown once setup has finished
  // A selected menu item: true when it was one of the program's (its event went to every window
  // through `emit_all`), false when the platform performs it.
  std::function<bool(const std::string& id, const std::function<void(const std::string&)>& emit_all)> on_menu;
  // Adds host services of the program's own (the updater's real bodies) over the layer's entries.
  std::function<void(ServiceTable& table)> add_services;
  // Runs once, after the main window exists and before any page message is handled.
  std::function<Result<void>(const AppContext& context, const MenuInstaller& install_menu)> setup;
};

// Opens the display, runs the event loop until the program quits and returns the exit code. A
// display that cannot be opened is an error; a main window that cannot be opened, or a failed setup,
// ends the process through fatal() with one line.
Result<int> run_desktop(DesktopPlan plan);

// Sends an event to every window, from any thread: the event is queued to the main loop and sent
// there (never from the calling thread, which must not touch GTK or WebKit). Dropped when no
// application runs, also when it has ended by the time the main loop gets to it.
void emit_to_all_windows(const std::string& name, const Json& payload);

}  // namespace vlm::host
