// The page's heap: every block the page gets, from vlm_alloc or returned by another export, comes
// from vlm_alloc, so that vlm_heap_blocks counts what the page still holds.
#pragma once

extern "C" {
void* vlm_alloc(unsigned long bytes);
void vlm_free(void* p);
unsigned long vlm_heap_blocks();
}
