// The release manifest ("latest.json"): the newest version and its archive for this machine.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "lib/result.h"

namespace vlm::host {

using Json = nlohmann::json;

std::string platform_key();  // "linux-" + uname -m, e.g. "linux-x86_64"
struct ReleaseManifest {
  std::string version, notes, pub_date;
  std::string url;        // the archive for platform_key()
  std::string signature;  // Base64 of the .minisig file's text
  std::string raw_json;   // the manifest text as read
};
// A manifest without `version`, without an entry for `platform`, or whose url/signature is not a
// string is an error (its text says what is missing).
Result<ReleaseManifest> parse_manifest(const std::string& text, const std::string& platform);

}  // namespace vlm::host
