// The file-system scope: which paths the page's file services may touch.
//
// Fixed entries: the application-data folder and the home folder, each itself and everything below
// it. With `require_literal_leading_dot` (the configuration's fs setting), a name beginning with "."
// below an entry is never matched (hidden files and folders stay out unless a grant names them).
// Paths the user picked in a dialog or dropped on a window are granted until the process ends: a
// file, or a folder with everything below it (hidden names, under the same setting, again only when
// the grant itself names them). Nothing is stored.
//
// A path is checked as written (made absolute-clean lexically, ".." never climbing above "/") and
// as it really resolves (symlinks followed for the part that exists), so neither a ".." nor a link
// can lead outside. An operation then acts on the lexical form that checked() hands back, never on
// the path as written: the kernel would otherwise walk the ".." steps itself, and a recursive
// create would make every folder the raw path names on its way. Relative paths are refused.
// That check is made before the operation; the operation itself (file_service) walks the lexical
// form by descriptors and asks guard() about the real path it found, so a name swapped for a link
// in between cannot carry it outside. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "lib/file_service.h"
#include "lib/result.h"

namespace vlm::host {

// "/a/./b//c/../d/" -> "/a/b/d"; "/.." -> "/". Empty for a relative or empty path.
std::string normalize_path_lexically(const std::string& path);

// The lexical form with symlinks resolved for the longest existing leading part; the rest is
// appended lexically. Empty for a relative path.
std::string resolve_path(const std::string& path);

class FsScope {
 public:
  FsScope(std::string home, std::string app_data, bool require_literal_leading_dot);

  // The path an operation acts on: the lexical form of `path`, when that form, `path` itself and
  // what each resolves to lie in scope. Otherwise the error "path not allowed: <path>".
  Result<std::string> checked(const std::string& path) const;
  // checked(path) for a folder to be created with its missing parents: every folder that the
  // create would make must lie in scope too (a hidden or outside parent is refused).
  Result<std::string> checked_for_create(const std::string& path) const;
  bool allows(const std::string& path) const { return checked(path).ok(); }
  // For the file operations on a checked path: true when the real path (every link resolved) lies
  // in scope. Valid while the scope lives.
  PathGuard guard() const;
  // Adds a picked or dropped path (and, when it is a folder, what lies below it) until exit.
  void grant(const std::string& path);

  const std::string& home() const { return home_; }
  const std::string& app_data() const { return app_data_; }

 private:
  // A root covers itself and, through "/**", every descendant (with the leading-dot setting, only
  // those whose names after the root do not begin with "."). A file grant covers only itself.
  struct Root {
    std::string lexical;
    std::string resolved;
    bool recursive;
  };

  bool matches(const std::string& path, bool use_resolved) const;

  std::string home_;
  std::string app_data_;
  bool require_literal_leading_dot_ = true;
  mutable std::mutex mutex_;
  std::vector<Root> roots_;
};

}  // namespace vlm::host
