// The program's own commands, invoked by name from any window with a JSON object of named
// arguments. A command answers a JSON value (null for "nothing") or a plain-text error.
//
// Inline commands run on the calling thread and reply before dispatch() returns. Task commands run
// on a worker thread; dispatch() returns at once and the reply callback is called later ON THAT
// WORKER THREAD (the caller hops back to its main loop itself, e.g. with g_main_context_invoke).
//
// Adding a command is one line: table.add_inline("name", handler) or add_task(...). Adding a name
// again replaces its handler, so a real body registered later takes over from its placeholder.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lib/result.h"

namespace vlm::host {

using Json = nlohmann::json;

// What a command may need to know about its caller. Copied for task commands.
struct CommandContext {
  std::string window_label;       // from the host's own map of views, never from the page
  std::function<void(int)> quit;  // ends the program with the given exit code
};

using CommandHandler = std::function<Result<Json>(const Json& args, const CommandContext& ctx)>;
using ReplyCallback = std::function<void(Result<Json>)>;

class CommandTable {
 public:
  void add_inline(const std::string& name, CommandHandler handler);
  void add_task(const std::string& name, CommandHandler handler);

  bool has(const std::string& name) const;
  bool is_task(const std::string& name) const;

  // Runs the command and replies through `reply` exactly once. An unknown name (matched exactly,
  // case-sensitively) replies "command `NAME` not found" at once and returns false. Arguments that
  // are not a JSON object (null counts as no arguments) are refused.
  bool dispatch(const std::string& name, const Json& args, const CommandContext& ctx,
                ReplyCallback reply) const;

 private:
  struct Entry {
    CommandHandler handler;
    bool task = false;
  };
  std::map<std::string, Entry> entries_;
};

// Argument helpers: the error names the argument and the command. A JSON integer counts as a
// number; booleans must be JSON booleans, strings JSON strings. Extra members are ignored.
Result<double> arg_number(const Json& args, const std::string& name, const std::string& command);
Result<std::string> arg_string(const Json& args, const std::string& name, const std::string& command);
Result<bool> arg_bool(const Json& args, const std::string& name, const std::string& command);
// Absent or null gives an empty optional; a present value of the wrong type is an error.
Result<std::optional<double>> arg_number_opt(const Json& args, const std::string& name,
                                             const std::string& command);
Result<std::optional<std::string>> arg_string_opt(const Json& args, const std::string& name,
                                                  const std::string& command);
Result<std::optional<bool>> arg_bool_opt(const Json& args, const std::string& name,
                                         const std::string& command);

// A number for a reply: null when it is not finite (JSON has no form for infinity or NaN).
Json json_number(double value);

// Where the operating system's version is read from; the defaults are the running system's.
struct OsVersionSources {
  std::string os_release_path = "/etc/os-release";
  std::function<std::string()> kernel_release;  // null: uname(2)'s release
};

// The operating system's product version: `sysctl -n kern.osproductversion`, trimmed; where that
// gives nothing (the tool cannot start, prints nothing or not UTF-8), VERSION_ID of the os-release
// file (quotes removed); else the kernel release; "" when none answers.
std::string query_os_product_version(const OsVersionSources& sources = {});

// Registers quit_app and macos_version. The tempo-link commands are registered over their state by
// register_link_commands (link/link_commands.h), the folder-watch commands by register_watch_commands
// (watch/folder_watch.h).
void register_native_commands(CommandTable& table);

}  // namespace vlm::host
