#include "model/class.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_set>

#include "model/meta_attribute.h"
#include "model/object.h"
#include "model/reference_values.h"
#include "server/error_info.h"
#include "server/string_out.h"

namespace zelxml {

ZelXmlClass::ZelXmlClass() = default;

// Values first, so that the objects they own leave the table with their
// subtrees; then whatever the table still holds (objects of a file that no
// value names). Meta-attributes and the base class go with the members.
ZelXmlClass::~ZelXmlClass() {
  ClearValues();
  ReleaseAllOwned();
}

HRESULT ZelXmlClass::SetStorage(StorageLink* storage) {
  NoteSchemaChange();  // the storage it leaves
  if (storage) storage->NoteSchemaChange();
  try {
    // Link() may throw before the assignment happens, so on E_OUTOFMEMORY the class keeps its
    // earlier link. A null storage leaves an empty link, and Storage() then answers null.
    storage_ = storage ? storage->Link() : WeakLink<StorageLink>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlClass::SetBaseClass(ZelXmlClass* base) {
  if (!base) return E_INVALIDARG;
  if (base_class_) return E_FAIL;
  NoteSchemaChange();
  HRESULT hr = CheckBaseChain(base);
  if (FAILED(hr)) return hr;
  base_class_ = comrt::ComPtr<ZelXmlClass>(base);
  return S_OK;
}

void ZelXmlClass::MarkExternal() {
  fields_.access = kZelAccessRead;
  fields_.locality = zelExternal;
}

// --- Lookups ---------------------------------------------------------------

HRESULT ZelXmlClass::LookUpBaseByName(ZelXmlClass** base) const {
  *base = nullptr;
  StorageLink* storage = Storage();
  if (!storage) return E_FAIL;
  HRESULT hr = storage->FindClassByName(fields_.base_class_name, base);
  // The storage can succeed and still find no class. Turning that into a failure lets callers use
  // *base without a null test after any success.
  if (SUCCEEDED(hr) && !*base) return E_FAIL;
  return hr;
}

namespace {

// Drawn on by NoteChainChange; classes of storages on other threads share it.
std::atomic<std::uint64_t> chain_epoch{1};

}  // namespace

void ZelXmlClass::NoteChainChange() { chain_epoch.fetch_add(1, std::memory_order_relaxed); }

// Two passes: up to the top, then every class passed learns it.
ZelXmlClass* ZelXmlClass::KeptTop() const {
  auto up = [](const ZelXmlClass* clazz) {
    return clazz->kept_top_ ? clazz->kept_top_ : clazz->base_class_.Get();
  };
  ZelXmlClass* top = const_cast<ZelXmlClass*>(this);
  while (top->base_class_) top = up(top);
  for (const ZelXmlClass* current = this; current != top;) {
    ZelXmlClass* next = up(current);
    current->kept_top_ = top;
    current = next;
  }
  return top;
}

// Follows kept base links, and base names where no link is kept yet, from
// candidate. This class keeps no link, so it can stand on a run of kept
// links only at its top: each run is crossed in one step (KeptTop), and
// only the steps by name are walked. Coming back to this class is a cycle
// through it; coming back to another class is a cycle further up, which
// that class refuses for itself.
HRESULT ZelXmlClass::CheckBaseChain(ZelXmlClass* candidate) const {
  try {
    std::unordered_set<const ZelXmlClass*> seen;
    for (ZelXmlClass* current = candidate; current;) {
      ZelXmlClass* top = current->KeptTop();
      if (top == this) return E_FAIL;
      if (top->fields_.base_class_name.empty()) return S_OK;
      if (!seen.insert(top).second) return S_OK;
      if (FAILED(top->LookUpBaseByName(&current))) return S_OK;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The first successful call stores the link, and later calls return it without asking the storage.
// *base is set only after SetBaseClass has accepted the class, so it stays null on failure; the
// pointer handed out is kept alive by base_class_, not by a reference for the caller.
HRESULT ZelXmlClass::ResolveBaseClass(ZelXmlClass** base) {
  *base = nullptr;
  if (base_class_) {
    *base = base_class_.Get();
    return S_OK;
  }
  if (fields_.base_class_name.empty()) return S_FALSE;
  ZelXmlClass* found = nullptr;
  HRESULT hr = LookUpBaseByName(&found);
  if (FAILED(hr)) return hr;
  hr = SetBaseClass(found);
  if (FAILED(hr)) return hr;
  *base = found;
  return S_OK;
}

// Two passes over the kept links: up to the first class to stop at (or to
// one that knows it), then every class passed learns it.
ZelXmlClass* ZelXmlClass::NextToSearch() {
  if (!base_class_) {
    ZelXmlClass* base = nullptr;
    return ResolveBaseClass(&base) == S_OK ? base : nullptr;
  }
  const std::uint64_t epoch = chain_epoch.load(std::memory_order_relaxed);
  if (search_epoch_ == epoch) return search_next_;
  auto passed_over = [](const ZelXmlClass* clazz) {
    return clazz->loaded_ && clazz->definitions_.empty() && clazz->base_class_;
  };
  ZelXmlClass* stop = base_class_.Get();
  while (passed_over(stop)) {
    if (stop->search_epoch_ == epoch) {
      stop = stop->search_next_;
      break;
    }
    stop = stop->base_class_.Get();
  }
  for (ZelXmlClass* current = this; current != stop && current->search_epoch_ != epoch;) {
    current->search_next_ = stop;
    current->search_epoch_ = epoch;
    current = current->base_class_.Get();
  }
  return stop;
}

// Iterative over the base chain, which holds no cycle.
HRESULT ZelXmlClass::FindMetaAttribute(ULONG aid, bool search_bases, ZelXmlMetaAttribute** meta) {
  *meta = nullptr;
  for (ZelXmlClass* current = this; current;) {
    HRESULT hr = current->EnsureLoaded();
    if (FAILED(hr)) return hr;
    if (ZelXmlMetaAttribute* found = current->FindOwnDefinition(aid)) {
      *meta = found;
      return S_OK;
    }
    if (!search_bases) break;
    current = current->NextToSearch();
  }
  return ZEL_E_ATTRIBUTENOTDEFINED;
}

ZelXmlMetaAttribute* ZelXmlClass::FindOwnDefinition(ULONG aid) {
  if (!definition_index_built_ && definitions_.size() > kIndexedDefinitions) {
    try {
      definition_index_.reserve(definitions_.size());
      for (const auto& definition : definitions_) {
        definition_index_.try_emplace(definition->Fields().id, definition.Get());
      }
      definition_index_built_ = true;
    } catch (const std::bad_alloc&) {
      ForgetDefinitionIndex();  // the scan below still finds it
    }
  }
  if (definition_index_built_) {
    const auto found = definition_index_.find(aid);
    return found == definition_index_.end() ? nullptr : found->second;
  }
  for (const auto& definition : definitions_) {
    if (definition->Fields().id == aid) return definition.Get();
  }
  return nullptr;
}

HRESULT ZelXmlClass::AttributeNotDefined(ULONG aid, const CLSID& source) const try {
  return PostFailure(source, IID_IzelObject, ZEL_E_ATTRIBUTENOTDEFINED,
                     "the attribute " + std::to_string(aid) + " is not defined by the class \"" +
                         NameForMessage(fields_.name) + "\" or its base classes");
} catch (const std::bad_alloc&) {
  return ZEL_E_ATTRIBUTENOTDEFINED;
}

HRESULT ZelXmlClass::ChainLoadFailure(const ZelXmlClass** failed) {
  for (ZelXmlClass* current = this; current;) {
    if (FAILED(current->load_failure_)) {
      if (failed) *failed = current;
      return current->load_failure_;
    }
    ZelXmlClass* base = nullptr;
    if (current->ResolveBaseClass(&base) != S_OK) break;
    current = base;
  }
  return S_OK;
}

// Breadth first from this class. A class is a child of one found when its
// base name is that class's name and either its kept base link is that
// class or its name finds it. A kept link always follows the base name (it
// was resolved from it, or DefineClass set both from the base).
HRESULT ZelXmlClass::DerivedClasses(std::vector<comrt::ComPtr<ZelXmlClass>>* derived) {
  derived->clear();
  StorageLink* storage = Storage();
  if (!storage) return S_OK;
  try {
    std::vector<ZelXmlClass*> found;
    std::unordered_set<const ZelXmlClass*> seen{this};
    for (std::size_t next = 0; next <= found.size(); ++next) {
      ZelXmlClass* parent = next == 0 ? this : found[next - 1];
      std::vector<ZelXmlClass*> named;
      storage->VisitClassesNamingBase(parent->fields_.name,
                                      [&](ZelXmlClass* clazz) { named.push_back(clazz); });
      for (ZelXmlClass* candidate : named) {
        if (seen.count(candidate) != 0) continue;
        bool child = candidate->base_class_.Get() == parent;
        if (!child) {
          ZelXmlClass* base = nullptr;
          child = SUCCEEDED(candidate->LookUpBaseByName(&base)) && base == parent;
        }
        if (!child) continue;
        seen.insert(candidate);
        found.push_back(candidate);
      }
    }
    derived->reserve(found.size());
    for (ZelXmlClass* clazz : found) derived->emplace_back(clazz);
  } catch (const std::bad_alloc&) {
    derived->clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlClass::FindOrCreateValue(ULONG aid, RecordView* record) {
  *record = RecordView();
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  ZelXmlMetaAttribute* meta = nullptr;
  hr = FindMetaAttribute(aid, true, &meta);
  // Looked up only after the calls above, since a load may add or drop records and so change the
  // index.
  auto found = value_index_.find(aid);
  if (hr == ZEL_E_ATTRIBUTENOTDEFINED) {
    // A value left over from an attribute undefined since it was made.
    if (found != value_index_.end()) RemoveValue(aid);
    return hr;
  }
  if (FAILED(hr)) return hr;
  if (found != value_index_.end()) {
    *record = values_[found->second];
    return S_OK;
  }
  // The type comes from the definition found in the chain, so a new record agrees with its
  // meta-attribute even when a base class defines it.
  hr = AddValue(ValueRecord(aid, meta->Fields().type));
  if (FAILED(hr)) return hr;
  MarkDirty(true);
  *record = values_.back();
  return S_OK;
}

// --- The value list ----------------------------------------------------------

ShapeRef ZelXmlClass::ObjectRoot() {
  if (!object_root_) object_root_ = ValueShape::NewRoot();
  return object_root_;
}

HRESULT ZelXmlClass::AddValue(ValueRecord record) {
  // Read before the move below, after which record may no longer hold its id.
  const ULONG aid = record.AttributeId();
  HRESULT hr = values_.Append(std::move(record));
  if (FAILED(hr)) return hr;
  try {
    // The new record is the last one, so its position is the size less one. If the map cannot
    // grow, the record is taken out again, so that no record stays without an index entry.
    value_index_[aid] = values_.size() - 1;
  } catch (const std::bad_alloc&) {
    values_.Erase(values_.size() - 1);  // the last record: cannot fail
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlClass::RemoveValue(ULONG aid) {
  auto found = value_index_.find(aid);
  if (found == value_index_.end()) return S_OK;
  const std::size_t position = found->second;
  RecordView record = values_[position];
  // The references go while the record still names their objects; after the erase nothing would
  // tell which owned objects to release.
  reference_ops::Clear(record, {this, nullptr});
  HRESULT hr = values_.Erase(position);
  if (FAILED(hr)) return hr;  // the value stays, emptied of its references
  value_index_.erase(aid);
  // Positions behind the gap move down by one. With ids 10, 20, 30 at 0, 1, 2, removing 10 leaves
  // 20 at 0 and 30 at 1.
  for (auto& [id, at] : value_index_) {
    if (at > position) --at;
  }
  MarkDirty(true);
  return S_OK;
}

HRESULT ZelXmlClass::RenumberValue(ULONG old_aid, ULONG new_aid) {
  const std::size_t moved = values_.PositionOf(old_aid);
  if (moved == values_.size() || old_aid == new_aid) return S_OK;
  // Also keeps the key free for the insert below, which would otherwise leave the existing entry
  // in place and drop this one.
  if (values_.Find(new_aid)) return E_INVALIDARG;
  HRESULT hr = values_.Renumber(moved, new_aid);
  if (FAILED(hr)) return hr;
  // Re-keying the index entry allocates nothing.
  auto entry = value_index_.extract(old_aid);
  if (entry) {
    entry.key() = new_aid;
    value_index_.insert(std::move(entry));
  }
  return S_OK;
}

// Also the reset of a class whose file was rejected, which forgets its neo
// id and definitions.
void ZelXmlClass::ClearValues() {
  NoteSchemaChange();
  for (RecordView record : values_) reference_ops::Clear(record, {this, nullptr});
  value_index_.clear();
  values_.clear();
}

// --- Definitions ------------------------------------------------------------

HRESULT ZelXmlClass::AddMetaAttribute(ZelXmlMetaAttribute* meta) {
  HRESULT hr = meta->SetOwner(this);
  if (FAILED(hr)) return hr;
  NoteSchemaChange();
  NoteChainChange();
  try {
    definitions_.emplace_back(meta);
  } catch (const std::bad_alloc&) {
    meta->SetOwner(nullptr);
    return E_OUTOFMEMORY;
  }
  if (definition_index_built_) {
    try {
      definition_index_.try_emplace(meta->Fields().id, meta);
    } catch (const std::bad_alloc&) {
      ForgetDefinitionIndex();
    }
  }
  return S_OK;
}

HRESULT ZelXmlClass::RemoveMetaAttribute(ULONG aid) {
  auto found = std::find_if(definitions_.begin(), definitions_.end(),
                            [aid](const auto& meta) { return meta->Fields().id == aid; });
  if (found == definitions_.end()) return S_OK;
  NoteSchemaChange();
  ForgetDefinitionIndex();
  comrt::ComPtr<ZelXmlMetaAttribute> removed = std::move(*found);
  definitions_.erase(found);
  removed->SetOwner(nullptr);
  MarkDirty(true);
  return S_OK;
}

// Clearing is not passed on to the storage, whose flag may stand for changes elsewhere.
HRESULT ZelXmlClass::MarkDirty(bool changed) {
  if (changed) {
    if (StorageLink* storage = Storage()) storage->SetDirty(true);
    changed_ = true;
  } else {
    changed_ = false;
  }
  return S_OK;
}

// --- IzelObject (identity) --------------------------------------------------

HRESULT ZelXmlClass::GetID(GUID* id) {
  if (!id) {
    return PostErrorInfo(CLSID_ZelXmlClass, u"invalid pointer", 0, nullptr, IID_IzelClass,
                         E_POINTER);
  }
  *id = fields_.class_id;
  return S_OK;
}

HRESULT ZelXmlClass::GetClass(IzelClass** clazz) {
  if (!clazz) return E_POINTER;
  // A class is its own class object here: the caller gets another interface of this same object.
  return QueryInterface(IID_IzelClass, reinterpret_cast<void**>(clazz));
}

HRESULT ZelXmlClass::IsType(ULONG, const GUID*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::Check(IzelError**) { return E_NOTIMPL; }

HRESULT ZelXmlClass::EnumAttributes(IzelEnumAttributeID** ids) {
  if (!ids) return E_POINTER;
  *ids = nullptr;
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  hr = ReconcileValues();  // out of memory: the list would lack values of the chain
  if (FAILED(hr)) return hr;
  // The enumerator receives the address of values_, not a copy of the list.
  return MakeCursorEnumerator<ValueIdEnumerator>(Identity(), &values_, ids);
}

HRESULT ZelXmlClass::GetStorage(IzelStorage** storage) {
  if (!storage) return E_POINTER;
  *storage = nullptr;
  StorageLink* owner = Storage();
  if (!owner) return E_FAIL;
  return owner->QueryStorage(storage);
}

// --- IzelClass, IzelClassEx properties ---------------------------------------

HRESULT ZelXmlClass::GetName(LPOLESTR* name) { return CopyStringOut(fields_.name, name); }

HRESULT ZelXmlClass::GetBaseClass(IzelClass** clazz) {
  if (!clazz) return E_POINTER;
  *clazz = nullptr;
  ZelXmlClass* base = nullptr;
  HRESULT hr = ResolveBaseClass(&base);
  // S_FALSE for a class without a base passes through to the caller, with *clazz null.
  if (hr != S_OK) return hr;
  return base->QueryInterface(IID_IzelClass, reinterpret_cast<void**>(clazz));
}

HRESULT ZelXmlClass::SetDescription(LPCOLESTR text) {
  if (!text) return E_POINTER;
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  try {
    fields_.description = text;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Sets the class's own flag only; unlike MarkDirty(true), it does not touch the storage's.
  changed_ = true;
  return S_OK;
}

HRESULT ZelXmlClass::GetDescription(LPOLESTR* text) {
  if (!text) return E_POINTER;
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  return CopyStringOut(fields_.description, text);
}

namespace {

// The loaded property getters: E_POINTER, then the load, then the value.
template <class T>
HRESULT ReadLoaded(ZelXmlClass* clazz, T* out, const T& value) {
  if (!out) return E_POINTER;
  // value is a reference to the field, not a copy, so the read after this load sees what the file
  // put there. Passing it by value would return the state before loading.
  HRESULT hr = clazz->EnsureLoaded();
  if (FAILED(hr)) return hr;
  *out = value;
  return S_OK;
}

}  // namespace

HRESULT ZelXmlClass::GetNeoID(LONG* neoid) { return ReadLoaded(this, neoid, fields_.neo_id); }

HRESULT ZelXmlClass::GetVersionAdded(LONG* ver) {
  return ReadLoaded(this, ver, fields_.version_added);
}

HRESULT ZelXmlClass::GetVersionRemoved(LONG* ver) {
  return ReadLoaded(this, ver, fields_.version_removed);
}

HRESULT ZelXmlClass::GetLocality(zelLocality* locality) {
  if (!locality) return E_POINTER;
  *locality = fields_.locality;
  return S_OK;
}

// --- ISupportErrorInfo, IzelGeneratorInfo, internal interfaces --------------

HRESULT ZelXmlClass::InterfaceSupportsErrorInfo(REFIID iid) {
  // The conditional binds more loosely than ||, so the three comparisons together choose between
  // S_OK and S_FALSE.
  return iid == IID_IzelClass || iid == IID_IzelObject || iid == IID_IPersistFile ? S_OK : S_FALSE;
}

// The getter is a pointer to member, called on the storage's settings object, so each public
// getter only names its counterpart. Without a storage, or without settings in it, the answer is
// E_FAIL.
HRESULT ZelXmlClass::ReadGeneratorSetting(HRESULT (IzelGeneratorInfo::*getter)(LPOLESTR*),
                                          LPOLESTR* out) {
  StorageLink* storage = Storage();
  IzelGeneratorInfo* info = storage ? storage->GeneratorInfo() : nullptr;
  if (!info) return E_FAIL;
  return (info->*getter)(out);
}

HRESULT ZelXmlClass::SetSourceFilename(LPCOLESTR) { return E_FAIL; }
HRESULT ZelXmlClass::SetHeaderFilename(LPCOLESTR) { return E_FAIL; }
HRESULT ZelXmlClass::SetConstantsFilename(LPCOLESTR) { return E_FAIL; }
HRESULT ZelXmlClass::SetLibraryFilename(LPCOLESTR) { return E_FAIL; }
HRESULT ZelXmlClass::SetPrefix(LPCOLESTR) { return E_FAIL; }

HRESULT ZelXmlClass::GetSourceFilename(LPOLESTR* name) {
  return ReadGeneratorSetting(&IzelGeneratorInfo::GetSourceFilename, name);
}
HRESULT ZelXmlClass::GetHeaderFilename(LPOLESTR* name) {
  return ReadGeneratorSetting(&IzelGeneratorInfo::GetHeaderFilename, name);
}
HRESULT ZelXmlClass::GetConstantsFilename(LPOLESTR* name) {
  return ReadGeneratorSetting(&IzelGeneratorInfo::GetConstantsFilename, name);
}
HRESULT ZelXmlClass::GetLibraryFilename(LPOLESTR* name) {
  return ReadGeneratorSetting(&IzelGeneratorInfo::GetLibraryFilename, name);
}
HRESULT ZelXmlClass::GetPrefix(LPOLESTR* prefix) {
  return ReadGeneratorSetting(&IzelGeneratorInfo::GetPrefix, prefix);
}

// Writes the same field that GetNeoID reads. The storage is told because its id allocator reads
// neo ids.
HRESULT ZelXmlClass::SetNumericID(LONG value) {
  NoteSchemaChange();
  fields_.neo_id = value;
  return S_OK;
}

HRESULT ZelXmlClass::SetGenerateUpgradeCode(ULONG value) {
  fields_.generate_upgrade_code = value;
  return S_OK;
}

// Both answers are success codes, so callers must compare with S_OK; SUCCEEDED is true either way.
HRESULT ZelXmlClass::IsGenerateUpgradeCode() {
  return fields_.generate_upgrade_code != 0 ? S_OK : S_FALSE;
}

}  // namespace zelxml
