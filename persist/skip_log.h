// SkipLog: what a reader of a class file could not use, one line of text per
// element ("<file>: <element>: <reason>"), for IzelLoadReport
// (zelxml/load_report.h). ElementPath says where the reader is: a chain of
// elements on the reader's stack, turned into text only when something is
// noted, so a file that reads cleanly costs nothing here.
//
// A reason is given as pieces: UTF-16 texts, ASCII texts (const char*),
// decimal numbers (ULONG), GUIDs and statuses (StatusPiece, written in
// hexadecimal).
//
// A log keeps its first kMaxLines lines; beyond them it only counts, and
// TakeLines ends with one line that says how many more were noted, so that a
// file made of nothing but bad elements cannot grow the log without bound.
//
// A log belongs to one load on one thread. Noting never fails: a line that
// cannot be allocated is left out.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comrt/types.h"
#include "server/xml_document.h"

namespace zelxml {

// One step from the root: an element, and its 1-based position among its
// parent's children (0 for the root and for children found by tag).
struct ElementPath {
  const ElementPath* parent = nullptr;
  XmlElement element;
  std::size_t position = 0;
};

struct StatusPiece {
  HRESULT status;
};

class SkipLog {
 public:
  static constexpr std::size_t kMaxLines = 1000;

  explicit SkipLog(std::u16string_view file) noexcept;

  // Notes one line for the element at where.
  template <class... Pieces>
  void Note(const ElementPath& where, const Pieces&... pieces) noexcept {
    if (Full()) return;
    try {
      std::u16string reason;
      (Append(&reason, pieces), ...);
      lines_.push_back(Line(PathText(where), reason));
    } catch (const std::bad_alloc&) {
    }
  }
  // Notes one line for the file as a whole; kept also when the log is full.
  template <class... Pieces>
  void NoteFile(const Pieces&... pieces) noexcept {
    NoteItem(u"file", pieces...);
  }
  // Notes one line for an item of the file that no element path names (a
  // definition found to repeat the base chain's, say): "<file>: <item>:
  // <reason>". Kept also when the log is full.
  template <class... Pieces>
  void NoteItem(std::u16string_view item, const Pieces&... pieces) noexcept {
    try {
      std::u16string reason;
      (Append(&reason, pieces), ...);
      file_lines_.push_back(Line(item, reason));
    } catch (const std::bad_alloc&) {
    }
  }

  // The element lines in the order noted, then the count of those left out,
  // then the lines about the file.
  std::vector<std::u16string> TakeLines() noexcept;

 private:
  static void Append(std::u16string* out, std::u16string_view text) { out->append(text); }
  static void Append(std::u16string* out, const char16_t* text) { out->append(text); }
  static void Append(std::u16string* out, const char* ascii);
  static void Append(std::u16string* out, ULONG value);
  static void Append(std::u16string* out, const GUID& guid);
  static void Append(std::u16string* out, StatusPiece status);
  // "zel/objects/object[3]": lower-case tags, positions where known.
  static std::u16string PathText(const ElementPath& where);
  std::u16string Line(std::u16string_view element, std::u16string_view reason) const;

  // Counts the note once the log holds kMaxLines lines.
  bool Full() noexcept;

  std::u16string file_;  // empty when it could not be copied
  std::vector<std::u16string> lines_;
  std::vector<std::u16string> file_lines_;
  std::size_t left_out_ = 0;
};

}  // namespace zelxml
