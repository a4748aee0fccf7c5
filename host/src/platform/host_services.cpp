/*
 * Answers the calls a page makes to the host by service name, covering files, paths, dialogs,
 * events, windows, outside addresses and relaunching. A handler reads its arguments through
 * ServiceArgs, reaches the calling window and the application through ServiceContext, and gives
 * back a JSON value or an error text. Paths for file calls go through the application's FsScope
 * first, and a path picked in a dialog is granted to that same scope, so a pick widens what later
 * file calls can reach. The dialog handler replies through a callback once the dialog is done,
 * while the others return their result directly. The registration function at the end ties names
 * and permissions to the handlers.
 */
#include "platform/host_services.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "lib/file_service.h"
#include "lib/shell_open.h"
#include "platform/capability.h"
#include "platform/dialogs.h"
#include "platform/host_app.h"
#include "platform/main_loop.h"

namespace vlm::host {
namespace {

// Lower bound in pixels for the sizes and minimum sizes a page passes to window.open; a side left
// out is not raised to it.
constexpr int kMinWindowSide = 100;

// A path argument the window's file-system scope allows, in the form the operation must act on
// (see FsScope::checked); the operation then passes the scope's guard on. Missing and wrong types
// share one text.
Result<std::string> scoped_path(const ServiceArgs& args, ServiceContext& ctx, const char* name) {
  // find gives null for a missing argument, so the pointer is tested before the type; a JSON null
  // or number then fails is_string and does not reach get, which would throw.
  const Json* v = args.find(name);
  if (!v || !v->is_string()) return args.invalid(name, "expected a path");
  return ctx.app->scope().checked(v->get<std::string>());
}

// Reply for operations that have no value of their own: success becomes JSON null, a failure keeps
// its error text.
Result<Json> done_or_error(const Result<void>& r) {
  if (!r.ok()) return Error{r.error()};
  return Json(nullptr);
}

// --- fs ---

Result<Json> fs_read_text_file(const ServiceArgs& args, ServiceContext& ctx) {
  auto path = scoped_path(args, ctx, "path");
  if (!path.ok()) return Error{path.error()};
  auto text = read_text_file(path.value(), ctx.app->scope().guard());
  if (!text.ok()) return Error{text.error()};
  return Json(text.value());
}

// The text is checked before the path, so a call with both wrong reports the text. Nothing is
// written until both have passed; an empty text is accepted.
Result<Json> fs_write_text_file(const ServiceArgs& args, ServiceContext& ctx) {
  const Json* text = args.find("text");
  if (!text || !text->is_string()) return args.invalid("text");
  auto path = scoped_path(args, ctx, "path");
  if (!path.ok()) return Error{path.error()};
  return done_or_error(write_text_file(path.value(), text->get<std::string>(), ctx.app->scope().guard()));
}

Result<Json> fs_exists(const ServiceArgs& args, ServiceContext& ctx) {
  auto path = scoped_path(args, ctx, "path");
  if (!path.ok()) return Error{path.error()};
  auto there = exists(path.value(), ctx.app->scope().guard());
  if (!there.ok()) return Error{there.error()};
  return Json(there.value());
}

Result<Json> fs_read_dir(const ServiceArgs& args, ServiceContext& ctx) {
  auto path = scoped_path(args, ctx, "path");
  if (!path.ok()) return Error{path.error()};
  const FsScope& scope = ctx.app->scope();
  auto entries = read_dir(path.value(), scope.guard());
  if (!entries.ok()) return Error{entries.error()};
  // Starts as an array so that a folder with nothing to list gives [] and not null, which is what
  // a default Json holds.
  Json out = Json::array();
  for (const auto& e : entries.value()) {
    // A hidden name is listed only where the scope lets the page open it (a grant naming it).
    if (e.name[0] == '.' && !scope.allows(path.value() + "/" + e.name)) continue;
    out.push_back({{"name", e.name}, {"isDirectory", e.is_directory}});
  }
  return out;
}

// Both ends must pass the scope, so a rename can neither bring a file in from outside it nor carry
// one out. The source is checked first and its error wins.
Result<Json> fs_rename(const ServiceArgs& args, ServiceContext& ctx) {
  auto from = scoped_path(args, ctx, "from");
  if (!from.ok()) return Error{from.error()};
  auto to = scoped_path(args, ctx, "to");
  if (!to.ok()) return Error{to.error()};
  return done_or_error(rename_path(from.value(), to.value(), ctx.app->scope().guard()));
}

Result<Json> fs_remove(const ServiceArgs& args, ServiceContext& ctx) {
  auto path = scoped_path(args, ctx, "path");
  if (!path.ok()) return Error{path.error()};
  return done_or_error(remove_path(path.value(), ctx.app->scope().guard()));
}

// Uses checked_for_create in place of scoped_path because the path names something still to be
// made; the argument test and its error text are kept the same as there.
Result<Json> fs_mkdir(const ServiceArgs& args, ServiceContext& ctx) {
  const Json* v = args.find("path");
  if (!v || !v->is_string()) return args.invalid("path", "expected a path");
  auto path = ctx.app->scope().checked_for_create(v->get<std::string>());
  if (!path.ok()) return Error{path.error()};
  return done_or_error(make_dir(path.value(), ctx.app->scope().guard()));
}

Result<Json> fs_stat(const ServiceArgs& args, ServiceContext& ctx) {
  auto path = scoped_path(args, ctx, "path");
  if (!path.ok()) return Error{path.error()};
  auto st = stat_path(path.value(), ctx.app->scope().guard());
  if (!st.ok()) return Error{st.error()};
  return Json{{"size", st.value().size}, {"isDirectory", st.value().is_directory}};
}

// --- path ---

Result<Json> path_app_data_dir(const ServiceArgs&, ServiceContext& ctx) { return Json(ctx.app->context().app_data_dir); }

// Works on text alone: neither the disk nor the scope is consulted, and ".." is not resolved. The
// parts "/data", "" and "x.txt" give "/data/x.txt". The result is checked when it comes back as
// the path of a file call.
Result<Json> path_join(const ServiceArgs& args, ServiceContext&) {
  const Json* parts = args.find("parts");
  if (!parts || !parts->is_array()) return args.invalid("parts");
  std::vector<std::string> kept;
  for (const auto& p : *parts) {
    if (!p.is_string()) return args.invalid("parts", "expected texts");
    if (!p.get<std::string>().empty()) kept.push_back(p.get<std::string>());
  }
  // Pointers are taken once kept is complete: a later push_back could move its strings and leave
  // them dangling.
  std::vector<const char*> ptrs;
  for (const auto& p : kept) ptrs.push_back(p.c_str());
  // g_build_filenamev takes no count and stops at this null; with no parts kept it is the first
  // element and the result is empty.
  ptrs.push_back(nullptr);
  gchar* joined = g_build_filenamev(const_cast<gchar**>(ptrs.data()));
  std::string out = joined ? joined : "";
  g_free(joined);
  return Json(out);
}

// --- dialog ---

// The chooser's options, checked before any dialog opens; the whole object goes to the dialog.
Result<void> check_dialog_options(const ServiceArgs& args) {
  for (const char* name : {"title", "defaultPath"}) {
    if (auto v = args.string_opt(name); !v.ok()) return Error{v.error()};
  }
  for (const char* name : {"multiple", "directory"}) {
    if (auto v = args.bool_opt(name); !v.ok()) return Error{v.error()};
  }
  if (const Json* filters = args.find("filters"); filters && !filters->is_array()) {
    return args.invalid("filters", "expected an array");
  }
  return {};
}

// Serves both dialog services. reply is called at once for a bad argument, otherwise from done
// when the dialog hands over its result.
void dialog_pick(const ServiceArgs& args, ServiceContext& ctx, ServiceReply reply) {
  if (auto checked = check_dialog_options(args); !checked.ok()) return reply(Error{checked.error()});
  HostApp* app = ctx.app;
  // Holds the application pointer and a copy of reply, not args or ctx: those are references
  // belonging to this call, which may have returned by the time the dialog ends.
  auto done = [app, reply](Result<Json> r) {
    if (r.ok()) {
      const Json& v = r.value();
      // A picked file or folder joins the scope until the program ends.
      if (v.is_string()) app->scope().grant(v.get<std::string>());
      // A pick of several paths comes as an array, and its texts are granted one by one. Other
      // values, such as null, grant nothing and are passed on as they are.
      if (v.is_array()) {
        for (const auto& p : v) {
          if (p.is_string()) app->scope().grant(p.get<std::string>());
        }
      }
    }
    // Comes last for two reasons: the grants are in place before the page learns the path and uses
    // it, and v refers into r, which is moved from here.
    reply(std::move(r));
  };
  GtkWindow* parent = GTK_WINDOW(ctx.window->window);
  // Names other than "dialog.open" fall through to the save dialog, so a further service bound to
  // this handler needs its own branch.
  if (args.service() == "dialog.open") app->dialogs().open(parent, args.all(), done);
  else app->dialogs().save(parent, args.all(), done);
}

// --- event ---

// The event name: a non-empty text; the program's own names ("vlm://…") only where `own_names`.
Result<std::string> event_name(const ServiceArgs& args, bool own_names) {
  const Json* v = args.find("event");
  if (!v || !v->is_string() || v->get<std::string>().empty()) return args.invalid("event");
  std::string name = v->get<std::string>();
  if (!own_names && name.rfind("vlm://", 0) == 0) return args.invalid("event");
  return name;
}

Result<Json> event_listen(const ServiceArgs& args, ServiceContext& ctx) {
  auto event = event_name(args, true);
  if (!event.ok()) return Error{event.error()};
  // A count per name, not a flag: a new name starts at 0, two listens make 2, and one unlisten
  // then leaves 1, so the other listener still counts.
  ++ctx.window->listening[event.value()];
  return Json(nullptr);
}

Result<Json> event_unlisten(const ServiceArgs& args, ServiceContext& ctx) {
  auto event = event_name(args, true);
  if (!event.ok()) return Error{event.error()};
  // Looking up an unknown name creates it at 0. The test below keeps the count from going
  // negative; from -1 the next listen would reach just 0 and look like no listener.
  int& count = ctx.window->listening[event.value()];
  if (count > 0) --count;
  return Json(nullptr);
}

Result<Json> event_emit(const ServiceArgs& args, ServiceContext& ctx) {
  auto event = event_name(args, false);
  if (!event.ok()) return Error{event.error()};
  const Json* payload = args.find("payload");
  // Goes to the calling window too, as emit_all covers every window; a missing payload is sent as
  // null.
  ctx.app->emit_all(event.value(), payload ? *payload : Json(nullptr));
  return Json(nullptr);
}

// --- window ---

Result<Json> window_close(const ServiceArgs&, ServiceContext& ctx) {
  // After the reply has gone out.
  HostApp* app = ctx.app;
  // Captures a copy of the label and looks the window up again when the idle source runs; if it is
  // gone by then, nothing happens. destroy_window closes without asking the page, unlike
  // request_close.
  run_on_idle("window.close", [app, label = ctx.window_label] {
    if (HostWindow* w = app->find_by_label(label)) app->destroy_window(w);
  });
  return Json(nullptr);
}

// The calling window, or the window of `label` (a pop-out handle focuses its own window).
Result<Json> window_set_focus(const ServiceArgs& args, ServiceContext& ctx) {
  auto label = args.string_opt("label");
  if (!label.ok()) return Error{label.error()};
  HostWindow* target = ctx.window;
  if (label.value()) {
    // Tested before the lookup, so a label the capability does not name gets the same error
    // whether or not such a window exists.
    if (!capability_knows_window(*label.value())) return Error{"window label not allowed: `" + *label.value() + "`"};
    target = ctx.app->find_by_label(*label.value());
    if (!target) return Error{"no window labelled `" + *label.value() + "`"};
  }
  present_window(*target);
  return Json(nullptr);
}

// A press on the page's own title bar moves the window: the window manager (or GTK's own emulation
// without one) follows the pointer from where it is now until button 1 is released.
Result<Json> window_start_dragging(const ServiceArgs&, ServiceContext& ctx) {
  GtkWidget* widget = ctx.window->window;
  // Null until the widget is realized, and a move drag needs a window on the screen.
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return Error{"window not shown"};
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Error{"no pointer"};
  int root_x = 0, root_y = 0;
  // Read in root coordinates, which gtk_window_begin_move_drag expects, so the page has no
  // position to send.
  gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
  // GDK_CURRENT_TIME stands in for the time of the button press, as no GDK event is at hand here.
  gtk_window_begin_move_drag(GTK_WINDOW(widget), 1, root_x, root_y, GDK_CURRENT_TIME);
  return Json(nullptr);
}

Result<Json> window_set_fullscreen(const ServiceArgs& args, ServiceContext& ctx) {
  auto on = args.bool_opt("on");
  if (!on.ok()) return Error{on.error()};
  // A missing "on" counts as false and leaves full screen.
  set_fullscreen(*ctx.window, on.value().value_or(false));
  return Json(nullptr);
}

Result<Json> window_is_fullscreen(const ServiceArgs&, ServiceContext& ctx) { return Json(ctx.window->fullscreen); }

Result<Json> window_current_monitor(const ServiceArgs&, ServiceContext& ctx) { return describe_monitor(*ctx.window); }

// A window side from the page: whole pixels, at least kMinWindowSide.
int window_side(double value) {
  // Clamped as a double before the cast, because converting a double beyond the range of int is
  // undefined. 40 gives 100, 812.7 gives 812 and 1e12 gives INT_MAX.
  return static_cast<int>(std::clamp(value, static_cast<double>(kMinWindowSide), static_cast<double>(INT_MAX)));
}

// Argument types are checked in full before a window is made, so a wrong minHeight leaves nothing
// half open.
Result<Json> window_open(const ServiceArgs& args, ServiceContext& ctx) {
  auto label = args.string_opt("label");
  if (!label.ok()) return Error{label.error()};
  auto url = args.string_opt("url");
  if (!url.ok()) return Error{url.error()};
  auto title = args.string_opt("title");
  if (!title.ok()) return Error{title.error()};
  auto width = args.number_opt("width");
  if (!width.ok()) return Error{width.error()};
  auto height = args.number_opt("height");
  if (!height.ok()) return Error{height.error()};
  auto min_width = args.number_opt("minWidth");
  if (!min_width.ok()) return Error{min_width.error()};
  auto min_height = args.number_opt("minHeight");
  if (!min_height.ok()) return Error{min_height.error()};
  WindowOptions o;
  o.label = label.value().value_or("");
  // A window the capability does not name could call no host service: none is made.
  if (!capability_knows_window(o.label)) return Error{"window label not allowed: `" + o.label + "`"};
  o.url = url.value().value_or("");
  o.title = title.value().value_or("");
  // Sides the page leaves out keep the defaults of WindowOptions.
  if (width.value()) o.width = window_side(*width.value());
  if (height.value()) o.height = window_side(*height.value());
  if (min_width.value()) o.min_width = window_side(*min_width.value());
  if (min_height.value()) o.min_height = window_side(*min_height.value());
  // A duplicate label or a URL outside the program is refused in open_window, and its error goes
  // back to the page unchanged.
  auto made = ctx.app->open_window(o);
  if (!made.ok()) return Error{made.error()};
  return Json{{"label", o.label}};
}

// --- shell, process, updater ---

Result<Json> shell_open_service(const ServiceArgs& args, ServiceContext&) {
  auto address = args.string_opt("address");
  if (!address.ok()) return Error{address.error()};
  std::string text = address.value().value_or("");
  // Tested before anything is launched; a missing address becomes an empty text and takes the same
  // test.
  if (!shell_address_allowed(text)) return Error{"address not allowed: " + text};
  return done_or_error(shell_open(text));
}

// Starts the program resolved at start-up: after an update has swapped the installation folder,
// /proc/self/exe names the moved old binary, while this path names the new one.
Result<Json> process_relaunch(const ServiceArgs&, ServiceContext& ctx) {
  const std::string& exe = ctx.app->context().exe_path;
  if (exe.empty()) return Error{"cannot find the program to relaunch"};
  // The new process gets the program path as its sole argument; the arguments of this run are not
  // handed on. The null ends the list.
  gchar* argv[] = {const_cast<gchar*>(exe.c_str()), nullptr};
  GError* err = nullptr;
  // Started before quit, so that if it fails this program keeps running and the page gets the
  // reason. Without G_SPAWN_SEARCH_PATH the path is used as it stands, with no search of PATH.
  gboolean ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err);
  if (!ok) {
    // The message is copied out before g_error_free releases it.
    std::string msg = err ? err->message : "cannot start";
    if (err) g_error_free(err);
    return Error{"relaunch failed: " + msg};
  }
  // quit() ends the loop from an idle source, after this reply has gone out.
  ctx.app->quit(0);
  return Json(nullptr);
}

// Bound to the updater names so that a page calling them gets this plain error as its answer.
Result<Json> not_available(const ServiceArgs&, ServiceContext&) { return Error{"not available"}; }

}  // namespace

