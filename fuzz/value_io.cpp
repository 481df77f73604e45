/*
 * Makes values from seeds and carries them through the typed setters and getters of an object,
 * with one switch for each direction. References travel beside the value: WriteValue takes the
 * pointers from a separate list, and ReadValue returns them in one, with -1 in refs until
 * MatchReferences puts model indexes there. What a getter hands out is taken over at once, texts
 * by copying and freeing, objects by attaching. WriteValue and ReadValue answer E_NOTIMPL for a
 * type they have no case for.
 */
#include "fuzz/value_io.h"

#include "comrt/runtime.h"

namespace zelfuzz {
namespace {

// An array getter asked for its size, then for all of it.
template <class T, class Get>
HRESULT ReadArray(Get get, std::vector<T>* items) {
  ULONG count = 0;
  HRESULT hr = get(0, nullptr, &count);
  if (FAILED(hr)) return hr;
  // Zeroed, so pointer elements are null where a failing getter wrote nothing, and callers can
  // release the whole list.
  items->assign(count, T{});
  // An empty array needs no second call; the status of the size call stands.
  if (count == 0) return hr;
  ULONG fetched = 0;
  hr = get(count, items->data(), &fetched);
  // Both calls must agree: a getter that announces 3 items and then fills 2 gives E_UNEXPECTED, so
  // a zeroed item does not pass for data.
  if (SUCCEEDED(hr) && fetched != count) return E_UNEXPECTED;
  return hr;
}

// Frees the text it is given, so it may be called once for each text. Null becomes an empty
// string, and the two cannot be told apart afterwards.
std::u16string Take(LPOLESTR text) {
  std::u16string taken = text ? std::u16string(text) : std::u16string();
  CoTaskMemFree(text);
  return taken;
}

}  // namespace

ModelValue SeedValue(zelAttributeType type, const ValueSeed& seed,
                     const std::function<int(std::uint32_t)>& ref_of) {
  ModelValue value;
  value.type = type;
  // A scalar uses element 0 whatever the seed's count is; an array with a count of 0 stays empty.
  const std::size_t count = IsArrayType(type) ? seed.count : 1;
  for (std::size_t i = 0; i < count; ++i) {
    // Read for each type, so numbers needs an entry for each element even where only doubles or
    // texts are used; at() throws if one is missing.
    const std::uint32_t number = seed.numbers.at(i);
    switch (type) {
      case zelI32Type:
      case zelI32ArrayType:
        value.i32.push_back(static_cast<LONG>(number));
        break;
      case zelU32Type:
      case zelU32ArrayType:
        value.u32.push_back(number);
        break;
      case zelF64Type:
      case zelF64ArrayType:
        value.f64.push_back(seed.doubles.at(i));
        break;
      case zelStringType:
      case zelStringArrayType:
        value.text.push_back(seed.texts.at(i));
        break;
      case zelGuidType:
      case zelGuidArrayType: {
        GUID id = GUID_NULL;
        // Zero gives the null GUID. Otherwise the position goes into the last byte, so equal
        // numbers in one array still give different ids: 9 at position 2 yields first field 9,
        // second field 1 (9 >> 3) and last byte 2.
        if (number != 0) {
          id = {number,
                static_cast<unsigned short>(number >> 3),
                0x4abc,
                {0x80, 1, 2, 3, 4, 5, 6, static_cast<unsigned char>(i)}};
        }
        value.guid.push_back(id);
        break;
      }
      case zelReferenceType:
      case zelReferenceArrayType:
        // Called once for each element and in order, so the callback can collect matching pointers
        // as it goes.
        value.refs.push_back(ref_of(number));
        break;
      default:
        break;
    }
  }
  return value;
}

// A null object gives GUID_NULL, as does one whose GetID fails without writing.
GUID IdOf(IzelObject* object) {
  GUID id = GUID_NULL;
  if (object) object->GetID(&id);
  return id;
}

// A scalar needs its one element, or at() throws. For references only objects is read, not
// value.refs, so the caller must keep the two in step.
HRESULT WriteValue(IzelObject* holder, ULONG aid, const ModelValue& value,
                   const std::vector<IzelObject*>& objects) {
  const auto count = [](const auto& items) { return static_cast<ULONG>(items.size()); };
  switch (value.type) {
    case zelI32Type:
      return holder->SetI32(aid, value.i32.at(0));
    case zelU32Type:
      return holder->SetU32(aid, value.u32.at(0));
    case zelF64Type:
      return holder->SetF64(aid, value.f64.at(0));
    case zelStringType:
      return holder->SetString(aid, value.text.at(0).c_str());
    case zelGuidType:
      return holder->SetGuid(aid, value.guid.at(0));
    case zelReferenceType:
      return holder->SetReference(aid, objects.at(0));
    case zelI32ArrayType:
      return holder->SetI32Array(aid, count(value.i32), value.i32.data());
    case zelU32ArrayType:
      return holder->SetU32Array(aid, count(value.u32), value.u32.data());
    case zelF64ArrayType:
      return holder->SetF64Array(aid, count(value.f64), value.f64.data());
    case zelGuidArrayType:
      return holder->SetGuidArray(aid, count(value.guid), value.guid.data());
    case zelStringArrayType: {
      // The pointers borrow from value.text, which stays unchanged until the setter returns.
      std::vector<LPCOLESTR> texts;
      for (const auto& text : value.text) texts.push_back(text.c_str());
      return holder->SetStringArray(aid, count(texts), texts.data());
    }
    case zelReferenceArrayType:
      return holder->SetReferenceArray(aid, count(objects), objects.data());
    default:
      return E_NOTIMPL;
  }
}

// The status must be looked at before the value: a scalar has its one element even when the getter
// failed.
HRESULT ReadValue(IzelObject* holder, ULONG aid, zelAttributeType type, ModelValue* value,
                  ObjectRefs* objects) {
  *value = ModelValue();
  value->type = type;
  // Releases the objects that an earlier read left in the list.
  objects->clear();
  HRESULT hr = E_NOTIMPL;
  switch (type) {
    case zelI32Type:
      value->i32.resize(1);
      return holder->GetI32(aid, value->i32.data());
    case zelU32Type:
      value->u32.resize(1);
      return holder->GetU32(aid, value->u32.data());
    case zelF64Type:
      value->f64.resize(1);
      return holder->GetF64(aid, value->f64.data());
    case zelGuidType:
      value->guid.resize(1);
      return holder->GetGuid(aid, value->guid.data());
    case zelStringType: {
      LPOLESTR text = nullptr;
      hr = holder->GetString(aid, &text);
      value->text.push_back(Take(text));
      return hr;
    }
    case zelReferenceType: {
      objects->resize(1);
      value->refs = {-1};
      return holder->GetReference(aid, (*objects)[0].Out());
    }
    case zelI32ArrayType:
      return ReadArray<LONG>(
          [&](ULONG n, LONG* v, ULONG* f) { return holder->GetI32Array(aid, n, v, f); },
          &value->i32);
    case zelU32ArrayType:
      return ReadArray<ULONG>(
          [&](ULONG n, ULONG* v, ULONG* f) { return holder->GetU32Array(aid, n, v, f); },
          &value->u32);
    case zelF64ArrayType:
      return ReadArray<double>(
          [&](ULONG n, double* v, ULONG* f) { return holder->GetF64Array(aid, n, v, f); },
          &value->f64);
    case zelGuidArrayType:
      return ReadArray<GUID>(
          [&](ULONG n, GUID* v, ULONG* f) { return holder->GetGuidArray(aid, n, v, f); },
          &value->guid);
    case zelStringArrayType: {
      std::vector<LPOLESTR> texts;
      hr = ReadArray<LPOLESTR>(
          [&](ULONG n, LPOLESTR* v, ULONG* f) { return holder->GetStringArray(aid, n, v, f); },
          &texts);
      // Runs after a failure too, so texts handed out before it are still freed; null entries
      // become empty strings.
      for (LPOLESTR text : texts) value->text.push_back(Take(text));
      return hr;
    }
    case zelReferenceArrayType: {
      std::vector<IzelObject*> found;
      hr = ReadArray<IzelObject*>([&](ULONG n, IzelObject** v,
                                      ULONG* f) { return holder->GetReferenceArray(aid, n, v, f); },
                                  &found);
      // Attach takes over the getter's reference without adding one, also after a failure. A null
      // keeps its place, so positions still match the array.
      for (IzelObject* object : found) {
        objects->emplace_back();
        objects->back().Attach(object);
      }
      value->refs.assign(found.size(), -1);
      return hr;
    }
    default:
      return E_NOTIMPL;
  }
}

// Compares each object with the one expected at the same position and does not search for its id.
// Null gives -1, and an object that is not the expected one gives -2, which no model index equals.
// If refs {2, 0} are expected and the second object has another id, the result is {2, -2}.
void MatchReferences(const std::vector<GUID>& model_ids, const ModelValue& expected,
                     const ObjectRefs& objects, ModelValue* read) {
  read->refs.assign(objects.size(), -1);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i]) continue;
    const GUID id = IdOf(objects[i].Get());
    // An object beyond the end of the expected list has nothing to match and so becomes -2.
    const int want = i < expected.refs.size() ? expected.refs[i] : -1;
    read->refs[i] = want >= 0 && model_ids[want] == id ? want : -2;
  }
}

}  // namespace zelfuzz
