#include "platform/desktop.h"

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <utility>

#include "lib/fatal.h"
#include "platform/guard.h"
#include "platform/host_app.h"

namespace vlm::host {
namespace {

// The running application, for events sent from other threads; null before it runs and after its
// event loop has ended.
std::atomic<HostApp*> g_running_app{nullptr};

struct QueuedEvent {
  std::string name;
  Json payload;
};

gboolean send_queued_event(gpointer data) {
  auto* e = static_cast<QueuedEvent*>(data);
  guarded("event to all windows", [e] {
    if (HostApp* app = g_running_app.load()) app->emit_all(e->name, e->payload);
  });
  return G_SOURCE_REMOVE;
}

struct Launch {
  HostApp* app;
  WindowOptions main_window;
  std::function<Result<void>(const AppContext&, const MenuInstaller&)> setup;
};

// The main window first, then setup, in one step (a test may hold setup back); page messages wait
// in the bridge until setup has finished. A failure here leaves no usable program: it ends the process.
gboolean launch(gpointer data) {
  auto* l = static_cast<Launch*>(data);
  const std::string failed = "error while running " + l->app->context().product_name + ": ";
  guarded(
      "start-up",
      [&] {
        HostApp* app = l->app;
        auto made = app->open_window(l->main_window);
        if (!made.ok()) fatal(failed + made.error());
        HostWindow* main = made.value();
        app->run_setup_step([app, main, failed, setup = l->setup] {
          guarded(
              "setup",
              [&] {
                auto done = setup(app->context(), [app](std::vector<MenuEntry> menu) {
                  app->install_menu(std::move(menu));
                  return Result<void>();
                });
                if (!done.ok()) fatal(done.error());
                if (!main->destroyed) app->show_window(main);
                app->mark_setup_done();
              },
              [&](const std::string& why) { fatal(failed + why); });
        });
      },
      [&](const std::string& why) { fatal(failed + why); });
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<int> run_desktop(DesktopPlan plan) {
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) return Error{"cannot open the display"};
  // Alive until the process ends: the program exits without tearing the layer down.
  static std::unique_ptr<HostApp> app;
  app = std::make_unique<HostApp>(std::move(plan.context), std::move(plan.commands), plan.add_services);
  HostApp* a = app.get();
  auto on_menu = std::move(plan.on_menu);
  a->set_menu_handler([a, on_menu](const std::string& id) {
    return on_menu && on_menu(id, [a](const std::string& event) { a->emit_all(event, nullptr); });
  });
  a->init_web_context();
  g_idle_add_full(G_PRIORITY_HIGH, launch, new Launch{a, std::move(plan.main_window), std::move(plan.setup)},
                  [](gpointer p) { delete static_cast<Launch*>(p); });
  g_running_app.store(a);
  gtk_main();
  g_running_app.store(nullptr);
  return a->exit_code();
}

void emit_to_all_windows(const std::string& name, const Json& payload) {
  if (!g_running_app.load()) return;
  // Always queued, also from the main thread: g_main_context_invoke would run the work on the
  // calling thread whenever that thread could acquire the context.
  g_idle_add_full(G_PRIORITY_DEFAULT, send_queued_event, new QueuedEvent{name, payload},
                  [](gpointer p) { delete static_cast<QueuedEvent*>(p); });
}

}  // namespace vlm::host