// The texts are the names a page calls by, so changing one breaks its callers. A permission's name
// can differ from the service's: window.open goes with kWindowCreate and process.relaunch with
// kProcessRestart.
void register_host_services(ServiceTable& table) {
  table.add("fs.readTextFile", perm::kFsReadTextFile, fs_read_text_file);
  table.add("fs.writeTextFile", perm::kFsWriteTextFile, fs_write_text_file);
  table.add("fs.exists", perm::kFsExists, fs_exists);
  table.add("fs.readDir", perm::kFsReadDir, fs_read_dir);
  table.add("fs.rename", perm::kFsRename, fs_rename);
  table.add("fs.remove", perm::kFsRemove, fs_remove);
  table.add("fs.mkdir", perm::kFsMkdir, fs_mkdir);
  table.add("fs.stat", perm::kFsStat, fs_stat);
  table.add("path.appDataDir", perm::kPathAppDataDir, path_app_data_dir);
  table.add("path.join", perm::kPathJoin, path_join);
  // Deferred because the answer waits for the user. dialog_pick compares the service name with
  // "dialog.open", so a new name here must be matched there.
  table.add_deferred("dialog.open", perm::kDialogOpen, dialog_pick);
  table.add_deferred("dialog.save", perm::kDialogSave, dialog_pick);
  table.add("event.listen", perm::kEventListen, event_listen);
  table.add("event.unlisten", perm::kEventUnlisten, event_unlisten);
  table.add("event.emit", perm::kEventEmit, event_emit);
  table.add("window.close", perm::kWindowClose, window_close);
  table.add("window.setFocus", perm::kWindowSetFocus, window_set_focus);
  table.add("window.startDragging", perm::kWindowStartDragging, window_start_dragging);
  table.add("window.setFullscreen", perm::kWindowSetFullscreen, window_set_fullscreen);
  table.add("window.isFullscreen", perm::kWindowIsFullscreen, window_is_fullscreen);
  table.add("window.currentMonitor", perm::kWindowCurrentMonitor, window_current_monitor);
  table.add("window.open", perm::kWindowCreate, window_open);
  table.add("shell.open", perm::kShellOpen, shell_open_service);
  table.add("process.relaunch", perm::kProcessRestart, process_relaunch);
  table.add("updater.check", perm::kUpdaterCheck, not_available);
  table.add("updater.downloadAndInstall", perm::kUpdaterDownloadAndInstall, not_available);
}

}  // namespace vlm::host
