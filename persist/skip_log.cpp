/*
 * Turns skipped elements into report lines. Element notes and notes about the file collect in
 * separate lists, and TakeLines joins them and leaves the log empty. The Append overloads and
 * PathText let std::bad_alloc escape to their noexcept callers, which catch it, so a line is kept
 * whole or not at all.
 */
#include "persist/skip_log.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "zelutils/zelutils.h"

namespace zelxml {

SkipLog::SkipLog(std::u16string_view file) noexcept {
  try {
    file_ = file;
  } catch (const std::bad_alloc&) {
  }
}

void SkipLog::Append(std::u16string* out, const char* ascii) {
  for (; *ascii; ++ascii) out->push_back(static_cast<char16_t>(*ascii));
}

void SkipLog::Append(std::u16string* out, ULONG value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
  Append(out, digits);
}

// The text is owned here and freed with zelFree, also when the append throws. A null result counts
// as out of memory, so the caller drops the line.
void SkipLog::Append(std::u16string* out, const GUID& guid) {
  std::unique_ptr<char, void (*)(void*)> text(zelGuidToString(guid), &zelFree);
  if (!text) throw std::bad_alloc();
  Append(out, text.get());
}

void SkipLog::Append(std::u16string* out, StatusPiece status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status.status));
  Append(out, text);
}

std::u16string SkipLog::PathText(const ElementPath& where) {
  std::vector<const ElementPath*> steps;
  // The parent links lead from the element up to the root, so the steps are collected first and
  // then walked backwards.
  for (const ElementPath* step = &where; step; step = step->parent) steps.push_back(step);
  std::u16string text;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (!text.empty()) text.push_back(u'/');
    std::u16string tag = (*it)->element.TagName();
    std::transform(tag.begin(), tag.end(), tag.begin(), [](char16_t c) {
      return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
    text += tag;
    if ((*it)->position != 0) {
      text.push_back(u'[');
      Append(&text, static_cast<ULONG>((*it)->position));
      text.push_back(u']');
    }
  }
  return text;
}

// With 1000 lines held, the 1001st note makes left_out_ 1.
bool SkipLog::Full() noexcept {
  if (lines_.size() < kMaxLines) return false;
  ++left_out_;
  return true;
}

std::vector<std::u16string> SkipLog::TakeLines() noexcept {
  try {
    if (left_out_ != 0) {
      std::u16string reason;
      Append(&reason, static_cast<ULONG>(left_out_));
      reason += u" more elements skipped";
      lines_.push_back(Line(u"file", reason));
    }
    // If this runs out of memory, the lines already moved are still returned and the rest are
    // dropped.
    for (auto& line : file_lines_) lines_.push_back(std::move(line));
  } catch (const std::bad_alloc&) {
  }
  file_lines_.clear();
  left_out_ = 0;
  return std::move(lines_);
}

std::u16string SkipLog::Line(std::u16string_view element, std::u16string_view reason) const {
  std::u16string line = file_;
  line += u": ";
  line += element;
  line += u": ";
  line += reason;
  return line;
}

}  // namespace zelxml
