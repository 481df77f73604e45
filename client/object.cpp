#include "zelxml/client/object.h"

#include <algorithm>
#include <utility>

#include "client/store_state.h"
#include "client/text.h"
#include "zelxml/client/class.h"
#include "zelxml/client/enumeration.h"
#include "zelxml/client/error.h"
#include "zelxml/client/store.h"
#include "zelxml/reference_array_edit.h"

namespace zel {

Guid Object::Id() const {
  Require("Object::Id");
  GUID id = GUID_NULL;
  detail::Check(object_->GetID(&id), "Object::Id");
  return id;
}

zel::Class Object::Class() const {
  Require("Object::Class");
  comrt::ComPtr<IzelClass> cls;
  detail::Check(object_->GetClass(cls.Out()), "Object::Class");
  return zel::Class(cls, state_);
}

zel::Store Object::Store() const {
  Require("Object::Store");
  return zel::Store(state_);
}

detail::ClassInfo& Object::Info() const {
  if (!info_) {
    comrt::ComPtr<IzelClass> cls;
    detail::Check(object_->GetClass(cls.Out()), "Object::Class");
    info_ = state_->Info(cls.Get());
  }
  return *info_;
}

uint32_t Object::ResolveName(std::string_view name) const {
  Info();
  if (const detail::MetaEntry* entry = info_->Find(name)) return entry->id;
  detail::Throw(ZEL_E_ATTRIBUTENOTDEFINED,
                "FindAttribute(" + info_->label + ", " + std::string(name) + ")",
                state_->temporary ? "a temporary store keeps no attribute names: use attribute ids"
                                  : "the class and its base classes define no such attribute");
}

std::string Object::GetMember(const AttrKey& key) const {
  Require("Object::GetMember");
  const uint32_t aid = Resolve(key);
  const zel::Attribute attribute = Class().Attribute(aid);
  const zel::Enumeration enumeration = attribute.Enumeration();
  const std::string operation = "GetMember(" + Info().label + ", " + key.Text() + ")";
  if (!enumeration) detail::Throw(E_FAIL, operation, "the attribute names no enumeration");
  const int32_t value =
      attribute.Type() == zelU32Type ? static_cast<int32_t>(Get<uint32_t>(aid)) : Get<int32_t>(aid);
  std::optional<std::string> name = enumeration.NameOf(value);
  if (!name) {
    detail::Throw(E_FAIL, operation,
                  "the value " + std::to_string(value) + " is no member of " + enumeration.Name());
  }
  return *name;
}

void Object::SetMember(const AttrKey& key, std::string_view member) const {
  Require("Object::SetMember");
  const uint32_t aid = Resolve(key);
  const zel::Attribute attribute = Class().Attribute(aid);
  const zel::Enumeration enumeration = attribute.Enumeration();
  const std::string operation = "SetMember(" + Info().label + ", " + key.Text() + ")";
  if (!enumeration) detail::Throw(E_FAIL, operation, "the attribute names no enumeration");
  const std::optional<int32_t> value = enumeration.FindValue(member);
  if (!value) {
    detail::Throw(E_INVALIDARG, operation,
                  std::string(member) + " is no member of " + enumeration.Name());
  }
  if (attribute.Type() == zelU32Type) {
    Set(aid, static_cast<uint32_t>(*value));
  } else {
    Set(aid, *value);
  }
}

bool Object::HasValue(uint32_t aid) const {
  Require("Object::HasValue");
  comrt::ComPtr<IzelEnumAttributeID> ids;
  detail::Check(object_->EnumAttributes(ids.Out()), "Values");
  ULONG id = 0;
  ULONG fetched = 0;
  HRESULT hr;
  while ((hr = ids->Next(1, &id, &fetched)) == S_OK) {
    if (id == aid) return true;
  }
  detail::Check(hr, "Values");
  return false;
}

namespace {

// The holder's IzelReferenceArrayEdit, or null when it does not answer it
// (a module without the extension): Append and Remove then read the whole
// array and set it again.
comrt::ComPtr<IzelReferenceArrayEdit> ArrayEdit(IzelObject* holder) {
  comrt::ComPtr<IzelReferenceArrayEdit> edit;
  if (FAILED(holder->QueryInterface(IID_IzelReferenceArrayEdit, edit.OutVoid()))) return nullptr;
  return edit;
}

}  // namespace

void Object::Append(const AttrKey& key, const Object& object) const {
  Require("Object::Append");
  const uint32_t aid = Resolve(key);
  if (const auto edit = ArrayEdit(object_.Get())) {
    const HRESULT hr = edit->AppendReference(aid, detail::RawObject(object));
    if (FAILED(hr)) detail::ThrowValueFailure(hr, "AppendReference", *this, aid);
    return;
  }
  // A temporary object gives a value it does not hold yet the unspecified
  // type when it is read, which no setter can change: it is not read.
  std::vector<Object> objects;
  if (!state_->temporary || HasValue(aid)) objects = Get<std::vector<Object>>(aid);
  // The array's objects stay held here while the whole array is set again,
  // which releases them from their owner before it adopts them back.
  objects.push_back(object);
  Set(aid, objects);
}

void Object::Remove(const AttrKey& key, const Object& object) const {
  Require("Object::Remove");
  const uint32_t aid = Resolve(key);
  auto not_found = [&] {
    detail::Throw(ZEL_E_OBJECTNOTFOUND, "Remove(" + Info().label + ", " + key.Text() + ")",
                  "the reference array does not hold the object");
  };
  if (const auto edit = ArrayEdit(object_.Get())) {
    const HRESULT hr = edit->RemoveReference(aid, detail::RawObject(object));
    if (hr == ZEL_E_OBJECTNOTFOUND) not_found();
    if (FAILED(hr)) detail::ThrowValueFailure(hr, "RemoveReference", *this, aid);
    return;
  }
  // As in Append: a temporary array never set is not read, which would give
  // it the unspecified type for good; it holds nothing to remove.
  std::vector<Object> objects;
  if (!state_->temporary || HasValue(aid)) objects = Get<std::vector<Object>>(aid);
  auto it = std::find(objects.begin(), objects.end(), object);
  if (it == objects.end()) not_found();
  const Object removed = *it;  // held until the array no longer names it
  objects.erase(it);
  Set(aid, objects);
}

Object Object::NewObject(const zel::Class& cls, const AttrKey& key) const {
  Require("Object::NewObject");
  const uint32_t aid = Resolve(key);
  detail::ClassInfo& info = Info();
  comrt::ComPtr<IzelObject> made;
  detail::ClearErrorInfo();
  detail::Check(state_->storage->CreateInstance(cls.Id(), TRUE, made.Out()),
                "NewObject(" + info.label + ", " + key.Text() + ")");
  Object object(made, state_);
  const detail::MetaEntry* entry = info.Find(aid);
  if (entry && entry->type == zelReferenceType) {
    Set(aid, object);
  } else {
    Append(aid, object);
  }
  return object;
}

ValueRange Object::Values() const {
  Require("Object::Values");
  comrt::ComPtr<IzelEnumAttributeID> ids;
  detail::Check(object_->EnumAttributes(ids.Out()), "Values");
  // The enumerator holds a reference to the object, so the range keeps it
  // through the enumerator and borrows its pointer; the names and types are
  // looked up when the first value is asked for.
  return ValueRange(std::in_place, std::move(ids), object_.Get(), state_, info_);
}

namespace detail {

bool ValueSource::operator()(Value* next) {
  ULONG aid = 0;
  ULONG fetched = 0;
  const HRESULT hr = ids->Next(1, &aid, &fetched);
  if (hr == S_FALSE) return false;
  Check(hr, "Values");
  next->object = Object(comrt::ComPtr<IzelObject>(object), state);
  if (!info) info = &next->object.Info();
  next->id = aid;
  // A value of an attribute undefined since it was made has no entry.
  const MetaEntry* entry = info->Find(aid);
  next->type = entry ? entry->type : zelUnspecifiedType;
  next->name = entry ? entry->name : std::string();
  return true;
}

void ThrowValueFailure(HRESULT status, const char* call, const Object& object, uint32_t aid) {
  ThrowValueFailure(status, call, object, aid, TakeDescription(status));
}

void ThrowValueFailure(HRESULT status, const char* call, const Object& object, uint32_t aid,
                       std::string description) {
  std::string label = "?";
  std::string attribute = std::to_string(aid);
  try {
    comrt::ComPtr<IzelClass> cls;
    if (SUCCEEDED(RawObject(object)->GetClass(cls.Out())) && cls) {
      auto info = object.State()->Info(cls.Get());
      label = info->label;
      auto it = info->by_id.find(aid);
      if (it != info->by_id.end() && !it->second.name.empty()) attribute = it->second.name;
    }
  } catch (const Error&) {
    // The names only decorate the message; the status is what counts.
  }
  throw Error(status, std::string(call) + "(" + label + ", " + attribute + ")",
              std::move(description));
}

}  // namespace detail
}  // namespace zel
