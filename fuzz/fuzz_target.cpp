// The libFuzzer target around one entry function of fuzz/fuzz_entries.h,
// chosen when the target is built: ZEL_FUZZ_ENTRY names it
// (fuzz/CMakeLists.txt). A failed check aborts, which libFuzzer reports as a
// crash and keeps the input of.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure =
      zelfuzz::ZEL_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
