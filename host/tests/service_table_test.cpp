// The host service table: the real services refuse bad arguments at the door with a message that
// names the argument and the service, every service the page half calls is in the table, and the
// table's own rules (unknown names, the capability, exactly one reply, exceptions as error replies).
#include "platform/service_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>

#include "platform/capability.h"
#include "platform/dialogs.h"
#include "platform/host_app.h"
#include "platform/host_services.h"
#include "script_bridge.h"
#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::TempDir;

// Sends named calls with JSON arguments through ServiceTable::dispatch and checks what comes back,
// for the real host services and for small tables built inside a test. call keeps the replies in a
// vector, so a missing or doubled reply shows as a wrong size. The HostServices fixture owns the
// app, the window record and the filled table, and its tests go through call_main. The
// ServiceTable tests pass null app and window pointers, as their handlers use neither, and the
// last test reads ServiceArgs without a table.
struct Replies {
  std::vector<Result<Json>> got;
};

// Dispatches and collects every reply (a service must give exactly one).
Replies call(const ServiceTable& table, ServiceContext& ctx, const std::string& name, const Json& args) {
  // The callback below holds r by reference, so replies have to arrive before call returns; a
  // handler that stored its reply for later would write to a local that is gone.
  Replies r;
  table.dispatch(name, args, ctx, [&](Result<Json> reply) { r.got.push_back(std::move(reply)); });
  return r;
}

// The real services over a temporary home; a window record without widgets is enough, since every
// case here must be refused before any window is touched.
class HostServices : public ::testing::Test {
 protected:
  HostServices() {
    AppContext context;
    context.product_name = "Velmora";
    context.origin = "vlm://app";
    context.home = tmp_.path();
    context.app_data_dir = tmp_ / "data";
    // The scope is built from home and app_data_dir, so both must be set first, and all of it must
    // happen before the context is moved into the app.
    context.scope = std::make_unique<FsScope>(context.home, context.app_data_dir, true);
    app_ = std::make_unique<HostApp>(std::move(context), CommandTable{});
    // The label call_main puts in the context; the table checks permissions by it, so another
    // label could have the calls refused before their arguments are read.
    window_.label = "main";
    register_host_services(table_);
  }

  // The context is new for each call, but the app and the window record stay, so what one call
  // leaves in window_ is there for the next.
  Replies call_main(const std::string& name, const Json& args) {
    ServiceContext ctx{app_.get(), &window_, window_.label};
    return call(table_, ctx, name, args);
  }

  // Declared first because the constructor takes its paths from it, and because members are
  // destroyed in reverse order: the app goes before the directory it works in.
  TempDir tmp_;
  std::unique_ptr<HostApp> app_;
  HostWindow window_;
  ServiceTable table_;
};

