#include "update/update_install.h"

namespace vlm::host {
Result<void> install_archive(const std::string&, const std::string&) { return Error{"not built yet"}; }
}  // namespace vlm::host
