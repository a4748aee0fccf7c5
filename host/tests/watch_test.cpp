// The folder watcher: the completeness rule over readings (no clock), which names are audio, and
// the real inotify watcher with the real checker on real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "watch/audio_file.h"
#include "watch/folder_watch.h"
#include "watch/settle_rule.h"

namespace vlm::host {
namespace {

using Clock = std::chrono::steady_clock;
using testing::TempDir;
using testing::write_text;

// ---- the rule over readings -------------------------------------------------------------------

SizeReading F() { return SizeReading::failed(); }
SizeReading S(uint64_t size) { return SizeReading::file(size); }

std::vector<SizeReading> repeat(SizeReading r, int n) { return std::vector<SizeReading>(n, r); }

TEST(SettleRule, TableOfReadingSeries) {
  std::vector<SizeReading> rising;
  for (uint64_t i = 1; i <= 100; ++i) rising.push_back(S(i));
  std::vector<SizeReading> then_gone = {S(5)};
  for (int i = 0; i < 99; ++i) then_gone.push_back(F());
  std::vector<SizeReading> folder = repeat(SizeReading::other(4096), 100);
  std::vector<SizeReading> settled_then_more = {S(8), S(8), S(8), S(8), F(), F()};

  struct Case {
    const char* name;
    std::vector<SizeReading> readings;
    bool report;
    bool settled;
    int readings_used;
    uint64_t size;
  };
  const std::vector<Case> cases = {
      {"a failure inside the run", {S(5), F(), S(5), S(5), S(5)}, true, true, 5, 5},
      {"zeros do not count", {S(0), S(0), S(5), S(5), S(5), S(5)}, true, true, 6, 5},
      {"a failure restarts from the last good size", {S(7), S(7), F(), S(7), S(7), S(7)}, true, true, 6, 7},
      {"a file that stays empty", repeat(S(0), 100), false, false, 100, 0},
      {"still growing at the last reading", rising, true, false, 100, 100},
      {"removed after one good reading", then_gone, false, false, 100, 5},
      {"a folder with an audio name", folder, false, false, 100, 0},
      {"readings after the run settled are not looked at", settled_then_more, true, true, 4, 8},
      {"never readable", repeat(F(), 100), false, false, 100, 0},
  };
  for (const Case& c : cases) {
    SettleVerdict v = judge_readings(c.readings);
    EXPECT_EQ(v.report, c.report) << c.name;
    EXPECT_EQ(v.settled, c.settled) << c.name;
    EXPECT_EQ(v.readings, c.readings_used) << c.name;
    EXPECT_EQ(v.size, c.size) << c.name;
  }
}

TEST(SettleRule, AudioNames) {
  struct Case {
    std::string path;
    bool audio;
  };
  const std::vector<Case> cases = {
      {"/x/take.wav", true},         {"/x/TAKE.WAV", true},       {"/x/a.aif", true},
      {"/x/a.AIFF", true},           {"/x/a.flac", true},         {"/x/a.mp3", true},
      {"/x/a.Ogg", true},            {"/x/a.m4a", true},          {"/x/a.caf", true},
      {"/x/take.wav.tmp", false},    {"/x/take", false},          {"/x/take.", false},
      {"/x/.wav", false},            {"/x.wav/readme", false},    {"/x/a.wave", false},
      {"/x/a.w\xff" "v", false},     {"/x/caf\xc3\xa9.wav", true}, {"take.wav", true},
      {"/x/a.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_audio_file(c.path), c.audio) << c.path;
}

TEST(SettleRule, PathsReachThePageAsValidText) {
  EXPECT_EQ(utf8_or_replacement("/x/caf\xc3\xa9.wav"), "/x/caf\xc3\xa9.wav");
  EXPECT_EQ(utf8_or_replacement("/x/a\xff.wav"), "/x/a\xef\xbf\xbd.wav");
  EXPECT_EQ(utf8_or_replacement("/x/\xc3.wav"), "/x/\xef\xbf\xbd.wav");
  // The event payload must serialise: nlohmann refuses invalid UTF-8.
  EXPECT_NO_THROW(Json(utf8_or_replacement("/x/\xed\xa0\x80\xc0\xaf.wav")).dump());
}

// ---- the real watcher ------------------------------------------------------------------------

// Records every event the watcher sends, with the moment it arrived.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, Clock::time_point>> got;

  WatchEventSender sender() {
    return [this](const std::string& name, const Json& payload) {
      EXPECT_EQ(name, kNewFileEvent);
      std::lock_guard<std::mutex> lock(m);
      got.emplace_back(payload.get<std::string>(), Clock::now());
      cv.notify_all();
    };
  }
  // Waits until `path` has arrived; its arrival time.
  std::optional<Clock::time_point> wait_for(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(m);
    std::optional<Clock::time_point> at;
    cv.wait_for(lock, limit, [&] {
      for (auto& [p, t] : got)
        if (p == path) at = t;
      return at.has_value();
    });
    return at;
  }
  int count(const std::string& path) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (auto& [p, t] : got) n += p == path;
    return n;
  }
  std::vector<std::string> paths() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<std::string> out;
    for (auto& [p, t] : got) out.push_back(p);
    return out;
  }
};

void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// Polls until `ok` holds (a generous overall limit; the condition, not the pause, decides).
template <class F>
bool eventually(F ok, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ok();
}

struct Watching : ::testing::Test {
  ~Watching() override { watch_shutdown(state); }
  Result<Json> start(const std::string& path) {
    return start_folder_watch(state, path, rec.sender(), [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(errors_mutex);
      errors.push_back(line);
    });
  }
  std::vector<std::string> error_lines() {
    std::lock_guard<std::mutex> lock(errors_mutex);
    return errors;
  }
  std::shared_ptr<FileChecker> checker() { return read_field(state.checker); }
  // Every check started so far is over.
  bool idle() {
    auto c = checker();
    return !c || c->active() == 0;
  }
  // A marker file written last and awaited: everything before it that would be reported has been.
  void settle_with_marker(const std::string& folder) {
    const std::string marker = folder + "/zz-marker.wav";
    write_text(marker, "marker");
    ASSERT_TRUE(rec.wait_for(marker)) << "the marker file was never reported";
    ASSERT_TRUE(eventually([&] { return idle(); }));
  }
  WatcherState state;
  Recorder rec;
  std::mutex errors_mutex;
  std::vector<std::string> errors;
  TempDir dir;
};

TEST_F(Watching, AFileWrittenInChunksIsReportedOnceAfterItStopsGrowing) {
  ASSERT_TRUE(start(dir.path()).ok());
  const std::string take = dir / "take.wav";
  Clock::time_point last_write;
  for (int i = 0; i < 20; ++i) {  // a chunk every 50 ms for one second
    append(take, std::string(4096, 'a' + i % 26));
    last_write = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto at = rec.wait_for(take);
  ASSERT_TRUE(at);
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*at - last_write).count();
  EXPECT_GE(delay, 300) << "reported before the file had stopped growing";
  settle_with_marker(dir.path());
  EXPECT_EQ(rec.count(take), 1);
}

TEST_F(Watching, WhatIsReportedAndWhatIsNot) {
  write_text(dir / "there-before.wav", "old take");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_TRUE(start(dir.path()).ok());

  append(dir / "there-before.wav", " rewritten");                // known from the start
  write_text(dir / "sub/inside.wav", "in a sub-folder");          // not the folder's own entry
  write_text(dir / "notes.txt", "not audio");
  write_text(dir / "take.wav.tmp", "being written");              // the writer's temporary name...
  ASSERT_EQ(::rename((dir / "take.wav.tmp").c_str(), (dir / "take.wav").c_str()), 0);  // ...renamed into place
  write_text(dir / "LOUD.WAV", "capitals");
  TempDir elsewhere;
  write_text(elsewhere / "moved.flac", "from elsewhere");
  ASSERT_EQ(::rename((elsewhere / "moved.flac").c_str(), (dir / "moved.flac").c_str()), 0);
  write_text(dir / "empty.wav", "");
  ASSERT_EQ(::mkdir((dir / "folder.wav").c_str(), 0755), 0);

  ASSERT_TRUE(rec.wait_for(dir / "take.wav"));
  ASSERT_TRUE(rec.wait_for(dir / "LOUD.WAV"));
  ASSERT_TRUE(rec.wait_for(dir / "moved.flac"));
  // The empty file and the folder are read out to the end of their checks (about 10 s) before the
  // marker settles everything.
  ASSERT_TRUE(eventually([&] { return idle(); }, std::chrono::seconds(30)));
  settle_with_marker(dir.path());
  std::vector<std::string> expected = {dir / "LOUD.WAV", dir / "moved.flac", dir / "take.wav", dir / "zz-marker.wav"};
  std::vector<std::string> got = rec.paths();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);

