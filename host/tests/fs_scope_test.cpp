#include "platform/fs_scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "lib/file_service.h"
#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::TempDir;
using testing::write_text;

bool exists_here(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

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
  FsScope scope(f.home, f.app_data, true);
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
  FsScope scope(f.home, f.app_data, true);
  EXPECT_FALSE(scope.allows(f.home + "/link/picked.wav"));
  EXPECT_FALSE(scope.allows(f.home + "/link/new-file.wav"));
  EXPECT_FALSE(scope.allows(f.home + "/host-link"));
  EXPECT_FALSE(scope.allows(f.home + "/link/../outside/other.wav"));
  // A link that stays inside the home folder is fine.
  ASSERT_EQ(::symlink((f.home + "/a.txt").c_str(), (f.home + "/a-link").c_str()), 0);
  EXPECT_TRUE(scope.allows(f.home + "/a-link"));
}

// The check hands back the path the create then uses; nothing the raw path names on its way may
// appear: no hidden folder below a root, nothing outside, nothing through a link.
TEST(FsScope, CreateActsOnlyOnTheCheckedPath) {
  ScopeFixture f;
  const std::string root = f.tmp.path();
  ::mkdir((f.outside + "/sub").c_str(), 0755);
  ::mkdir((f.home + "/d/e").c_str(), 0755);
  ASSERT_EQ(::symlink(f.outside.c_str(), (f.home + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((f.home + "/d/e").c_str(), (f.home + "/in-link").c_str()), 0);
  struct Case {
    std::string path;
    std::string made;                // the folder the create makes; empty when refused
    std::vector<std::string> never;  // must not exist afterwards
  };
  const std::vector<Case> cases = {
      {f.home + "/.ssh/../m1", f.home + "/m1", {f.home + "/.ssh"}},
      {f.home + "/../elsewhere/../home/m2", f.home + "/m2", {root + "/elsewhere"}},
      {f.home + "/d/.cache/../../m3/deep", f.home + "/m3/deep", {f.home + "/d/.cache"}},
      {f.app_data + "/../../../.ssh/../m4", f.home + "/m4", {f.home + "/.ssh"}},
      // The kernel reads home/new/../link as the link, so the raw create would land outside.
      {f.home + "/new/../link/x1", "", {f.home + "/new", f.outside + "/x1", f.home + "/link/x1"}},
      // The raw path resolves inside (home/d/link), its lexical form through the link outside.
      {f.home + "/in-link/../link/x2", "", {f.home + "/d/link", f.outside + "/x2"}},
      {f.home + "/link/sub/x3", "", {f.outside + "/sub/x3"}},
      {f.home + "/.ssh/m5", "", {f.home + "/.ssh"}},
  };
  FsScope scope(f.home, f.app_data, true);
  for (const auto& c : cases) {
    auto checked = scope.checked_for_create(c.path);
    EXPECT_EQ(scope.allows(c.path), !c.made.empty()) << c.path;
    EXPECT_EQ(checked.ok(), !c.made.empty()) << c.path;
    if (checked.ok()) {
      EXPECT_EQ(checked.value(), c.made) << c.path;
      ASSERT_TRUE(make_dir(checked.value()).ok()) << c.path;
      EXPECT_TRUE(exists_here(c.made)) << c.path;
    } else {
      EXPECT_EQ(checked.error(), "path not allowed: " + c.path);
    }
    for (const auto& p : c.never) EXPECT_FALSE(exists_here(p)) << c.path << " made " << p;
  }
}

// A root whose own parents are missing: the create would make them, and they are not in scope.
TEST(FsScope, CreateRefusesMissingFoldersAboveARoot) {
  ScopeFixture f;
  const std::string app_data = f.home + "/.config/vlm-app";
  FsScope scope(f.home, app_data, true);
  EXPECT_TRUE(scope.allows(app_data + "/sub"));
  EXPECT_FALSE(scope.checked_for_create(app_data + "/sub").ok());
  EXPECT_FALSE(exists_here(f.home + "/.config"));
  // Missing folders inside the scope are made.
  auto deep = scope.checked_for_create(f.home + "/new/deeper/deepest");
  ASSERT_TRUE(deep.ok());
  ASSERT_TRUE(make_dir(deep.value()).ok());
  EXPECT_TRUE(exists_here(f.home + "/new/deeper/deepest"));
}

// Writes, renames, removals and listings act on the checked path as well.
TEST(FsScope, OtherOperationsActOnTheCheckedPath) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data, true);
  auto written = scope.checked(f.home + "/.ssh/../d/./w.txt");
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.value(), f.home + "/d/w.txt");
  ASSERT_TRUE(write_text_file(written.value(), "w").ok());
  auto from = scope.checked(f.home + "/nowhere/../d/w.txt");
  auto to = scope.checked(f.home + "/.cache/../d/r.txt");
  ASSERT_TRUE(from.ok() && to.ok());
  ASSERT_TRUE(rename_path(from.value(), to.value()).ok());
  EXPECT_EQ(testing::read_text(f.home + "/d/r.txt"), "w");
  auto listed = scope.checked(f.home + "/.x/../d/");
  ASSERT_TRUE(listed.ok());
  auto entries = read_dir(listed.value());
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries.value().size(), 2u);  // .git and r.txt
  auto removed = scope.checked(f.home + "/gone/../d/r.txt");
  ASSERT_TRUE(removed.ok());
  ASSERT_TRUE(remove_path(removed.value()).ok());
  EXPECT_FALSE(exists_here(f.home + "/d/r.txt"));
  EXPECT_FALSE(exists_here(f.home + "/.ssh"));
  EXPECT_FALSE(exists_here(f.home + "/.cache"));
}

