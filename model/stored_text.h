// StoredText: a view of a text held in one of two forms, as string values
// hold theirs: a text that is ASCII throughout one byte a unit, any other
// text in UTF-16. The form is canonical where texts are stored (a text is
// held in the ASCII form exactly when every unit is below U+0080), so
// readers only choose the loop for the form; the units are the same either
// way. A terminator of the form's width follows the units of every view
// made from stored values. A view does not own its units: it is valid as
// long as what it was taken from is unchanged. Any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "model/value_string_copy.h"

namespace zelxml {

// Whether every unit of text is below U+0080. One pass without an early
// exit, which the compiler vectorises.
template <class Unit>
bool IsAsciiText(std::basic_string_view<Unit> text) {
  std::make_unsigned_t<Unit> any = 0;
  for (Unit unit : text) any |= static_cast<std::make_unsigned_t<Unit>>(unit);
  return any < 0x80;
}

class StoredText {
 public:
  // The empty text (a terminator follows it).
  StoredText() = default;
  // units must be ASCII throughout.
  static StoredText Ascii(std::string_view units) {
    return StoredText(units.data(), units.size(), true);
  }
  static StoredText Wide(std::u16string_view units) {
    return StoredText(units.data(), units.size(), false);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool IsAscii() const { return ascii_; }
  // The units in their form; only for that form.
  std::string_view AsciiUnits() const { return {static_cast<const char*>(units_), size_}; }
  std::u16string_view WideUnits() const { return {static_cast<const char16_t*>(units_), size_}; }

  // Calls visit with the units as std::string_view (the ASCII form) or as
  // std::u16string_view, and returns what it returns: the writers' loops
  // are templates over the unit type.
  template <class Visit>
  decltype(auto) VisitUnits(Visit&& visit) const {
    return ascii_ ? visit(AsciiUnits()) : visit(WideUnits());
  }

  // The units in UTF-16 and a terminator at out, which has room for
  // size() + 1 units; the view must be followed by its terminator.
  void CopyTerminatedTo(char16_t* out) const {
    if (!ascii_) {
      CopyStringBytes(out, units_, (size_ + 1) * sizeof(char16_t));
      return;
    }
    WidenAsciiUnits(out, static_cast<const char*>(units_), size_ + 1);
  }

 private:
  StoredText(const void* units, std::size_t size, bool ascii)
      : units_(units), size_(size), ascii_(ascii) {}

  const void* units_ = u"";
  std::size_t size_ = 0;
  bool ascii_ = false;
};

}  // namespace zelxml
