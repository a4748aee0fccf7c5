/*
 * Exercises the command table from registration to reply: argument checking, name lookup, the quit
 * callback, version detection, replacement of a handler and the handling of exceptions. Most tests
 * build a table with native_table and send commands through call, which blocks until the reply
 * arrives, so the checks can read the reply directly. The version tests call
 * query_os_product_version themselves, with PATH and the fallback sources under their control.
 * Link and watch state is shared by all tables made here, while PATH belongs to the whole process
 * and has to be put back after each change.
 */
#include "lib/command_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "link/link_commands.h"
#include "watch/folder_watch.h"
#include "command_call.h"
#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::call;
using testing::Reply;
using testing::TempDir;
using testing::write_text;

// The native commands, the real tempo-link commands (their argument checks; none of these tests
// switches Link on) and the real folder-watch commands.
CommandTable native_table() {
  // Static because the table is returned by value and its handlers may run after this function has
  // ended; the states they were registered with have to live on. The price is that each call of
  // native_table uses the same two objects, so a test that starts a watch should also stop it.
  static LinkState link_state;
  static WatcherState watch_state;
  CommandTable table;
  register_native_commands(table);
  register_link_commands(table, link_state, nullptr);
  register_watch_commands(table, watch_state, nullptr);
  return table;
}

