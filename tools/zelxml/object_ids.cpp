/*
 * Swaps ids in text in a single pass from left to right, without parsing the XML around them.
 */
#include "object_ids.h"

#include <cctype>

#include "file_io.h"

namespace zelxml_tool {
namespace {

constexpr size_t kGuidTextLength = 36;

bool IsGuidTextAt(const std::string& text, size_t at) {
  if (at + kGuidTextLength > text.size()) return false;
  for (size_t i = 0; i < kGuidTextLength; ++i) {
    const char c = text[at + i];
    const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_position ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string ReplaceIds(const std::string& text, const IdReplacements& replacements) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (IsGuidTextAt(text, i)) {
      // Hex digits of either case count as a GUID, but the lookup is exact, so an upper-case id
      // does not match a lower-case key and is copied unchanged.
      auto found = replacements.find(text.substr(i, kGuidTextLength));
      result += found == replacements.end() ? text.substr(i, kGuidTextLength) : found->second;
      // The whole id is skipped and its replacement is not scanned again, so a map of A to B and B
      // to A exchanges the two.
      i += kGuidTextLength;
    } else {
      result += text[i++];
    }
  }
  return result;
}

HRESULT ReplaceIdsInFile(const std::string& path, const IdReplacements& replacements,
                         Failure* failure) {
  std::string text;
  HRESULT hr = ReadFileText(path, &text, failure);
  if (FAILED(hr)) return hr;
  const std::string replaced = ReplaceIds(text, replacements);
  // A file with nothing to replace is not written.
  if (replaced == text) return S_OK;
  return WriteFileText(path, replaced, failure);
}

}  // namespace zelxml_tool
