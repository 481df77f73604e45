// Helpers shared by the tests: a fresh temporary directory, a temporary
// registry file for the duration of a test, and whole-file reads and writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "comrt/types.h"

namespace zeltest {

// A new empty directory below $TMPDIR (or /tmp), removed with its contents
// when the object is destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Points $ZEL_REGISTRY at a file in a fresh directory while it lives and
// restores the previous value afterwards.
class ScopedRegistry {
 public:
  ScopedRegistry();
  ~ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  bool had_previous_ = false;
  std::string previous_;
};

// The whole content of a file; an empty string when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces a file's content; returns false when it cannot be written.
bool WriteFile(const std::string& path, const std::string& bytes);
// Path of a fixture below tests/data.
std::string DataFile(const std::string& name);
// The processor time this thread has used, in seconds: bounds on it hold
// whatever else the machine runs.
double ThreadSeconds();
// How many times longer processor-bound work takes in the sanitizer build
// than in the plain one, with room to spare; bounds on ThreadSeconds are
// multiplied by it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kSanitizerSlowdown = 4.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kSanitizerSlowdown = 4.0;
#else
inline constexpr double kSanitizerSlowdown = 1.0;
#endif
#else
inline constexpr double kSanitizerSlowdown = 1.0;
#endif

// The attribute ids 1 to n ascending, descending and shuffled (a fixed
// seed), each with the name of its order: readers must not depend on it.
struct IdOrder {
  const char* order;
  std::vector<ULONG> ids;
};
std::vector<IdOrder> IdsInThreeOrders(std::size_t n);

// The absolute path of an existing file without symlinks; path itself when
// it cannot be resolved.
std::string RealPath(const std::string& path);

// The description of the thread's error object, which is taken away;
// "(no error object)" when there is none.
std::string TakeErrorDescription();

}  // namespace zeltest
