// An allocator for tests that counts the allocations made on the test's
// thread and makes a chosen one fail: the counterpart of
// faulty_file_system.h for memory.
//
//   zeltest::FaultyAllocator allocations;
//   {
//     FaultyAllocator::Armed armed(allocations, 3);  // the 3rd allocation fails
//     hr = storage->DefineClass(...);
//   }                                                  // counting stops here
//   allocations.injected()   // whether an allocation was made to fail
//
// What is counted, requests and the bytes they ask for: every form of
// operator new (the throwing forms then throw std::bad_alloc, the nothrow
// forms give null) and the task allocator
// (CoTaskMemAlloc, CoTaskMemRealloc, which keeps the old block when it fails)
// with the automation strings (SysAllocString, SysAllocStringLen); zelAlloc
// and every object made by CreateObject come through these. faulty_allocator.cpp, linked into
// the test program, replaces these functions for the whole program; each
// replacement hands the request on to the definition it replaces (the C++
// library's or the sanitizer's operator new, libcomrt's task allocator), so
// that the sanitizers see every block as they would without it. Nothing is
// counted outside an Armed scope, nor on another thread, so GoogleTest's and
// the test's own allocations never fail; the counters are plain thread-local
// integers, so the bookkeeping allocates nothing.
//
// One failure is injected per armed scope: the allocations after it succeed,
// so that the code that handles the failure runs as it would in a program.
// The count of failures injected in the whole run is printed when the
// program ends ("allocation failures injected: N"). To see where a failure
// lands, break on zeltest::AllocationFailureInjected in a debugger (its argument is n).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "comrt/types.h"

namespace zeltest {

class FaultyAllocator {
 public:
  FaultyAllocator() = default;
  FaultyAllocator(const FaultyAllocator&) = delete;
  FaultyAllocator& operator=(const FaultyAllocator&) = delete;

  // While it lives, the allocations of this thread are counted and the nth
  // (1-based) fails; 0 fails none and only counts.
  class Armed {
   public:
    Armed(FaultyAllocator& allocator, std::int64_t n);
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

   private:
    FaultyAllocator& allocator_;
  };

  // The allocations counted by the last Armed scope, and whether (and which
  // kind of) allocation was made to fail in it.
  std::int64_t allocations() const { return allocations_; }
  // The bytes those allocations asked for (freed or not).
  std::int64_t bytes() const { return bytes_; }
  bool injected() const { return injected_; }
  const char* failed_kind() const { return failed_kind_; }

  // Allocation failures injected in this program so far, on every allocator.
  static std::int64_t TotalInjected();

 private:
  std::int64_t allocations_ = 0;
  std::int64_t bytes_ = 0;
  bool injected_ = false;
  const char* failed_kind_ = "";
};

// Called at each injected failure; does nothing.
void AllocationFailureInjected(std::int64_t n);

// For traces: "allocation 3 (operator new) fails".
inline std::string FailedAllocation(std::int64_t n, const char* kind) {
  return "allocation " + std::to_string(n) + " (" + kind + ") fails";
}

// A status in hexadecimal, for messages.
inline std::string StatusText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// For n = 1, 2, ...: runs prepare() unarmed, then act() with the nth
// allocation failing, then check(n, hr, failed_kind) unarmed with the status
// act gave. Stops after the first run in which nothing was made to fail and
// returns its status (check is not called for it); E_UNEXPECTED when every
// one of limit runs had a failure. failures, when not null, receives the
// number of failures injected.
template <class Prepare, class Act, class Check>
HRESULT FailEachAllocationInTurn(Prepare prepare, Act act, Check check,
                                 std::int64_t* failures = nullptr, std::int64_t limit = 100000) {
  FaultyAllocator allocator;
  for (std::int64_t n = 1; n <= limit; ++n) {
    prepare();
    HRESULT hr = S_OK;
    {
      FaultyAllocator::Armed armed(allocator, n);
      hr = act();
    }
    if (!allocator.injected()) {
      if (failures) *failures = n - 1;
      return hr;
    }
    check(n, hr, allocator.failed_kind());
  }
  if (failures) *failures = limit;
  return E_UNEXPECTED;
}

}  // namespace zeltest
