// The task allocator. It is malloc underneath, so that blocks from
// CoTaskMemAlloc, zelAlloc and free() can be mixed freely.
#include <cstdlib>

#include "comrt/runtime.h"

extern "C" {

void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes); }

void* CoTaskMemRealloc(void* block, std::size_t bytes) { return std::realloc(block, bytes); }

void CoTaskMemFree(void* block) { std::free(block); }

}  // extern "C"
