// The callback guard: an exception thrown in a callback that GLib runs becomes a logged line or an
// error reply, and the main loop goes on.
#include "platform/guard.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_loop.h"

namespace vlm::host {
namespace {

// Collects what the guard writes to the error output while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    instance() = this;
    previous_ = g_set_printerr_handler([](const gchar* text) { instance()->text_ += text; });
  }
  ~CapturedLog() {
    g_set_printerr_handler(previous_);
    instance() = nullptr;
  }
  const std::string& text() const { return text_; }

 private:
  static CapturedLog*& instance() {
    static CapturedLog* current = nullptr;
    return current;
  }
  GPrintFunc previous_ = nullptr;
  std::string text_;
};

struct NotAnException {};

TEST(Guard, ValueOrFallbackAndOneLogLine) {
  CapturedLog log;
  EXPECT_EQ(guarded("ok", 0, [] { return 7; }), 7);
  EXPECT_EQ(guarded("std", -1, []() -> int { throw std::runtime_error("bad input"); }), -1);
  EXPECT_EQ(guarded("other", -2, []() -> int { throw NotAnException{}; }), -2);
  EXPECT_EQ(log.text(), "std failed: bad input\nother failed: unknown exception\n");
}

TEST(Guard, FailureHandlerGetsTheMessage) {
  CapturedLog log;
  std::vector<std::string> replies;
  guarded("reply", [] { throw std::out_of_range("index 9"); },
          [&](const std::string& why) { replies.push_back("error: " + why); });
  EXPECT_EQ(replies, std::vector<std::string>{"error: index 9"});
  EXPECT_EQ(log.text(), "");
  // A failure handler that throws too is logged, and nothing escapes.
  EXPECT_EQ(guarded(
                "twice", 5, []() -> int { throw std::runtime_error("first"); },
                [](const std::string&) { throw std::runtime_error("second"); }),
            5);
  EXPECT_NE(log.text().find("twice failed: first"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("second"), std::string::npos) << log.text();
}

// Real GLib sources: a throwing idle, and a throwing hand-over from a worker thread, leave the loop
// running; the work queued after them still runs.
TEST(Guard, MainLoopGoesOnAfterThrowingSources) {
  CapturedLog log;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<std::string> ran;
  run_on_idle("throwing idle", [] { throw std::runtime_error("idle boom"); });
  // Started from inside the running loop, so the hand-overs queue on it rather than run on the worker.
  std::thread worker;
  run_on_idle("start worker", [&] {
    worker = std::thread([&] {
      run_on_main("throwing hand-over", [] { throw std::logic_error("worker boom"); });
      run_on_main("last", [&] {
        ran.push_back("last");
        g_main_loop_quit(loop);
      });
    });
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(ran, std::vector<std::string>{"last"});
  EXPECT_NE(log.text().find("throwing idle failed: idle boom\n"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("throwing hand-over failed: worker boom\n"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace vlm::host
