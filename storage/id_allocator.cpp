// IzelIdAllocator: free neo ids and attribute ids for schema editors, found
// among the classes that EnumClasses lists (this storage's and those of its
// first enumerable base storage).
//
// Finding them reads every class, so the answers are kept and given again
// while the schema state (the schema epochs of this storage and its base
// storages) is the one they were found in and every class was loaded: an
// editor that asks again and again pays for the search once per change. A
// class whose file could not be read is read again by the next search, so
// no answer is kept while one is left unloaded.
#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/meta_attribute.h"
#include "storage/storage.h"

namespace zelxml {

namespace {

// The classes whose ids EnumClasses yields and GetClass finds, in that
// order. May throw std::bad_alloc.
std::vector<ZelXmlClass*> ReachableClasses(ZelXmlStorage* storage) {
  std::vector<ZelXmlClass*> classes;
  comrt::ComPtr<IzelEnumID> ids;
  if (FAILED(storage->EnumClasses(nullptr, ids.Out()))) return classes;
  GUID id;
  while (ids->Next(1, &id, nullptr) == S_OK) {
    ZelXmlClass* clazz = nullptr;
    if (SUCCEEDED(storage->FindClass(id, &clazz))) classes.push_back(clazz);
  }
  return classes;
}

// Adds the ids that the class itself defines; E_FAIL when its definitions
// cannot be read.
HRESULT AddDefinedIds(ZelXmlClass* clazz, std::set<ULONG>* ids) {
  if (FAILED(clazz->EnsureLoaded())) return E_FAIL;
  for (const auto& meta : clazz->DefinitionList()) ids->insert(meta->Fields().id);
  return S_OK;
}

// The ids of clazz, of the reachable classes derived from it at any depth,
// and of its base chain.
HRESULT CollectRelatedIds(ZelXmlClass* clazz, const std::vector<ZelXmlClass*>& reachable,
                          std::set<ULONG>* ids) {
  std::vector<ZelXmlClass*> pending{clazz};
  std::set<ZelXmlClass*> visited;
  while (!pending.empty()) {
    ZelXmlClass* current = pending.back();
    pending.pop_back();
    if (!visited.insert(current).second) continue;
    HRESULT hr = AddDefinedIds(current, ids);
    if (FAILED(hr)) return hr;
    for (ZelXmlClass* candidate : reachable) {
      ZelXmlClass* base = nullptr;
      if (candidate->ResolveBaseClass(&base) == S_OK && base == current) {
        pending.push_back(candidate);
      }
    }
  }
  ZelXmlClass* base = nullptr;
  for (ZelXmlClass* current = clazz; current->ResolveBaseClass(&base) == S_OK; current = base) {
    HRESULT hr = AddDefinedIds(base, ids);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

bool AllLoaded(const std::vector<ZelXmlClass*>& classes) {
  return std::all_of(classes.begin(), classes.end(),
                     [](const ZelXmlClass* clazz) { return clazz->IsLoaded(); });
}

}  // namespace

// This storage, then its base storages in the order the searches take them,
// each once however many lists name it: a storage named twice at every level
// costs its share once, not once per path. May throw std::bad_alloc.
ZelXmlStorage::SchemaState ZelXmlStorage::CurrentSchemaState() const {
  SchemaState state{{this, SchemaEpoch()}};
  VisitBaseStorages([&state](const ZelXmlStorage* base) {
    state.emplace_back(base, base->SchemaEpoch());
    return false;
  });
  return state;
}

ZelXmlStorage::IdAllocatorAnswers& ZelXmlStorage::CurrentAnswers() {
  SchemaState state = CurrentSchemaState();
  if (state != id_answers_.state) {
    id_answers_ = IdAllocatorAnswers();
    id_answers_.state = std::move(state);
  }
  return id_answers_;
}

// The smallest even number from 20 up that no reachable class uses.
HRESULT ZelXmlStorage::GetNextNeoID(ULONG, ULONG, LONG* neoid) {
  if (!neoid) return E_POINTER;
  *neoid = 0;
  try {
    if (const std::optional<LONG>& kept = CurrentAnswers().next_neo_id) {
      *neoid = *kept;
      return S_OK;
    }
    const std::vector<ZelXmlClass*> reachable = ReachableClasses(this);
    std::set<LONG> used;
    for (ZelXmlClass* clazz : reachable) {
      LONG id = 0;
      if (SUCCEEDED(clazz->GetNeoID(&id))) used.insert(id);
    }
    LONG candidate = 20;
    while (used.count(candidate) != 0) candidate += 2;
    *neoid = candidate;
    // The search may have loaded classes, which changes the state.
    if (AllLoaded(reachable)) CurrentAnswers().next_neo_id = candidate;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The smallest attribute id from 1 up that neither the class with that neo
// id, nor a class derived from it, nor one of its base classes uses.
HRESULT ZelXmlStorage::GetNextAttributeID(ULONG, LONG neoid, ULONG* aid) {
  if (!aid) return E_POINTER;
  *aid = 0;
  try {
    {
      const auto& kept = CurrentAnswers().next_attribute_ids;
      if (auto found = kept.find(neoid); found != kept.end()) {
        *aid = found->second.second;
        return found->second.first;
      }
    }
    const std::vector<ZelXmlClass*> reachable = ReachableClasses(this);
    HRESULT hr = E_FAIL;
    ULONG candidate = 0;
    auto target = std::find_if(reachable.begin(), reachable.end(), [neoid](ZelXmlClass* clazz) {
      LONG id = 0;
      return SUCCEEDED(clazz->GetNeoID(&id)) && id == neoid;
    });
    if (target != reachable.end()) {
      std::set<ULONG> used;
      hr = CollectRelatedIds(*target, reachable, &used);
      if (SUCCEEDED(hr)) {
        candidate = 1;
        while (used.count(candidate) != 0) ++candidate;
      }
    }
    if (FAILED(hr)) candidate = 0;
    *aid = candidate;
    if (AllLoaded(reachable)) CurrentAnswers().next_attribute_ids[neoid] = {hr, candidate};
    return hr;
  } catch (const std::bad_alloc&) {
    *aid = 0;
    return E_OUTOFMEMORY;
  }
}

HRESULT ZelXmlStorage::Reserved1(ULONG) { return S_OK; }
HRESULT ZelXmlStorage::Reserved2(ULONG, ULONG) { return S_OK; }

}  // namespace zelxml
