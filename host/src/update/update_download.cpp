#include "update/update_download.h"

namespace vlm::host {
Result<std::string> fetch_text(const std::string&, bool, size_t) { return Error{"not built yet"}; }
Result<void> download_to_file(const std::string&, const std::string&, bool, const DownloadEvents&,
                              const std::atomic<bool>*) {
  return Error{"not built yet"};
}
}  // namespace vlm::host
