// Heap management for the page: byte offsets into the core's memory. A zero offset means the
// allocation failed; the page turns that into its out-of-memory error.
#include <cstdlib>

#include "export.h"

VLM_EXPORT("vlm_alloc") void* vlm_alloc(unsigned long bytes) { return std::malloc(bytes ? bytes : 1); }
VLM_EXPORT("vlm_free") void vlm_free(void* p) { std::free(p); }
VLM_EXPORT("vlm_abi_version") int vlm_abi_version() { return 1; }
