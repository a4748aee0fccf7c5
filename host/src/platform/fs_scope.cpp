/*
 * Decides whether a path may be used by comparing it with a list of roots, each kept in a lexical
 * and a resolved form. The constructor adds the fixed roots and grant() appends more; none is
 * removed. checked() is the base of the other tests, while guard() repeats only the resolved
 * comparison. The mutex protects the list alone, so the slower disk lookups are made without
 * holding it.
 */
#include "platform/fs_scope.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <utility>

namespace vlm::host {
namespace {

// Empty names are dropped, so extra slashes vanish: "/a//b/" gives "a" and "b". No returned name
// is empty, which lets under_root() read name[0].
std::vector<std::string> split_components(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::string join_components(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& p : parts) {
    out.push_back('/');
    out += p;
  }
  return out;
}

// Empty when realpath fails, for instance because some part of the path does not exist.
std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when `path` is `root` or lies below it and, for a recursive root with the leading-dot
// setting, no name after the root begins with ".".
bool under_root(const std::string& path, const std::string& root, bool recursive, bool literal_leading_dot) {
  // An empty root would become the prefix "/" below and match every absolute path.
  if (root.empty()) return false;
  if (path == root) return true;
  if (!recursive) return false;
  // The closing slash keeps the root "/data/a" from covering "/data/ab".
  std::string prefix = root == "/" ? "/" : root + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  if (!literal_leading_dot) return true;
  // Only names after the root count: a granted "/x/.cfg" covers "/x/.cfg/a" but not "/x/.cfg/.b".
  for (const auto& name : split_components(path.substr(prefix.size()))) {
    if (name[0] == '.') return false;
  }
  return true;
}

}  // namespace

std::string normalize_path_lexically(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  // C calls stop at a NUL, so the path checked would differ from the path opened.
  if (path.find('\0') != std::string::npos) return {};
  std::vector<std::string> out;
  for (auto& name : split_components(path)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(name));
  }
  return join_components(out);
}

std::string resolve_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  // Resolve the longest leading part that exists, following the kernel's own reading of "..".
  std::vector<std::string> parts = split_components(path);
  // Tries all parts first, then one fewer each time, down to "/". For "/a/b/new/x", where "/a/b"
  // links to "/c" and "new" is missing, four and three parts fail, two give "/c", and the result
  // is "/c/new/x".
  for (size_t keep = parts.size() + 1; keep-- > 0;) {
    std::vector<std::string> head(parts.begin(), parts.begin() + static_cast<long>(keep));
    std::string real = real_path(join_components(head));
    if (real.empty()) continue;
    std::string rest = real;
    for (size_t i = keep; i < parts.size(); ++i) rest += "/" + parts[i];
    return normalize_path_lexically(rest);
  }
  return normalize_path_lexically(path);
}

FsScope::FsScope(std::string home, std::string app_data, bool require_literal_leading_dot)
    : home_(std::move(home)),
      app_data_(std::move(app_data)),
      require_literal_leading_dot_(require_literal_leading_dot) {
  for (const std::string* base : {&app_data_, &home_}) {
    std::string lexical = normalize_path_lexically(*base);
    if (lexical.empty()) continue;
    // The links in a root are resolved once, here; a link changed later does not move the root.
    roots_.push_back(Root{lexical, resolve_path(lexical), true});
  }
}

// The caller must hold mutex_.
bool FsScope::matches(const std::string& path, bool use_resolved) const {
  const bool dot = require_literal_leading_dot_;
  for (const auto& root : roots_) {
    if (under_root(path, use_resolved ? root.resolved : root.lexical, root.recursive, dot)) return true;
    // A path may be written in its resolved form (a dialog can answer that way).
    if (!use_resolved && under_root(path, root.resolved, root.recursive, dot)) return true;
  }
  return false;
}

Result<std::string> FsScope::checked(const std::string& path) const {
  Error refused{"path not allowed: " + path};
  std::string lexical = normalize_path_lexically(path);
  if (lexical.empty()) return refused;
  // The path as written resolves through the kernel's reading of ".." (after symlinks); the lexical
  // form, which the operation will use, may resolve elsewhere: both must stay inside.
  std::string resolved = resolve_path(path);
  std::string resolved_lexical = resolve_path(lexical);
  if (resolved.empty() || resolved_lexical.empty()) return refused;
  std::lock_guard<std::mutex> lock(mutex_);
  // Example: with "/home/u/link" pointing to "/etc", the path "/home/u/link/../x" is "/home/u/x"
  // lexically but resolves to "/x", so the second test refuses it.
  if (!matches(lexical, false) || !matches(resolved, true) || !matches(resolved_lexical, true))
    return refused;
  return lexical;
}

Result<std::string> FsScope::checked_for_create(const std::string& path) const {
  auto target = checked(path);
  if (!target.ok()) return target;
  // Every missing folder above the target is one the create will make.
  std::string prefix;
  bool missing = false;
  const std::vector<std::string> parts = split_components(target.value());
  // Stops before the last part, the target, which is already checked.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    prefix += "/" + parts[i];
    struct stat st {};
    // Below the first missing folder everything is missing, so the disk is not asked again. lstat
    // counts a dangling link as present.
    if (!missing) missing = ::lstat(prefix.c_str(), &st) != 0;
    // Existing parents are not tested, since a folder such as "/home" lies outside the scope even
    // when the target is inside.
    if (missing && !checked(prefix).ok()) return Error{"path not allowed: " + path};
  }
  return target;
}

PathGuard FsScope::guard() const {
  return [this](const std::string& real_path) {
    // Locks on each call, so grants made after the guard was created count too.
    std::lock_guard<std::mutex> lock(mutex_);
    return matches(real_path, true);
  };
}

void FsScope::grant(const std::string& path) {
  std::string lexical = normalize_path_lexically(path);
  if (lexical.empty()) return;
  // Folder or file is decided now: a path that is no folder at this moment covers only itself,
  // even if a folder appears there later.
  Root root{lexical, resolve_path(path), is_directory(path)};
  std::lock_guard<std::mutex> lock(mutex_);
  roots_.push_back(std::move(root));
}

}  // namespace vlm::host