TEST(CommandTable, ArgumentErrorsNameArgumentAndCommand) {
  auto table = native_table();
  struct Case {
    std::string command;
    Json args;
    std::string argument;
  };
  // The rows cover a wrong type, a missing key and an explicit null. Nothing is converted: the
  // string "120" is no number, true is no number, and 1 is no boolean.
  const std::vector<Case> cases = {
      {"link_enable", {{"bpm", "120"}}, "bpm"},          {"link_enable", Json::object(), "bpm"},
      {"link_enable", {{"bpm", true}}, "bpm"},           {"link_set_tempo", {{"bpm", nullptr}}, "bpm"},
      {"link_set_playing", {{"playing", 1}}, "playing"}, {"start_folder_watch", {{"path", 5}}, "path"},
  };
  for (const auto& c : cases) {
    Reply r = call(table, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    // The backticks are part of the expected text, so a message that merely contains the word,
    // such as "playing" inside `link_set_playing`, does not pass for naming the argument.
    EXPECT_NE(r.error.find("`" + c.argument + "`"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("`" + c.command + "`"), std::string::npos) << r.error;
  }
}

TEST(CommandTable, FolderWatchCommandsAcceptGoodArgumentsAndReplyNull) {
  auto table = native_table();
  TempDir tmp;
  // Order matters: the second start arrives while the first watch may still be running and has to
  // succeed, and the stop comes last so that the watch is ended before the temporary folder goes
  // out of scope. The second row also shows that unknown keys are ignored.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"start_folder_watch", {{"path", tmp.path()}}},
      {"start_folder_watch", {{"path", tmp.path()}, {"extra", "ignored"}}},
      {"stop_folder_watch", nullptr},
  };
  for (const auto& [name, args] : calls) {
    Reply r = call(table, name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.error;
    EXPECT_TRUE(r.value.is_null()) << name;
  }
}

TEST(CommandTable, UnknownAndMiscasedNamesAreRejected) {
  auto table = native_table();
  for (const char* name : {"Quit_App", "QUIT_APP", "quit_app ", "quit", "", "macos_Version"}) {
    bool quit_called = false;
    CommandContext ctx;
    ctx.quit = [&](int) { quit_called = true; };
    // Starts as true so that the check below passes only if dispatch really returned false.
    bool handled = true;
    std::string error;
    // Calls dispatch directly because call drops its return value. The error is read straight
    // afterwards without waiting, so an unknown name has to be answered before dispatch returns.
    handled = table.dispatch(name, nullptr, ctx, [&](Result<Json> r) { error = r.error(); });
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(error, std::string("command `") + name + "` not found");
    EXPECT_FALSE(quit_called) << name;
  }
}

TEST(CommandTable, ArgumentsMustBeAnObject) {
  auto table = native_table();
  // An array holding a plausible tempo is still refused, as arguments are looked up by name; the
  // error has to name the command.
  Reply r = call(table, "link_enable", Json::array({120}));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("link_enable"), std::string::npos);
}

TEST(CommandTable, QuitAppExitsWithZeroThroughTheCallback) {
  auto table = native_table();
  // Minus one is a value the command should not pass, so a final 0 proves that the callback ran
  // and was given 0.
  int code = -1;
  CommandContext ctx;
  ctx.window_label = "main";
  ctx.quit = [&](int c) { code = c; };
  Reply r = call(table, "quit_app", nullptr, ctx);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(code, 0);
}

// Without sysctl the command answers the system's os-release version (or the kernel release).
TEST(CommandTable, MacosVersionAnswersThisSystemsVersion) {
  auto table = native_table();
  EXPECT_TRUE(table.is_task("macos_version"));
  Reply r = call(table, "macos_version", nullptr);
  ASSERT_TRUE(r.ok);
  // Compared with a direct query instead of a fixed version, so the test holds on any machine.
  EXPECT_EQ(r.value, Json(query_os_product_version()));
  EXPECT_NE(r.thread, std::this_thread::get_id());  // task commands run off the calling thread
}

// PATH pointed at a folder of our own: a stand-in "sysctl" there, or none.
class PathSwap {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  explicit PathSwap(const std::string& path) : saved_(::getenv("PATH") ? ::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathSwap() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// A stand-in "sysctl" found first on PATH shows how the output is read: trimmed, and nothing when
// it is not UTF-8 or the tool cannot be found (then the other sources answer, here none).
TEST(CommandTable, MacosVersionReadsTheToolsOutput) {
  TempDir tmp;
  // Both fallbacks are made to give nothing, a file that does not exist and an empty kernel
  // release, so a non-empty answer can only come from the tool.
  OsVersionSources none{tmp / "no-os-release", [] { return std::string(); }};
  struct Case {
    const char* script_body;
    std::string expected;
  };
  // The doubled backslashes leave the escapes for the shell's printf to turn into bytes. The first
  // row prints a space, a tab, 14.4.1 and a newline, and only 14.4.1 remains.
  const std::vector<Case> cases = {
      {"printf ' \\t14.4.1\\n'", "14.4.1"},
      {"printf '\\342\\200\\20314.5\\342\\200\\203\\n'", "14.5"},  // U+2003 em space both ends
      {"printf '\\377\\376'", ""},                                 // not UTF-8
      {"printf '\\n'; exit 1", ""},
  };
  for (const auto& c : cases) {
    // The shell is named by its full path and printf is expected to be built into it, since PATH
    // will hold nothing but this folder while the script runs.
    write_text(tmp / "sysctl", std::string("#!/bin/sh\n") + c.script_body + "\n");
    ::chmod((tmp / "sysctl").c_str(), 0755);
    // Lives for one pass of the loop, so the real PATH is back before the next script is written.
    PathSwap path(tmp.path());
    EXPECT_EQ(query_os_product_version(none), c.expected) << c.script_body;
  }
  // The folder is never created, so the lookup finds no tool at all.
  PathSwap path(tmp / "empty-folder");
  EXPECT_EQ(query_os_product_version(none), "");
}

// Where sysctl gives nothing: VERSION_ID of os-release (unquoted), else the kernel release.
TEST(CommandTable, MacosVersionFallsBackToOsReleaseThenKernel) {
  TempDir tmp;
  PathSwap path(tmp / "empty-folder");
  struct Case {
    const char* os_release;  // nullptr: no file
    const char* kernel;
    std::string expected;
  };
  // Each row gives file text, kernel release and expected answer. With XVERSION_ID=9 followed by
  // VERSION_ID="13" the answer is 13, so a plain search for the key's text would fail. The kernel
  // release is trimmed too: " 6.1.0\n" gives 6.1.0.
  const std::vector<Case> cases = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "6.1.0-18-amd64", "12"},
      {"VERSION_ID='22.04'\n", "6.1.0", "22.04"},
      {"VERSION_ID=39\n", "6.1.0", "39"},
      {"ID=arch\nVERSION_ID=\"\"\n", "6.7.4-arch1-1", "6.7.4-arch1-1"},   // empty value: kernel
      {"ID=arch\nBUILD_ID=rolling\n", "6.7.4-arch1-1", "6.7.4-arch1-1"},  // no VERSION_ID
      {"XVERSION_ID=9\nVERSION_ID=\"13\"\n", "6.1.0", "13"},              // only the exact key
      {nullptr, " 6.1.0\n", "6.1.0"},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    // The file left by the previous row is deleted first; otherwise the rows without a file would
    // read the old one.
    std::string file = tmp / "os-release";
    ::unlink(file.c_str());
    if (c.os_release) write_text(tmp / "os-release", c.os_release);
    // Copied into a string that the lambda captures by value, so the source owns its text.
    std::string kernel = c.kernel;
    OsVersionSources sources{file, [kernel] { return kernel; }};
    EXPECT_EQ(query_os_product_version(sources), c.expected) << (c.os_release ? c.os_release : "(none)");
  }
}

TEST(CommandTable, LaterRegistrationReplacesAPlaceholderInOneLine) {
  auto table = native_table();
  // Registering a name again replaces its handler. This one only checks its argument and starts no
  // watch, so using /tmp below has no effect on the folder.
  table.add_task("start_folder_watch", [](const Json& args, const CommandContext&) -> Result<Json> {
    auto path = arg_string(args, "path", "start_folder_watch");
    // The error is wrapped anew because the argument's result type differs from the handler's.
    if (!path.ok()) return Error{path.error()};
    return Json(nullptr);
  });
  EXPECT_TRUE(call(table, "start_folder_watch", {{"path", "/tmp"}}).ok);
  EXPECT_FALSE(call(table, "start_folder_watch", {{"path", 5}}).ok);
}

TEST(CommandTable, ThrowingHandlerBecomesAnErrorReply) {
  CommandTable table;
  // An empty object is passed below, so at() throws for the absent key. The exception has to
  // become a reply, or call would wait for one until its timeout.
  table.add_inline("boom", [](const Json& args, const CommandContext&) -> Result<Json> {
    return Json(args.at("missing").get<int>());  // throws
  });
  // The same on a worker thread, where an exception that escaped the thread's function would end
  // the process. Here the reply has to carry the exception's own text.
  table.add_task("boom_task",
                 [](const Json&, const CommandContext&) -> Result<Json> { throw std::runtime_error("bad"); });
  Reply a = call(table, "boom", Json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error.find("boom"), std::string::npos);
  Reply b = call(table, "boom_task", Json::object());
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.error.find("bad"), std::string::npos);
}

