// Helpers of zelutils's conversions from text: the white space that every
// conversion ignores around a text, and comparison without regard to ASCII
// letter case. Both are independent of the process locale, so a program that
// calls setlocale reads files exactly as any other. Pure functions; safe for
// any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zelutils {

// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The text without the ASCII white space around it.
constexpr std::string_view TrimmedText(std::string_view view) {
  while (!view.empty() && IsAsciiSpace(view.front())) view.remove_prefix(1);
  while (!view.empty() && IsAsciiSpace(view.back())) view.remove_suffix(1);
  return view;
}

// The same for a NUL-terminated text; empty for null.
constexpr std::string_view TrimmedText(const char* text) {
  return text ? TrimmedText(std::string_view(text)) : std::string_view();
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Whether every text of a table is free of upper-case ASCII letters, as
// IndexOfText needs.
constexpr bool AllLowerCase(std::span<const std::string_view> texts) {
  for (std::string_view text : texts) {
    for (char c : text) {
      if (AsciiLower(c) != c) return false;
    }
  }
  return true;
}

// The index of the entry of lower_texts (a table without upper-case letters)
// that equals text, white space around text ignored, in any letter case; 0
// when none does (every enumeration's first text names its default value).
constexpr std::int32_t IndexOfText(std::span<const std::string_view> lower_texts,
                                   std::string_view text) {
  const std::string_view trimmed = TrimmedText(text);
  for (std::size_t i = 0; i < lower_texts.size(); ++i) {
    const std::string_view candidate = lower_texts[i];
    if (candidate.size() != trimmed.size()) continue;
    std::size_t j = 0;
    while (j < trimmed.size() && AsciiLower(trimmed[j]) == candidate[j]) ++j;
    if (j == trimmed.size()) return static_cast<std::int32_t>(i);
  }
  return 0;
}

}  // namespace zelutils
