#include "lib/run_shell.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app_config.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "lib/menu.h"
#include "lib/setup.h"
#include "platform/host_app.h"

namespace vlm::host {

void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

constexpr size_t kStartupStack = 8 * 1024 * 1024;

struct Startup {
  const EmbeddedTable* embedded = nullptr;
  AppContext context;
  std::string error;
};

// The application context: configuration, security policy, embedded files, file-system scope.
void* build_context(void* data) {
  auto* s = static_cast<Startup*>(data);
  AppContext& c = s->context;
  c.product_name = config::kProductName;
  c.identifier = config::kIdentifier;
  c.origin = config::kOrigin;
  c.scheme = config::kScheme;
  c.security_policy = config::kSecurityPolicy;
  c.embedded = s->embedded;
  const char* home = g_get_home_dir();
  c.home = home ? home : "";
  c.app_data_dir = app_data_dir_for(c.identifier);
  if (!s->embedded || !embedded_find(*s->embedded, "/index.html")) {
    s->error = "the embedded page is missing";
    return nullptr;
  }
  c.scope = std::make_unique<FsScope>(c.home, c.app_data_dir);
  return nullptr;
}

struct Shell {
  StateRegistry state;
  CommandTable commands;
  std::unique_ptr<HostApp> app;
};

}  // namespace

int run_shell(const EmbeddedTable& embedded) {
  static Shell shell;

  // 1. Host services. The updater, process control, file system, shell and dialog services are the
  //    layer's own (HostApp); the command table carries the program's commands.
  register_native_commands(shell.commands);

  // 2. Managed state.
  register_initial_state(shell.state);

  // 3. Handlers: the command dispatcher is the table above; the menu-event handler and the setup
  //    step are installed on the application below.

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

  // 5. The application.
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) fatal("error while running Velmora: cannot open the display");
  shell.app = std::make_unique<HostApp>(std::move(startup.context), std::move(shell.commands));
  HostApp* app = shell.app.get();
  app->set_menu_handler([app](const std::string& id) {
    return handle_menu_event(id, [app](const std::string& event) { app->emit_all(event, nullptr); });
  });
  app->init_web_context();

  // 6. The event loop: the main window first, then setup, in one step, so no page message is
  //    handled before setup has finished.
  g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
    auto* a = static_cast<HostApp*>(data);
    WindowOptions main;
    main.label = config::kMainLabel;
    main.title = config::kMainTitle;
    main.url = config::kMainUrl;
    main.width = config::kMainWidth;
    main.height = config::kMainHeight;
    main.min_width = config::kMainMinWidth;
    main.min_height = config::kMainMinHeight;
    main.show = false;
    auto made = a->open_window(main);
    if (!made.ok()) fatal("error while running Velmora: " + made.error());
    auto done = setup_app(a->context().app_data_dir, config::kProductName, [a](std::vector<MenuEntry> menu) {
      a->install_menu(std::move(menu));
      return Result<void>();
    });
    if (!done.ok()) fatal(done.error());
    a->show_window(made.value());
    a->mark_setup_done();
    return G_SOURCE_REMOVE;
  }, app, nullptr);
  gtk_main();
  return app->exit_code();
}

}  // namespace vlm::host
