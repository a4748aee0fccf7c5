// Test-only driver of the tempo-link commands, for tests that run it next to an independent peer
// (always inside a network namespace the test made: the library multicasts).
//
// Reads one JSON request a line on stdin:   {"id":1,"cmd":"link_enable","args":{"bpm":120}}
// and answers one line each:                {"id":1,"ok":true,"value":null}
//                                           {"id":1,"ok":false,"error":"…"}
// Events the transport thread sends:        {"event":"link-transport-changed","payload":{…}}
// Task commands (link_set_playing) answer when they are done, so replies can come out of order.
//
// One extra command, bench_pass {"n":N, "push":false}: times N calls of one transport pass on the
// running instance (or on a fresh one, never switched on, when Link is off), with fields of its own
// so the running session's state is left alone ("push": true includes the tempo push in every
// pass); replies {"median_ms":…, "p95_ms":…}.
//
// At end of input: Link off, transport thread ended, exit 0.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/command_table.h"
#include "link/link_commands.h"
#include "link/link_state.h"
#include "link/link_transport.h"

namespace {

using vlm::host::CommandContext;
using vlm::host::CommandTable;
using vlm::host::Error;
using vlm::host::Json;
using vlm::host::Result;

std::mutex g_out_mutex;

void write_line(const Json& line) {
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::lock_guard<std::mutex> lock(g_out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Replies still owed by task commands; the state must outlive them.
std::mutex g_pending_mutex;
std::condition_variable g_pending_done;
int g_pending = 0;

Result<Json> bench_pass(vlm::host::LinkState& state, const Json& args) {
  auto n = vlm::host::arg_number(args, "n", "bench_pass");
  if (!n.ok()) return Error{n.error()};
  auto push = vlm::host::arg_bool_opt(args, "push", "bench_pass");
  if (!push.ok()) return Error{push.error()};
  const int count = static_cast<int>(std::clamp(n.value(), 1.0, 1e6));

  std::shared_ptr<vlm::host::LinkInstance> instance;
  {
    std::lock_guard<std::mutex> lock(state.instance.mutex);
    instance = state.instance.value;
  }
  if (!instance) instance = std::make_shared<vlm::host::LinkInstance>(120.0);

  vlm::host::LinkState own;  // fields of the bench's own
  auto fields = vlm::host::link_transport_fields(own);
  const bool with_push = push.value().value_or(false);
  if (with_push) {
    auto snap = state.phase_snapshot;
    std::lock_guard<std::mutex> lock(snap->mutex);
    fields.requested_tempo->value = snap->value.tempo;
  }
  abl_link_session_state ss = abl_link_create_session_state();
  bool last_playing = false;
  std::vector<double> ms;
  ms.reserve(count);
  for (int i = 0; i < count; ++i) {
    if (with_push) fields.reassert_countdown->value = 1;
    last_playing = false;
    auto t0 = std::chrono::steady_clock::now();
    vlm::host::link_transport_pass(instance->link, ss, fields, last_playing, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  abl_link_destroy_session_state(ss);
  std::sort(ms.begin(), ms.end());
  const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  const size_t p95 = std::min(ms.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(ms.size())));
  return Json{{"median_ms", median}, {"p95_ms", ms[p95]}};
}

}  // namespace

int main() {
  auto state = std::make_unique<vlm::host::LinkState>();
  CommandTable table;
  vlm::host::register_link_commands(table, *state, [](const std::string& name, const Json& payload) {
    write_line(Json{{"event", name}, {"payload", payload}});
  });
  vlm::host::LinkState* s = state.get();
  table.add_inline("bench_pass", [s](const Json& args, const CommandContext&) { return bench_pass(*s, args); });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      write_line(Json{{"id", nullptr}, {"ok", false}, {"error", "expected {\"id\", \"cmd\", \"args\"}"}});
      continue;
    }
    const Json id = request.value("id", Json(nullptr));
    const std::string cmd = request["cmd"].get<std::string>();
    const Json args = request.value("args", Json(nullptr));
    {
      std::lock_guard<std::mutex> lock(g_pending_mutex);
      ++g_pending;
    }
    table.dispatch(cmd, args, CommandContext{}, [id](Result<Json> r) {
      if (r.ok())
        write_line(Json{{"id", id}, {"ok", true}, {"value", r.value()}});
      else
        write_line(Json{{"id", id}, {"ok", false}, {"error", r.error()}});
      std::lock_guard<std::mutex> lock(g_pending_mutex);
      --g_pending;
      g_pending_done.notify_all();
    });
  }

  {
    std::unique_lock<std::mutex> lock(g_pending_mutex);
    g_pending_done.wait(lock, [] { return g_pending == 0; });
  }
  vlm::host::link_shutdown(*state);
  return 0;
}
