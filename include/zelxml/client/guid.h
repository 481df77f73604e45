/// @file
/// zel::Guid: the 16-byte identifier of classes, objects, enumerations and
/// stores, with its 36-character text form and its order; std::hash is
/// specialized for it. A plain value.
#pragma once

#include <compare>
#include <functional>
#include <string>
#include <string_view>

#include "comrt/types.h"

namespace zel {

/// A GUID with value semantics; the null GUID means "none".
class Guid {
 public:
  /// The null GUID.
  Guid() = default;
  /// Wraps a GUID of the interfaces.
  constexpr Guid(const GUID& guid) : guid_(guid) {}

  /// A new random GUID. Throws zel::Error with the generator's status when
  /// it fails.
  static Guid New();
  /// Parses the 36-character form 8-4-4-4-12 (any letter case, no braces).
  /// Throws zel::Error with E_INVALIDARG for any other text.
  static Guid Parse(std::string_view text);

  /// The 36-character lower-case text form.
  std::string ToString() const;
  /// Whether this is the null GUID.
  bool IsNull() const { return IsNullGuid(guid_); }
  /// The GUID for the interfaces.
  const GUID& get() const { return guid_; }
  /// The GUID for the interfaces, where they take a REFGUID.
  operator const GUID&() const { return guid_; }

  /// Whether both are the same GUID.
  friend bool operator==(const Guid& a, const Guid& b) { return a.guid_ == b.guid_; }
  /// The store's order of GUIDs (zelDceGuidCompare: the order of their text).
  friend std::strong_ordering operator<=>(const Guid& a, const Guid& b);

 private:
  GUID guid_ = GUID_NULL;
};

}  // namespace zel

/// @cond std
template <>
struct std::hash<zel::Guid> {
  std::size_t operator()(const zel::Guid& guid) const noexcept;
};
/// @endcond
