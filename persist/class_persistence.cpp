// How a class gets its content from its class file and writes it back: the
// lazy load, the reconciliation of definitions and values after a load, the
// discarding of a rejected file's content, the file's path, and the class's
// IPersist and IPersistFile.
//
// Reading and writing the class file itself is not built yet: Load, Save,
// SaveCompleted, GetCurFile, GetClassID, Commit and Revert answer E_NOTIMPL,
// so a class behaves as one created complete. A class without a storage
// (made through "Zel.Class") has no file: its first load finds nothing to
// read and leaves it empty and usable in memory.
#include <new>
#include <utility>
#include <vector>

#include "model/class.h"
#include "model/meta_attribute.h"
#include "persist/xml_primitives.h"

namespace zelxml {

HRESULT ZelXmlClass::EnsureLoaded() {
  if (loaded_) return S_OK;
  loaded_ = true;  // stays set whatever happens below
  ZelXmlClass* base = nullptr;
  HRESULT hr = ResolveBaseClass(&base);
  if (FAILED(hr)) return hr;
  if (base) {
    hr = base->EnsureLoaded();
    if (FAILED(hr)) return hr;
  }
  // A file that does not exist yet (or a class without storage) leaves the
  // class empty.
  std::u16string path;
  if (SUCCEEDED(ClassFilePath(&path)) && SUCCEEDED(Load(path.c_str(), 0))) {
    ReconcileValues();
    changed_ = false;
  }
  return S_OK;
}

HRESULT ZelXmlClass::ReconcileValues() {
  try {
    // Definitions that repeat one of the base chain are dropped.
    ZelXmlClass* base = nullptr;
    if (ResolveBaseClass(&base) == S_OK) {
      std::vector<ULONG> repeated;
      for (const auto& definition : definitions_) {
        ZelXmlMetaAttribute* found = nullptr;
        const ULONG aid = definition->Fields().id;
        if (SUCCEEDED(base->FindMetaAttribute(aid, true, &found))) repeated.push_back(aid);
      }
      for (ULONG aid : repeated) {
        RemoveValue(aid);
        RemoveMetaAttribute(aid);
      }
    }
    // Values whose attribute is defined nowhere in the chain are dropped.
    std::vector<ULONG> undefined;
    for (const auto& record : values_) {
      ZelXmlMetaAttribute* found = nullptr;
      if (FindMetaAttribute(record->AttributeId(), true, &found) == ZEL_E_ATTRIBUTENOTDEFINED) {
        undefined.push_back(record->AttributeId());
      }
    }
    for (ULONG aid : undefined) RemoveValue(aid);
    // Every attribute of the chain gets its class-level value.
    for (ZelXmlClass* current = this; current;) {
      std::vector<std::pair<ULONG, zelAttributeType>> attributes;
      for (const auto& definition : current->definitions_) {
        attributes.emplace_back(definition->Fields().id, definition->Fields().type);
      }
      for (const auto& [aid, type] : attributes) {
        ValueRecord* record = nullptr;
        if (SUCCEEDED(FindOrCreateValue(aid, &record))) continue;
        if (SUCCEEDED(AddValue(ValueRecord(aid, type)))) MarkDirty(true);
      }
      ZelXmlClass* next = nullptr;
      if (current->ResolveBaseClass(&next) != S_OK) break;
      current = next;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlClass::ResetContent() {
  fields_.neo_id = 0;
  ClearValues();
  for (const auto& definition : definitions_) definition->SetOwner(nullptr);
  definitions_.clear();
  fields_.description.clear();
  changed_ = false;
  loaded_ = false;
  return S_OK;
}

HRESULT ZelXmlClass::ClassFilePath(std::u16string* path) const {
  StorageLink* storage = Storage();
  if (!storage) return E_FAIL;
  try {
    *path = DirectoryOfPath(storage->FileName()) + u"/" + fields_.name + u".xml";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlClass::Commit(IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::Revert() { return E_NOTIMPL; }

HRESULT ZelXmlClass::GetAccess(ULONG* access) {
  if (!access) return E_POINTER;
  *access = fields_.access;
  return S_OK;
}

HRESULT ZelXmlClass::GetClassID(CLSID* clsid) { return clsid ? E_NOTIMPL : E_POINTER; }

HRESULT ZelXmlClass::IsDirty() { return changed_ ? S_OK : S_FALSE; }

HRESULT ZelXmlClass::Load(LPCOLESTR file_name, DWORD) { return file_name ? E_NOTIMPL : E_POINTER; }

HRESULT ZelXmlClass::Save(LPCOLESTR file_name, BOOL) { return file_name ? E_NOTIMPL : E_POINTER; }

HRESULT ZelXmlClass::SaveCompleted(LPCOLESTR file_name) {
  return file_name ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlClass::GetCurFile(LPOLESTR* file_name) { return file_name ? E_NOTIMPL : E_POINTER; }

}  // namespace zelxml
