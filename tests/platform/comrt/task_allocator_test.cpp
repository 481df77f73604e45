#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "comrt/runtime.h"

namespace {

// The task allocator must be malloc underneath: blocks pass freely between
// it and malloc/free (the sanitizer build reports any mismatch).
TEST(TaskAllocator, BlocksMixWithMallocAndFree) {
  char* block = static_cast<char*>(std::malloc(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(CoTaskMemRealloc(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  CoTaskMemFree(block);

  void* task_block = CoTaskMemAlloc(16);
  ASSERT_NE(task_block, nullptr);
  std::free(task_block);

  CoTaskMemFree(nullptr);
}

}  // namespace
