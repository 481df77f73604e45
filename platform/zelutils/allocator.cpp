// zelAlloc and zelFree are the component runtime's task allocator, so blocks
// pass freely between zelFree and CoTaskMemFree.
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"

void* zelAlloc(std::size_t bytes) { return CoTaskMemAlloc(bytes); }

void zelFree(void* block) { CoTaskMemFree(block); }
