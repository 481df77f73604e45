// IzelIdAllocator: free neo ids and attribute ids for schema editors, found
// among the classes that EnumClasses lists (this storage's and those of its
// first enumerable base storage).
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

}  // namespace

// The smallest even number from 20 up that no reachable class uses.
HRESULT ZelXmlStorage::GetNextNeoID(ULONG, ULONG, LONG* neoid) {
  if (!neoid) return E_POINTER;
  *neoid = 0;
  try {
    std::set<LONG> used;
    for (ZelXmlClass* clazz : ReachableClasses(this)) {
      LONG id = 0;
      if (SUCCEEDED(clazz->GetNeoID(&id))) used.insert(id);
    }
    LONG candidate = 20;
    while (used.count(candidate) != 0) candidate += 2;
    *neoid = candidate;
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
    const std::vector<ZelXmlClass*> reachable = ReachableClasses(this);
    auto target = std::find_if(reachable.begin(), reachable.end(), [neoid](ZelXmlClass* clazz) {
      LONG id = 0;
      return SUCCEEDED(clazz->GetNeoID(&id)) && id == neoid;
    });
    if (target == reachable.end()) return E_FAIL;
    std::set<ULONG> used;
    HRESULT hr = CollectRelatedIds(*target, reachable, &used);
    if (FAILED(hr)) return hr;
    ULONG candidate = 1;
    while (used.count(candidate) != 0) ++candidate;
    *aid = candidate;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlStorage::Reserved1(ULONG) { return S_OK; }
HRESULT ZelXmlStorage::Reserved2(ULONG, ULONG) { return S_OK; }

}  // namespace zelxml
