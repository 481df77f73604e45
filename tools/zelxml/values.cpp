/*
 * Moves attribute values between objects and ValueModel, picking the getter or setter by attribute
 * type. ReadValue is told the type, while ReadTemporaryValue finds it by trying getters until one
 * does not answer with a type mismatch; both read through ReadData and turn a failure into an
 * error text without data. WriteValue goes the other way and has a resolver supply the objects
 * behind reference ids. The listing functions drain enumerators in batches, and
 * VisitChainAttributes uses them to go through a class and its bases. No state is kept between
 * calls.
 */
#include "values.h"

#include <algorithm>

#include "comrt/runtime.h"
#include "module_client.h"
#include "zelutils/zelutils.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

constexpr ULONG kBatch = 64;

// Array getters: a first call with count 0 asks for the size. *data holds
// the values read, an empty array when a call fails.
template <class T>
HRESULT ReadNumberArray(IzelObject* object, ULONG aid,
                        HRESULT (IzelObject::*get)(ULONG, ULONG, T*, ULONG*), ValueData* data) {
  *data = std::vector<T>();
  // Gives the size query a valid address to pass, although a count of 0 asks for no elements.
  T probe{};
  ULONG total = 0;
  HRESULT hr = (object->*get)(aid, 0, &probe, &total);
  if (FAILED(hr)) return hr;
  std::vector<T> values(total);
  // An empty array needs no second call, and values.data() may be null for an empty vector.
  if (total > 0) {
    ULONG fetched = 0;
    hr = (object->*get)(aid, total, values.data(), &fetched);
    if (FAILED(hr)) return hr;
  }
  *data = std::move(values);
  return S_OK;
}

// Asks for the size, then for the texts, and converts them to UTF-8. *out is replaced only when
// both calls succeed; a null entry becomes an empty string.
HRESULT ReadStringArray(IzelObject* object, ULONG aid, std::vector<std::string>* out) {
  LPOLESTR probe = nullptr;
  ULONG total = 0;
  HRESULT hr = object->GetStringArray(aid, 0, &probe, &total);
  if (FAILED(hr)) return hr;
  std::vector<LPOLESTR> texts(total, nullptr);
  if (total > 0) {
    ULONG fetched = 0;
    hr = object->GetStringArray(aid, total, texts.data(), &fetched);
  }
  std::vector<std::string> values;
  // Runs after a failed call as well, because the getter may have allocated some texts before it
  // failed. Entries it did not fill are still null from the vector's construction, and
  // CoTaskMemFree accepts null.
  for (LPOLESTR text : texts) {
    if (SUCCEEDED(hr)) values.push_back(text ? Utf8(text) : std::string());
    CoTaskMemFree(text);
  }
  if (FAILED(hr)) return hr;
  *out = std::move(values);
  return S_OK;
}

// Takes over the references that the getter added; null entries stay null.
std::vector<ComPtr<IzelObject>> Adopt(const std::vector<IzelObject*>& objects) {
  std::vector<ComPtr<IzelObject>> owned(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) owned[i].Attach(objects[i]);
  return owned;
}

HRESULT ReadReferenceArray(IzelObject* object, ULONG aid, std::vector<ComPtr<IzelObject>>* out) {
  IzelObject* probe = nullptr;
  ULONG total = 0;
  HRESULT hr = object->GetReferenceArray(aid, 0, &probe, &total);
  if (FAILED(hr)) return hr;
  std::vector<IzelObject*> objects(total, nullptr);
  if (total > 0) {
    ULONG fetched = 0;
    hr = object->GetReferenceArray(aid, total, objects.data(), &fetched);
  }
  // Adopted before hr is looked at, so that references handed out by a call that then failed are
  // released when owned goes out of scope.
  std::vector<ComPtr<IzelObject>> owned = Adopt(objects);
  if (FAILED(hr)) return hr;
  *out = std::move(owned);
  return S_OK;
}

// A null object gives GUID_NULL, the form a null reference has in the model; WriteValue turns it
// back into a null pointer.
GUID IdOf(IzelObject* object) {
  GUID id = GUID_NULL;
  if (object) object->GetID(&id);
  return id;
}

