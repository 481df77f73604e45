#include "server/xml_markup_scan.h"

#include <array>
#include <cstring>

namespace zelxml {
namespace {

// The parser's classes of name bytes: a name starts with a letter, '_', ':'
// or a byte of a multi-byte sequence, and goes on with those, digits, '-'
// and '.'.
enum : unsigned char { kNameStart = 1, kNamePart = 2 };
constexpr auto kNameBytes = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const bool start =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    const bool part = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    table[c] = static_cast<unsigned char>((start ? kNameStart : 0) | (part ? kNamePart : 0));
  }
  return table;
}();

bool IsNameStart(char c) { return kNameBytes[static_cast<unsigned char>(c)] & kNameStart; }
bool IsNamePart(char c) { return kNameBytes[static_cast<unsigned char>(c)] & kNamePart; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsUpper(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(name[i]) != upper[i]) return false;
  }
  return true;
}

constexpr std::size_t kNone = std::string_view::npos;

// One pass; every step leaves pos_ past what it read, or answers false for
// "no split".
class MarkupScanner {
 public:
  // Scans for the content and its children, or, when start is given, up to
  // the first child only.
  MarkupScanner(std::string_view text, std::string_view upper_tag, MarkupChildVisitor* children,
                SplitElementStart* start)
      : text_(text), upper_tag_(upper_tag), children_(children), start_(start) {}

  bool FindStart() { return SkipProlog() && Content(); }

  std::optional<MarkupRange> RunFrom(std::size_t begin, std::string_view name) {
    if (!ContentFrom(begin, name)) return std::nullopt;
    return CheckedContent();
  }

 private:
  std::optional<MarkupRange> CheckedContent() const {
    // The parser ends its text at a NUL byte, which in a run of children
    // would end the run quietly instead of failing the document.
    if (std::memchr(text_.data() + content_.begin, 0, content_.end - content_.begin)) {
      return std::nullopt;
    }
    return content_;
  }

  // A start tag that the pass has read: its name, and whether it is an
  // empty-element tag.
  struct Tag {
    std::string_view name;
    bool empty = false;
  };

  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  bool StartsWith(std::size_t i, std::string_view prefix) const {
    return text_.compare(i, prefix.size(), prefix) == 0;
  }
  // Moves past the first occurrence of end at or after from.
  bool SkipPast(std::size_t from, std::string_view end) {
    const std::size_t found = text_.find(end, from);
    if (found == kNone) return false;
    pos_ = found + end.size();
    return true;
  }

  // Up to the root's start tag; pos_ is left on its '<'.
  bool SkipProlog() {
    for (;;) {
      pos_ = text_.find('<', pos_);
      if (pos_ == kNone) return false;
      const char next = At(pos_ + 1);
      if (IsNameStart(next)) return true;
      if (next == '?') {
        if (!SkipProcessingInstruction(nullptr)) return false;
      } else if (StartsWith(pos_, "<!--")) {
        if (!SkipPast(pos_ + 4, "-->")) return false;
      } else if (StartsWith(pos_, "<!DOCTYPE")) {
        if (!SkipDoctype()) return false;
      } else {
        return false;
      }
    }
  }

  // "<?target ... ?>"; *is_xml tells whether the target is "xml" in any case.
  bool SkipProcessingInstruction(bool* is_xml) {
    std::size_t i = pos_ + 2;
    if (!IsNameStart(At(i))) return false;
    const std::size_t target = i;
    while (IsNamePart(At(i))) ++i;
    if (is_xml) *is_xml = EqualsUpper(text_.substr(target, i - target), "XML");
    return SkipPast(i, "?>");
  }

