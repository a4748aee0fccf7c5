/*
 * Hands the two start-up records to the registry, which owns them from then on; a repeated type
 * aborts.
 */
#include "lib/app_state.h"

#include <cstdio>
#include <cstdlib>

namespace vlm::host {

void StateRegistry::duplicate(const char* type) {
  std::fprintf(stderr, "state registered twice: %s\n", type);
  std::abort();
}

void register_initial_state(StateRegistry& registry) {
  registry.manage(std::make_unique<WatcherState>());
  registry.manage(std::make_unique<LinkState>());
}

}  // namespace vlm::host
