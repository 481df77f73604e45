#include "client/store_state.h"

#include <vector>

#include "client/text.h"
#include "zelxml/client/error.h"

namespace zel::detail {

std::string ClassLabel(IzelClass* cls) {
  OleString name;
  if (SUCCEEDED(cls->GetName(name.Out())) && !name.View().empty()) return name.Utf8();
  GUID id = GUID_NULL;
  cls->GetID(&id);
  return Guid(id).ToString();
}

void ClassInfo::Scan() {
  by_name.clear();
  by_id.clear();
  // The class first, then each base class: a name or id found nearer wins.
  comrt::ComPtr<IzelClass> current = cls;
  int depth = 0;
  while (current) {
    comrt::ComPtr<IzelEnumAttributeID> ids;
    HRESULT hr = current->EnumMetaAttributes(ids.Out());
    if (hr == E_NOTIMPL) break;
    Check(hr, "EnumMetaAttributes(" + label + ")");
    ULONG aid = 0;
    ULONG fetched = 0;
    while ((hr = ids->Next(1, &aid, &fetched)) == S_OK) {
      comrt::ComPtr<IzelMetaAttribute> meta;
      Check(current->GetMetaAttribute(aid, meta.Out()), "GetMetaAttribute(" + label + ")");
      MetaEntry entry;
      entry.id = aid;
      Check(meta->GetType(&entry.type), "IzelMetaAttribute::GetType(" + label + ")");
      OleString name;
      // A temporary store's attributes have no names (E_NOTIMPL).
      if (SUCCEEDED(meta->GetName(name.Out()))) entry.name = name.Utf8();
      by_id.emplace(aid, entry);
      if (!entry.name.empty()) by_name.emplace(entry.name, entry);
    }
    Check(hr, "IzelEnumAttributeID::Next(" + label + ")");
    comrt::ComPtr<IzelClass> base;
    hr = current->GetBaseClass(base.Out());
    if (hr == E_NOTIMPL) break;
    Check(hr, "GetBaseClass(" + label + ")");
    current = base;
    // The store refuses chains that return to themselves; the bound only
    // keeps a foreign implementation from looping here.
    if (++depth > 100000) Throw(E_FAIL, "GetBaseClass(" + label + ")", "base chain too long");
  }
}

const MetaEntry* ClassInfo::Find(std::string_view name) {
  auto it = by_name.find(name);
  if (it == by_name.end()) {
    Scan();
    it = by_name.find(name);
    if (it == by_name.end()) return nullptr;
  }
  return &it->second;
}

const MetaEntry* ClassInfo::Find(uint32_t id) {
  auto it = by_id.find(id);
  if (it == by_id.end()) {
    Scan();
    it = by_id.find(id);
    if (it == by_id.end()) return nullptr;
  }
  return &it->second;
}

ClassInfo* StoreState::Info(IzelClass* cls) {
  GUID id = GUID_NULL;
  Check(cls->GetID(&id), "IzelClass::GetID");
  auto it = classes.find(id);
  if (it != classes.end()) return it->second.get();
  auto info = std::make_unique<ClassInfo>();
  info->cls = comrt::ComPtr<IzelClass>(cls);
  info->label = ClassLabel(cls);
  info->Scan();
  return classes.emplace(id, std::move(info)).first->second.get();
}

StateRef MakeState(comrt::ComPtr<IzelStorage> storage, bool temporary) {
  StateRef state(new StoreState);
  state->temporary = temporary;
  if (!temporary) Check(storage.As(&state->storage_ex), "QueryInterface(IzelStorageEx)");
  Check(storage.As(&state->file), "QueryInterface(IPersistFile)");
  state->storage = std::move(storage);
  return state;
}

void DestroyState(StateCount* state) noexcept { delete static_cast<StoreState*>(state); }

}  // namespace zel::detail
