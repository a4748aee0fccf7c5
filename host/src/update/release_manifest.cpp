/*
 * Names this machine as the manifest does and turns the manifest's JSON text into a
 * ReleaseManifest, stopping at the first required part that is missing or of the wrong kind. Bad
 * text comes back as an Error, not as an exception.
 */
#include "update/release_manifest.h"

#include <sys/utsname.h>

namespace vlm::host {

std::string platform_key() {
  struct utsname u {};
  // With this key parse_manifest fails later, unless the manifest lists it too.
  if (::uname(&u) != 0) return "linux-unknown";
  return std::string("linux-") + u.machine;
}

Result<ReleaseManifest> parse_manifest(const std::string& text, const std::string& platform) {
  // With exceptions off, a parse failure yields a discarded value, which has to be tested before j
  // is used.
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Error{"update manifest is not JSON"};
  if (!j.is_object()) return Error{"update manifest is not a JSON object"};
  ReleaseManifest m;
  m.raw_json = text;
  auto version = j.find("version");
  if (version == j.end() || !version->is_string() || version->get<std::string>().empty()) {
    return Error{"update manifest has no version"};
  }
  m.version = version->get<std::string>();
  // Optional texts: anything but a string reads as absent.
  for (auto [name, target] : {std::pair{"notes", &m.notes}, std::pair{"pub_date", &m.pub_date}}) {
    auto it = j.find(name);
    if (it != j.end() && it->is_string()) *target = it->get<std::string>();
  }
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object()) return Error{"update manifest has no platforms"};
  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) {
    return Error{"update manifest has no entry for " + platform};
  }
  // Unlike the texts above, both of these are required. Only their type is checked here.
  for (auto [name, target] : {std::pair{"url", &m.url}, std::pair{"signature", &m.signature}}) {
    auto it = entry->find(name);
    if (it == entry->end() || !it->is_string()) {
      return Error{"update manifest entry " + platform + " has no " + name + " text"};
    }
    *target = it->get<std::string>();
  }
  return m;
}

}  // namespace vlm::host
