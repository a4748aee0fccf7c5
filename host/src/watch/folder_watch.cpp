#include "watch/folder_watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "watch/audio_file.h"

namespace vlm::host {
namespace {

// "/a/b/" and "/a/b" name the same folder; reported paths are built on the form without the slash.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Takes the watcher out under the lock; it is dropped (its thread joined) after the lock is free.
std::shared_ptr<FolderWatcher> exchange_watcher(WatcherState& state, std::shared_ptr<FolderWatcher> next) {
  std::lock_guard<std::mutex> lock(state.watcher.mutex);
  std::swap(state.watcher.value, next);
  return next;
}

}  // namespace

void seed_known_files(const std::string& folder, WatchSets& sets) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::lock_guard<std::mutex> lock(sets.mutex);
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    if (is_audio_file(path)) sets.known.insert(std::move(path));
  }
  ::closedir(dir);
}

void check_file_complete(const std::string& path, const SettleRun& run, WatchSets& sets,
                         const WatchEventSender& send) {
  const bool report = run.done() && run.reportable();
  {
    std::lock_guard<std::mutex> lock(sets.mutex);
    sets.pending.erase(path);
    // Otherwise the path is in neither set, so a later event for it starts a new check.
    if (report) sets.known.insert(path);
  }
  if (report && send) send(kNewFileEvent, Json(utf8_or_replacement(path)));
}

void handle_watch_event(const WatchEvent& event, WatchContext& context) {
  if (event.kind == WatchEvent::Kind::Error) {
    const std::string line = "Watch error: " + event.error;
    if (context.error_line)
      context.error_line(line);
    else
      std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  if (event.kind != WatchEvent::Kind::Change) return;
  for (const std::string& path : event.paths) {
    if (!is_audio_file(path)) continue;
    {
      std::lock_guard<std::mutex> lock(context.sets->mutex);
      if (context.sets->known.count(path) || !context.sets->pending.insert(path).second) continue;
    }
    if (!context.checker) continue;
    // The check holds its own share of the sets and the sender, so it finishes after a stop.
    std::shared_ptr<WatchSets> sets = context.sets;
    WatchEventSender send = context.send;
    context.checker->add(path, [sets, send](const std::string& p, const SettleRun& run) {
      check_file_complete(p, run, *sets, send);
    });
  }
}

Result<std::shared_ptr<FileChecker>> watch_checker(WatcherState& state) {
  std::lock_guard<std::mutex> lock(state.checker.mutex);
  if (!state.checker.value) {
    try {
      state.checker.value = std::make_shared<FileChecker>();
    } catch (const std::system_error& e) {
      return Error{e.what()};
    }
  }
  return state.checker.value;
}

Result<Json> stop_folder_watch(WatcherState& state) {
  exchange_watcher(state, nullptr);
  return Json(nullptr);
}

Result<Json> start_folder_watch(WatcherState& state, const std::string& path, const WatchEventSender& send,
                                std::function<void(const std::string&)> error_line) {
  // Stopped before the path is looked at: a failed start leaves nothing watched.
  stop_folder_watch(state);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error{"Not a directory: " + path};
  const std::string folder = without_trailing_slashes(path);

  auto checker = watch_checker(state);
  if (!checker.ok()) return Error{"Could not watch folder: " + checker.error()};

  // The watch goes on before the listing, so nothing written in between is missed; an event for a
  // listed file then finds it known.
  auto source = InotifyWatch::open(folder);
  if (!source.ok()) return Error{"Could not watch folder: " + source.error()};
  auto watcher = std::make_shared<FolderWatcher>();
  watcher->context = std::make_shared<WatchContext>();
  watcher->context->checker = checker.value();
  watcher->context->send = send;
  watcher->context->error_line = std::move(error_line);
  seed_known_files(folder, *watcher->context->sets);
  watcher->source = std::move(source.value());
  std::shared_ptr<WatchContext> context = watcher->context;
  auto begun = watcher->source->begin([context](const WatchEvent& ev) { handle_watch_event(ev, *context); });
  if (!begun.ok()) return Error{"Could not watch folder: " + begun.error()};

  // Replaces (and so stops) a watcher that a concurrent start put there meanwhile.
  exchange_watcher(state, std::move(watcher));
  return Json(nullptr);
}

void register_watch_commands(CommandTable& table, WatcherState& state, WatchEventSender send) {
  table.add_task("start_folder_watch", [&state, send](const Json& args, const CommandContext&) -> Result<Json> {
    auto path = arg_string(args, "path", "start_folder_watch");
    if (!path.ok()) return Error{path.error()};
    return start_folder_watch(state, path.value(), send);
  });
  table.add_inline("stop_folder_watch",
                   [&state](const Json&, const CommandContext&) -> Result<Json> { return stop_folder_watch(state); });
}

void watch_shutdown(WatcherState& state) {
  stop_folder_watch(state);
  std::shared_ptr<FileChecker> checker;
  {
    std::lock_guard<std::mutex> lock(state.checker.mutex);
    checker = std::move(state.checker.value);
  }
  if (checker) checker->shutdown();
}

}  // namespace vlm::host
