/*
 * Implements the handle on one class of a store: its identity, its schema edits, its attribute
 * lookups, and the making and listing of its objects. Apart from Edit(), the methods first pass
 * Require() with their own name, then call the interface in class_ and hand its status to
 * detail::Check. Schema edits go through Edit(), which a class of a temporary store does not pass.
 * Attribute names and the holder live in the entry that state_->Info() returns, so a schema edit
 * rescans it. NewObject() and Objects() belong together: in a persistent store the first records
 * each object in the holder that the second reads back.
 */
#include "zelxml/client/class.h"

#include <utility>
#include <vector>

#include "client/store_state.h"
#include "client/text.h"
#include "zelxml/client/error.h"
#include "zelxml/client/store.h"

namespace zel {
namespace {

// The holder of a class's NewObject() objects: "<name>.Objects", with one
// reference-array attribute "Objects".
constexpr const char* kHolderSuffix = ".Objects";
constexpr const char* kHolderAttribute = "Objects";

// Finds (or, with create, defines) the holder of info's class; false when
// there is none and create is false. A class of the holder's name that is
// no holder of this class (its list is not a reference array that points to
// the class) is the user's own: without create it is passed over, with
// create it is refused. Throws zel::Error.
bool FindHolder(const detail::StateRef& state, detail::ClassInfo& info, bool create) {
  // A holder found before is kept in info, so later calls with the same entry skip the lookup by
  // name.
  if (info.holder) return true;
  // The label is the prefix: a class labelled Invoice gets the holder name "Invoice.Objects".
  const std::string name = info.label + kHolderSuffix;
  const std::string operation = "holder of " + info.label;
  const Store store(state);
  GUID id = GUID_NULL;
  detail::Check(info.cls->GetID(&id), operation);
  Class holder = store.FindClass(name);
  if (!holder) {
    // info stays untouched on this way out, so a later call with create looks again and can still
    // define the holder.
    if (!create) return false;
    holder = store.DefineClass(name);
    AttributeOptions options;
    // Ties the list to the class by id. The check below compares this same id, so a holder defined
    // without it would be refused.
    options.reference_type = id;
    holder.DefineAttribute(kHolderAttribute, zelReferenceArrayType, options);
  }
  const Attribute list = holder.FindAttribute(kHolderAttribute);
  // Runs for a holder just defined as well as for one found. The empty handle is tested first, so
  // that Type() and ReferenceType() are asked only of an attribute that exists.
  if (!list || list.Type() != zelReferenceArrayType || list.ReferenceType() != Guid(id)) {
    if (!create) return false;
    detail::Throw(E_FAIL, operation,
                  "class " + name + " exists and is no holder of " + info.label +
                      ": it has no reference array " + kHolderAttribute + " of " + info.label);
  }
  // The holder is the class itself, not an instance of it: NewObject() and Objects() wrap this
  // interface as an object and use its array. Both fields are set only after the check, so a
  // holder in info comes with the id of its list.
  info.holder = holder.Interface();
  info.holder_aid = list.Id();
  return true;
}

}  // namespace

Class::Class(comrt::ComPtr<IzelClass> cls, detail::StateRef state)
    : class_(std::move(cls)), state_(std::move(state)) {}

std::string Class::Label() const {
  Require("Class::Label");
  return detail::ClassLabel(class_.Get());
}

Guid Class::Id() const {
  Require("Class::Id");
  GUID id = GUID_NULL;
  detail::Check(class_->GetID(&id), "Class::Id");
  return id;
}

std::string Class::Name() const {
  Require("Class::Name");
  detail::OleString name;
  detail::Check(class_->GetName(name.Out()), "Class::Name");
  return name.Utf8();
}

// Asks the class for its schema interface. The caller passes its own operation text, so the error
// names the edit that was tried and not this step.
comrt::ComPtr<IzelClassEx> Class::Edit(const std::string& operation) const {
  comrt::ComPtr<IzelClassEx> edit;
  const HRESULT hr = class_.As(&edit);
  if (FAILED(hr)) detail::Throw(hr, operation, "a class of a temporary store has no schema");
  return edit;
}

int32_t Class::NeoId() const {
  Require("Class::NeoId");
  LONG neo_id = 0;
  const std::string operation = "NeoId(" + Label() + ")";
  detail::Check(Edit(operation)->GetNeoID(&neo_id), operation);
  return neo_id;
}

Class Class::Base() const {
  Require("Class::Base");
  comrt::ComPtr<IzelClass> base;
  const HRESULT hr = class_->GetBaseClass(base.Out());
  if (hr == E_NOTIMPL) return {};  // a temporary class
  detail::Check(hr, "Base(" + Label() + ")");
  // Success with a null interface also gives an empty handle, so a caller that climbs the base
  // classes can stop at the first empty one.
  if (!base) return {};
  return Class(base, state_);
}

std::string Class::Description() const {
  Require("Class::Description");
  const std::string operation = "Description(" + Label() + ")";
  detail::OleString text;
  detail::Check(Edit(operation)->GetDescription(text.Out()), operation);
  return text.Utf8();
}

void Class::SetDescription(std::string_view text) const {
  Require("Class::SetDescription");
  const std::string operation = "SetDescription(" + Label() + ")";
  detail::CheckText(text, operation);
  detail::Check(Edit(operation)->SetDescription(detail::Utf16(text).c_str()), operation);
}

zel::Attribute Class::DefineAttribute(std::string_view name, zelAttributeType type,
                                      const AttributeOptions& options) const {
  Require("Class::DefineAttribute");
  const std::string operation = "DefineAttribute(" + Label() + ", " + std::string(name) + ")";
  // Fetched before the name is checked, so a temporary store is reported as having no schema
  // whatever the name is.
  auto edit = Edit(operation);
  detail::CheckName(name, operation);
  ULONG aid = options.id;
  // An id of 0 in the options asks for a new one, which the allocator picks for this class's neo
  // id. Any other id is passed on as given.
  if (aid == 0) {
    comrt::ComPtr<IzelIdAllocator> allocator;
    detail::Check(state_->storage.As(&allocator), operation + ": QueryInterface(IzelIdAllocator)");
    LONG neo_id = 0;
    detail::Check(edit->GetNeoID(&neo_id), operation);
    detail::Check(allocator->GetNextAttributeID(0, neo_id, &aid),
                  operation + ": GetNextAttributeID");
  }
  LONG version = 0;
  // The attribute is defined under the store's current version. UndefineAttribute() does not use
  // the current version but the one the attribute itself reports.
  detail::Check(state_->storage_ex->GetVersion(&version), operation);
  comrt::ComPtr<IzelMetaAttributeEx> meta;
  detail::ClearErrorInfo();
  detail::Check(edit->DefineAttribute(aid, detail::Utf16(name).c_str(), type, options.storage,
                                      version, meta.Out()),
                operation);
  // The reference and enumeration types are set on the attribute's own interface, so they can only
  // follow DefineAttribute. A null id means that the option was not given.
  if (!options.reference_type.IsNull()) {
    detail::Check(meta->SetReferenceType(options.reference_type), operation + ": SetReferenceType");
  }
  if (!options.enumeration.IsNull()) {
    detail::Check(meta->SetEnumerationType(options.enumeration),
                  operation + ": SetEnumerationType");
  }
  // Handles that looked at the class before find the new name on their next
  // miss; the shared entry learns it now.
  state_->Info(class_.Get())->Scan();
  return zel::Attribute(comrt::ComPtr<IzelMetaAttribute>(meta.Get()), state_);
}

void Class::UndefineAttribute(const AttrKey& key) const {
  Require("Class::UndefineAttribute");
  const std::string operation = "UndefineAttribute(" + Label() + ", " + key.Text() + ")";
  auto edit = Edit(operation);
  // Throws when the key matches nothing, so the steps below work on an attribute that exists.
  const zel::Attribute attribute = Attribute(key);
  comrt::ComPtr<IzelMetaAttributeEx> meta;
  detail::Check(attribute.Interface().As(&meta), operation);
  LONG version = 0;
  detail::Check(meta->GetVersionAdded(&version), operation);
  detail::ClearErrorInfo();
  detail::Check(edit->UndefineAttribute(attribute.Id(), version), operation);
  // Without a new scan, the shared entry could go on turning the removed name into its old id.
  state_->Info(class_.Get())->Scan();
}

// The throwing form of FindAttribute(). The message depends on the key: a name can't be found in a
// temporary store, which keeps none, so the text points to ids; a missing id gets the general
// text.
zel::Attribute Class::Attribute(const AttrKey& key) const {
  Require("Class::Attribute");
  zel::Attribute found = FindAttribute(key);
  if (!found) {
    detail::Throw(ZEL_E_ATTRIBUTENOTDEFINED, "Attribute(" + Label() + ", " + key.Text() + ")",
                  state_->temporary && key.by_name()
                      ? "a temporary store keeps no attribute names: use attribute ids"
                      : "the class and its base classes define no such attribute");
  }
  return found;
}

zel::Attribute Class::FindAttribute(const AttrKey& key) const {
  Require("Class::FindAttribute");
  uint32_t aid = key.id();
  // A name is first turned into an id by the class's shared entry, and a miss there ends the
  // search. An id key skips the entry and goes straight to the class.
  if (key.by_name()) {
    const detail::MetaEntry* entry = state_->Info(class_.Get())->Find(key.name());
    if (!entry) return {};
    aid = entry->id;
  }
  comrt::ComPtr<IzelMetaAttribute> meta;
  const HRESULT hr = class_->GetMetaAttribute(aid, meta.Out());
  // Only this status means that there is no such attribute; other failures throw, so an empty
  // result is not mistaken for a broken call.
  if (hr == ZEL_E_ATTRIBUTENOTDEFINED) return {};
  detail::Check(hr, "FindAttribute(" + Label() + ", " + key.Text() + ")");
  return zel::Attribute(meta, state_);
}

Range<zel::Attribute> Class::Attributes() const {
  Require("Class::Attributes");
  comrt::ComPtr<IzelEnumAttributeID> ids;
  const std::string operation = "Attributes(" + Label() + ")";
  detail::Check(class_->EnumMetaAttributes(ids.Out()), operation);
  // The range runs after this method has returned, so the function holds its own copies of the
  // class and the state instead of pointing to this handle.
  auto cls = class_;
  auto state = state_;
  return Range<zel::Attribute>([ids, cls, state, operation](zel::Attribute* next) {
    ULONG aid = 0;
    ULONG fetched = 0;
    const HRESULT hr = ids->Next(1, &aid, &fetched);
    // S_FALSE is a success code, so it has to be tested for on its own to end the walk.
    if (hr == S_FALSE) return false;
    detail::Check(hr, operation);
    comrt::ComPtr<IzelMetaAttribute> meta;
    detail::Check(cls->GetMetaAttribute(aid, meta.Out()), operation);
    *next = zel::Attribute(meta, state);
    return true;
  });
}

Object Class::NewObject() const {
  Require("Class::NewObject");
  const std::string operation = "NewObject(" + Label() + ")";
  comrt::ComPtr<IzelObject> made;
  detail::ClearErrorInfo();
  detail::Check(state_->storage->CreateInstance(Id(), TRUE, made.Out()), operation);
  Object object(made, state_);
  // A temporary store can enumerate its own objects, as Objects() does, so it needs no holder.
  if (state_->temporary) return object;
  detail::ClassInfo* info = state_->Info(class_.Get());
  // With create set, this either fills info->holder and info->holder_aid or throws, so the next
  // line can use both.
  FindHolder(state_, *info, true);
  Object(comrt::ComPtr<IzelObject>(info->holder.Get()), state_).Append(info->holder_aid, object);
  return object;
}

Range<Object> Class::Objects() const {
  Require("Class::Objects");
  // Objects of a persistent store come from two places: references set on the class itself, and
  // the holder's list. An object named in more than one place appears once for each.
  std::vector<Object> objects;
  if (state_->temporary) {
    const Guid id = Id();
    for (const Object& object : Store().Objects()) {
      // The ids must be equal, so objects of derived classes are left out.
      if (object.Class().Id() == id) objects.push_back(object);
    }
    return Range<Object>::FromVector(std::move(objects));
  }
  const std::string operation = "Objects(" + Label() + ")";
  detail::ClassInfo* info = state_->Info(class_.Get());
  const Object self = AsObject();
  for (const Value& value : self.Values()) {
    if (value.type == zelReferenceType) {
      // An empty reference converts to false and is passed over, here and in both array loops.
      if (Object named = value.Get<Object>()) objects.push_back(std::move(named));
    } else if (value.type == zelReferenceArrayType) {
      for (Object& named : value.Get<std::vector<Object>>()) {
        if (named) objects.push_back(std::move(named));
      }
    }
  }
  // Called without create, so that listing a class does not add a holder class to the schema.
  if (FindHolder(state_, *info, false)) {
    const Object holder(comrt::ComPtr<IzelObject>(info->holder.Get()), state_);
    for (Object& named : holder.Get<std::vector<Object>>(info->holder_aid)) {
      if (named) objects.push_back(std::move(named));
    }
  }
  // The range owns a finished list, so objects added during the walk don't show up in it.
  return Range<Object>::FromVector(std::move(objects));
}

// A class is an object too: its interface pointer converts to IzelObject, which lets attribute
// values set on the class be read and written like those of other objects.
Object Class::AsObject() const {
  Require("Class::AsObject");
  return Object(comrt::ComPtr<IzelObject>(class_.Get()), state_);
}

zel::Store Class::Store() const {
  Require("Class::Store");
  return zel::Store(state_);
}

}  // namespace zel
