/*
 * Maps command names to handlers and runs them with JSON arguments, turning bad input and thrown
 * exceptions into error replies. A call goes through name lookup, an argument shape check and then
 * a guarded run, either in place or on a detached thread. Handlers can read their arguments
 * through the typed helpers, whose errors carry both the argument and the command name. The lower
 * half finds the system version by trying three sources in turn, and registers the two built-in
 * commands. The table has no lock of its own.
 */
#include "lib/command_table.h"

#include <glib.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <thread>
#include <utility>

namespace vlm::host {
namespace {

Error arg_error(const std::string& name, const std::string& command, const char* problem) {
  return Error{"invalid argument `" + name + "` of command `" + command + "`: " + problem};
}

// Runs a handler and turns anything it throws into an error reply.
Result<Json> run_guarded(const std::string& name, const CommandHandler& handler, const Json& args,
                         const CommandContext& ctx) {
  // Nothing may escape here: on a task's worker thread an uncaught exception would end the whole
  // process.
  try {
    return handler(args, ctx);
  } catch (const std::exception& e) {
    return Error{"command `" + name + "` failed: " + e.what()};
  } catch (...) {
    return Error{"command `" + name + "` failed"};
  }
}

// The pointer refers into args and lives no longer than it does. A member holding JSON null still
// gives a non-null pointer, so callers test for both.
const Json* member(const Json& args, const std::string& name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

// The quit callback runs before the null answer is returned, so the reply goes out only if that
// callback returns. Without a callback the command just answers null.
Result<Json> quit_app(const Json&, const CommandContext& ctx) {
  if (ctx.quit) ctx.quit(0);
  return Json(nullptr);
}

Result<Json> macos_version(const Json&, const CommandContext&) { return Json(query_os_product_version()); }

}  // namespace

void CommandTable::add_inline(const std::string& name, CommandHandler handler) {
  // The whole entry is replaced, so adding a name again can also turn a task into an inline
  // command.
  entries_[name] = Entry{std::move(handler), false};
}

void CommandTable::add_task(const std::string& name, CommandHandler handler) {
  entries_[name] = Entry{std::move(handler), true};
}

bool CommandTable::has(const std::string& name) const { return entries_.count(name) != 0; }

bool CommandTable::is_task(const std::string& name) const {
  auto it = entries_.find(name);
  return it != entries_.end() && it->second.task;
}

// The result says only whether the name is known: refused arguments and failing handlers still
// return true, with the error in the reply.
bool CommandTable::dispatch(const std::string& name, const Json& args, const CommandContext& ctx,
                            ReplyCallback reply) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    reply(Error{"command `" + name + "` not found"});
    return false;
  }
  if (!args.is_null() && !args.is_object()) {
    reply(Error{"invalid arguments of command `" + name + "`: expected an object"});
    return true;
  }
  // Handlers started from here get an object even when the caller passed null.
  const Json object_args = args.is_null() ? Json::object() : args;
  if (!it->second.task) {
    reply(run_guarded(name, it->second.handler, object_args, ctx));
    return true;
  }
  try {
    // Everything is captured by value because the detached thread can outlive this call, its
    // arguments and the table entry.
    std::thread([name, handler = it->second.handler, object_args, ctx, reply = std::move(reply)] {
      reply(run_guarded(name, handler, object_args, ctx));
    }).detach();
  } catch (const std::exception& e) {
    // A worker that cannot start is an internal failure, and those are fatal.
    std::fprintf(stderr, "unable to start a task for command `%s`: %s\n", name.c_str(), e.what());
    std::abort();
  }
  return true;
}

Result<double> arg_number(const Json& args, const std::string& name, const std::string& command) {
  const Json* v = member(args, name);
  // An explicit JSON null counts as missing, not as a wrong type.
  if (v == nullptr || v->is_null()) return arg_error(name, command, "missing");
  if (!v->is_number()) return arg_error(name, command, "expected a number");
  return v->get<double>();
}

Result<std::string> arg_string(const Json& args, const std::string& name, const std::string& command) {
  const Json* v = member(args, name);
  if (v == nullptr || v->is_null()) return arg_error(name, command, "missing");
  if (!v->is_string()) return arg_error(name, command, "expected a string");
  return v->get<std::string>();
}

