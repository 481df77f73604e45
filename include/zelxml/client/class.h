/// @file
/// zel::Class: a handle to a class of a store. On a persistent store a class
/// has a name, an optional base class and attribute definitions; on a
/// temporary store it is known by its id only and learns its attributes from
/// the values its objects receive.
///
/// Objects made with NewObject() are owned, and so saved, by the class's
/// holder: a class named "<name>.Objects" that the layer defines beside the
/// class on first use, with one reference-array attribute "Objects" whose
/// class-level value lists the objects in the order they were made. (A
/// class cannot list its own objects in its own class-level values: a new
/// object starts with copies of its class's values, which would copy every
/// object listed.) The holder's file "<name>.Objects.xml" holds the objects.
/// A class of that name whose "Objects" is no reference array of the class
/// is not taken for the holder: NewObject() refuses it, Objects() skips it.
/// On a temporary store the store itself keeps every object it makes.
///
/// A handle holds a counted reference to the class and a share of its store.
/// A default-constructed or failed-lookup handle tests false. Used on the
/// thread of its store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comrt/com_ptr.h"
#include "zelxml/client/attribute.h"
#include "zelxml/client/error.h"
#include "zelxml/client/guid.h"
#include "zelxml/client/object.h"
#include "zelxml/client/range.h"
#include "zelxml/client/values.h"
#include "zelxml/interfaces.h"

namespace zel {

class Store;

/// What DefineAttribute may be told; everything has a default.
struct AttributeOptions {
  /// The attribute id; 0 allocates a free one (IzelIdAllocator).
  uint32_t id = 0;
  /// The storage kind, recorded with the definition.
  zelAttributeStorage storage = zelDynamicStorage;
  /// For reference types: the class values must point to (none when null).
  Guid reference_type;
  /// For i32 and u32 types and their arrays: the enumeration of the values.
  Guid enumeration;
};

/// A handle to a class.
class Class {
 public:
  /// An empty handle; tests false. Any other call on it throws zel::Error
  /// (E_POINTER, naming the call).
  Class() = default;
  /// Wraps a class of the store that state shares; takes a reference.
  Class(comrt::ComPtr<IzelClass> cls, detail::StateRef state);

  /// Whether the handle names a class.
  explicit operator bool() const noexcept { return static_cast<bool>(class_); }

  /// The class id.
  Guid Id() const;
  /// The name, UTF-8; a class of a temporary store has none (E_NOTIMPL).
  std::string Name() const;
  /// The neo id (persistent stores). Throws zel::Error.
  int32_t NeoId() const;
  /// The base class; an empty handle when there is none. Throws zel::Error
  /// (E_FAIL when the base class named cannot be found).
  Class Base() const;
  /// The description (persistent stores).
  std::string Description() const;
  /// Sets the description; marks the class changed.
  void SetDescription(std::string_view text) const;

  /// Defines an attribute whose values are T (values.h lists the types).
  /// Throws zel::Error (ZEL_E_ATTRIBUTEALREADYDEFINED when the class or its
  /// chain has the id or the name, E_INVALIDARG for a name holding a NUL or
  /// bytes that are not UTF-8, E_NOINTERFACE on a temporary store).
  template <class T>
  zel::Attribute DefineAttribute(std::string_view name,
                                 const AttributeOptions& options = {}) const {
    return DefineAttribute(name, kAttributeType<T>, options);
  }
  /// Defines an attribute of the given type; as above.
  zel::Attribute DefineAttribute(std::string_view name, zelAttributeType type,
                                 const AttributeOptions& options = {}) const;
  /// Undefines an attribute that this class itself defines, with its
  /// class-level value. Throws zel::Error (ZEL_E_ATTRIBUTENOTDEFINED).
  void UndefineAttribute(const AttrKey& key) const;
  /// The attribute of the class chain that key names. Throws zel::Error
  /// (ZEL_E_ATTRIBUTENOTDEFINED when there is none).
  zel::Attribute Attribute(const AttrKey& key) const;
  /// The attribute of the class chain that key names; an empty handle when
  /// there is none. Throws zel::Error only for other failures.
  zel::Attribute FindAttribute(const AttrKey& key) const;
  /// The attributes this class itself defines, in definition order (those of
  /// the base classes through Base()); on a temporary store, those learned,
  /// by ascending id.
  Range<zel::Attribute> Attributes() const;

  /// Makes a new object of this class, owned in the same step: on a
  /// persistent store appended to the holder's list (see the top of this
  /// header; the list is read and set whole), on a temporary store kept by
  /// the store. Throws zel::Error.
  Object NewObject() const;
  /// The objects this class owns: first those that its own class-level
  /// reference and reference-array values name (in attribute order, then
  /// array order; empty references left out), then those its holder lists
  /// (made by NewObject(), in order). Objects owned through references of
  /// other objects, and objects of derived classes, are not among them. On
  /// a temporary store: every object of the class in the store, in id
  /// order. Throws zel::Error.
  Range<Object> Objects() const;

  /// The class as an object: its class-level values (persistent stores).
  Object AsObject() const;
  /// The store the class was reached through.
  zel::Store Store() const;
  /// The interface underneath, with a new reference for the caller.
  comrt::ComPtr<IzelClass> Interface() const { return class_; }

  /// Whether both handles name the same class.
  friend bool operator==(const Class& a, const Class& b) noexcept {
    return a.class_.Get() == b.class_.Get();
  }

 private:
  // Throws zel::Error (E_POINTER, naming the operation) on an empty
  // handle, which names nothing to call.
  void Require(const char* operation) const {
    if (!*this) detail::ThrowEmptyHandle(operation);
  }
  comrt::ComPtr<IzelClassEx> Edit(const std::string& operation) const;
  std::string Label() const;

  comrt::ComPtr<IzelClass> class_;
  detail::StateRef state_;
};

}  // namespace zel