  // The empty file receives data: a new event, a new check, a report.
  write_text(dir / "empty.wav", "now with data");
  EXPECT_TRUE(rec.wait_for(dir / "empty.wav"));
}

TEST_F(Watching, AFileRemovedAfterAGoodReadingIsNeverReported) {
  const std::string gone = dir / "gone.wav";
  // The real reading, and the file removed the moment its first good reading is taken.
  std::atomic<int> good_readings{0};
  write_field(state.checker, std::make_shared<FileChecker>([&](const std::string& path) {
    SizeReading r = read_file_size(path);
    if (path == gone && r.ok && good_readings++ == 0) ::unlink(gone.c_str());
    return r;
  }));
  ASSERT_TRUE(start(dir.path()).ok());
  write_text(gone, "short-lived");
  ASSERT_TRUE(eventually([&] { return good_readings > 0; }));
  ASSERT_TRUE(eventually([&] { return idle(); }, std::chrono::seconds(30)));
  settle_with_marker(dir.path());
  EXPECT_EQ(good_readings, 1);
  EXPECT_EQ(rec.count(gone), 0);
}

TEST_F(Watching, AFilePathIsRefusedAndTheEarlierWatchHasStopped) {
  ASSERT_TRUE(start(dir.path()).ok());
  const std::string file = dir / "plain.txt";
  write_text(file, "x");
  auto r = start(file);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory: " + file);
  EXPECT_EQ(read_field(state.watcher), nullptr);
  auto missing = start(dir / "no-such-folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Not a directory: " + (dir / "no-such-folder"));

  // Nothing watches the folder any more: a new file there starts no check.
  write_text(dir / "after.wav", "after the refusal");
  TempDir other;
  ASSERT_TRUE(start(other.path()).ok());
  write_text(other / "marker.wav", "marker");
  ASSERT_TRUE(rec.wait_for(other / "marker.wav"));
  EXPECT_EQ(rec.count(dir / "after.wav"), 0);
}

