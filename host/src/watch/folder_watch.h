// The watched folder: start_folder_watch (a task) and stop_folder_watch (inline). New audio files
// in the one watched folder are reported to every window with "folder-watch-new-file" (payload:
// the path as a JSON string) once they have stopped growing; files already there at the start
// never are.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "lib/app_state.h"
#include "lib/command_table.h"
#include "watch/file_checker.h"
#include "watch/inotify_watch.h"

namespace vlm::host {

// Sends an event to every window; called from the watcher's threads, so it must not block.
using WatchEventSender = std::function<void(const std::string& name, const Json& payload)>;

inline constexpr const char* kNewFileEvent = "folder-watch-new-file";

// The paths of one watch. known: the audio files present at the start and every file reported
// since; pending: the paths being checked now. ONE lock over both, so a path can never be out of
// pending and not yet known while another event for it looks.
struct WatchSets {
  std::mutex mutex;
  std::set<std::string> known;
  std::set<std::string> pending;
};

// What the event handler of one watch works with; checks keep their own share of it and so outlive
// the watch.
struct WatchContext {
  std::shared_ptr<WatchSets> sets = std::make_shared<WatchSets>();
  std::shared_ptr<FileChecker> checker;
  WatchEventSender send;
  // Takes each "Watch error: ..." line (without its newline); the error output when empty.
  std::function<void(const std::string& line)> error_line;
};

// One running watch: the inotify source and the context its events go to.
struct FolderWatcher {
  std::shared_ptr<WatchContext> context;
  std::unique_ptr<InotifyWatch> source;
};

// Every entry of the folder whose path is an audio file goes into known. Unreadable entries are
// skipped, sub-folders not entered; a listing that fails leaves known as it is.
void seed_known_files(const std::string& folder, WatchSets& sets);

// On the watcher's thread: errors become one line on the error output; creations and modifications
// of audio paths neither known nor pending start a check.
void handle_watch_event(const WatchEvent& event, WatchContext& context);

// The check of one path is over: out of pending; reported (and known) when its run says so.
void check_file_complete(const std::string& path, const SettleRun& run, WatchSets& sets,
                         const WatchEventSender& send);

// The bodies of the two commands. `send` reaches every window.
Result<Json> start_folder_watch(WatcherState& state, const std::string& path, const WatchEventSender& send,
                                std::function<void(const std::string&)> error_line = nullptr);
Result<Json> stop_folder_watch(WatcherState& state);

// The checker the watches of `state` share, made on first use.
Result<std::shared_ptr<FileChecker>> watch_checker(WatcherState& state);

// Registers the two commands over `state`, which must outlive the table.
void register_watch_commands(CommandTable& table, WatcherState& state, WatchEventSender send);

// At quit: the watch stopped and the checker thread ended before the process unwinds.
void watch_shutdown(WatcherState& state);

}  // namespace vlm::host
