/// @file
/// zel::Object: a handle to an object of a store, or to a class seen as the
/// object that holds the class-level values. Values are read and written by
/// attribute id, by name or by attribute handle, typed:
///
///   double flow = pump.Get<double>("Flow");
///   pump.Set("Name", "P-101");
///
/// The value types are those of values.h. Reference values are objects of the
/// layer; an object made with NewObject(cls, "Parts") is owned (and saved) by
/// the reference value it is appended to.
///
/// A handle holds a counted reference to the object and a share of its store
/// (which holds the storage), so the store outlives every handle reached from
/// it. Copying a handle copies the references. A default-constructed handle
/// tests false. Used on the thread of its store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comrt/com_ptr.h"
#include "zelxml/client/attribute.h"
#include "zelxml/client/error.h"
#include "zelxml/client/guid.h"
#include "zelxml/client/range.h"
#include "zelxml/client/state.h"
#include "zelxml/interfaces.h"

namespace zel {

class Class;
class Store;
class Object;
namespace detail {
struct ClassInfo;
template <class T>
struct ValueAccess;
template <class T>
struct StoredAs;
IzelObject* RawObject(const Object& object) noexcept;
}  // namespace detail

/// One value of an object, as Object::Values() hands it out.
struct Value;
namespace detail {
struct ValueSource;
}
/// The range of Object::Values(): a Range of Value whose source is kept as
/// it is, so that the walk costs what the enumerator underneath costs.
using ValueRange = Range<Value, detail::ValueSource>;

/// A handle to an object (or to a class's class-level values).
class Object {
 public:
  /// An empty handle; tests false. Any other call on it throws zel::Error
  /// (E_POINTER, naming the call).
  Object() = default;
  /// Wraps an object of the store that state shares; takes a reference.
  Object(comrt::ComPtr<IzelObject> object, detail::StateRef state)
      : object_(std::move(object)), state_(std::move(state)) {}
  /// Wraps an object whose reference the caller hands over (null gives an
  /// empty handle), of the store that state shares.
  static Object Adopt(IzelObject* object, const detail::StateRef& state) {
    Object adopted;
    if (object) {
      adopted.object_.Attach(object);
      adopted.state_ = state;
    }
    return adopted;
  }

  /// Whether the handle names an object.
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  /// The object id.
  Guid Id() const;
  /// The object's class. Throws zel::Error.
  zel::Class Class() const;
  /// The store the object belongs to.
  zel::Store Store() const;

  /// The value of an attribute as T (values.h lists the types). Throws
  /// zel::Error: ZEL_E_ATTRIBUTENOTDEFINED for an attribute the class chain
  /// does not define, ZEL_E_TYPEMISMATCH when T is not the attribute's type.
  /// A value never set reads as the type's initial value (0, empty); on a
  /// temporary store, reading a value the object does not hold gives it the
  /// unspecified type for good (ZEL_E_TYPEMISMATCH then, as the store does).
  template <class T>
  T Get(const AttrKey& key) const {
    Require("Object::Get");
    return detail::ValueAccess<T>::Get(*this, Resolve(key));
  }
  /// Sets the value of an attribute. Text (std::string, const char*,
  /// std::string_view) is taken as UTF-8, std::u16string as UTF-16.
  /// Throws zel::Error with the statuses of Get, E_INVALIDARG for text
  /// holding a NUL (the store would cut it there). Setting a reference or a
  /// reference array makes the objects it names owned by this object's home
  /// class and releases those it named before; an empty zel::Object clears a
  /// reference (a temporary store refuses it with E_POINTER).
  template <class T>
  void Set(const AttrKey& key, const T& value) const {
    Require("Object::Set");
    using Stored = typename detail::StoredAs<T>::type;
    detail::ValueAccess<Stored>::Set(*this, Resolve(key), value);
  }

  /// The name of the enumeration member that an i32 or u32 attribute holds.
  /// Throws zel::Error (E_FAIL when the attribute names no enumeration or the
  /// value is no member of it).
  std::string GetMember(const AttrKey& key) const;
  /// Sets an i32 or u32 attribute to the value of a member of its
  /// enumeration. Throws zel::Error (E_INVALIDARG when there is no such
  /// member).
  void SetMember(const AttrKey& key, std::string_view member) const;