TEST_F(HostServices, BadArgumentsAreRefusedNamingTheArgumentAndTheService) {
  // Lies inside the temporary home, so a refusal cannot come from the path being out of scope.
  const std::string file = tmp_ / "a.txt";
  struct Case {
    std::string service;
    Json args;
    std::string argument;
  };
  // Where a row has a second argument it is a valid one, so the name in the reply can only be that
  // of the bad or absent argument. A null path is refused like an absent one.
  const std::vector<Case> cases = {
      {"fs.readTextFile", Json::object(), "path"},
      {"fs.readTextFile", {{"path", 5}}, "path"},
      {"fs.readTextFile", Json::array({file}), "path"},  // arguments that are not an object
      {"fs.writeTextFile", {{"path", file}, {"text", 1}}, "text"},
      {"fs.writeTextFile", {{"path", file}}, "text"},
      {"fs.writeTextFile", {{"path", true}, {"text", "x"}}, "path"},
      {"fs.exists", {{"path", Json::array()}}, "path"},
      {"fs.readDir", {{"path", Json::object()}}, "path"},
      {"fs.rename", {{"from", 1}, {"to", file}}, "from"},
      {"fs.rename", {{"from", file}}, "to"},
      {"fs.remove", {{"path", nullptr}}, "path"},
      {"fs.mkdir", {{"path", 1}}, "path"},
      {"fs.stat", {{"path", false}}, "path"},
      {"path.join", Json::object(), "parts"},
      {"path.join", {{"parts", "a/b"}}, "parts"},
      {"path.join", {{"parts", {"a", 1}}}, "parts"},
      {"dialog.open", {{"title", 5}}, "title"},
      {"dialog.open", {{"multiple", "yes"}}, "multiple"},
      {"dialog.open", {{"directory", 1}}, "directory"},
      {"dialog.open", {{"filters", Json::object()}}, "filters"},
      {"dialog.save", {{"defaultPath", 3}}, "defaultPath"},
      {"event.listen", Json::object(), "event"},
      {"event.listen", {{"event", 5}}, "event"},
      {"event.unlisten", {{"event", Json::array()}}, "event"},
      {"event.emit", {{"event", 1}}, "event"},
      {"event.emit", {{"event", "vlm://file-drop"}}, "event"},  // the program's own events
      {"window.setFullscreen", {{"on", "yes"}}, "on"},
      {"window.open", {{"label", 5}}, "label"},
      {"window.open", {{"label", "x"}, {"url", 5}}, "url"},
      {"window.open", {{"label", "x"}, {"title", false}}, "title"},
      {"window.open", {{"label", "x"}, {"width", "800"}}, "width"},
      {"window.open", {{"label", "x"}, {"height", true}}, "height"},
      {"shell.open", {{"address", 5}}, "address"},
  };
  for (const auto& c : cases) {
    Replies r = call_main(c.service, c.args);
    // Ends the test on a wrong count, since got[0] below would be out of range for an empty
    // vector.
    ASSERT_EQ(r.got.size(), 1u) << c.service << " " << c.args.dump();
    ASSERT_FALSE(r.got[0].ok()) << c.service << " " << c.args.dump();
    const std::string& error = r.got[0].error();
    // Compares the beginning alone, because what follows differs by row: a missing argument and a
    // wrong type end in different words. The next test pins full messages.
    EXPECT_EQ(error.rfind("invalid argument `" + c.argument + "` of `" + c.service + "`", 0), 0u)
        << c.service << " " << c.args.dump() << ": " << error;
  }
  // Refused before any work: no file written, no dialog asked, no listener counted.
  EXPECT_FALSE(std::ifstream(file).good());
  EXPECT_TRUE(app_->dialogs().log().empty());
  EXPECT_TRUE(window_.listening.empty());
}

TEST_F(HostServices, WrongTypesSayWhatWasExpected) {
  struct Case {
    std::string service;
    Json args;
    std::string error;
  };
  // The expected type is worded by meaning: a path argument asks for "a path" where shell.open
  // asks for "a string". The window.open row has no label, and the reply still names width.
  const std::vector<Case> cases = {
      {"shell.open", {{"address", 5}}, "invalid argument `address` of `shell.open`: expected a string"},
      {"window.setFullscreen", {{"on", 1}}, "invalid argument `on` of `window.setFullscreen`: expected a boolean"},
      {"window.open", {{"width", "800"}}, "invalid argument `width` of `window.open`: expected a number"},
      {"dialog.open", {{"filters", "wav"}}, "invalid argument `filters` of `dialog.open`: expected an array"},
      {"fs.stat", {{"path", 1}}, "invalid argument `path` of `fs.stat`: expected a path"},
      {"path.join", {{"parts", {1}}}, "invalid argument `parts` of `path.join`: expected texts"},
  };
  for (const auto& c : cases) {
    Replies r = call_main(c.service, c.args);
    ASSERT_EQ(r.got.size(), 1u) << c.service;
    EXPECT_EQ(r.got[0].error(), c.error);
  }
}

