/*
 * Finds a host service by name, checks the calling window's permission and runs the handler,
 * giving it typed access to its JSON arguments. Immediate handlers are wrapped into the deferred
 * form when they are added, so dispatch has a single path for both kinds. The reply callback that
 * dispatch hands out lets only the first answer through.
 */
#include "platform/service_table.h"

#include <memory>

#include "platform/capability.h"
#include "platform/guard.h"

namespace vlm::host {

const Json* ServiceArgs::find(const char* name) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(name);
  return it == args_.end() || it->is_null() ? nullptr : &*it;
}

Error ServiceArgs::invalid(const char* name, const char* problem) const {
  std::string text = "invalid argument `" + std::string(name) + "` of `" + service_ + "`";
  if (problem) text += std::string(": ") + problem;
  return Error{std::move(text)};
}

Result<std::string> ServiceArgs::string(const char* name) const {
  const Json* v = find(name);
  if (!v) return invalid(name, "missing");
  if (!v->is_string()) return invalid(name, "expected a string");
  return v->get<std::string>();
}

// Absent or null gives a successful, empty optional, while a value of another type is still an
// error, so a mistyped argument is not taken for a missing one. bool_opt and number_opt follow the
// same rule.
Result<std::optional<std::string>> ServiceArgs::string_opt(const char* name) const {
  const Json* v = find(name);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return invalid(name, "expected a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> ServiceArgs::bool_opt(const char* name) const {
  const Json* v = find(name);
  if (!v) return std::optional<bool>();
  if (!v->is_boolean()) return invalid(name, "expected a boolean");
  return std::optional<bool>(v->get<bool>());
}

Result<std::optional<double>> ServiceArgs::number_opt(const char* name) const {
  const Json* v = find(name);
  if (!v) return std::optional<double>();
  // Integers pass this check too and are converted, so 3 arrives as 3.0.
  if (!v->is_number()) return invalid(name, "expected a number");
  return std::optional<double>(v->get<double>());
}

void ServiceTable::add(const std::string& name, const std::string& permission, ServiceHandler handler) {
  // The wrapper replies before it returns. If the handler throws, the reply is skipped and the
  // guard in dispatch answers instead.
  entries_[name] = Entry{permission, [handler = std::move(handler)](const ServiceArgs& args, ServiceContext& ctx,
                                                                     ServiceReply reply) {
                           reply(handler(args, ctx));
                         }};
}

void ServiceTable::add_deferred(const std::string& name, const std::string& permission,
                                DeferredServiceHandler handler) {
  entries_[name] = Entry{permission, std::move(handler)};
}

std::string ServiceTable::permission_of(const std::string& name) const {
  // An entry added with an empty permission looks the same as an unknown name here; has() tells
  // them apart.
  auto it = entries_.find(name);
  return it == entries_.end() ? std::string() : it->second.permission;
}

std::vector<std::string> ServiceTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

void ServiceTable::dispatch(const std::string& name, const Json& args, ServiceContext& ctx,
                            ServiceReply reply) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return reply(Error{"unknown host service `" + name + "`"});
  const std::string& permission = it->second.permission;
  if (!capability_allows(ctx.window_label, permission)) {
    return reply(Error{permission + " not allowed for window `" + ctx.window_label + "`"});
  }
  // Once only: a handler that replied and then threw must not answer twice.
  auto replied = std::make_shared<bool>(false);
  // The flag is shared because std::function copies what it captures: every copy a handler keeps
  // must see the same flag. It is set before the reply runs, so a nested second answer is dropped
  // as well.
  ServiceReply once = [replied, reply = std::move(reply)](Result<Json> r) {
    if (*replied) return;
    *replied = true;
    reply(std::move(r));
  };
  // Refers to args without copying and ends with this call, so a deferred handler must copy out
  // what it needs before it returns.
  const ServiceArgs service_args(args, name);
  const std::string where = "host service `" + name + "`";
  guarded(where.c_str(), [&] { it->second.handler(service_args, ctx, once); },
          [&](const std::string& why) {
            // A handler that threw before replying gets its error reply here, and any answer it
            // still sends later is ignored.
            if (*replied) return log_callback_failure(where.c_str(), why);
            once(Error{where + " failed: " + why});
          });
}

}  // namespace vlm::host
