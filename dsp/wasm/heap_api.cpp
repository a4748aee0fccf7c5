// Heap management for the page: byte offsets into the core's memory. A zero offset means the
// allocation failed; the page turns that into its out-of-memory error. The blocks the page holds
// are counted: the page replaces an instance (to give its memory back) only when it holds none.
#include "heap_api.h"

#include <cstdlib>

#include "export.h"

namespace {

unsigned long page_blocks = 0;  // blocks handed to the page and not yet freed

}  // namespace

VLM_EXPORT("vlm_alloc") void* vlm_alloc(unsigned long bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (p != nullptr) ++page_blocks;
  return p;
}

VLM_EXPORT("vlm_free") void vlm_free(void* p) {
  if (p == nullptr) return;
  --page_blocks;
  std::free(p);
}

VLM_EXPORT("vlm_heap_blocks") unsigned long vlm_heap_blocks() { return page_blocks; }

VLM_EXPORT("vlm_abi_version") int vlm_abi_version() { return 1; }