TEST_F(Watching, ACheckOutlivesTheWatchThatStartedIt) {
  ASSERT_TRUE(start(dir.path()).ok());
  write_text(dir / "late.wav", "finishes after the stop");
  ASSERT_TRUE(eventually([&] { return checker() && checker()->active() == 1; }));
  ASSERT_TRUE(stop_folder_watch(state).ok());
  EXPECT_TRUE(rec.wait_for(dir / "late.wav"));
}

TEST_F(Watching, TheWatchedFolderRemovedBecomesAnErrorLine) {
  TempDir parent;
  const std::string folder = parent / "bounces";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(start(folder).ok());
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  ASSERT_TRUE(eventually([&] {
    for (const std::string& line : error_lines())
      if (line == "Watch error: the watched folder was removed: " + folder) return true;
    return false;
  }));
  EXPECT_EQ(error_lines().size(), 1u) << "the removal is told once";
}

// An event for a path whose check is finishing, from another thread the whole time: with known and
// pending under one lock no second check can slip in between, so the file is reported once.
TEST_F(Watching, EventsDuringTheEndOfACheckGiveOneReport) {
  auto checker_ptr = watch_checker(state);
  ASSERT_TRUE(checker_ptr.ok());
  WatchContext context;
  context.checker = checker_ptr.value();
  context.send = rec.sender();
  const std::string path = dir / "busy.wav";
  write_text(path, "steady contents");
  std::atomic<bool> stop{false};
  std::thread storm([&] {
    while (!stop) handle_watch_event(WatchEvent::change({path}), context);
  });
  ASSERT_TRUE(rec.wait_for(path));
  // Keep the events coming well past the report, then let every check end.
  const auto reported = Clock::now();
  while (Clock::now() - reported < std::chrono::milliseconds(600)) std::this_thread::yield();
  stop = true;
  storm.join();
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_EQ(rec.count(path), 1);
  std::lock_guard<std::mutex> lock(context.sets->mutex);
  EXPECT_EQ(context.sets->known.count(path), 1u);
  EXPECT_TRUE(context.sets->pending.empty());
}

// Thousands of paths at once: one checker thread keeps them all, none is lost.
TEST_F(Watching, ManyFilesAtOnceAreAllReported) {
  ASSERT_TRUE(start(dir.path()).ok());
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) write_text(dir / ("f" + std::to_string(i) + ".wav"), "data");
  ASSERT_TRUE(eventually([&] { return rec.paths().size() >= kFiles; }, std::chrono::seconds(60)));
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_EQ(rec.paths().size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(error_lines().empty());
}

}  // namespace
}  // namespace vlm::host
