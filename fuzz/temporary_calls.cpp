/*
 * Runs each call on a real temporary storage and on a model of it, and reports a status or value
 * in which the two differ. The numbers of a call are reduced modulo small counts, so they always
 * name an existing handle slot, class and attribute. The wanted status comes from the model, and
 * the model changes only after the storage has answered with that status. A handle's object and
 * its index in model_.objects sit at the same position of two arrays. Reload compares the whole
 * storage and renews storage, model and handles together.
 */
#include "fuzz/temporary_calls.h"

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "fuzz/fuzz_sandbox.h"
#include "fuzz/store_compare.h"
#include "fuzz/value_io.h"
#include "server/com_object.h"
#include "temporary/temporary_storage.h"

namespace zelfuzz {
namespace {

using comrt::ComPtr;

// Objects made per input at most.
constexpr std::size_t kMaxObjects = 64;
// Attribute ids 1 to kAttributeIds.
constexpr ULONG kAttributeIds = 6;

// Three class ids and the null GUID, which a temporary storage takes too.
GUID ClassId(int choice) {
  if (choice == 3) return GUID_NULL;
  // The ids differ in their first field alone: choice 2 gives 0x7E3A0002.
  return {0x7E3A0000u + static_cast<std::uint32_t>(choice), 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
}

// The status is dropped; a failed creation shows as a null pointer, which Reload tests for.
ComPtr<IzelStorage> NewStorage() {
  ComPtr<IzelStorage> storage;
  zelxml::CreateInstanceOf<zelxml::ZelXmlTemporaryStorage>(nullptr, IID_IzelStorage,
                                                           storage.OutVoid());
  return storage;
}

HRESULT Persist(IzelStorage* storage, const std::string& name, bool save) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  const std::u16string path = comrt::Utf8ToUtf16(SandboxFile(name));
  return save ? file->Save(path.c_str(), TRUE) : file->Load(path.c_str(), 0);
}

std::string Unexpected(const char* what, HRESULT got, HRESULT want) {
  // Cast to unsigned, because failure codes are negative as HRESULT: E_POINTER, 0x80004003, prints
  // as 2147500035.
  return std::string("temporary: ") + what + " returned " +
         std::to_string(static_cast<std::uint32_t>(got)) + " instead of " +
         std::to_string(static_cast<std::uint32_t>(want));
}

}  // namespace

// An array of int starts without defined values, so the indexes are set to -1 to match the null
// handles.
TemporaryCalls::TemporaryCalls() : storage_(NewStorage()) { handle_objects_.fill(-1); }

// Writes both arrays together, which keeps them in step; a null object goes with index -1. The
// object held before is released, but stays in the storage and the model.
void TemporaryCalls::Hold(int handle, ComPtr<IzelObject> object, int index) {
  handles_[handle] = std::move(object);
  handle_objects_[handle] = index;
}

std::string TemporaryCalls::Run(const Call& call) {
  switch (call.kind) {
    case CallKind::kTempCreate:
      return Create(call);
    case CallKind::kTempSet:
      return Set(call);
    case CallKind::kTempRead:
      return Read(call);
    case CallKind::kTempRemove:
      return Remove(call);
    case CallKind::kTempReload:
      return Reload();
    // Calls of other kinds are not for this storage and count as passed.
    default:
      return "";
  }
}

std::string TemporaryCalls::Finish() {
  std::string failure = Reload();
  // Reload has filled the handles again with loaded objects. They and the storage are let go even
  // after a failure, so that none is kept beyond the input.
  for (int handle = 0; handle < kHandles; ++handle) Hold(handle, nullptr, -1);
  storage_.Reset();
  return failure;
}

std::string TemporaryCalls::Create(const Call& call) {
  // Removed objects count too, since Remove keeps their entries in the model.
  if (model_.objects.size() >= kMaxObjects) return "";
  const GUID cls = ClassId(call.a % 4);
  ComPtr<IzelObject> object;
  const HRESULT hr = storage_->CreateInstance(cls, FALSE, object.Out());
  if (hr != S_OK) return Unexpected("CreateInstance", hr, S_OK);
  TempObject made;
  made.id = IdOf(object.Get());
  made.cls = cls;
  model_.objects.push_back(made);
  // Makes an entry for the class even before it has any attribute; an entry that exists is left as
  // it is.
  model_.classes[cls];
  Hold(call.b % kHandles, std::move(object), static_cast<int>(model_.objects.size()) - 1);
  return "";
}

std::string TemporaryCalls::Set(const Call& call) {
  const int handle = call.a % kHandles;
  const int index = handle_objects_[handle];
  // Must come before the model is indexed: an empty handle has index -1.
  if (!handles_[handle]) return "";
  TempObject& object = model_.objects[index];
  const ULONG aid = 1 + call.b % kAttributeIds;
  const auto tried = static_cast<zelAttributeType>(call.value.type);
  // WriteValue has no setter for these two types, so another is chosen by call.c.
  const zelAttributeType type = tried == zelUnspecifiedType || tried == zelBlobType
                                    ? kStoredTypes[call.c % std::size(kStoredTypes)]
                                    : tried;
  std::vector<IzelObject*> objects;
  ModelValue value = SeedValue(type, call.value, [&](std::uint32_t number) {
    // One choice more than there are handles, to get a null on purpose: 10 % 9 picks handle 1,
    // while 17 % 9 is 8 and stands for null.
    const int chosen = static_cast<int>(number % (kHandles + 1));
    const bool held = chosen < kHandles && handles_[chosen];
    // An array names objects only: a null element is refused.
    if (!held && type == zelReferenceArrayType) return -2;
    objects.push_back(held ? handles_[chosen].Get() : nullptr);
    return held ? handle_objects_[chosen] : -1;
  });
  // Refused elements were not added to objects either, so afterwards refs and objects match by
  // position. If the middle one of three handles is empty, refs goes from {4, -2, 6} to {4, 6},
  // beside two pointers.
  std::erase(value.refs, -2);
  HRESULT want = S_OK;
  ModelValue* record = object.Find(aid);
  // Tested first: a null reference is expected to give E_POINTER even where the record has another
  // type.
  if (type == zelReferenceType && value.refs[0] < 0) {
    want = E_POINTER;
  } else if (record && record->type != type) {
    // This covers the unspecified record left by a failed read as well: from then on a setter of
    // any type is expected to fail, except for a null reference.
    want = ZEL_E_TYPEMISMATCH;
  }
  const HRESULT hr = WriteValue(handles_[handle].Get(), aid, value, objects);
  if (hr != want) return Unexpected("a setter", hr, want);
  if (hr != S_OK) return "";
  if (record) {
    *record = value;
  } else {
    object.values.emplace_back(aid, value);
    // emplace does not overwrite, so the class keeps the type learnt first when another object of
    // it uses the attribute with a different type.
    model_.classes[object.cls].emplace(aid, type);
  }
  return "";
}

std::string TemporaryCalls::Read(const Call& call) {
  const int handle = call.a % kHandles;
  const int index = handle_objects_[handle];
  if (!handles_[handle]) return "";
  TempObject& object = model_.objects[index];
  const ULONG aid = 1 + call.b % kAttributeIds;
  IzelObject* holder = handles_[handle].Get();
  ModelValue* record = object.Find(aid);
  if (!record || record->type == zelUnspecifiedType || call.c % 3 == 0) {
    // A getter of another type than the record's, or of an attribute that
    // has none: the latter leaves an unspecified record.
    zelAttributeType type = kStoredTypes[call.c % std::size(kStoredTypes)];
    // The type drawn may be the record's own, which would succeed. It is swapped then: I32 becomes
    // U32, and any other type becomes I32.
    if (record && record->type == type) type = type == zelI32Type ? zelU32Type : zelI32Type;
    ModelValue ignored;
    ObjectRefs objects;
    const HRESULT hr = zelfuzz::ReadValue(holder, aid, type, &ignored, &objects);
    if (hr != ZEL_E_TYPEMISMATCH) return Unexpected("a getter", hr, ZEL_E_TYPEMISMATCH);
    if (!record) {
      object.values.emplace_back(aid, InitialValue(zelUnspecifiedType));
      model_.classes[object.cls].emplace(aid, zelUnspecifiedType);
    }
    return "";
  }
  const bool references = record->type == zelReferenceType || record->type == zelReferenceArrayType;
  bool missing = false;
  // The refs index the model without a test for -1, because Set stores no null: a null scalar is
  // refused and null elements are left out.
  for (int ref : record->refs) missing |= !model_.objects[ref].present;
  // One removed target is enough for the read of a whole array to fail.
  if (references && missing) {
    ModelValue ignored;
    ObjectRefs objects;
    const HRESULT hr = zelfuzz::ReadValue(holder, aid, record->type, &ignored, &objects);
    if (hr != ZEL_E_OBJECTNOTFOUND) return Unexpected("a getter", hr, ZEL_E_OBJECTNOTFOUND);
    return "";
  }
  const std::string failure = CompareValue(holder, aid, *record, ModelIds(model_));
  return failure.empty() ? "" : "temporary: " + failure;
}

std::string TemporaryCalls::Remove(const Call& call) {
  const int handle = call.a % kHandles;
  if (!handles_[handle]) return "";
  TempObject& object = model_.objects[handle_objects_[handle]];
  // The handle outlives the removal, so a second Remove through it is expected to find nothing.
  const HRESULT want = object.present ? S_OK : ZEL_E_OBJECTNOTFOUND;
  const HRESULT hr = storage_->RemoveObject(object.id, nullptr);
  if (hr != want) return Unexpected("RemoveObject", hr, want);
  // Marked, not erased: handles and reference values name objects by index, and erasing would
  // shift those that follow.
  object.present = false;
  return "";
}

std::string TemporaryCalls::Reload() {
  // Cycles through t0.xml to t3.xml; the fifth save writes over the first file.
  const std::string file = "t" + std::to_string(saves_++ % 4) + ".xml";
  HRESULT hr = Persist(storage_.Get(), file, true);
  if (hr != S_OK) return Unexpected("Save", hr, S_OK);
  // The handles belong to the old storage and their indexes to the old model, so they go before
  // either is replaced.
  for (int handle = 0; handle < kHandles; ++handle) Hold(handle, nullptr, -1);
  storage_ = NewStorage();
  if (!storage_) return "no temporary storage";
  hr = Persist(storage_.Get(), file, false);
  // Drops an error object that the load may have left on the thread, where it would otherwise stay
  // alive.
  SetErrorInfo(0, nullptr);
  if (hr != S_OK) return Unexpected("Load", hr, S_OK);
  model_ = model_.Saved();
  ObjectRefs found;
  const std::string failure = CompareTemporary(storage_.Get(), model_, &found);
  if (!failure.empty()) return "temporary, after loading " + file + ": " + failure;
  // Handles are dealt out again from 0, passing over empty entries. With ten objects found, the
  // last two get no handle but remain in storage and model.
  int handle = 0;
  for (std::size_t index = 0; index < found.size() && handle < kHandles; ++index) {
    if (found[index]) Hold(handle++, found[index], static_cast<int>(index));
  }
  return "";
}

}  // namespace zelfuzz