  // The DOCTYPE as the parser reads it: '<!' opens a group that '>' closes,
  // "<![" an ignored section up to its "]]>" (nested ones counted),
  // quoted strings, comments and processing instructions are skipped whole,
  // and any other '<' is refused.
  bool SkipDoctype() {
    std::size_t i = pos_ + 2;
    std::size_t depth = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '<' && At(i + 1) == '!' && At(i + 2) != '-') {
        if (At(i + 2) == '[') {
          i = SkipIgnoredSection(i);
          if (i == kNone) return false;
        } else {
          i += 2;
          ++depth;
        }
      } else if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, i + 1);
        if (close == kNone) return false;
        i = close + 1;
      } else if (c == '<') {
        std::string_view end;
        if (At(i + 1) == '?') {
          end = "?>";
        } else if (StartsWith(i, "<!--")) {
          end = "-->";
        } else {
          return false;
        }
        const std::size_t found = text_.find(end, i + (end.size() == 2 ? 2 : 4));
        if (found == kNone) return false;
        i = found + end.size();
      } else if (c == '>') {
        if (depth == 0) {
          pos_ = i + 1;
          return true;
        }
        --depth;
        ++i;
      } else {
        ++i;
      }
    }
    return false;
  }

  // "<![ ... ]]>" inside the DOCTYPE, from its '<'; the index past it.
  std::size_t SkipIgnoredSection(std::size_t i) const {
    std::size_t depth = 0;
    i += 3;
    while (i < text_.size()) {
      if (StartsWith(i, "<![")) {
        i += 3;
        ++depth;
      } else if (StartsWith(i, "]]>")) {
        i += 3;
        if (depth == 0) return i;
        --depth;
      } else {
        ++i;
      }
    }
    return kNone;
  }

  // The start tag at pos_ (its '<', a name byte after it): its name, then
  // attributes up to the '>' outside quotes. A '<' outside quotes, or a '/'
  // not right before the '>', is refused.
  bool ReadStartTag(Tag* tag) {
    std::size_t i = pos_ + 1;
    const std::size_t name = i;
    while (IsNamePart(At(i))) ++i;
    tag->name = text_.substr(name, i - name);
    const char after = At(i);
    if (!IsSpace(after) && after != '/' && after != '>') return false;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '>') {
        tag->empty = false;
        pos_ = i + 1;
        return true;
      }
      if (c == '/') {
        if (At(i + 1) != '>') return false;
        tag->empty = true;
        pos_ = i + 2;
        return true;
      }
      if (c == '"' || c == '\'') {
        i = text_.find(c, i + 1);
        if (i == kNone) return false;
      } else if (c == '<') {
        return false;
      }
    }
    return false;
  }

  // The end tag at pos_ ("</"): when name is given, its name must be that
  // one exactly, followed by optional white space and '>'; otherwise it
  // only has to end.
  bool ReadEndTag(const std::string_view* name) {
    std::size_t i = pos_ + 2;
    if (!name) return SkipPast(i, ">");
    if (!StartsWith(i, *name) || IsNamePart(At(i + name->size()))) return false;
    i += name->size();
    while (IsSpace(At(i))) ++i;
    if (At(i) != '>') return false;
    pos_ = i + 1;
    return true;
  }

  // From the root's start tag to the found element's end tag. Depth 1 is
  // the root's content, 2 that of its children (the found element's
  // among them), 3 that of the found element's children.
  bool Content() {
    Tag tag;
    if (!ReadStartTag(&tag) || tag.empty) return false;
    depth_ = 1;
    names_[1] = tag.name;
    return Walk();
  }

  // From begin, a point between the found element's children.
  bool ContentFrom(std::size_t begin, std::string_view name) {
    pos_ = begin;
    depth_ = 2;
    names_[2] = name;
    in_found_ = true;
    content_.begin = begin;
    return Walk();
  }

  // From pos_ at depth_ to the found element's end tag.
  bool Walk() {
    Tag tag;
    std::size_t& depth = depth_;
    std::size_t child_begin = 0;
    for (;;) {
      pos_ = text_.find('<', pos_);
      if (pos_ == kNone) return false;
      const std::size_t open = pos_;
      const char next = At(pos_ + 1);
      if (next == '/') {
        if (!ReadEndTag(depth < kTracked ? &names_[depth] : nullptr)) return false;
        --depth;
        if (depth == 0) return false;  // the root ended without the element
        if (in_found_ && depth == 2 && children_) children_->Child(MarkupRange{child_begin, pos_});
        if (in_found_ && depth == 1) {
          content_.end = open;
          return true;
        }
      } else if (IsNameStart(next)) {
        if (!ReadStartTag(&tag)) return false;
        if (!in_found_ && depth == 1 && EqualsUpper(tag.name, upper_tag_)) {
          if (tag.empty) return false;
          in_found_ = true;
          content_.begin = pos_;
          if (start_) *start_ = SplitElementStart{pos_, tag.name, 0, {}};
        } else if (in_found_ && depth == 2) {
          if (start_) {
            start_->first_child = open;
            start_->first_child_name = tag.name;
            return true;
          }
          child_begin = open;
          if (tag.empty) children_->Child(MarkupRange{open, pos_});
        }
        if (!tag.empty) {
          ++depth;
          if (depth < kTracked) names_[depth] = tag.name;
        }
      } else if (next == '?') {
        bool is_xml = false;
        if (!SkipProcessingInstruction(&is_xml)) return false;
        // A declaration among the children would stand at the top of a run.
        if (is_xml && in_found_ && depth == 2) return false;
      } else if (StartsWith(pos_, "<!--")) {
        if (!SkipPast(pos_ + 4, "-->")) return false;
      } else if (StartsWith(pos_, "<![CDATA[")) {
        if (!SkipPast(pos_ + 9, "]]>")) return false;
      } else {
        return false;
      }
    }
  }

  // Depths whose element names are kept: the root, its children and the
  // found element's children.
  static constexpr std::size_t kTracked = 4;

  std::string_view text_;
  std::string_view upper_tag_;
  MarkupChildVisitor* children_;  // null when start_ is given
  SplitElementStart* start_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool in_found_ = false;
  std::array<std::string_view, kTracked> names_{};
  MarkupRange content_;
};

}  // namespace

std::optional<MarkupRange> FindSplitContentFrom(std::string_view text, std::size_t begin,
                                                std::string_view name,
                                                MarkupChildVisitor* children) {
  return MarkupScanner(text, {}, children, nullptr).RunFrom(begin, name);
}

std::optional<SplitElementStart> FindSplitElement(std::string_view text,
                                                  std::string_view upper_tag) {
  SplitElementStart start;
  if (!MarkupScanner(text, upper_tag, nullptr, &start).FindStart()) return std::nullopt;
  return start;
}

}  // namespace zelxml
