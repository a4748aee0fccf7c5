#include "run_shell.h"

#include <glib.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app_config.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "lib/menu.h"
#include "lib/setup.h"
#include "link/link_commands.h"
#include "platform/desktop.h"
#include "update/update_settings.h"
#include "update/updater_service.h"
#include "watch/folder_watch.h"

namespace vlm::host {
namespace {

constexpr size_t kStartupStack = 8 * 1024 * 1024;

struct Startup {
  const EmbeddedTable* embedded = nullptr;
  AppContext context;
  UpdateSettings update;
  std::string error;
};

// The running program's path, read before anything could replace it: after an update has swapped
// the installation folder, /proc/self/exe names the moved old binary.
std::string resolve_exe_path() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  std::string path = exe ? exe : "";
  g_free(exe);
  return path;
}

// The policy with the update storage the program actually uses (a test may replace it).
std::string policy_with_storage(std::string policy, const std::string& configured, const std::string& used) {
  if (configured == used || configured.empty()) return policy;
  for (size_t at = policy.find(configured); at != std::string::npos; at = policy.find(configured, at + used.size())) {
    policy.replace(at, configured.size(), used);
  }
  return policy;
}

// The application context: configuration, security policy, embedded files, file-system scope.
void* build_context(void* data) {
  auto* s = static_cast<Startup*>(data);
  AppContext& c = s->context;
  c.product_name = config::kProductName;
  c.identifier = config::kIdentifier;
  c.origin = config::kOrigin;
  c.scheme = config::kScheme;
  auto update = resolve_update_settings([](const char* name) { return std::getenv(name); });
  if (!update.ok()) {
    s->error = update.error();
    return nullptr;
  }
  s->update = update.value();
  c.version = config::kVersion;
  c.website = config::kWebsite;
  while (!c.website.empty() && c.website.back() == '/') c.website.pop_back();
  c.update_storage = s->update.storage;
  c.security_policy = policy_with_storage(config::kSecurityPolicy, config::kUpdateStorage, c.update_storage);
  c.exe_path = resolve_exe_path();
  if (c.exe_path.empty()) {
    s->error = "cannot find the running program";
    return nullptr;
  }
  gchar* dir = g_path_get_dirname(c.exe_path.c_str());
  c.install_dir = dir;
  g_free(dir);
  c.embedded = s->embedded;
  const char* home = g_get_home_dir();
  c.home = home ? home : "";
  c.app_data_dir = app_data_dir_for(c.identifier);
  if (!s->embedded || !embedded_find(*s->embedded, "/index.html")) {
    s->error = "the embedded page is missing";
    return nullptr;
  }
  c.scope = std::make_unique<FsScope>(c.home, c.app_data_dir, config::kRequireLiteralLeadingDot);
  return nullptr;
}

WindowOptions main_window_options() {
  WindowOptions main;
  main.label = config::kMainLabel;
  main.title = config::kMainTitle;
  main.url = config::kMainUrl;
  main.width = config::kMainWidth;
  main.height = config::kMainHeight;
  main.min_width = config::kMainMinWidth;
  main.min_height = config::kMainMinHeight;
  main.show = false;
  return main;
}

}  // namespace

int run_shell(const EmbeddedTable& embedded) {
  static StateRegistry state;
  DesktopPlan plan;

  // 1. Host services. The updater, process control, file system, shell and dialog services are the
  //    platform layer's own (its service table); the command table carries the program's commands.
  register_native_commands(plan.commands);

  // 2. Managed state, and the tempo-link commands over their record. Their transport thread reaches
  //    the windows only through emit_to_all_windows, which hands each event to the main loop.
  register_initial_state(state);
  LinkState& link = *state.find<LinkState>();
  register_link_commands(plan.commands, link, emit_to_all_windows);
  // The folder watch reports new files the same way, from its event and checker threads.
  WatcherState& watch = *state.find<WatcherState>();
  register_watch_commands(plan.commands, watch, emit_to_all_windows);

  // 3. Handlers: the command dispatcher is the table above; the menu-event handler and the setup step.
  plan.on_menu = handle_menu_event;
  plan.setup = [](const AppContext& context, const MenuInstaller& install_menu) {
    return setup_app(context.app_data_dir, config::kProductName, install_menu);
  };

  // 4. The application context, built on a start-up thread with an 8 MiB stack.
  Startup startup;
  startup.embedded = &embedded;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_context, &startup);
  pthread_attr_destroy(&attr);
  if (err != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!startup.error.empty()) fatal("error while running Velmora: " + startup.error);

  // 5. The application and its event loop: the main window first, then setup.
  // The updater's real services, over the settings resolved at start-up.
  plan.add_services = [settings = startup.update, version = startup.context.version,
                       dir = startup.context.install_dir](ServiceTable& table) {
    register_updater_services(table, settings, version, dir);
  };
  plan.context = std::move(startup.context);
  plan.main_window = main_window_options();
  auto code = run_desktop(std::move(plan));
  // Link off and its transport thread ended before the process unwinds: a thread still inside the
  // library would race the library's own threads and the static destructors.
  link_shutdown(link);
  // The same for the folder watch: its event and checker threads end here.
  watch_shutdown(watch);
  if (!code.ok()) fatal("error while running Velmora: " + code.error());
  return code.value();
}

}  // namespace vlm::host
