// The allocation-failure injector over the task allocator and C++
// allocation: each form fails the way it must (null, or std::bad_alloc), the
// nth request fails and no other, nothing is counted outside an armed scope
// or on another thread, and the sanitizer still sees the blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "comrt/runtime.h"
#include "tests/support/faulty_allocator.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_TEST_HAS_LSAN 1
#endif
#endif
#ifdef ZEL_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace zeltest {
namespace {

// One request of each kind; true when it gave memory, false when it failed
// the way its form reports failure. The memory is given back.
struct AllocationForm {
  const char* name;
  std::function<bool()> request;
};

// Hides a block from the optimiser, which may otherwise drop a new and
// delete pair (and the allocation with it).
void* Escape(void* block) {
  asm volatile("" : "+r"(block) : : "memory");
  return block;
}

bool Throws(const std::function<void*()>& request, const std::function<void(void*)>& release) {
  try {
    release(Escape(request()));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool GivesNull(void* block, const std::function<void(void*)>& release) {
  if (!Escape(block)) return false;
  release(block);
  return true;
}

const AllocationForm kForms[] = {
    {"new",
     [] {
       return Throws([] { return new int(1); }, [](void* p) { delete static_cast<int*>(p); });
     }},
    {"new[]",
     [] {
       return Throws([] { return new int[4]; }, [](void* p) { delete[] static_cast<int*>(p); });
     }},
    {"new (nothrow)",
     [] {
       return GivesNull(new (std::nothrow) int(1), [](void* p) { delete static_cast<int*>(p); });
     }},
    {"new[] (nothrow)",
     [] {
       return GivesNull(new (std::nothrow) int[4], [](void* p) { delete[] static_cast<int*>(p); });
     }},
    {"new (aligned)",
     [] {
       struct alignas(64) Wide {
         char bytes[64];
       };
       return Throws([] { return new Wide; }, [](void* p) { delete static_cast<Wide*>(p); });
     }},
    {"new (aligned, nothrow)",
     [] {
       void* p = ::operator new (64, std::align_val_t{64}, std::nothrow);
       return GivesNull(p, [](void* q) { ::operator delete (q, std::align_val_t{64}); });
     }},
    {"new[] (aligned)",
     [] {
       return Throws([] { return ::operator new[](64, std::align_val_t{64}); },
                     [](void* p) { ::operator delete[](p, std::align_val_t{64}); });
     }},
    {"new[] (aligned, nothrow)",
     [] {
       void* p = ::operator new[](64, std::align_val_t{64}, std::nothrow);
       return GivesNull(p, [](void* q) { ::operator delete[](q, std::align_val_t{64}); });
     }},
    {"CoTaskMemAlloc", [] { return GivesNull(CoTaskMemAlloc(16), CoTaskMemFree); }},
    {"CoTaskMemRealloc (new block)",
     [] { return GivesNull(CoTaskMemRealloc(nullptr, 16), CoTaskMemFree); }},
    {"SysAllocString",
     [] {
       return GivesNull(SysAllocString(u"text"),
                        [](void* p) { SysFreeString(static_cast<BSTR>(p)); });
     }},
};

TEST(FaultyAllocatorTest, EachFormFailsAsItMustOnlyWhenArmed) {
  FaultyAllocator allocator;
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    {
      FaultyAllocator::Armed armed(allocator, 0);
      EXPECT_TRUE(form.request());
    }
    EXPECT_EQ(allocator.allocations(), 1) << "one request, counted once";
    EXPECT_FALSE(allocator.injected());
    bool gave = true;
    {
      FaultyAllocator::Armed armed(allocator, 1);
      gave = form.request();
    }
    EXPECT_FALSE(gave);
    EXPECT_TRUE(allocator.injected());
    EXPECT_TRUE(form.request()) << "nothing fails once the scope is gone";
  }
}

TEST(FaultyAllocatorTest, OnlyTheNthRequestFails) {
  FaultyAllocator allocator;
  void* blocks[5] = {};
  {
    FaultyAllocator::Armed armed(allocator, 3);
    for (void*& block : blocks) block = CoTaskMemAlloc(8);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks[i] == nullptr, i == 2) << i;
  for (void* block : blocks) CoTaskMemFree(block);
  EXPECT_EQ(allocator.allocations(), 5);
  EXPECT_STREQ(allocator.failed_kind(), "CoTaskMemAlloc");
}

TEST(FaultyAllocatorTest, AFailedReallocationKeepsTheBlock) {
  FaultyAllocator allocator;
  char* block = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  void* grown = nullptr;
  {
    FaultyAllocator::Armed armed(allocator, 1);
    grown = CoTaskMemRealloc(block, 1 << 20);
  }
  EXPECT_EQ(grown, nullptr);
  EXPECT_STREQ(block, "abc");
  CoTaskMemFree(block);
}

TEST(FaultyAllocatorTest, OtherThreadsAreNeitherCountedNorFailed) {
  FaultyAllocator allocator;
  std::atomic<int> step{0};
  bool other_failed = false;
  std::thread other([&] {
    while (step.load() != 1) std::this_thread::yield();
    void* block = CoTaskMemAlloc(8);
    other_failed = block == nullptr;
    CoTaskMemFree(block);
    step.store(2);
  });
  {
    FaultyAllocator::Armed armed(allocator, 1);
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
  }
  other.join();
  EXPECT_FALSE(other_failed);
  EXPECT_FALSE(allocator.injected()) << allocator.failed_kind();
}

// Three requests: a C++ object, a string's characters and a task block.
HRESULT ThreeAllocations() {
  try {
    auto number = std::make_unique<int>(1);
    std::string text(64, 'y');
    Escape(number.get());
    Escape(text.data());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  void* block = CoTaskMemAlloc(8);
  if (!block) return E_OUTOFMEMORY;
  CoTaskMemFree(block);
  return S_OK;
}

TEST(FaultyAllocatorTest, TheLoopStopsAtTheFirstRunWithoutAFailure) {
  std::int64_t failures = 0;
  std::vector<HRESULT> statuses;
  const HRESULT hr = FailEachAllocationInTurn(
      [] {}, ThreeAllocations,
      [&](std::int64_t, HRESULT failed, const char*) { statuses.push_back(failed); }, &failures);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(statuses, std::vector<HRESULT>(3, E_OUTOFMEMORY));
}

#ifdef ZEL_TEST_HAS_LSAN
// A block that comes through the replacement and is lost must still be a
// leak to LeakSanitizer. The pointer is kept only in a disguised form while
// the leak check runs, then freed, so the run ends clean.
// Makes a string and a task block through the replacement and returns their
// addresses disguised, so that no word in memory points at them.
__attribute__((noinline)) void MakeHiddenBlocks(std::uintptr_t mask, std::uintptr_t* object,
                                                std::uintptr_t* block) {
  *object = reinterpret_cast<std::uintptr_t>(new std::string(200, 'z')) ^ mask;
  *block = reinterpret_cast<std::uintptr_t>(CoTaskMemAlloc(300)) ^ mask;
}

TEST(FaultyAllocatorTest, LeakSanitizerSeesBlocksMadeThroughTheReplacement) {
  constexpr std::uintptr_t kMask = 0x5a5a5a5a5a5a5a5aull;
  std::uintptr_t hidden_object = 0;
  std::uintptr_t hidden_block = 0;
  FaultyAllocator allocator;
  {
    FaultyAllocator::Armed armed(allocator, 0);
    MakeHiddenBlocks(kMask, &hidden_object, &hidden_block);
  }
  ASSERT_EQ(allocator.allocations(), 3) << "the string, its characters and the block";
  EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
  delete reinterpret_cast<std::string*>(hidden_object ^ kMask);
  CoTaskMemFree(reinterpret_cast<void*>(hidden_block ^ kMask));
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

}  // namespace
}  // namespace zeltest
