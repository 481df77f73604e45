/// @file
/// zel::Attribute: a handle to a meta-attribute, the definition of one typed
/// attribute of a class: its id, name, type and properties. AttrKey names an
/// attribute in the value calls: by id, by name or by handle.
///
/// A handle holds a counted reference to the meta-attribute and a share of
/// its store, so the store stays alive while the handle lives. Copying a
/// handle copies the references. A default-constructed handle tests false.
/// Used on the thread of its store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comrt/com_ptr.h"
#include "zelxml/client/error.h"
#include "zelxml/client/guid.h"
#include "zelxml/client/state.h"
#include "zelxml/interfaces.h"

namespace zel {

class Class;
class Enumeration;
/// A handle to one attribute definition (a meta-attribute).
class Attribute {
 public:
  /// An empty handle; tests false. Any other call on it throws zel::Error
  /// (E_POINTER, naming the call).
  Attribute() = default;
  /// Wraps a meta-attribute of the store that state shares; takes a
  /// reference. Throws zel::Error when the meta-attribute gives no id.
  Attribute(comrt::ComPtr<IzelMetaAttribute> meta, detail::StateRef state);

  /// Whether the handle names an attribute.
  explicit operator bool() const noexcept { return static_cast<bool>(meta_); }

  /// The attribute id (kept in the handle: no call).
  uint32_t Id() const noexcept { return id_; }
  /// The name, UTF-8. Throws zel::Error (E_NOTIMPL for an attribute of a
  /// temporary store, which keeps no names).
  std::string Name() const;
  /// The type of the attribute's values.
  zelAttributeType Type() const;
  /// The storage kind given at definition.
  zelAttributeStorage Storage() const;
  /// The description (empty when none). Throws zel::Error (E_NOINTERFACE on
  /// a temporary store).
  std::string Description() const;
  /// Sets the description; marks the class changed. Throws zel::Error.
  void SetDescription(std::string_view text) const;
  /// The class that reference values must point to; an empty handle when
  /// none is set. Throws zel::Error (E_FAIL for a type that is no
  /// reference).
  Guid ReferenceType() const;
  /// Sets the class that reference values point to. Throws zel::Error
  /// (E_FAIL unless the type is a reference or reference array).
  void SetReferenceType(const Guid& class_id) const;
  /// The enumeration that supplies the values; an empty handle when none.
  /// Throws zel::Error (E_FAIL for a type other than the integer types).
  zel::Enumeration Enumeration() const;
  /// Names the enumeration that supplies the values. Throws zel::Error
  /// (E_FAIL unless the type is i32, u32 or an array of them).
  void SetEnumeration(const zel::Enumeration& enumeration) const;
  /// Whether the attribute is meant to be indexed.
  bool Indexed() const;
  /// Sets the indexed flag; marks the class changed.
  void SetIndexed(bool indexed) const;

  /// The interface underneath, with a new reference for the caller.
  comrt::ComPtr<IzelMetaAttribute> Interface() const { return meta_; }

 private:
  // Throws zel::Error (E_POINTER, naming the operation) on an empty
  // handle, which names nothing to call.
  void Require(const char* operation) const {
    if (!*this) detail::ThrowEmptyHandle(operation);
  }
  comrt::ComPtr<IzelMetaAttributeEx> Edit(const char* operation) const;

  comrt::ComPtr<IzelMetaAttribute> meta_;
  uint32_t id_ = 0;
  detail::StateRef state_;
};

/// Names an attribute in a value call: by id (a number), by name (UTF-8
/// text) or by handle. A key refers to the text it was made from, which must
/// outlive it; keys are meant to be made in the call that uses them.
class AttrKey {
 public:
  /// By attribute id.
  AttrKey(uint32_t id) noexcept : id_(id) {}
  /// By attribute id (so that a literal 3 needs no suffix).
  AttrKey(int id) noexcept : id_(static_cast<uint32_t>(id)) {}
  /// By name.
  AttrKey(std::string_view name) noexcept : name_(name), by_name_(true) {}
  /// By name.
  AttrKey(const char* name) noexcept : name_(name), by_name_(true) {}
  /// By name.
  AttrKey(const std::string& name) noexcept : name_(name), by_name_(true) {}
  /// By the handle's id.
  AttrKey(const Attribute& attribute) noexcept : id_(attribute.Id()) {}

  /// Whether the key is a name.
  bool by_name() const noexcept { return by_name_; }
  /// The id of a key made from an id or a handle.
  uint32_t id() const noexcept { return id_; }
  /// The name of a key made from a name.
  std::string_view name() const noexcept { return name_; }
  /// "Flow" or "3", for messages.
  std::string Text() const;

 private:
  uint32_t id_ = 0;
  std::string_view name_;
  bool by_name_ = false;
};

}  // namespace zel
