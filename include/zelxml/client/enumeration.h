/// @file
/// zel::Enumeration: a handle to an enumeration of a persistent store, a
/// named set of members, each a name with a 32-bit value.
///
/// The handle holds a counted reference to the enumeration and a share of
/// its store. A default-constructed handle tests false. Used on the thread
/// of its store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comrt/com_ptr.h"
#include "zelxml/client/error.h"
#include "zelxml/client/guid.h"
#include "zelxml/client/range.h"
#include "zelxml/client/state.h"
#include "zelxml/interfaces.h"

namespace zel {

/// One member of an enumeration.
struct Member {
  std::string name;   ///< UTF-8
  int32_t value = 0;  ///< the member's value
};

/// A handle to an enumeration.
class Enumeration {
 public:
  /// An empty handle; tests false. Any other call on it throws zel::Error
  /// (E_POINTER, naming the call).
  Enumeration() = default;
  /// Wraps an enumeration of the store that state shares.
  Enumeration(comrt::ComPtr<IzelEnumerationEx> enumeration, detail::StateRef state);

  /// Whether the handle names an enumeration.
  explicit operator bool() const noexcept { return static_cast<bool>(enumeration_); }

  /// The enumeration id.
  Guid Id() const;
  /// The name, UTF-8.
  std::string Name() const;
  /// Adds a member. Throws zel::Error (E_INVALIDARG when the name is taken,
  /// or holds a NUL or bytes that are not UTF-8).
  /// Enumeration changes do not mark the store changed; every Save writes
  /// them.
  void AddMember(std::string_view name, int32_t value) const;
  /// Removes a member. Throws zel::Error (E_INVALIDARG when there is none).
  void RemoveMember(std::string_view name) const;
  /// The value of a member. Throws zel::Error (E_INVALIDARG when there is no
  /// such member).
  int32_t Value(std::string_view name) const;
  /// The value of a member; empty when there is none.
  std::optional<int32_t> FindValue(std::string_view name) const;
  /// The name of the first member (in name order) with the value; empty when
  /// no member has it.
  std::optional<std::string> NameOf(int32_t value) const;
  /// The members in name order (16-bit code-unit order).
  Range<Member> Members() const;

  /// The interface underneath, with a new reference for the caller.
  comrt::ComPtr<IzelEnumerationEx> Interface() const { return enumeration_; }

 private:
  // Throws zel::Error (E_POINTER, naming the operation) on an empty
  // handle, which names nothing to call.
  void Require(const char* operation) const {
    if (!*this) detail::ThrowEmptyHandle(operation);
  }
  comrt::ComPtr<IzelEnumerationEx> enumeration_;
  detail::StateRef state_;
};

}  // namespace zel
