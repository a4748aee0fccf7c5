// Replaces the installation folder with a release archive's contents (libarchive).
#pragma once

#include <string>

#include "lib/result.h"

namespace vlm::host {

// The archive is a gzip tar whose entries are the installation folder's contents. Extracts into a
// fresh folder beside install_dir (same parent, e.g. "<name>.update-XXXXXX"), requires a regular,
// executable "velmora" at its top, then swaps by two renames (install_dir -> "<name>.old-XXXXXX",
// new -> install_dir) and removes the old folder (best effort). Any failure removes the new folder
// and leaves install_dir untouched. Entries that are absolute, contain a ".." component, or are
// symlinks, hard links, devices, FIFOs or sockets fail the install: nothing is written outside the
// new folder.
Result<void> install_archive(const std::string& archive_path, const std::string& install_dir);

}  // namespace vlm::host
