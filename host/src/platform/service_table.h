// The layer's host services (fs.*, path.*, dialog.*, event.*, window.*, shell.*, process.*,
// updater.*), called by name from a window's page. Each entry names its service, the permission the
// capability must grant the calling window, and its handler; the table is the one list of services.
//
// Everything runs on the main thread. A handler answers a JSON value (null for "nothing") or a
// plain-text error; deferred handlers (dialogs) reply later through the callback they are given.
// Adding a name again replaces its entry, so a real body registered later takes over from its
// placeholder.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vlm::host {

using Json = nlohmann::json;

class HostApp;
struct HostWindow;

// The caller of a service: the window comes from the layer's own map of views, never from the page.
struct ServiceContext {
  HostApp* app = nullptr;
  HostWindow* window = nullptr;
  std::string window_label;
};

// A service's arguments with checks at the door. Refusals read
// "invalid argument `NAME` of `SERVICE`: PROBLEM" (PROBLEM left out where the service never gave one).
// Absent and null members count as missing; arguments that are not an object have no members.
class ServiceArgs {
 public:
  ServiceArgs(const Json& args, std::string service) : args_(args), service_(std::move(service)) {}

  const std::string& service() const { return service_; }
  const Json& all() const { return args_; }
  // The member, or nullptr when absent or null.
  const Json* find(const char* name) const;

  Error invalid(const char* name, const char* problem = nullptr) const;

  Result<std::string> string(const char* name) const;
  Result<std::optional<std::string>> string_opt(const char* name) const;
  Result<std::optional<bool>> bool_opt(const char* name) const;
  Result<std::optional<double>> number_opt(const char* name) const;

 private:
  const Json& args_;
  std::string service_;
};

using ServiceReply = std::function<void(Result<Json>)>;
using ServiceHandler = std::function<Result<Json>(const ServiceArgs& args, ServiceContext& ctx)>;
using DeferredServiceHandler = std::function<void(const ServiceArgs& args, ServiceContext& ctx, ServiceReply reply)>;

class ServiceTable {
 public:
  void add(const std::string& name, const std::string& permission, ServiceHandler handler);
  void add_deferred(const std::string& name, const std::string& permission, DeferredServiceHandler handler);

  bool has(const std::string& name) const { return entries_.count(name) != 0; }
  // The permission a service needs; empty for an unknown name.
  std::string permission_of(const std::string& name) const;
  std::vector<std::string> names() const;

  // Replies exactly once. An unknown name (matched exactly) and a permission the capability does not
  // grant ctx.window_label are refused before the handler runs; a handler that throws becomes an
  // error reply (or, once it has replied, a logged line).
  void dispatch(const std::string& name, const Json& args, ServiceContext& ctx, ServiceReply reply) const;

 private:
  struct Entry {
    std::string permission;
    DeferredServiceHandler handler;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace vlm::host
