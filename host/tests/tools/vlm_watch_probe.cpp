// Test-only driver of the folder watcher, for the watch benchmark. Times are CLOCK_MONOTONIC in
// nanoseconds (the clock node's process.hrtime reads), so the caller can set them against its own.
//
//   vlm_watch_probe watch DIR    the real watch on DIR; one line per report:  report NS PATH
//   vlm_watch_probe events DIR   the watcher's event source alone; one line per change event:
//                                event NS PATH
//   vlm_watch_probe cpu DIR N S  the real watch on DIR, N empty audio files written into it (each
//                                stays pending for its whole check), then the process's CPU time
//                                over S seconds: cpu PERCENT_OF_ONE_CORE PENDING
// watch and events print "ready" once watching and run until stdin closes.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "lib/app_state.h"
#include "watch/folder_watch.h"
#include "watch/inotify_watch.h"

namespace {

using namespace vlm::host;

std::mutex g_out;

long long now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void line(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_out);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void wait_for_stdin_end() {
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
}

double cpu_seconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int run_watch(const std::string& dir) {
  WatcherState state;
  auto r = start_folder_watch(state, dir, [](const std::string&, const Json& payload) {
    line("report " + std::to_string(now_ns()) + " " + payload.get<std::string>());
  });
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  line("ready");
  wait_for_stdin_end();
  watch_shutdown(state);
  return 0;
}

int run_events(const std::string& dir) {
  auto source = InotifyWatch::open(dir);
  if (!source.ok()) {
    std::fprintf(stderr, "%s\n", source.error().c_str());
    return 1;
  }
  auto begun = source.value()->begin([](const WatchEvent& ev) {
    if (ev.kind != WatchEvent::Kind::Change) return;
    const long long t = now_ns();
    for (const auto& p : ev.paths) line("event " + std::to_string(t) + " " + p);
  });
  if (!begun.ok()) return 1;
  line("ready");
  wait_for_stdin_end();
  return 0;
}

int run_cpu(const std::string& dir, int files, double seconds) {
  WatcherState state;
  if (!start_folder_watch(state, dir, nullptr).ok()) return 1;
  for (int i = 0; i < files; ++i) std::ofstream(dir + "/pending-" + std::to_string(i) + ".wav");
  auto checker = read_field(state.checker);
  // Every file's event has been handled before the measurement starts.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (checker->active() < static_cast<size_t>(files) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double c1 = cpu_seconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const size_t pending = checker->active();
  line("cpu " + std::to_string(100.0 * (c1 - c0) / wall) + " " + std::to_string(pending));
  watch_shutdown(state);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "watch" && argc == 3) return run_watch(argv[2]);
  if (mode == "events" && argc == 3) return run_events(argv[2]);
  if (mode == "cpu" && argc == 5) return run_cpu(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  std::fprintf(stderr, "usage: vlm_watch_probe watch DIR | events DIR | cpu DIR N SECONDS\n");
  return 2;
}
