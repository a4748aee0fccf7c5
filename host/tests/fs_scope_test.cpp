#include "platform/fs_scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// Another program swaps names in scope between a file or folder and a link to one outside while the
// page's services read, list and write them, each after the scope's check as the services make it.
// Whatever the check approved must be what the operation opens: no outside byte or name comes back,
// nothing outside changes. The loop runs until both states were met many times (bounded by a count).
TEST(FsScope, NameSwappedForALinkNeverCarriesAnOperationOutside) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data, true);
  const std::string secret = f.outside + "/secret.txt";
  const std::string secret_dir = f.outside + "/secrets";
  ::mkdir(secret_dir.c_str(), 0755);
  write_text(secret, "OUTSIDE");
  write_text(secret_dir + "/inner.txt", "OUTSIDE");
  write_text(secret_dir + "/only-outside.txt", "OUTSIDE");
  const std::string keep = f.home + "/keep.txt";
  write_text(keep, "inside");
  const std::string x = f.home + "/x";      // a file, or a link to the secret
  const std::string dir = f.home + "/dir";  // a link to a folder inside, or to the secret folder
  const std::string kept_dir = f.home + "/kept-dir";
  ::mkdir(kept_dir.c_str(), 0755);
  write_text(kept_dir + "/inner.txt", "inside");
  ASSERT_EQ(::link(keep.c_str(), x.c_str()), 0);
  ASSERT_EQ(::symlink(kept_dir.c_str(), dir.c_str()), 0);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string staged = f.home + "/staged";
    for (unsigned i = 0; !stop; ++i) {
      // Each step replaces the name in one rename, as a program swapping it would.
      const bool inside = i % 2 == 0;
      if (inside) {
        ::link(keep.c_str(), staged.c_str());
      } else {
        ::symlink(secret.c_str(), staged.c_str());
      }
      ::rename(staged.c_str(), x.c_str());
      ::symlink((inside ? kept_dir : secret_dir).c_str(), staged.c_str());
      ::rename(staged.c_str(), dir.c_str());
    }
  });

  const PathGuard guard = scope.guard();
  size_t leaked = 0, read = 0, refused = 0;
  for (size_t i = 0; i < 200000 && (i < 20000 || read < 500 || refused < 500); ++i) {
    auto checked = scope.checked(i % 3 == 2 ? dir + "/inner.txt" : x);
    if (!checked.ok()) {
      ++refused;
      continue;
    }
    if (i % 3 == 0) {
      auto text = read_text_file(checked.value(), guard);
      if (!text.ok()) {
        ++refused;
      } else if (text.value() != "inside") {
        ++leaked;
      } else {
        ++read;
      }
      write_text_file(checked.value(), "inside", guard);
    } else if (i % 3 == 1) {
      auto listed = read_dir(dir, guard);
      if (listed.ok()) {
        for (const auto& e : listed.value()) leaked += e.name == "only-outside.txt";
      }
    } else {
      auto bytes = read_file(checked.value(), guard);
      if (bytes.ok()) leaked += std::string(bytes.value().begin(), bytes.value().end()) != "inside";
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0u);
  EXPECT_GE(read, 500u);
  EXPECT_GE(refused, 500u);
  EXPECT_EQ(testing::read_text(secret), "OUTSIDE");
  EXPECT_EQ(testing::read_text(secret_dir + "/inner.txt"), "OUTSIDE");
}

// Links that stay inside the scope keep working, through every operation; one whose real path
// leaves the scope is refused by the guard, and a write never goes through it.
TEST(FsScope, GuardFollowsLinksOnlyWhileTheyStayInScope) {
  ScopeFixture f;
  FsScope scope(f.home, f.app_data, true);
  const PathGuard guard = scope.guard();
  ::mkdir((f.home + "/music").c_str(), 0755);
  write_text(f.home + "/music/kit.json", "kit");
  write_text(f.home + "/.ssh-key", "key");
  ASSERT_EQ(::symlink((f.home + "/music/kit.json").c_str(), (f.app_data + "/kit.json").c_str()), 0);
  ASSERT_EQ(::symlink("../music", (f.home + "/d/linked").c_str()), 0);
  ASSERT_EQ(::symlink((f.outside + "/picked.wav").c_str(), (f.home + "/out.wav").c_str()), 0);
  ASSERT_EQ(::symlink((f.home + "/.ssh-key").c_str(), (f.home + "/key").c_str()), 0);

  EXPECT_EQ(read_text_file(f.app_data + "/kit.json", guard).value(), "kit");
  ASSERT_TRUE(write_text_file(f.app_data + "/kit.json", "kit 2", guard).ok());
  EXPECT_EQ(testing::read_text(f.home + "/music/kit.json"), "kit 2");  // the link stays a link
  EXPECT_EQ(read_text_file(f.home + "/d/linked/kit.json", guard).value(), "kit 2");
  ASSERT_TRUE(read_dir(f.home + "/d/linked", guard).ok());
  EXPECT_TRUE(exists(f.home + "/d/linked/kit.json", guard).value());

  for (const std::string& p : {f.home + "/out.wav", f.home + "/key"}) {
    EXPECT_EQ(read_text_file(p, guard).error(), "path not allowed: " + p);
    EXPECT_EQ(write_text_file(p, "x", guard).error(), "path not allowed: " + p);
    EXPECT_EQ(exists(p, guard).error(), "path not allowed: " + p);
  }
  EXPECT_EQ(testing::read_text(f.outside + "/picked.wav"), "w");
  EXPECT_EQ(testing::read_text(f.home + "/.ssh-key"), "key");
  // Rename and remove act on the link itself, which lies in scope.
  ASSERT_TRUE(rename_path(f.home + "/out.wav", f.home + "/out2.wav", guard).ok());
  ASSERT_TRUE(remove_path(f.home + "/out2.wav", guard).ok());
  EXPECT_EQ(testing::read_text(f.outside + "/picked.wav"), "w");
  // A folder the create would make through a link leading out is refused before it is made.
  ASSERT_EQ(::symlink(f.outside.c_str(), (f.home + "/away").c_str()), 0);
  EXPECT_EQ(make_dir(f.home + "/away/made", guard).error(), "path not allowed: " + f.home + "/away/made");
  EXPECT_FALSE(exists_here(f.outside + "/made"));
}

TEST(FsScope, LexicalNormalisation) {
  EXPECT_EQ(normalize_path_lexically("/a/./b//c/../d/"), "/a/b/d");
  EXPECT_EQ(normalize_path_lexically("/../.."), "/");
  EXPECT_EQ(normalize_path_lexically("/a/../../b"), "/b");
  EXPECT_EQ(normalize_path_lexically("a/b"), "");
}

}  // namespace
}  // namespace vlm::host
