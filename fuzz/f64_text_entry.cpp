// RunF64Text: the text of doubles against the standard library's.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_entries.h"
#include "platform/zelutils/number_format.h"

namespace zelfuzz {
namespace {

// Empty when WriteF64Text gives the text of std::to_chars for value (the
// special values aside) and the text reads back as value.
std::string CheckDouble(double value) {
  char text[zelutils::kF64TextCapacity];
  const char* end = zelutils::WriteF64Text(text, value);
  const std::string written(static_cast<const char*>(text), end);
  if (std::isnan(value)) return written == "nan" ? "" : "a NaN is not written \"nan\"";
  if (std::isinf(value)) {
    return written == (value < 0 ? "-inf" : "inf") ? "" : "an infinity is not written as one";
  }
  char expected[64];
  const char* expected_end = std::to_chars(expected, expected + sizeof expected, value).ptr;
  if (written != std::string(static_cast<const char*>(expected), expected_end)) {
    return "the text of " + std::string(static_cast<const char*>(expected), expected_end) + " is " +
           written;
  }
  double read = 0.0;
  const auto [stop, error] = std::from_chars(written.data(), written.data() + written.size(), read);
  if (error != std::errc() || stop != written.data() + written.size() ||
      std::bit_cast<std::uint64_t>(read) != std::bit_cast<std::uint64_t>(value)) {
    return "the text " + written + " does not read back as its double";
  }
  return "";
}

}  // namespace

std::string RunF64Text(std::string_view bytes) {
  // The input as decimal text, when it is one...
  double value = 0.0;
  const auto [stop, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  if (error == std::errc() && stop != bytes.data()) {
    if (std::string failure = CheckDouble(value); !failure.empty()) return failure;
  }
  // ... and as the bits of doubles, eight bytes each (a short tail padded
  // with zeros).
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
    if (std::string failure = CheckDouble(std::bit_cast<double>(bits)); !failure.empty()) {
      return failure;
    }
  }
  return "";
}

}  // namespace zelfuzz
