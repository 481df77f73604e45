/// @file
/// The value conversions of the client layer: which C++ type stands for which
/// attribute type, and how each is read and written through IzelObject.
///
///   int32_t  i32          std::vector<int32_t>      i32-array
///   uint32_t u32          std::vector<uint32_t>     u32-array
///   double   f64          std::vector<double>       f64-array
///   std::string  string   std::vector<std::string>  string-array (UTF-8)
///   std::u16string string std::vector<std::u16string> string-array (UTF-16)
///   zel::Guid guid        std::vector<zel::Guid>    guid-array
///   zel::Object reference std::vector<zel::Object>  reference-array
///
/// No value is converted between attribute types: a type other than the
/// attribute's gives ZEL_E_TYPEMISMATCH, as the store does. Strings handed out
/// by the store are freed here; the caller gets plain C++ values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zelxml/client/guid.h"
#include "zelxml/client/object.h"
#include "zelxml/interfaces.h"

namespace zel {

/// The attribute type that a C++ type stands for
/// (AttributeTypeOf<double>::value is zelF64Type).
template <class T>
struct AttributeTypeOf;

/// @cond specializations
#define ZEL_ATTRIBUTE_TYPE(Type, code)              \
  template <>                                       \
  struct AttributeTypeOf<Type> {                    \
    static constexpr zelAttributeType value = code; \
  };
ZEL_ATTRIBUTE_TYPE(int32_t, zelI32Type)
ZEL_ATTRIBUTE_TYPE(uint32_t, zelU32Type)
ZEL_ATTRIBUTE_TYPE(double, zelF64Type)
ZEL_ATTRIBUTE_TYPE(std::string, zelStringType)
ZEL_ATTRIBUTE_TYPE(std::u16string, zelStringType)
ZEL_ATTRIBUTE_TYPE(Guid, zelGuidType)
ZEL_ATTRIBUTE_TYPE(Object, zelReferenceType)
ZEL_ATTRIBUTE_TYPE(std::vector<int32_t>, zelI32ArrayType)
ZEL_ATTRIBUTE_TYPE(std::vector<uint32_t>, zelU32ArrayType)
ZEL_ATTRIBUTE_TYPE(std::vector<double>, zelF64ArrayType)
ZEL_ATTRIBUTE_TYPE(std::vector<std::string>, zelStringArrayType)
ZEL_ATTRIBUTE_TYPE(std::vector<std::u16string>, zelStringArrayType)
ZEL_ATTRIBUTE_TYPE(std::vector<Guid>, zelGuidArrayType)
ZEL_ATTRIBUTE_TYPE(std::vector<Object>, zelReferenceArrayType)
#undef ZEL_ATTRIBUTE_TYPE
/// @endcond

/// The attribute type of T.
template <class T>
inline constexpr zelAttributeType kAttributeType = AttributeTypeOf<T>::value;

namespace detail {

/// Throws the zel::Error of a failed value call: call is the interface
/// method ("GetI32"), the operation names the class and the attribute.
[[noreturn]] void ThrowValueFailure(HRESULT status, const char* call, const Object& object,
                                    uint32_t aid);
/// As above, with the layer's own description in place of the error object's.
[[noreturn]] void ThrowValueFailure(HRESULT status, const char* call, const Object& object,
                                    uint32_t aid, std::string description);

/// The type a value given to Object::Set is stored as: text is a string,
/// anything else itself.
template <class T>
struct StoredAs {
  /// The stored type.
  using type = std::conditional_t<
      std::is_convertible_v<const T&, std::string_view>, std::string,
      std::conditional_t<std::is_convertible_v<const T&, std::u16string_view>, std::u16string, T>>;
};

/// Reads and writes one C++ type through IzelObject.
template <class T>
struct ValueAccess;

/// @cond specializations
// The scalar calls are inline, so that a typed call costs what the
// interface call costs.
#define ZEL_SCALAR_ACCESS(Type, Raw, Suffix)                                 \
  template <>                                                                \
  struct ValueAccess<Type> {                                                 \
    static Type Get(const Object& object, uint32_t aid) {                    \
      Raw value;                                                             \
      const HRESULT hr = RawObject(object)->Get##Suffix(aid, &value);        \
      if (FAILED(hr)) ThrowValueFailure(hr, "Get" #Suffix, object, aid);     \
      return value;                                                          \
    }                                                                        \
    static void Set(const Object& object, uint32_t aid, const Type& value) { \
      const HRESULT hr = RawObject(object)->Set##Suffix(aid, value);         \
      if (FAILED(hr)) ThrowValueFailure(hr, "Set" #Suffix, object, aid);     \
    }                                                                        \
  };
ZEL_SCALAR_ACCESS(int32_t, LONG, I32)
ZEL_SCALAR_ACCESS(uint32_t, ULONG, U32)
ZEL_SCALAR_ACCESS(double, double, F64)
#undef ZEL_SCALAR_ACCESS

template <>
struct ValueAccess<Guid> {
  static Guid Get(const Object& object, uint32_t aid) {
    GUID value = GUID_NULL;
    const HRESULT hr = RawObject(object)->GetGuid(aid, &value);
    if (FAILED(hr)) ThrowValueFailure(hr, "GetGuid", object, aid);
    return value;
  }
  static void Set(const Object& object, uint32_t aid, const Guid& value) {
    const HRESULT hr = RawObject(object)->SetGuid(aid, value.get());
    if (FAILED(hr)) ThrowValueFailure(hr, "SetGuid", object, aid);
  }
};

template <>
struct ValueAccess<Object> {
  static Object Get(const Object& object, uint32_t aid) {
    IzelObject* named = nullptr;
    const HRESULT hr = RawObject(object)->GetReference(aid, &named);
    if (FAILED(hr)) ThrowValueFailure(hr, "GetReference", object, aid);
    return Object::Adopt(named, object.State());
  }
  static void Set(const Object& object, uint32_t aid, const Object& value) {
    const HRESULT hr = RawObject(object)->SetReference(aid, RawObject(value));
    if (FAILED(hr)) ThrowValueFailure(hr, "SetReference", object, aid);
  }
};

// The others copy and are out of line (client/values.cpp).
#define ZEL_OUT_OF_LINE_ACCESS(Type, In)                           \
  template <>                                                      \
  struct ValueAccess<Type> {                                       \
    static Type Get(const Object& object, uint32_t aid);           \
    static void Set(const Object& object, uint32_t aid, In value); \
  };
ZEL_OUT_OF_LINE_ACCESS(std::string, std::string_view)
ZEL_OUT_OF_LINE_ACCESS(std::u16string, std::u16string_view)
ZEL_OUT_OF_LINE_ACCESS(std::vector<int32_t>, const std::vector<int32_t>&)
ZEL_OUT_OF_LINE_ACCESS(std::vector<uint32_t>, const std::vector<uint32_t>&)
ZEL_OUT_OF_LINE_ACCESS(std::vector<double>, const std::vector<double>&)
ZEL_OUT_OF_LINE_ACCESS(std::vector<std::string>, const std::vector<std::string>&)
ZEL_OUT_OF_LINE_ACCESS(std::vector<std::u16string>, const std::vector<std::u16string>&)
ZEL_OUT_OF_LINE_ACCESS(std::vector<Guid>, const std::vector<Guid>&)
ZEL_OUT_OF_LINE_ACCESS(std::vector<Object>, const std::vector<Object>&)
#undef ZEL_OUT_OF_LINE_ACCESS
/// @endcond

}  // namespace detail
}  // namespace zel
