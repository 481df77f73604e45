// RunStoreCalls: a program of calls (fuzz/call_program.h) on a persistent
// and a temporary storage, each checked against its model, with a last save
// and reload of both at the end. With ZELFUZZ_TRACE set in the environment
// each call is printed to stderr as it runs, to read a failing input by.
#include <cstdio>
#include <cstdlib>

#include "comrt/runtime.h"
#include "fuzz/call_program.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_sandbox.h"
#include "fuzz/persistent_calls.h"
#include "fuzz/temporary_calls.h"
#include "server/module_state.h"

namespace zelfuzz {
namespace {

bool IsTemporary(CallKind kind) { return kind >= CallKind::kTempCreate; }

std::string Check(std::string_view bytes) {
  const std::vector<Call> calls = DecodeCalls(bytes);
  PersistentCalls persistent;
  TemporaryCalls temporary;
  const bool trace = std::getenv("ZELFUZZ_TRACE") != nullptr;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (trace) std::fprintf(stderr, "%zu %s\n", i, DescribeCall(call).c_str());
    std::string failure = IsTemporary(call.kind) ? temporary.Run(call) : persistent.Run(call);
    if (!failure.empty()) {
      return "call " + std::to_string(i) + " " + DescribeCall(call) + ": " + failure;
    }
  }
  std::string failure = persistent.Finish();
  if (failure.empty()) failure = temporary.Finish();
  return failure.empty() ? "" : "at the end: " + failure;
}

}  // namespace

std::string RunStoreCalls(std::string_view bytes) {
  ClearSandbox();
  std::string failure = Check(bytes);
  SetErrorInfo(0, nullptr);
  if (failure.empty() && zelxml::ModuleLockCount() != 0) failure = "objects of the module leaked";
  return failure;
}

}  // namespace zelfuzz
