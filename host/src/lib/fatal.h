// The end of the process on a start-up failure.
#pragma once

#include <string>

namespace vlm::host {

// Ends the process at once after one line on the error output.
[[noreturn]] void fatal(const std::string& line);

}  // namespace vlm::host