// The configuration's leading-dot setting decides whether a root's wildcard covers hidden names.
TEST(FsScope, LeadingDotSettingDecidesHiddenNames) {
  ScopeFixture f;
  write_text(f.outside + "/.secret", "s");
  struct Case {
    std::string path;
    bool with_literal_dot;
    bool without;
  };
  const std::vector<Case> cases = {
      {f.home + "/.x", false, true},
      {f.home + "/d/.git/config", false, true},
      {f.app_data + "/.hidden", false, true},
      {f.outside + "/.secret", false, true},  // below a granted folder
      {f.home + "/a.txt", true, true},
      {f.outside + "/other.wav", true, true},
      {f.home + "/../outside/../x", false, false},  // outside whatever the setting
      {"/etc/hostname", false, false},
  };
  for (bool literal_dot : {true, false}) {
    FsScope scope(f.home, f.app_data, literal_dot);
    scope.grant(f.outside);
    for (const auto& c : cases) {
      EXPECT_EQ(scope.allows(c.path), literal_dot ? c.with_literal_dot : c.without)
          << c.path << " with requireLiteralLeadingDot " << literal_dot;
    }
  }
}

TEST(FsScope, GrantedFileJoinsScopeUntilANewScope) {
  ScopeFixture f;
  const std::string picked = f.outside + "/picked.wav";
  {
    FsScope scope(f.home, f.app_data, true);
    EXPECT_FALSE(scope.allows(picked));
    scope.grant(picked);
    EXPECT_TRUE(scope.allows(picked));
    // Only that file: its neighbour and its folder stay outside.
    EXPECT_FALSE(scope.allows(f.outside + "/other.wav"));
    EXPECT_FALSE(scope.allows(f.outside));
  }
  FsScope after_relaunch(f.home, f.app_data, true);
  EXPECT_FALSE(after_relaunch.allows(picked));
}

TEST(FsScope, GrantedFolderCoversWhatIsBelowExceptHiddenNames) {
  ScopeFixture f;
  ::mkdir((f.outside + "/sub").c_str(), 0755);
  write_text(f.outside + "/sub/deep.wav", "d");
  write_text(f.outside + "/.secret", "s");
  FsScope scope(f.home, f.app_data, true);
  scope.grant(f.outside);
  EXPECT_TRUE(scope.allows(f.outside));
  EXPECT_TRUE(scope.allows(f.outside + "/other.wav"));
  EXPECT_TRUE(scope.allows(f.outside + "/sub/deep.wav"));
  EXPECT_FALSE(scope.allows(f.outside + "/.secret"));
  EXPECT_FALSE(scope.allows(f.outside + "/../x"));
}

TEST(FsScope, HiddenPathNamedByAGrantIsAllowed) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data, true);
  scope.grant(f.home + "/.x");
  EXPECT_TRUE(scope.allows(f.home + "/.x"));
  EXPECT_FALSE(scope.allows(f.home + "/d/.git/config"));
}

TEST(FsScope, ConcurrentGrantsAndChecks) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data, true);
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
