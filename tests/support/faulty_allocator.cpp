// The replacements behind FaultyAllocator. A definition in the program takes
// precedence over the C++ library's and libcomrt's, for the module linked
// into the test as for the shared libraries; each one asks whether this
// allocation is to fail and otherwise hands the request on, through
// dlsym(RTLD_NEXT), to the definition it replaces. The C++ library's own
// forms call one another (new[] calls new, nothrow new calls new): a request
// already on its way is not counted again.
#include "tests/support/faulty_allocator.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "comrt/runtime.h"

namespace zeltest {
namespace {

static_assert(std::is_same_v<std::size_t, unsigned long>,
              "the mangled names below are those of a 64-bit size_t");

struct ThreadState {
  bool armed = false;
  bool forwarding = false;  // inside a replacement: nested requests are the same one
  std::int64_t counted = 0;
  std::int64_t bytes = 0;
  std::int64_t fail_at = 0;
  bool injected = false;
  const char* failed_kind = "";
};

thread_local ThreadState state;
std::atomic<std::int64_t> total_injected{0};

// Prints the run's figure when the program ends.
struct Summary {
  ~Summary() {
    const std::int64_t total = total_injected.load();
    if (total > 0)
      std::printf("allocation failures injected: %lld\n", static_cast<long long>(total));
  }
} summary;

}  // namespace

// Kept out of line for a debugger's breakpoint.
__attribute__((noinline)) void AllocationFailureInjected(std::int64_t n) {
  asm volatile("" : : "r"(n));
}

namespace {

// Counts one request of bytes; true when it is the one to fail.
bool Fails(const char* kind, std::size_t bytes) {
  ThreadState& self = state;
  if (!self.armed || self.forwarding) return false;
  self.bytes += static_cast<std::int64_t>(bytes);
  if (++self.counted != self.fail_at) return false;
  self.injected = true;
  self.failed_kind = kind;
  total_injected.fetch_add(1);
  AllocationFailureInjected(self.counted);
  return true;
}

// The bytes SysAllocString asks for: the text with its terminator.
std::size_t StringBytes(LPCOLESTR text) {
  std::size_t length = 0;
  while (text && text[length] != 0) ++length;
  return (length + 1) * sizeof(OLECHAR);
}

// Marks the request as on its way to the replaced definition.
class Forwarding {
 public:
  Forwarding() : outer_(state.forwarding) { state.forwarding = true; }
  ~Forwarding() { state.forwarding = outer_; }
  Forwarding(const Forwarding&) = delete;
  Forwarding& operator=(const Forwarding&) = delete;

 private:
  bool outer_;
};

// The definition that the program's own one replaces.
template <class Function>
Function Replaced(const char* symbol) {
  void* found = dlsym(RTLD_NEXT, symbol);
  if (!found) {
    std::fprintf(stderr, "faulty allocator: no definition of %s to hand on to\n", symbol);
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

using Plain = void* (*)(std::size_t);
using Nothrow = void* (*)(std::size_t, const std::nothrow_t&);
using Aligned = void* (*)(std::size_t, std::align_val_t);
using AlignedNothrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&);

}  // namespace

FaultyAllocator::Armed::Armed(FaultyAllocator& allocator, std::int64_t n) : allocator_(allocator) {
  state = ThreadState{};
  state.armed = true;
  state.fail_at = n;
}

FaultyAllocator::Armed::~Armed() {
  allocator_.allocations_ = state.counted;
  allocator_.bytes_ = state.bytes;
  allocator_.injected_ = state.injected;
  allocator_.failed_kind_ = state.failed_kind;
  state = ThreadState{};
}

std::int64_t FaultyAllocator::TotalInjected() { return total_injected.load(); }

}  // namespace zeltest

using zeltest::Fails;
using zeltest::Forwarding;
using zeltest::Replaced;
using zeltest::StringBytes;

void* operator new(std::size_t size) {
  static const auto next = Replaced<zeltest::Plain>("_Znwm");
  if (Fails("operator new", size)) throw std::bad_alloc();
  Forwarding forwarding;
  return next(size);
}

void* operator new[](std::size_t size) {
  static const auto next = Replaced<zeltest::Plain>("_Znam");
  if (Fails("operator new[]", size)) throw std::bad_alloc();
  Forwarding forwarding;
  return next(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  static const auto next = Replaced<zeltest::Nothrow>("_ZnwmRKSt9nothrow_t");
  if (Fails("operator new (nothrow)", size)) return nullptr;
  Forwarding forwarding;
  return next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  static const auto next = Replaced<zeltest::Nothrow>("_ZnamRKSt9nothrow_t");
  if (Fails("operator new[] (nothrow)", size)) return nullptr;
  Forwarding forwarding;
  return next(size, tag);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
  static const auto next = Replaced<zeltest::Aligned>("_ZnwmSt11align_val_t");
  if (Fails("operator new (aligned)", size)) throw std::bad_alloc();
  Forwarding forwarding;
  return next(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
  static const auto next = Replaced<zeltest::Aligned>("_ZnamSt11align_val_t");
  if (Fails("operator new[] (aligned)", size)) throw std::bad_alloc();
  Forwarding forwarding;
  return next(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& tag) noexcept {
  static const auto next = Replaced<zeltest::AlignedNothrow>("_ZnwmSt11align_val_tRKSt9nothrow_t");
  if (Fails("operator new (aligned, nothrow)", size)) return nullptr;
  Forwarding forwarding;
  return next(size, alignment, tag);
}

void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
  static const auto next = Replaced<zeltest::AlignedNothrow>("_ZnamSt11align_val_tRKSt9nothrow_t");
  if (Fails("operator new[] (aligned, nothrow)", size)) return nullptr;
  Forwarding forwarding;
  return next(size, alignment, tag);
}

// The program is built with hidden visibility; the replacements must be
// visible to the shared libraries.
#define ZEL_REPLACEMENT __attribute__((visibility("default")))

extern "C" {

ZEL_REPLACEMENT void* CoTaskMemAlloc(std::size_t bytes) {
  static const auto next = Replaced<void* (*)(std::size_t)>("CoTaskMemAlloc");
  if (Fails("CoTaskMemAlloc", bytes)) return nullptr;
  Forwarding forwarding;
  return next(bytes);
}

// A failing reallocation leaves the block as it was.
ZEL_REPLACEMENT void* CoTaskMemRealloc(void* block, std::size_t bytes) {
  static const auto next = Replaced<void* (*)(void*, std::size_t)>("CoTaskMemRealloc");
  if (Fails("CoTaskMemRealloc", bytes)) return nullptr;
  Forwarding forwarding;
  return next(block, bytes);
}

// Replaced as well as SysAllocStringLen: a compiler may build the call
// between the two into libcomrt.
ZEL_REPLACEMENT BSTR SysAllocString(LPCOLESTR text) {
  static const auto next = Replaced<BSTR (*)(LPCOLESTR)>("SysAllocString");
  if (Fails("SysAllocString", StringBytes(text))) return nullptr;
  Forwarding forwarding;
  return next(text);
}

ZEL_REPLACEMENT BSTR SysAllocStringLen(LPCOLESTR text, ULONG length) {
  static const auto next = Replaced<BSTR (*)(LPCOLESTR, ULONG)>("SysAllocStringLen");
  if (Fails("SysAllocStringLen", (std::size_t{length} + 1) * sizeof(OLECHAR))) return nullptr;
  Forwarding forwarding;
  return next(text, length);
}

}  // extern "C"
