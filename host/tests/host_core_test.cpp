// Start-up pieces that need no display: setup's folder rules, the state registry, window labels and
// page addresses in the program's origin.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "lib/app_state.h"
#include "lib/setup.h"
#include "platform/desktop.h"
#include "platform/host_app.h"
#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::TempDir;

TEST(Setup, CreatesTheFolderWithParentsAndKeepsAnExistingOnesMode) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/a/b/com.orvanta.velmora";
  // The umask belongs to the whole process, so it is pinned here to make the expected mode
  // predictable and put back at the end.
  mode_t old = ::umask(022);
  ASSERT_TRUE(ensure_app_data_dir(dir).ok());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // 0777 less the umask

  // 0700 differs from the 0755 a fresh create gives, so a second call that reset the mode would
  // show up below.
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  ASSERT_TRUE(ensure_app_data_dir(dir).ok());
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::umask(old);
}

TEST(Setup, FailureLines) {
  TempDir tmp;
  // A regular file stands where a parent folder is needed, so creating anything below it fails
  // whatever rights the test runs with.
  const std::string file = tmp.path() + "/data";
  std::ofstream(file) << "x";
  auto r = ensure_app_data_dir(file + "/com.orvanta.velmora");
  ASSERT_FALSE(r.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // reason that follows is left open.
  EXPECT_EQ(r.error().rfind("Could not create app data directory: ", 0), 0u) << r.error();

  auto unresolved = ensure_app_data_dir("");
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error(), "Could not resolve app data directory");
}

TEST(StartupState, InitialRecords) {
  StateRegistry registry;
  register_initial_state(registry);
  WatcherState* watcher = registry.find<WatcherState>();
  LinkState* link = registry.find<LinkState>();
  ASSERT_NE(watcher, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(watcher->watcher.value, nullptr);
  EXPECT_FALSE(link->queued_play->value.has_value());
  EXPECT_FALSE(link->reply_slot->value.has_value());
  EXPECT_FALSE(link->requested_tempo->value.has_value());
  EXPECT_EQ(link->reassert_countdown->value, 0u);
  EXPECT_DOUBLE_EQ(link->phase_snapshot->value.phase, 0.0);
  EXPECT_DOUBLE_EQ(link->phase_snapshot->value.tempo, 120.0);
  EXPECT_EQ(link->clock_snapshot->value.clock_micros, 0);
  EXPECT_FALSE(link->clock_snapshot->value.playing);
  EXPECT_EQ(link->instance.value, nullptr);
}

TEST(StartupStateDeathTest, SecondRecordOfOneTypeIsFatal) {
  // The block runs in a child process, so the abort does not end the test program. The first
  // LinkState comes from register_initial_state, which makes the explicit manage call the
  // duplicate.
  EXPECT_DEATH(
      {
        StateRegistry registry;
        register_initial_state(registry);
        registry.manage(std::make_unique<LinkState>());
      },
      "state registered twice");
}

TEST(Windows, Labels) {
  for (const char* ok : {"main", "vlm-effects", "vlm-help-video", "a:b/c_d"}) EXPECT_TRUE(valid_window_label(ok)) << ok;
  for (const char* bad : {"", "has space", "quote\"", "<b>", "x\n", "ü"}) EXPECT_FALSE(valid_window_label(bad)) << bad;
  // Length counts too: 65 letters, each fine on its own, are refused.
  EXPECT_FALSE(valid_window_label(std::string(65, 'a')));
}

TEST(Windows, AddressesStayInTheOrigin) {
  const std::string o = "vlm://app";
  EXPECT_EQ(origin_url(o, "index.html"), "vlm://app/index.html");
  EXPECT_EQ(origin_url(o, "/?view=effects"), "vlm://app/?view=effects");
  EXPECT_EQ(origin_url(o, "help-video.html?src=a&t=1"), "vlm://app/help-video.html?src=a&t=1");
  EXPECT_EQ(origin_url(o, "vlm://app/x.html"), "vlm://app/x.html");
  EXPECT_EQ(origin_url(o, ""), "vlm://app/");
  for (const char* outside : {"https://example.org/", "file:///etc/passwd", "javascript:alert(1)", "//evil.example/x",
                              "vlm://app.evil/x", "vlm://other/index.html", "data:text/html,x"}) {
    EXPECT_EQ(origin_url(o, outside), "") << outside;
  }
}

// Events from other threads (the tempo link's transport thread) need a running application; without
// one they are dropped, not left queued in the main loop for whatever runs it later.
TEST(Events, ToAllWindowsWithNoApplicationAreDropped) {
  // Empties the default context first, so that the pending check at the end can only see what the
  // emits below left behind.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  emit_to_all_windows("link-transport-changed", Json{{"playing", true}, {"msUntilBar", 500}});
  // Joined before the check, so anything this thread would have queued is already there.
  std::thread([] { emit_to_all_windows("link-transport-changed", Json{{"playing", false}}); }).join();
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

}  // namespace
}  // namespace vlm::host
