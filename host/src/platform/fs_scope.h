// The file-system scope: which paths the page's file services may touch.
//
// Fixed entries: the application-data folder and the home folder, each itself and everything below
// it. Below an entry, a name beginning with "." is never matched (hidden files and folders stay out
// unless a grant names them). Paths the user picked in a dialog or dropped on a window are granted
// until the process ends: a file, or a folder with everything below it (hidden names again only when
// the grant itself names them). Nothing is stored.
//
// A path is checked twice: as written (made absolute-clean lexically, ".." never climbing above
// "/") and as it really resolves (symlinks followed for the part that exists), so neither a ".."
// nor a link can lead outside. Relative paths are refused. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vlm::host {

// "/a/./b//c/../d/" -> "/a/b/d"; "/.." -> "/". Empty for a relative or empty path.
std::string normalize_path_lexically(const std::string& path);

// The lexical form with symlinks resolved for the longest existing leading part; the rest is
// appended lexically. Empty for a relative path.
std::string resolve_path(const std::string& path);

class FsScope {
 public:
  FsScope(std::string home, std::string app_data);

  bool allows(const std::string& path) const;
  // Adds a picked or dropped path (and, when it is a folder, what lies below it) until exit.
  void grant(const std::string& path);

  const std::string& home() const { return home_; }
  const std::string& app_data() const { return app_data_; }

 private:
  // A root covers itself and, through "/**", every descendant whose names after the root do not
  // begin with ".". A file grant covers only itself.
  struct Root {
    std::string lexical;
    std::string resolved;
    bool recursive;
  };

  bool matches(const std::string& path, bool use_resolved) const;

  std::string home_;
  std::string app_data_;
  mutable std::mutex mutex_;
  std::vector<Root> roots_;
};

}  // namespace vlm::host
