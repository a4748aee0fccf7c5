// Velmora's native host. Everything happens in run_shell, which also does the one piece of shutdown
// work (Link off, its transport thread ended); the exit skips teardown on purpose (the web view's
// own teardown must not change the exit code).
#include <unistd.h>

#include <cstdio>

#include "run_shell.h"

extern const vlm::host::EmbeddedTable kVlmEmbeddedWeb;

int main() {
  int code = vlm::host::run_shell(kVlmEmbeddedWeb);
  std::fflush(nullptr);
  _exit(code);
}
