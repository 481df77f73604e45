#include "model/value_string_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace {

// Every size up to past the longest inline copy, at every alignment of
// source and target within a word: the bytes copied are the source's, in
// order, and the bytes around the copy are not touched.
TEST(ValueStringCopyTest, CopiesExactlyTheBytesAtEverySizeAndAlignment) {
  constexpr std::size_t kMaxBytes = 160;
  constexpr std::size_t kGuard = 16;
  constexpr char kUntouched = '\x5A';
  std::array<char, kMaxBytes + 8> source{};
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t bytes = 0; bytes <= kMaxBytes; ++bytes) {
    for (std::size_t from = 0; from < 8; ++from) {
      for (std::size_t to = 0; to < 8; ++to) {
        SCOPED_TRACE(testing::Message() << bytes << " bytes from +" << from << " to +" << to);
        std::vector<char> target(kGuard + to + bytes + kGuard, kUntouched);
        zelxml::CopyStringBytes(target.data() + kGuard + to, source.data() + from, bytes);
        for (std::size_t i = 0; i < target.size(); ++i) {
          const std::size_t start = kGuard + to;
          const char expected =
              i >= start && i < start + bytes ? source[from + i - start] : kUntouched;
          ASSERT_EQ(target[i], expected) << "at " << i;
        }
      }
    }
  }
}

}  // namespace
