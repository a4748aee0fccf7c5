#include "platform/fs_scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::TempDir;
using testing::write_text;

// A home folder with the application-data folder where the XDG default puts it.
struct ScopeFixture {
  TempDir tmp;
  std::string home = tmp / "home";
  std::string app_data = home + "/.local/share/com.orvanta.velmora";
  std::string outside = tmp / "outside";

  ScopeFixture() {
    for (const std::string& d :
         {home, home + "/.local", home + "/.local/share", app_data, home + "/d", home + "/d/.git", outside}) {
      ::mkdir(d.c_str(), 0755);
    }
    write_text(home + "/a.txt", "a");
    write_text(home + "/.x", "x");
    write_text(home + "/d/.git/config", "c");
    write_text(app_data + "/presets.json", "{}");
    write_text(app_data + "/.hidden", "h");
    write_text(outside + "/picked.wav", "w");
    write_text(outside + "/other.wav", "o");
  }
};

TEST(FsScope, FixedScopeTable) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data);
  struct Case {
    std::string path;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {f.home + "/a.txt", true},
      {f.app_data + "/presets.json", true},
      {f.app_data, true},
      {f.home, true},
      {f.home + "/not-yet-there.json", true},
      {f.home + "/d", true},
      {f.home + "/.x", false},
      {f.home + "/d/.git/config", false},
      {f.home + "/d/../.x", false},
      {f.home + "/d/./../d/.git", false},
      {f.app_data + "/.hidden", false},
      {f.home + "/.local/share/other-app/x", false},
      {"/etc/hostname", false},
      {f.home + "/../outside/picked.wav", false},
      {f.home + "/../../../../etc/hostname", false},
      {"relative/a.txt", false},
      {"", false},
      {f.home + std::string("/a.txt\0/x", 9), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
  }
}

TEST(FsScope, SymlinkInsideScopeCannotLeadOutside) {
  ScopeFixture f;
  ASSERT_EQ(::symlink(f.outside.c_str(), (f.home + "/link").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/hostname", (f.home + "/host-link").c_str()), 0);
  // A link whose parent is followed by the kernel before "..": home/up/.. is outside/.. here.
  ASSERT_EQ(::symlink((f.outside + "/..").c_str(), (f.home + "/up").c_str()), 0);
  FsScope scope(f.home, f.app_data);
  EXPECT_FALSE(scope.allows(f.home + "/link/picked.wav"));
  EXPECT_FALSE(scope.allows(f.home + "/link/new-file.wav"));
  EXPECT_FALSE(scope.allows(f.home + "/host-link"));
  EXPECT_FALSE(scope.allows(f.home + "/link/../outside/other.wav"));
  // A link that stays inside the home folder is fine.
  ASSERT_EQ(::symlink((f.home + "/a.txt").c_str(), (f.home + "/a-link").c_str()), 0);
  EXPECT_TRUE(scope.allows(f.home + "/a-link"));
}

TEST(FsScope, GrantedFileJoinsScopeUntilANewScope) {
  ScopeFixture f;
  const std::string picked = f.outside + "/picked.wav";
  {
    FsScope scope(f.home, f.app_data);
    EXPECT_FALSE(scope.allows(picked));
    scope.grant(picked);
    EXPECT_TRUE(scope.allows(picked));
    // Only that file: its neighbour and its folder stay outside.
    EXPECT_FALSE(scope.allows(f.outside + "/other.wav"));
    EXPECT_FALSE(scope.allows(f.outside));
  }
  FsScope after_relaunch(f.home, f.app_data);
  EXPECT_FALSE(after_relaunch.allows(picked));
}

TEST(FsScope, GrantedFolderCoversWhatIsBelowExceptHiddenNames) {
  ScopeFixture f;
  ::mkdir((f.outside + "/sub").c_str(), 0755);
  write_text(f.outside + "/sub/deep.wav", "d");
  write_text(f.outside + "/.secret", "s");
  FsScope scope(f.home, f.app_data);
  scope.grant(f.outside);
  EXPECT_TRUE(scope.allows(f.outside));
  EXPECT_TRUE(scope.allows(f.outside + "/other.wav"));
  EXPECT_TRUE(scope.allows(f.outside + "/sub/deep.wav"));
  EXPECT_FALSE(scope.allows(f.outside + "/.secret"));
  EXPECT_FALSE(scope.allows(f.outside + "/../x"));
}

TEST(FsScope, HiddenPathNamedByAGrantIsAllowed) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data);
  scope.grant(f.home + "/.x");
  EXPECT_TRUE(scope.allows(f.home + "/.x"));
  EXPECT_FALSE(scope.allows(f.home + "/d/.git/config"));
}

TEST(FsScope, ConcurrentGrantsAndChecks) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data);
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(f.outside + "/f" + std::to_string(i));
    write_text(files.back(), "x");
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        EXPECT_TRUE(scope.allows(f.home + "/a.txt"));
        if (k == 100) scope.grant(files[i]);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& file : files) EXPECT_TRUE(scope.allows(file)) << file;
}

TEST(FsScope, LexicalNormalisation) {
  EXPECT_EQ(normalize_path_lexically("/a/./b//c/../d/"), "/a/b/d");
  EXPECT_EQ(normalize_path_lexically("/../.."), "/");
  EXPECT_EQ(normalize_path_lexically("/a/../../b"), "/b");
  EXPECT_EQ(normalize_path_lexically("a/b"), "");
}

}  // namespace
}  // namespace vlm::host
