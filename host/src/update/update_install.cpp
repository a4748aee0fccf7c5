/*
 * Unpacks a release archive into a new folder beside the installation, checks the result, and
 * swaps the two folders by renaming. install_archive drives the steps, and extract passes each
 * entry through relative_path and entry_allowed before anything of it is written. Until the first
 * rename the installation is not touched, so a failure up to then only has to remove the new
 * folder. After that, a failed second rename is answered by moving the old folder back.
 */
#include "update/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vlm::host {
namespace {

// FTW_DEPTH visits a folder's contents before the folder, which remove() needs, and FTW_PHYS keeps
// the walk from following symbolic links. The first removal that fails ends the walk, and the
// caller is not told.
void remove_tree(const std::string& path) {
  ::nftw(
      path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// The entry's path inside the installation folder ("" for the folder itself), or an error for one
// that could reach outside it.
Result<std::string> relative_path(const char* raw) {
  // Splits the name at slashes and joins the useful parts again: "./bin//tool" becomes "bin/tool"
  // and "./" becomes "".
  if (raw == nullptr || *raw == '\0') return Error{"update archive has an entry without a name"};
  std::string path = raw;
  if (path[0] == '/') return Error{"update archive has an absolute entry: " + path};
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // Refused even where the path would come back inside, as in "a/../b". Only a whole component
    // counts, so "a..b" passes.
    if (part == "..") return Error{"update archive has an entry leaving its folder: " + path};
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
    // When no slash is left, end is the size, so this steps past it and ends the loop.
    start = end + 1;
  }
  return out;
}

// Lets through plain files and folders only. Hard links are recognised by their link target, as
// libarchive has no file type for them.
Result<void> entry_allowed(archive_entry* entry, const std::string& name) {
  if (archive_entry_hardlink(entry) != nullptr) return Error{"update archive has a hard link: " + name};
  if (archive_entry_symlink(entry) != nullptr) return Error{"update archive has a symbolic link: " + name};
  const auto type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) return Error{"update archive has a special file: " + name};
  return {};
}

std::string archive_message(archive* a, const char* what) {
  const char* detail = archive_error_string(a);
  return std::string(what) + (detail ? std::string(": ") + detail : std::string());
}

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

// Copies the current entry's data, block by block. The offset is passed on so that gaps in a
// sparse file stay in place. Any status but ARCHIVE_OK, warnings included, fails the copy.
Result<void> copy_data(archive* in, archive* out) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK) return Error{archive_message(in, "update archive is damaged")};
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
      return Error{archive_message(out, "update could not be written")};
    }
  }
}

// Both handles are freed on every return path by their Reader. On an error, entries already
// written stay in dest, and the caller removes them.
Result<void> extract(const std::string& archive_path, const std::string& dest) {
  Reader in(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return Error{archive_message(in.get(), "update archive unreadable")};
  }
  Reader out(archive_write_disk_new(), archive_write_free);
  // Entries are written under the new folder's absolute, symlink-free path (the process's working
  // folder is not ours to change), so the absolute-path refusal is done by relative_path() on the
  // entry's own name; the writer still refuses ".." and any symlink on the way.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  // Still true after the loop if the archive had no entries, which is an error of its own.
  bool first = true;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return Error{archive_message(in.get(), "update archive is damaged")};
    // libarchive also accepts uncompressed input without being asked, so the filter in use has to
    // be checked.
    if (first && archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP) {
      return Error{"update archive is not a gzip tar"};
    }
    first = false;
    auto rel = relative_path(archive_entry_pathname(entry));
    if (!rel.ok()) return Error{rel.error()};
    if (auto ok = entry_allowed(entry, rel.value()); !ok.ok()) return ok;
    if (rel.value().empty()) continue;  // "./": the new folder itself
    // The writer now sees a full path below dest instead of the entry's own name.
    archive_entry_set_pathname(entry, (dest + "/" + rel.value()).c_str());
    // Plain permissions only; owner and group stay the user's.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return Error{archive_message(out.get(), "update could not be written")};
    }
    if (archive_entry_size(entry) > 0) {
      if (auto ok = copy_data(in.get(), out.get()); !ok.ok()) return ok;
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return Error{archive_message(out.get(), "update could not be written")};
    }
  }
  if (first) return Error{"update archive is empty or not a gzip tar"};
  // Closing sets folder permissions and times that were held back during writing. The free done by
  // Reader would lose an error from this.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return Error{archive_message(out.get(), "update could not be written")};
  }
  return {};
}

// Keeps a lone "/", so the root does not turn into an empty path.
std::string without_trailing_slash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Result<void> install_archive(const std::string& archive_path, const std::string& install_dir) {
  const std::string target = without_trailing_slash(install_dir);
  struct stat installed {};
  if (target.empty() || ::stat(target.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode)) {
    return Error{"installation folder not found: " + install_dir};
  }
  // "/opt/app" gives the parent "/opt" and the base "/opt/app"; "/app" gives "/" and "/app"; a
  // bare "app" gives "." and "./app". The new folders are named from base and so share the
  // installation's parent, since rename() cannot cross file systems.
  const size_t slash = target.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string base = (parent == "/" ? "" : parent) + "/" + name;

  std::string fresh = base + ".update-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so fresh holds the real path from here
  // on.
  if (::mkdtemp(fresh.data()) == nullptr) {
    return Error{"no room for the update beside the installation: " + std::string(std::strerror(errno))};
  }
  // For every failure from here on: the new folder must not be left behind.
  auto fail = [&fresh](std::string message) {
    remove_tree(fresh);
    return Error{std::move(message)};
  };

  // The writer refuses symbolic links on the way, so one in the installation's own parent path
  // would otherwise fail the update.
  char* real = ::realpath(fresh.c_str(), nullptr);
  if (real == nullptr) return fail("the update folder could not be resolved");
  const std::string fresh_real = real;
  ::free(real);
  if (auto ok = extract(archive_path, fresh_real); !ok.ok()) return fail(ok.error());
  struct stat exe {};
  // lstat does not follow a link, so only a real file at the top passes.
  const std::string program = fresh + "/velmora";
  if (::lstat(program.c_str(), &exe) != 0 || !S_ISREG(exe.st_mode)) {
    return fail("update archive has no program \"velmora\" at its top");
  }
  // mkdtemp made the folder with mode 0700; once the program passes, it takes over the permissions
  // of the installed folder.
  if ((exe.st_mode & S_IXUSR) == 0) return fail("update archive's \"velmora\" is not executable");
  ::chmod(fresh.c_str(), installed.st_mode & 0777);

  // rename() replaces an empty folder, so the reserved name takes the old installation.
  std::string old = base + ".old-XXXXXX";
  if (::mkdtemp(old.data()) == nullptr) {
    return fail("no room for the update beside the installation: " + std::string(std::strerror(errno)));
  }
  if (::rename(target.c_str(), old.c_str()) != 0) {
    // The text is taken before the next call can overwrite errno.
    const std::string why = std::strerror(errno);
    ::rmdir(old.c_str());
    return fail("the installation could not be moved aside: " + why);
  }
  // Between the two renames there is no folder at the target path, so nothing else should be put
  // between them.
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    // If moving back fails too, the old installation survives only under its new name, which is
    // why that name is printed.
    if (::rename(old.c_str(), target.c_str()) != 0) {
      std::fprintf(stderr, "update: the old installation stays at %s\n", old.c_str());
    }
    return fail("the update could not be put in place: " + why);
  }
  // The update is already in place, so leftovers here do not turn it into a failure.
  remove_tree(old);
  return {};
}

}  // namespace vlm::host
