// The value calls that copy: strings, arrays and references.
#include "zelxml/client/values.h"

#include <utility>

#include "client/text.h"
#include "comrt/runtime.h"
#include "zelxml/client/error.h"

namespace zel::detail {
namespace {

// Reads a numeric or GUID array: the size first, then the elements.
template <class Element, class Getter>
std::vector<Element> ReadArray(const Object& object, uint32_t aid, const char* call, Getter get) {
  ULONG count = 0;
  HRESULT hr = get(RawObject(object), aid, 0, nullptr, &count);
  if (FAILED(hr)) ThrowValueFailure(hr, call, object, aid);
  std::vector<Element> elements(count);
  ULONG total = count;
  hr = get(RawObject(object), aid, count, elements.data(), &total);
  if (FAILED(hr)) ThrowValueFailure(hr, call, object, aid);
  if (total < count) elements.resize(total);
  return elements;
}

void CheckValue(HRESULT hr, const char* call, const Object& object, uint32_t aid) {
  if (FAILED(hr)) ThrowValueFailure(hr, call, object, aid);
}

// Reads a string array as UTF-16, freeing every copy handed out.
std::vector<std::u16string> ReadStrings(const Object& object, uint32_t aid) {
  ULONG count = 0;
  CheckValue(RawObject(object)->GetStringArray(aid, 0, nullptr, &count), "GetStringArray", object,
             aid);
  std::vector<LPOLESTR> copies(count, nullptr);
  ULONG total = count;
  const HRESULT hr = RawObject(object)->GetStringArray(aid, count, copies.data(), &total);
  std::vector<std::u16string> strings;
  bool lost = false;
  for (LPOLESTR copy : copies) {
    if (!copy) lost = true;
    if (copy) strings.emplace_back(copy);
    CoTaskMemFree(copy);
  }
  CheckValue(hr, "GetStringArray", object, aid);
  // A copy the store could not make leaves its entry unwritten.
  if (lost) ThrowValueFailure(E_OUTOFMEMORY, "GetStringArray", object, aid);
  return strings;
}

// A text with a NUL would be cut there by the NUL-terminated interfaces.
template <class Char>
void CheckNoNul(std::basic_string_view<Char> text, const char* call, const Object& object,
                uint32_t aid) {
  if (text.find(Char{0}) != std::basic_string_view<Char>::npos) {
    ThrowValueFailure(E_INVALIDARG, call, object, aid, kNulInText);
  }
}

void WriteStrings(const Object& object, uint32_t aid, const std::vector<std::u16string>& strings) {
  std::vector<LPCOLESTR> pointers;
  pointers.reserve(strings.size());
  for (const std::u16string& text : strings) {
    CheckNoNul<char16_t>(text, "SetStringArray", object, aid);
    pointers.push_back(text.c_str());
  }
  CheckValue(
      RawObject(object)->SetStringArray(aid, static_cast<ULONG>(pointers.size()), pointers.data()),
      "SetStringArray", object, aid);
}

}  // namespace

std::string ValueAccess<std::string>::Get(const Object& object, uint32_t aid) {
  OleString text;
  CheckValue(RawObject(object)->GetString(aid, text.Out()), "GetString", object, aid);
  return text.Utf8();
}

void ValueAccess<std::string>::Set(const Object& object, uint32_t aid, std::string_view value) {
  CheckNoNul(value, "SetString", object, aid);
  CheckValue(RawObject(object)->SetString(aid, Utf16(value).c_str()), "SetString", object, aid);
}

std::u16string ValueAccess<std::u16string>::Get(const Object& object, uint32_t aid) {
  OleString text;
  CheckValue(RawObject(object)->GetString(aid, text.Out()), "GetString", object, aid);
  return std::u16string(text.View());
}

void ValueAccess<std::u16string>::Set(const Object& object, uint32_t aid,
                                      std::u16string_view value) {
  CheckNoNul(value, "SetString", object, aid);
  const std::u16string terminated(value);
  CheckValue(RawObject(object)->SetString(aid, terminated.c_str()), "SetString", object, aid);
}

#define ZEL_NUMERIC_ARRAY(Element, Raw, Suffix)                                                   \
  std::vector<Element> ValueAccess<std::vector<Element>>::Get(const Object& object,               \
                                                              uint32_t aid) {                     \
    auto raw = ReadArray<Raw>(object, aid, "Get" #Suffix "Array",                                 \
                              [](IzelObject* o, ULONG id, ULONG n, Raw* values, ULONG* fetched) { \
                                return o->Get##Suffix##Array(id, n, values, fetched);             \
                              });                                                                 \
    return std::vector<Element>(raw.begin(), raw.end());                                          \
  }                                                                                               \
  void ValueAccess<std::vector<Element>>::Set(const Object& object, uint32_t aid,                 \
                                              const std::vector<Element>& value) {                \
    const std::vector<Raw> raw(value.begin(), value.end());                                       \
    CheckValue(                                                                                   \
        RawObject(object)->Set##Suffix##Array(aid, static_cast<ULONG>(raw.size()), raw.data()),   \
        "Set" #Suffix "Array", object, aid);                                                      \
  }
ZEL_NUMERIC_ARRAY(int32_t, LONG, I32)
ZEL_NUMERIC_ARRAY(uint32_t, ULONG, U32)
ZEL_NUMERIC_ARRAY(double, double, F64)
ZEL_NUMERIC_ARRAY(Guid, GUID, Guid)
#undef ZEL_NUMERIC_ARRAY

std::vector<std::string> ValueAccess<std::vector<std::string>>::Get(const Object& object,
                                                                    uint32_t aid) {
  std::vector<std::string> strings;
  for (const std::u16string& text : ReadStrings(object, aid)) strings.push_back(Utf8(text));
  return strings;
}

void ValueAccess<std::vector<std::string>>::Set(const Object& object, uint32_t aid,
                                                const std::vector<std::string>& value) {
  std::vector<std::u16string> strings;
  strings.reserve(value.size());
  for (const std::string& text : value) strings.push_back(Utf16(text));
  WriteStrings(object, aid, strings);
}

std::vector<std::u16string> ValueAccess<std::vector<std::u16string>>::Get(const Object& object,
                                                                          uint32_t aid) {
  return ReadStrings(object, aid);
}

void ValueAccess<std::vector<std::u16string>>::Set(const Object& object, uint32_t aid,
                                                   const std::vector<std::u16string>& value) {
  WriteStrings(object, aid, value);
}

std::vector<Object> ValueAccess<std::vector<Object>>::Get(const Object& object, uint32_t aid) {
  ULONG count = 0;
  CheckValue(RawObject(object)->GetReferenceArray(aid, 0, nullptr, &count), "GetReferenceArray",
             object, aid);
  std::vector<IzelObject*> raw(count, nullptr);
  ULONG total = count;
  const HRESULT hr =
      count == 0 ? S_OK : RawObject(object)->GetReferenceArray(aid, count, raw.data(), &total);
  // Every element handed out carries a reference: adopt them all first.
  std::vector<Object> objects;
  objects.reserve(raw.size());
  for (IzelObject* element : raw) {
    comrt::ComPtr<IzelObject> held;
    held.Attach(element);
    objects.push_back(held ? Object(std::move(held), object.State()) : Object());
  }
  CheckValue(hr, "GetReferenceArray", object, aid);
  return objects;
}

void ValueAccess<std::vector<Object>>::Set(const Object& object, uint32_t aid,
                                           const std::vector<Object>& value) {
  std::vector<IzelObject*> raw;
  raw.reserve(value.size());
  for (const Object& element : value) raw.push_back(RawObject(element));
  CheckValue(RawObject(object)->SetReferenceArray(aid, static_cast<ULONG>(raw.size()), raw.data()),
             "SetReferenceArray", object, aid);
}

}  // namespace zel::detail