Result<bool> arg_bool(const Json& args, const std::string& name, const std::string& command) {
  const Json* v = member(args, name);
  if (v == nullptr || v->is_null()) return arg_error(name, command, "missing");
  if (!v->is_boolean()) return arg_error(name, command, "expected a boolean");
  return v->get<bool>();
}

Result<std::optional<double>> arg_number_opt(const Json& args, const std::string& name,
                                             const std::string& command) {
  const Json* v = member(args, name);
  if (v == nullptr || v->is_null()) return std::optional<double>();
  // Absent and null are already handled, so the only error left here is a wrong type.
  auto r = arg_number(args, name, command);
  if (!r.ok()) return Error{r.error()};
  return std::optional<double>(r.value());
}

Result<std::optional<std::string>> arg_string_opt(const Json& args, const std::string& name,
                                                  const std::string& command) {
  const Json* v = member(args, name);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  auto r = arg_string(args, name, command);
  if (!r.ok()) return Error{r.error()};
  return std::optional<std::string>(r.value());
}

Result<std::optional<bool>> arg_bool_opt(const Json& args, const std::string& name,
                                         const std::string& command) {
  const Json* v = member(args, name);
  if (v == nullptr || v->is_null()) return std::optional<bool>();
  auto r = arg_bool(args, name, command);
  if (!r.ok()) return Error{r.error()};
  return std::optional<bool>(r.value());
}

Json json_number(double value) {
  if (!std::isfinite(value)) return Json(nullptr);
  return Json(value);
}

namespace {

// Unicode white space trimmed at both ends; "" for text that is not UTF-8.
std::string trimmed_utf8(const std::string& text) {
  // The GLib character functions below need valid UTF-8. With an explicit length, this check also
  // rejects embedded NUL bytes.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "";
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  // Steps back one whole character at a time, since white space can take several bytes. Text of
  // white space alone has been used up by the forward loop and gives "".
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (prev == nullptr || !g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string sysctl_product_version() {
  gchar* argv[] = {const_cast<gchar*>("sysctl"), const_cast<gchar*>("-n"),
                   const_cast<gchar*>("kern.osproductversion"), nullptr};
  gchar* out = nullptr;
  GError* error = nullptr;
  // No shell: the argument vector goes straight to exec; the exit status is not examined.
  gboolean started = g_spawn_sync(nullptr, argv, nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &out, nullptr, nullptr, &error);
  if (!started) {
    g_clear_error(&error);
    g_free(out);
    return "";
  }
  std::string text = out ? out : "";
  g_free(out);
  return trimmed_utf8(text);
}

// VERSION_ID of an os-release file: the last assignment wins, one pair of matching quotes removed.
std::string os_release_version(const std::string& path) {
  std::ifstream in(path);
  std::string line, found;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line. A file that
    // cannot be opened yields no lines and so "".
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    std::string value = trimmed_utf8(line.substr(11));
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'');
    // For VERSION_ID="24.04" the value has 7 characters; dropping the first and last leaves 24.04.
    // Mismatched quotes stay.
    if (quoted && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // Trimmed again because the quotes may have enclosed white space. A later empty assignment
    // clears an earlier value.
    found = trimmed_utf8(value);
  }
  return found;
}

std::string uname_release() {
  struct utsname u;
  if (::uname(&u) != 0) return "";
  return u.release;
}

}  // namespace

std::string query_os_product_version(const OsVersionSources& sources) {
  // Each source is asked only when the one before it gave an empty string.
  std::string v = sysctl_product_version();
  if (!v.empty()) return v;
  v = os_release_version(sources.os_release_path);
  if (!v.empty()) return v;
  return trimmed_utf8(sources.kernel_release ? sources.kernel_release() : uname_release());
}

void register_native_commands(CommandTable& table) {
  table.add_inline("quit_app", quit_app);
  // A task because the query waits for a child process, which would hold up the calling thread if
  // run inline.
  table.add_task("macos_version", macos_version);
}

}  // namespace vlm::host
