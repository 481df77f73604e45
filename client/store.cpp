/*
 * Opens, creates, saves and searches a store, and gives out handles on its classes, enumerations
 * and objects. A store is persistent or temporary, and state_->temporary picks the path in many
 * methods: schema edits need storage_ex, which Edit() refuses to hand out when empty, while
 * finding or walking objects store-wide works only on a temporary store. Handles made here share
 * state_, except those of Bases(). state_->path holds the file only where the storage can't name
 * it itself; Path(), Save() and SaveAs() rely on that.
 */
#include "zelxml/client/store.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "client/module_route.h"
#include "client/store_state.h"
#include "client/text.h"
#include "comrt/platform.h"
#include "zelxml/client/error.h"

namespace zel {
namespace {

// Wraps an IzelEnumID walk: each id is turned into an element by make, which
// returns false to skip it.
template <class T, class Make>
Range<T> IdRange(comrt::ComPtr<IzelEnumID> ids, std::string operation, Make make) {
  // The function owns copies of the enumerator, the operation text and make, so the range can
  // outlive the method that built it.
  return Range<T>([ids, operation, make](T* next) {
    GUID id;
    ULONG fetched = 0;
    // Skipped ids are passed over inside one call, because a false result would end the whole
    // range and not just leave out one element.
    for (;;) {
      const HRESULT hr = ids->Next(1, &id, &fetched);
      if (hr == S_FALSE) return false;
      detail::Check(hr, operation);
      if (make(id, next)) return true;
    }
  });
}

// A relative path is resolved at once, so that a path kept in the state still names the same file
// if the working directory changes before the save.
std::string FullPath(std::string_view path, const std::string& operation) {
  std::string full;
  const HRESULT hr = comrt::GetFullPath(path, &full);
  if (FAILED(hr)) detail::Throw(hr, operation, "the path cannot be made a full path");
  return full;
}

}  // namespace

Store Store::Open(std::string_view path, Route route) {
  detail::CheckText(path, "Open(" + std::string(path) + ")");
  bool pending = false;
  // pending is set only when a storage is created, so it stays false here and no path is put in
  // the state: Path() asks the storage instead.
  auto storage = detail::MakePersistentStorage(detail::Utf16(path), true, route, &pending);
  return Store(detail::MakeState(comrt::ComPtr<IzelStorage>(storage.Get()), false));
}

Store Store::Create(std::string_view path, Route route) {
  const std::string operation = "Create(" + std::string(path) + ")";
  const std::u16string full = detail::Utf16(FullPath(path, operation));
  bool pending = false;
  auto storage = detail::MakePersistentStorage(full, false, route, &pending);
  auto state = detail::MakeState(comrt::ComPtr<IzelStorage>(storage.Get()), false);
  // A storage made through the registry does not know its file yet. Keeping the path here gives
  // the first Save() its target; with the linked module the storage has the file already.
  if (pending) state->path = full;
  return Store(std::move(state));
}

Store Store::OpenTemporary(std::string_view path, Route route) {
  const std::string operation = "OpenTemporary(" + std::string(path) + ")";
  auto state = detail::MakeState(detail::MakeTemporaryStorage(route), true);
  // A temporary storage does not remember its file, so the state keeps the path for Path() and
  // Save(). It is set before Load, which reads it from there.
  state->path = detail::Utf16(FullPath(path, operation));
  detail::Check(state->file->Load(state->path.c_str(), 0), operation);
  return Store(std::move(state));
}

Store Store::CreateTemporary(Route route) {
  return Store(detail::MakeState(detail::MakeTemporaryStorage(route), true));
}

bool Store::IsTemporary() const {
  Require("Store::IsTemporary");
  return state_->temporary;
}

std::string Store::Path() const {
  Require("Store::Path");
  // A path kept in the state comes first. A temporary store without one gives an empty string and
  // is not asked for its file; only a persistent store without one asks the storage.
  if (state_->temporary || !state_->path.empty()) return detail::Utf8(state_->path);
  detail::OleString file;
  detail::Check(state_->file->GetCurFile(file.Out()), "GetCurFile");
  return file.Utf8();
}

bool Store::IsDirty() const {
  Require("Store::IsDirty");
  const HRESULT hr = state_->file->IsDirty();
  detail::Check(hr, "IsDirty");
  // S_OK means changed and S_FALSE unchanged. Both are success codes, so the check above lets both
  // through and the comparison gives the answer.
  return hr == S_OK;
}

void Store::Save() const {
  Require("Store::Save");
  const std::string path = Path();
  // Reached, for example, by a store from CreateTemporary() that was never saved. One from
  // OpenTemporary() has a path and is written back to the file it was loaded from.
  if (path.empty()) detail::Throw(E_FAIL, "Save", "the store has no file yet: use SaveAs(path)");
  SaveAs(path);
}

void Store::SaveAs(std::string_view path) const {
  Require("Store::SaveAs");
  const std::string operation = "SaveAs(" + std::string(path) + ")";
  const std::string full_utf8 = FullPath(path, operation);
  // A new store's directory is made on its first save.
  std::error_code error;
  // A directory that is already there is no error, so this can run before each save. The
  // error_code form is used so that a failure leaves as zel::Error and not as a filesystem
  // exception.
  std::filesystem::create_directories(std::filesystem::path(full_utf8).parent_path(), error);
  if (error) {
    detail::Throw(comrt::WriteStatusFromErrno(error.value()), operation,
                  "cannot make the directory: " + error.message());
  }
  const std::u16string full = detail::Utf16(full_utf8);
  detail::ClearErrorInfo();
  // TRUE asks the storage to take this as its current file. The state's path changes only after
  // success, so a failed save leaves Path() as it was.
  detail::Check(state_->file->Save(full.c_str(), TRUE), operation);
  // A persistent storage remembers the file now; a temporary one never does.
  state_->path = state_->temporary ? full : std::u16string();
}

// The gate for schema calls: storage_ex is empty for a temporary store, and the error carries the
// caller's operation.
comrt::ComPtr<IzelStorageEx> Store::Edit(const std::string& operation) const {
  if (!state_->storage_ex) {
    detail::Throw(E_NOINTERFACE, operation, "a temporary store has no schema to edit");
  }
  return state_->storage_ex;
}

int32_t Store::Version() const {
  Require("Store::Version");
  LONG version = 0;
  detail::Check(Edit("Version")->GetVersion(&version), "Version");
  return version;
}

void Store::SetVersion(int32_t version) const {
  Require("Store::SetVersion");
  detail::Check(Edit("SetVersion")->SetVersion(version), "SetVersion");
}

Guid Store::Id() const {
  Require("Store::Id");
  GUID id = GUID_NULL;
  detail::Check(Edit("Id")->GetID(&id), "Id");
  return id;
}

zel::Class Store::DefineClass(std::string_view name, const ClassOptions& options) const {
  Require("Store::DefineClass");
  const std::string operation = "DefineClass(" + std::string(name) + ")";
  auto storage = Edit(operation);
  detail::CheckName(name, operation);
  // A null id in the options asks for a new one. Give a fixed id when the class must have the same
  // id in several stores.
  const Guid id = options.id.IsNull() ? Guid::New() : options.id;
  LONG neo_id = options.neo_id;
  // As with the id, 0 means that none was chosen, and the allocator supplies the next one.
  if (neo_id == 0) {
    comrt::ComPtr<IzelIdAllocator> allocator;
    detail::Check(storage.As(&allocator), operation + ": QueryInterface(IzelIdAllocator)");
    detail::Check(allocator->GetNextNeoID(0, 0, &neo_id), operation + ": GetNextNeoID");
  }
  LONG version = 0;
  detail::Check(storage->GetVersion(&version), operation);
  // An empty base handle stands for no base class and becomes a null GUID; Id() is asked only of a
  // handle that names a class.
  const Guid base = options.base ? options.base.Id() : Guid();
  comrt::ComPtr<IzelClassEx> made;
  // Cleared right before the call, so that a description found after a failure comes from
  // DefineClass and not from an earlier step.
  detail::ClearErrorInfo();
  detail::Check(
      storage->DefineClass(id, neo_id, detail::Utf16(name).c_str(), base, version, made.Out()),
      operation);
  return zel::Class(comrt::ComPtr<IzelClass>(made.Get()), state_);
}

zel::Class Store::Class(std::string_view name) const {
  Require("Store::Class");
  zel::Class found = FindClass(name);
  if (!found) {
    // The status tells the two cases apart: E_NOTIMPL when the store can't look up names at all,
    // E_FAIL when it can but has no such class.
    detail::Throw(state_->temporary ? E_NOTIMPL : E_FAIL, "Class(" + std::string(name) + ")",
                  state_->temporary ? "a temporary store has no class names"
                                    : "the store has no class of that name");
  }
  return found;
}

zel::Class Store::Class(const Guid& id) const {
  Require("Store::Class");
  comrt::ComPtr<IzelClass> found;
  detail::ClearErrorInfo();
  detail::Check(state_->storage->GetClass(id, found.Out()), "Class(" + id.ToString() + ")");
  return zel::Class(found, state_);
}

zel::Class Store::FindClass(std::string_view name) const {
  Require("Store::FindClass");
  // Must come before the call below, since storage_ex is empty for a temporary store. A name that
  // can't be stored is a plain miss too.
  if (state_->temporary || !detail::IsStorableName(name)) return {};
  comrt::ComPtr<IzelClassEx> found;
  const HRESULT hr = state_->storage_ex->GetClassByName(detail::Utf16(name).c_str(), found.Out());
  if (hr == E_FAIL) return {};  // no class of that name
  detail::Check(hr, "FindClass(" + std::string(name) + ")");
  return zel::Class(comrt::ComPtr<IzelClass>(found.Get()), state_);
}

zel::Class Store::FindClass(const Guid& id) const {
  Require("Store::FindClass");
  comrt::ComPtr<IzelClass> found;
  const HRESULT hr = state_->storage->GetClass(id, found.Out());
  // Only this status counts as a miss. Class(id) makes the same call but throws on it, so use this
  // form when the class may be absent.
  if (hr == ZEL_E_CLASSNOTFOUND) return {};
  detail::Check(hr, "FindClass(" + id.ToString() + ")");
  return zel::Class(found, state_);
}

Range<zel::Class> Store::Classes() const {
  Require("Store::Classes");
  comrt::ComPtr<IzelEnumID> ids;
  detail::Check(state_->storage->EnumClasses(nullptr, ids.Out()), "Classes");
  auto state = state_;
  return IdRange<zel::Class>(ids, "Classes", [state](const GUID& id, zel::Class* next) {
    *next = Store(state).Class(Guid(id));
    return true;
  });
}

zel::Enumeration Store::DefineEnumeration(std::string_view name, const Guid& id) const {
  Require("Store::DefineEnumeration");
  const std::string operation = "DefineEnumeration(" + std::string(name) + ")";
  detail::CheckName(name, operation);
  comrt::ComPtr<IzelEnumerationEx> made;
  detail::ClearErrorInfo();
  detail::Check(Edit(operation)->DefineEnumeration(id.IsNull() ? Guid::New() : id,
                                                   detail::Utf16(name).c_str(), made.Out()),
                operation);
  return zel::Enumeration(made, state_);
}

zel::Enumeration Store::Enumeration(const Guid& id) const {
  Require("Store::Enumeration");
  const std::string operation = "Enumeration(" + id.ToString() + ")";
  comrt::ComPtr<IzelEnumerationEx> found;
  detail::Check(Edit(operation)->GetEnumeration(id, found.Out()), operation);
  return zel::Enumeration(found, state_);
}

zel::Enumeration Store::FindEnumeration(std::string_view name) const {
  Require("Store::FindEnumeration");
  // Asks each enumeration for its name and compares exactly, so case matters and the first match
  // wins. On a temporary store the walk is empty and the result is an empty handle.
  for (const zel::Enumeration& enumeration : Enumerations()) {
    if (enumeration.Name() == name) return enumeration;
  }
  return {};
}

Range<zel::Enumeration> Store::Enumerations() const {
  Require("Store::Enumerations");
  // Answers before storage_ex is used, which a temporary store does not have. Reading gives an
  // empty range here, while DefineEnumeration() throws.
  if (state_->temporary) return Range<zel::Enumeration>::FromVector({});
  comrt::ComPtr<IzelEnumID> ids;
  detail::Check(state_->storage_ex->EnumEnumerations(ids.Out()), "Enumerations");
  auto state = state_;
  return IdRange<zel::Enumeration>(ids, "Enumerations",
                                   [state](const GUID& id, zel::Enumeration* next) {
                                     *next = Store(state).Enumeration(Guid(id));
                                     return true;
                                   });
}

Object Store::NewObject(const Guid& class_id) const {
  Require("Store::NewObject");
  const std::string operation = "NewObject(" + class_id.ToString() + ")";
  // Class::NewObject and Object::NewObject also store a reference to what they make in a
  // persistent store. This method stores none, so it is kept to temporary stores, which can find
  // their objects by id.
  if (!state_->temporary) {
    detail::Throw(E_NOTIMPL, operation,
                  "an object of a persistent store is made by its class or its owner "
                  "(Class::NewObject, Object::NewObject)");
  }
  comrt::ComPtr<IzelObject> made;
  detail::Check(state_->storage->CreateInstance(class_id, TRUE, made.Out()), operation);
  return Object(made, state_);
}

Object Store::FindObject(const Guid& id) const {
  Require("Store::FindObject");
  comrt::ComPtr<IzelObject> found;
  // For a persistent store the answer is an empty handle and not an error, even if an object with
  // this id exists.
  if (!state_->temporary) return {};
  const HRESULT hr = state_->storage->GetObject(id, found.Out());
  if (hr == ZEL_E_OBJECTNOTFOUND) return {};
  detail::Check(hr, "FindObject(" + id.ToString() + ")");
  return Object(found, state_);
}

Range<Object> Store::Objects() const {
  Require("Store::Objects");
  // Unlike FindObject(), this throws for a persistent store, so that an empty range is not taken
  // to mean a store without objects.
  if (!state_->temporary) {
    detail::Throw(E_NOTIMPL, "Objects",
                  "a persistent store has no walk of all its objects: walk Class::Objects()");
  }
  comrt::ComPtr<IzelEnumID> ids;
  detail::Check(state_->storage->EnumObjects(nullptr, ids.Out()), "Objects");
  auto state = state_;
  return IdRange<Object>(ids, "Objects", [state](const GUID& id, Object* next) {
    *next = Store(state).FindObject(Guid(id));
    // An object removed since its id was listed gives an empty handle; false makes IdRange go on
    // to the next id.
    return static_cast<bool>(*next);
  });
}

void Store::AddBase(const Store& base) const {
  Require("Store::AddBase");
  // The other handle is checked as well, because its state_ is dereferenced below.
  base.Require("Store::AddBase");
  detail::ClearErrorInfo();
  detail::Check(Edit("AddBase")->AddStorage(base.state_->storage.Get()), "AddBase");
}

void Store::RemoveBase(const Store& base) const {
  Require("Store::RemoveBase");
  base.Require("Store::RemoveBase");
  detail::ClearErrorInfo();
  detail::Check(Edit("RemoveBase")->RemoveStorage(base.state_->storage.Get()), "RemoveBase");
}

Range<Store> Store::Bases() const {
  Require("Store::Bases");
  comrt::ComPtr<IzelEnumStorageEx> bases;
  detail::Check(Edit("Bases")->EnumBaseStorageEx(bases.Out()), "Bases");
  return Range<Store>([bases](Store* next) {
    comrt::ComPtr<IzelStorageEx> base;
    ULONG fetched = 0;
    const HRESULT hr = bases->Next(1, base.Out(), &fetched);
    // Ends the walk before the check, both for S_FALSE and for a call that delivered nothing, so
    // base is not wrapped when it is null.
    if (hr == S_FALSE || fetched == 0) return false;
    detail::Check(hr, "Bases");
    *next = Store(detail::MakeState(comrt::ComPtr<IzelStorage>(base.Get()), false));
    return true;
  });
}

comrt::ComPtr<IzelStorage> Store::Interface() const {
  Require("Store::Interface");
  // The caller gets a reference of its own, which keeps the storage alive after this handle is
  // gone.
  return state_->storage;
}

}  // namespace zel
