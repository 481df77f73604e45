// The allocation-failure loop shared by the tables of edits (schema and
// value edits of the persistent store, object edits of the temporary store):
// each edit runs on a fresh fixture with every allocation failing in turn.
// A failure must give E_OUTOFMEMORY, leave what expect_unchanged checks as
// it was, and a retry on the same fixture must succeed. Where a failure
// outside the edit itself goes unreported by design, expect_done says what
// must hold when the edit succeeded all the same (null: every failure must
// be reported).
//
//   const AllocationEdit<SmallStore> kEdits[] = {{"SetString", act, unchanged}};
//   total += ExpectEditsSurviveAllocationFailures<SmallStore>(kEdits);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "tests/support/faulty_allocator.h"

namespace zeltest {

template <class Fixture>
struct AllocationEdit {
  const char* name;
  std::function<HRESULT(Fixture&)> act;
  std::function<void(Fixture&)> expect_unchanged;
  std::function<void(Fixture&)> expect_done = nullptr;
};

// Runs every edit of the table as described above; the allocation failures
// injected over all of them.
template <class Fixture>
std::int64_t ExpectEditsSurviveAllocationFailures(std::span<const AllocationEdit<Fixture>> edits) {
  std::int64_t total = 0;
  for (const AllocationEdit<Fixture>& edit : edits) {
    SCOPED_TRACE(edit.name);
    std::unique_ptr<Fixture> fixture;
    std::int64_t failures = 0;
    const HRESULT hr = FailEachAllocationInTurn(
        [&] { fixture = std::make_unique<Fixture>(); }, [&] { return edit.act(*fixture); },
        [&](std::int64_t n, HRESULT failed, const char* kind) {
          SCOPED_TRACE(FailedAllocation(n, kind));
          if (failed == S_OK && edit.expect_done) {
            edit.expect_done(*fixture);
            return;
          }
          EXPECT_EQ(failed, E_OUTOFMEMORY) << StatusText(failed);
          edit.expect_unchanged(*fixture);
          EXPECT_EQ(edit.act(*fixture), S_OK) << "a retry succeeds";
        },
        &failures);
    EXPECT_EQ(hr, S_OK);
    EXPECT_GT(failures, 0) << "the operation allocates";
    total += failures;
  }
  return total;
}

}  // namespace zeltest