TEST_F(HostServices, GoodArgumentsStillWork) {
  const std::string file = tmp_ / "notes.txt";
  // Has to come first: the read and the exists call after it rely on this file.
  EXPECT_TRUE(call_main("fs.writeTextFile", {{"path", file}, {"text", "hello"}}).got.at(0).ok());
  EXPECT_EQ(call_main("fs.readTextFile", {{"path", file}}).got.at(0).value(), Json("hello"));
  EXPECT_EQ(call_main("fs.exists", {{"path", file}}).got.at(0).value(), Json(true));
  // The empty part is dropped and leaves no double slash.
  EXPECT_EQ(call_main("path.join", {{"parts", {"/a", "", "b.json"}}}).got.at(0).value(), Json("/a/b.json"));
  // Null arguments are accepted by a service that needs none.
  EXPECT_EQ(call_main("path.appDataDir", nullptr).got.at(0).value(), Json(tmp_ / "data"));
  // A well-formed path outside the temporary home passes the argument check and is then refused by
  // the scope, with a message of another form.
  EXPECT_EQ(call_main("fs.readTextFile", {{"path", "/etc/hostname"}}).got.at(0).error(),
            "path not allowed: /etc/hostname");
  EXPECT_TRUE(call_main("event.listen", {{"event", "x"}}).got.at(0).ok());
  // Holds a count per event name; one listen call makes it 1.
  EXPECT_EQ(window_.listening["x"], 1);
  // The service is registered, so the reply is its own error and not the one for an unknown name.
  EXPECT_EQ(call_main("updater.check", nullptr).got.at(0).error(), "not available");
}

// The page half calls services by name; each of those names must be in the table, with a
// permission the capability grants the main window.
TEST_F(HostServices, EveryServiceThePageCallsIsRegisteredAndGranted) {
  const std::string script = kScript_bridge;
  // Finds calls whose first argument is a literal in single quotes right after the parenthesis. A
  // name in double quotes or in a variable is not seen, and its service would then be reported as
  // never called.
  const std::regex call_re("service\\('([^']+)'");
  std::set<std::string> called;
  // The iterator points into script and call_re, so both are named locals that outlive the loop; a
  // default-built iterator marks the end.
  for (auto it = std::sregex_iterator(script.begin(), script.end(), call_re); it != std::sregex_iterator(); ++it) {
    called.insert((*it)[1].str());
  }
  // Without this floor, a pattern that matched nothing would leave the first loop below empty and
  // passing.
  ASSERT_GE(called.size(), 20u);
  for (const auto& name : called) EXPECT_TRUE(table_.has(name)) << name;
  // The opposite direction, which makes the two sets equal: a new service needs its registration,
  // a call in the page script and a permission granted to the main window.
  for (const auto& name : table_.names()) {
    EXPECT_TRUE(called.count(name)) << name << " is registered but the page half never calls it";
    EXPECT_TRUE(capability_allows("main", table_.permission_of(name))) << name;
  }
}

TEST(ServiceTable, UnknownNamesAndUngrantedWindowsAreRefusedBeforeTheHandler) {
  ServiceTable table;
  // Counts handler runs, to show that a refusal happens before the handler and not merely in place
  // of its result.
  int ran = 0;
  table.add("fs.exists", perm::kFsExists, [&](const ServiceArgs&, ServiceContext&) -> Result<Json> {
    ++ran;
    return Json(true);
  });
  ServiceContext main{nullptr, nullptr, "main"};
  // Near misses in case, trailing space and prefix, then the empty name: names match exactly, and
  // the reply quotes the name as it was given.
  for (const char* name : {"fs.Exists", "fs.exists ", "exists", ""}) {
    Replies r = call(table, main, name, Json::object());
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].error(), "unknown host service `" + std::string(name) + "`");
  }
  ServiceContext scratch{nullptr, nullptr, "scratch"};
  Replies refused = call(table, scratch, "fs.exists", Json::object());
  ASSERT_EQ(refused.got.size(), 1u);
  // The refusal names the permission, fs:exists with a colon, and not the service fs.exists.
  EXPECT_EQ(refused.got[0].error(), "fs:exists not allowed for window `scratch`");
  // Still 0 after five refused calls; the granted call below brings it to 1.
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(call(table, main, "fs.exists", Json::object()).got.at(0).value(), Json(true));
  EXPECT_EQ(ran, 1);
}