// Stores in *data the alternative that belongs to type. After a failure *data is not meaningful: a
// number getter that fails still leaves its 0 there, so callers have to replace it. When
// referenced is given, the target objects are appended to it; with null, just their ids are kept.
HRESULT ReadData(IzelObject* object, ULONG aid, zelAttributeType type, ValueData* data,
                 std::vector<ComPtr<IzelObject>>* referenced) {
  HRESULT hr = S_OK;
  switch (type) {
    case zelI32Type: {
      LONG value = 0;
      hr = object->GetI32(aid, &value);
      *data = value;
      return hr;
    }
    case zelU32Type: {
      ULONG value = 0;
      hr = object->GetU32(aid, &value);
      *data = value;
      return hr;
    }
    case zelF64Type: {
      double value = 0;
      hr = object->GetF64(aid, &value);
      *data = value;
      return hr;
    }
    case zelStringType: {
      std::string value;
      hr = GetText([&](LPOLESTR* out) { return object->GetString(aid, out); }, &value);
      *data = std::move(value);
      return hr;
    }
    case zelGuidType: {
      GUID value = GUID_NULL;
      hr = object->GetGuid(aid, &value);
      *data = value;
      return hr;
    }
    case zelReferenceType: {
      ComPtr<IzelObject> target;
      hr = object->GetReference(aid, target.Out());
      if (FAILED(hr)) return hr;
      *data = IdOf(target.Get());
      // Comes after IdOf because the move leaves target empty.
      if (target && referenced) referenced->push_back(std::move(target));
      return hr;
    }
    case zelI32ArrayType:
      return ReadNumberArray<LONG>(object, aid, &IzelObject::GetI32Array, data);
    case zelU32ArrayType:
      return ReadNumberArray<ULONG>(object, aid, &IzelObject::GetU32Array, data);
    case zelF64ArrayType:
      return ReadNumberArray<double>(object, aid, &IzelObject::GetF64Array, data);
    case zelGuidArrayType:
      return ReadNumberArray<GUID>(object, aid, &IzelObject::GetGuidArray, data);
    case zelStringArrayType: {
      std::vector<std::string> values;
      hr = ReadStringArray(object, aid, &values);
      *data = std::move(values);
      return hr;
    }
    case zelReferenceArrayType: {
      std::vector<ComPtr<IzelObject>> targets;
      hr = ReadReferenceArray(object, aid, &targets);
      if (FAILED(hr)) return hr;
      // Ids keep the positions of the array, null entries included, while referenced receives the
      // non-null targets alone. An array of A, null, B gives three ids but two objects, so the two
      // lists cannot be matched by index.
      std::vector<GUID> ids;
      for (ComPtr<IzelObject>& target : targets) {
        ids.push_back(IdOf(target.Get()));
        if (target && referenced) referenced->push_back(std::move(target));
      }
      *data = std::move(ids);
      return hr;
    }
    // Blob and unspecified types count as read, with no data, without the object being asked.
    default:
      *data = std::monostate();
      return S_OK;
  }
}

std::string ReadError(zelAttributeType type, HRESULT hr) {
  const bool reference = type == zelReferenceType || type == zelReferenceArrayType;
  // E_FAIL is taken as a missing target for reference types only; for other types it gets the
  // general text.
  if (reference && (hr == E_FAIL || hr == ZEL_E_OBJECTNOTFOUND)) {
    return "the reference names no object that can be found (" + StatusText(hr) + ")";
  }
  return "cannot be read (" + StatusText(hr) + ")";
}

}  // namespace

// A failure keeps the id and type, drops the data and sets the error. On success value->error is
// not touched, so the model passed in should be a fresh one.
void ReadValue(IzelObject* object, ULONG aid, zelAttributeType type, ValueModel* value,
               std::vector<ComPtr<IzelObject>>* referenced) {
  value->id = aid;
  value->type = type;
  const HRESULT hr = ReadData(object, aid, type, &value->data, referenced);
  if (FAILED(hr)) {
    value->data = std::monostate();
    value->error = ReadError(type, hr);
  }
}