TEST(CommandTable, NonFiniteNumbersTravelAsNull) {
  // JSON has no notation for infinity or NaN, so json_number turns them into null; finite values
  // pass through unchanged.
  EXPECT_TRUE(json_number(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(json_number(-std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(json_number(std::nan("")).is_null());
  EXPECT_EQ(json_number(1.5).dump(), "1.5");
  EXPECT_EQ(Json({{"ms", json_number(std::nan(""))}}).dump(), "{\"ms\":null}");
}

TEST(CommandTable, OptionalArguments) {
  Json args = {{"n", 2}, {"s", "x"}, {"b", false}, {"wrong", "1"}};
  // An integer in the JSON is accepted as a number and comes back as 2.0.
  EXPECT_EQ(arg_number_opt(args, "n", "c").value(), std::optional<double>(2.0));
  // An absent key is a success holding an empty optional, not an error. A present value of the
  // wrong type, as in the last case, is an error and is not treated as absent.
  EXPECT_FALSE(arg_number_opt(args, "absent", "c").value().has_value());
  EXPECT_EQ(arg_string_opt(args, "s", "c").value(), std::optional<std::string>("x"));
  EXPECT_EQ(arg_bool_opt(args, "b", "c").value(), std::optional<bool>(false));
  auto wrong = arg_number_opt(args, "wrong", "cmd");
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("`wrong`"), std::string::npos);
  EXPECT_NE(wrong.error().find("`cmd`"), std::string::npos);
}

}  // namespace
}  // namespace vlm::host