TEST(ServiceTable, ExceptionsBecomeOneErrorReply) {
  ServiceTable table;
  table.add("fs.stat", perm::kFsStat,
            [](const ServiceArgs&, ServiceContext&) -> Result<Json> { throw std::runtime_error("disk on fire"); });
  // A deferred handler is handed the reply function. This one answers and then throws, and the
  // exception must not become a second reply.
  table.add_deferred("dialog.open", perm::kDialogOpen, [](const ServiceArgs&, ServiceContext&, ServiceReply reply) {
    reply(Json("picked"));
    throw std::runtime_error("after the reply");
  });
  // Answers twice: the first reply, 1, stands and the second is dropped.
  table.add_deferred("dialog.save", perm::kDialogSave, [](const ServiceArgs&, ServiceContext&, ServiceReply reply) {
    reply(Json(1));
    reply(Json(2));
  });
  ServiceContext main{nullptr, nullptr, "main"};
  Replies thrown = call(table, main, "fs.stat", Json::object());
  ASSERT_EQ(thrown.got.size(), 1u);
  // The table puts the service name in front of the exception's what() text.
  EXPECT_EQ(thrown.got[0].error(), "host service `fs.stat` failed: disk on fire");
  Replies late = call(table, main, "dialog.open", Json::object());
  ASSERT_EQ(late.got.size(), 1u);
  EXPECT_EQ(late.got[0].value(), Json("picked"));
  Replies twice = call(table, main, "dialog.save", Json::object());
  ASSERT_EQ(twice.got.size(), 1u);
  EXPECT_EQ(twice.got[0].value(), Json(1));
}

TEST(ServiceTable, LaterRegistrationReplacesAPlaceholder) {
  ServiceTable table;
  table.add("updater.check", perm::kUpdaterCheck,
            [](const ServiceArgs&, ServiceContext&) -> Result<Json> { return Error{"not available"}; });
  table.add("updater.check", perm::kUpdaterCheck,
            [](const ServiceArgs&, ServiceContext&) -> Result<Json> { return Json("none"); });
  ServiceContext main{nullptr, nullptr, "main"};
  EXPECT_EQ(call(table, main, "updater.check", nullptr).got.at(0).value(), Json("none"));
  // One name after two add calls: the second took over the entry and did not add another.
  EXPECT_EQ(table.names(), std::vector<std::string>{"updater.check"});
}

TEST(ServiceArgs, NullCountsAsAbsentAndWrongTypesAreErrors) {
  // Four pairs that each begin with a string, so the JSON library builds an object and not an
  // array.
  const Json args = {{"s", "x"}, {"n", 2}, {"b", false}, {"null", nullptr}};
  ServiceArgs a(args, "svc.call");
  EXPECT_EQ(a.string("s").value(), "x");
  // The key exists but holds null, and the message says "missing", not that the type is wrong.
  EXPECT_EQ(a.string("null").error(), "invalid argument `null` of `svc.call`: missing");
  EXPECT_EQ(a.string("n").error(), "invalid argument `n` of `svc.call`: expected a string");
  // Two layers: the Result is ok, and the optional inside it is empty. Absence is no error for the
  // _opt readers, while a wrong type still is, as with bool_opt on "s" below.
  EXPECT_FALSE(a.string_opt("null").value().has_value());
  // The JSON integer 2 is accepted and comes back as a double.
  EXPECT_EQ(a.number_opt("n").value(), std::optional<double>(2.0));
  // An optional that holds false, which callers must keep apart from an empty one.
  EXPECT_EQ(a.bool_opt("b").value(), std::optional<bool>(false));
  EXPECT_EQ(a.bool_opt("s").error(), "invalid argument `s` of `svc.call`: expected a boolean");
  // Without a detail the message ends after the service name, with no colon.
  EXPECT_EQ(a.invalid("x").message, "invalid argument `x` of `svc.call`");
}

}  // namespace
}  // namespace vlm::host