// Tries the class's type first, then the others in code order. A type mismatch moves on to the
// next; any other answer, failures included, settles the type. If the class says string but the
// string getter reports a mismatch, i32 is tried next, and its success makes the value an i32.
void ReadTemporaryValue(IzelObject* object, ULONG aid, zelAttributeType class_type,
                        ValueModel* value) {
  value->id = aid;
  std::vector<zelAttributeType> candidates = {class_type};
  for (int code = zelI32Type; code <= zelGuidArrayType; ++code) {
    // The class's type already stands first, so it is not tried twice. A type with a code outside
    // this range is tried only when the class names it.
    if (code != class_type && code != zelBlobType) {
      candidates.push_back(static_cast<zelAttributeType>(code));
    }
  }
  for (zelAttributeType type : candidates) {
    // The class's type may be one of these two. ReadData would report success for it without
    // asking the object, and the search would end before a real getter was tried.
    if (type == zelUnspecifiedType || type == zelBlobType) continue;
    const HRESULT hr = ReadData(object, aid, type, &value->data, nullptr);
    // A mismatch may leave a default such as 0 in value->data; the next candidate overwrites it,
    // or the reset after the loop removes it.
    if (hr == ZEL_E_TYPEMISMATCH) continue;
    value->type = type;
    if (FAILED(hr)) {
      value->data = std::monostate();
      value->error = ReadError(type, hr);
    }
    return;
  }
  // Only an unspecified record lets the blob getter through (to E_NOTIMPL).
  ComPtr<IzelBlob> blob;
  value->type =
      object->GetBlob(aid, blob.Out()) == ZEL_E_TYPEMISMATCH ? zelBlobType : zelUnspecifiedType;
  value->data = std::monostate();
}

// The type is required and the name is not: a failed GetName gives an empty name and still S_OK.
// When the attribute itself cannot be found, *type and *name are left as the caller set them.
HRESULT AttributeType(IzelClass* clazz, ULONG aid, zelAttributeType* type, std::string* name) {
  ComPtr<IzelMetaAttribute> meta;
  HRESULT hr = clazz->GetMetaAttribute(aid, meta.Out());
  if (FAILED(hr)) return hr;
  hr = meta->GetType(type);
  if (FAILED(hr)) return hr;
  if (FAILED(GetText([&](LPOLESTR* out) { return meta->GetName(out); }, name))) name->clear();
  return S_OK;
}

// value.data must hold the alternative that belongs to value.type, since std::get throws
// otherwise. A value whose reading failed keeps its type but has no data, so it must not be passed
// here unless its type is one that falls to the default case.
HRESULT WriteValue(IzelObject* object, const ValueModel& value, const ObjectResolver& resolve) {
  const ULONG aid = value.id;
  // Tells a null reference from an unresolved one: the null id gives a null target and S_OK, while
  // an id for which resolve finds nothing gives E_INVALIDARG. The target is used as resolve
  // returned it and is not released here.
  auto find = [&](const GUID& id, IzelObject** target) {
    *target = IsNullGuid(id) ? nullptr : resolve(id);
    return IsNullGuid(id) || *target ? S_OK : E_INVALIDARG;
  };
  switch (value.type) {
    case zelI32Type:
      return object->SetI32(aid, std::get<LONG>(value.data));
    case zelU32Type:
      return object->SetU32(aid, std::get<ULONG>(value.data));
    case zelF64Type:
      return object->SetF64(aid, std::get<double>(value.data));
    case zelStringType:
      return object->SetString(aid, Utf16(std::get<std::string>(value.data)).c_str());
    case zelGuidType:
      return object->SetGuid(aid, std::get<GUID>(value.data));
    case zelReferenceType: {
      IzelObject* target = nullptr;
      HRESULT hr = find(std::get<GUID>(value.data), &target);
      if (FAILED(hr)) return hr;
      return object->SetReference(aid, target);
    }
    case zelI32ArrayType: {
      const auto& values = std::get<std::vector<LONG>>(value.data);
      return object->SetI32Array(aid, static_cast<ULONG>(values.size()), values.data());
    }
    case zelU32ArrayType: {
      const auto& values = std::get<std::vector<ULONG>>(value.data);
      return object->SetU32Array(aid, static_cast<ULONG>(values.size()), values.data());
    }
    case zelF64ArrayType: {
      const auto& values = std::get<std::vector<double>>(value.data);
      return object->SetF64Array(aid, static_cast<ULONG>(values.size()), values.data());
    }
    case zelGuidArrayType: {
      const auto& values = std::get<std::vector<GUID>>(value.data);
      return object->SetGuidArray(aid, static_cast<ULONG>(values.size()), values.data());
    }
    case zelStringArrayType: {
      std::vector<std::u16string> texts;
      for (const std::string& text : std::get<std::vector<std::string>>(value.data)) {
        texts.push_back(Utf16(text));
      }
      std::vector<LPCOLESTR> pointers;
      // The pointers are taken in a second loop, once texts has stopped growing. Growth moves the
      // strings, and a short one stores its characters inside itself, so an earlier c_str() would
      // dangle.
      for (const std::u16string& text : texts) pointers.push_back(text.c_str());
      return object->SetStringArray(aid, static_cast<ULONG>(pointers.size()), pointers.data());
    }
    case zelReferenceArrayType: {
      std::vector<IzelObject*> targets;
      for (const GUID& id : std::get<std::vector<GUID>>(value.data)) {
        IzelObject* target = nullptr;
        HRESULT hr = find(id, &target);
        // One unresolved id ends the call before SetReferenceArray, so the object's array is not
        // partly replaced.
        if (FAILED(hr)) return hr;
        targets.push_back(target);
      }
      return object->SetReferenceArray(aid, static_cast<ULONG>(targets.size()), targets.data());
    }
    default:
      return S_OK;  // unspecified and blob values carry nothing to write
  }
}