  /// Appends an object to a reference array, in amortized constant time
  /// through IzelReferenceArrayEdit (zelxml/reference_array_edit.h), or, on
  /// a module that does not answer it, by reading and setting the whole
  /// array. The object becomes owned by this object's home class; an empty
  /// handle appends an empty element (a temporary store refuses it with
  /// E_POINTER). Throws zel::Error (E_FAIL when the object is owned
  /// already).
  void Append(const AttrKey& key, const Object& object) const;
  /// Removes the first occurrence of an object from a reference array
  /// (IzelReferenceArrayEdit, or the whole array read and set); the object
  /// is no longer owned through it and is not saved, unless another
  /// reference owns it. Throws zel::Error (ZEL_E_OBJECTNOTFOUND when the
  /// array does not hold it).
  void Remove(const AttrKey& key, const Object& object) const;
  /// Makes a new object of cls owned in the same step by this object's
  /// attribute key: appended to a reference array, or set as a reference
  /// (which releases the object it named before). Returns the new object.
  /// Throws zel::Error.
  Object NewObject(const zel::Class& cls, const AttrKey& key) const;

  /// The object's values, in the object's order (every value it holds,
  /// including those created on first use). Throws zel::Error.
  ValueRange Values() const;

  /// The attribute id that key names on this object's class. Throws
  /// zel::Error (ZEL_E_ATTRIBUTENOTDEFINED for an unknown name).
  uint32_t Resolve(const AttrKey& key) const {
    return key.by_name() ? ResolveName(key.name()) : key.id();
  }
  /// The interface underneath, with a new reference for the caller.
  comrt::ComPtr<IzelObject> Interface() const { return object_; }
  /// The share of the store this handle holds (for the layer's own use).
  const detail::StateRef& State() const noexcept { return state_; }

  /// Whether both handles name the same object.
  friend bool operator==(const Object& a, const Object& b) noexcept {
    return a.object_.Get() == b.object_.Get();
  }

 private:
  // Throws zel::Error (E_POINTER, naming the operation) on an empty
  // handle, which names nothing to call.
  void Require(const char* operation) const {
    if (!*this) detail::ThrowEmptyHandle(operation);
  }
  friend IzelObject* detail::RawObject(const Object& object) noexcept;
  friend struct detail::ValueSource;

  uint32_t ResolveName(std::string_view name) const;
  detail::ClassInfo& Info() const;
  bool HasValue(uint32_t aid) const;

  comrt::ComPtr<IzelObject> object_;
  detail::StateRef state_;
  // The class's names and types, looked up on first need; the state owns it.
  mutable detail::ClassInfo* info_ = nullptr;
};

/// One value of an object: its attribute id, type and name (empty on a
/// temporary store, which keeps no names).
struct Value {
  Object object;          ///< the object holding the value
  uint32_t id = 0;        ///< attribute id
  zelAttributeType type;  ///< the attribute's type
  std::string name;       ///< the attribute's name, UTF-8

  /// The value as T; see Object::Get.
  template <class T>
  T Get() const {
    return object.Get<T>(id);
  }
};

namespace detail {
/// The source of Object::Values(): the object's attribute-id enumerator,
/// which holds the object (whose pointer is borrowed), and the store's
/// share.
struct ValueSource {
  /// The ids of the object's values; holds the object.
  comrt::ComPtr<IzelEnumAttributeID> ids;
  /// The object, kept by ids.
  IzelObject* object = nullptr;
  /// The store's share, for the handles handed out.
  StateRef state;
  /// The object's class information, looked up on the first value.
  ClassInfo* info = nullptr;
  /// Fills the next value; false at the end. Throws zel::Error.
  bool operator()(Value* next);
};

/// The object pointer of a handle, borrowed (no reference added).
inline IzelObject* RawObject(const Object& object) noexcept { return object.object_.Get(); }
}  // namespace detail

}  // namespace zel

#include "zelxml/client/values.h"
