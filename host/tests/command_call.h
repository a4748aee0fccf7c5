// Calling a command from a test: dispatch now, wait for the reply later (task commands answer from
// a worker thread, so a test can have several in flight).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lib/command_table.h"

namespace vlm::host::testing {

struct Reply {
  bool ok = false;
  Json value;
  std::string error;
  std::thread::id thread;  // where the reply was made
};

class PendingCall {
 public:
  PendingCall(const CommandTable& table, const std::string& name, const Json& args, CommandContext ctx = {})
      : name_(name), s_(std::make_shared<Shared>()) {
    auto s = s_;
    table.dispatch(name, args, ctx, [s](Result<Json> r) {
      std::lock_guard<std::mutex> lock(s->m);
      s->reply.ok = r.ok();
      if (r.ok())
        s->reply.value = r.value();
      else
        s->reply.error = r.error();
      s->reply.thread = std::this_thread::get_id();
      s->done = true;
      s->cv.notify_all();
    });
  }

  Reply get() {
    std::unique_lock<std::mutex> lock(s_->m);
    EXPECT_TRUE(s_->cv.wait_for(lock, std::chrono::seconds(60), [&] { return s_->done; })) << name_;
    return s_->reply;
  }

 private:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Reply reply;
  };
  std::string name_;
  std::shared_ptr<Shared> s_;
};

inline Reply call(const CommandTable& table, const std::string& name, const Json& args = nullptr,
                  CommandContext ctx = {}) {
  return PendingCall(table, name, args, std::move(ctx)).get();
}

}  // namespace vlm::host::testing