// Appends to *out from the enumerator's current position. With 150 ids left, the batches are 64,
// 64 and 22, and the short one ends the loop by a result other than S_OK. If a call fails, the ids
// of earlier batches stay in *out.
HRESULT ListIds(IzelEnumID* ids, std::vector<GUID>* out) {
  GUID batch[kBatch];
  for (;;) {
    ULONG fetched = 0;
    const HRESULT hr = ids->Next(kBatch, batch, &fetched);
    if (FAILED(hr)) return hr;
    // The bound keeps the copy inside batch even if the enumerator reports more than it was asked
    // for.
    out->insert(out->end(), batch, batch + std::min(fetched, kBatch));
    // The test for 0 ends the loop for an enumerator that answers S_OK with nothing more to give.
    if (hr != S_OK || fetched == 0) return S_OK;
  }
}

// Works as ListIds does, with the same batches and the same partial result after a failure.
HRESULT ListAttributeIds(IzelEnumAttributeID* ids, std::vector<ULONG>* out) {
  ULONG batch[kBatch];
  for (;;) {
    ULONG fetched = 0;
    const HRESULT hr = ids->Next(kBatch, batch, &fetched);
    if (FAILED(hr)) return hr;
    out->insert(out->end(), batch, batch + std::min(fetched, kBatch));
    if (hr != S_OK || fetched == 0) return S_OK;
  }
}

std::string TypeText(zelAttributeType type) { return zelAttributeTypeToString(type); }

// Goes from the class itself up to its root, so attributes listed by a derived class are visited
// before those of its bases. Duplicates are not removed: an id listed at two levels is visited
// twice, the derived one first. Failures are passed over silently.
void VisitChainAttributes(
    IzelClass* clazz,
    const std::function<void(ULONG aid, zelAttributeType type, const std::string& name)>& visit) {
  ComPtr<IzelClass> current(clazz);
  // A chain that returns to itself is refused by the store; the bound only
  // keeps a damaged one from looping here.
  for (int guard = 0; current && guard < 100000; ++guard) {
    ComPtr<IzelEnumAttributeID> metas;
    std::vector<ULONG> ids;
    if (SUCCEEDED(current->EnumMetaAttributes(metas.Out())) && metas) {
      // The result is ignored on purpose: ids gathered before a failure are still visited, and the
      // walk goes on to the base class.
      ListAttributeIds(metas.Get(), &ids);
    }
    for (ULONG aid : ids) {
      zelAttributeType type = zelUnspecifiedType;
      std::string name;
      // Looked up in the class that listed the id, not in the class the walk began with. An
      // attribute whose type cannot be had is left out.
      if (SUCCEEDED(AttributeType(current.Get(), aid, &type, &name))) visit(aid, type, name);
    }
    ComPtr<IzelClass> base;
    if (current->GetBaseClass(base.Out()) != S_OK) break;
    current = base;
  }
}

}  // namespace zelxml_tool
