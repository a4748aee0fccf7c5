/*
 * Writes the line to stderr, flushes it, then aborts without unwinding.
 */
#include "lib/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace vlm::host {

void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vlm::host
