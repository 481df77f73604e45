// The schema side of a class: its meta-attributes, defined, undefined,
// looked up and enumerated.
//
// A definition is checked up the base chain and down the derived classes:
// a derived class that defines the id or the name, or that (or whose
// objects) still holds values of the id of another type, would lose them at
// its next load, so the definition is refused instead.
#include <algorithm>
#include <string>
#include <vector>

#include "comrt/platform.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "model/object.h"
#include "model/stored_name.h"
#include "server/error_info.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

// A class's definition list, handing out each meta-attribute's id.
struct MetaAttributeId {
  ULONG operator()(const comrt::ComPtr<ZelXmlMetaAttribute>& meta) const {
    return meta->Fields().id;
  }
};
using DefinitionIdEnumerator = ZelXmlEnumMetaAttributeID<ZelXmlClass::Definitions, MetaAttributeId>;

// The error object of a refused definition: what clashes, and where.
HRESULT Refuse(const std::u16string& text, HRESULT status) {
  return PostErrorInfo(CLSID_ZelXmlClass, text.c_str(), 0, nullptr, IID_IzelClass, status);
}

std::u16string Decimal(ULONG value) { return comrt::Utf8ToUtf16(std::to_string(value)); }

std::u16string TypeName(zelAttributeType type) {
  const char* name = zelAttributeTypeToString(type);
  return comrt::Utf8ToUtf16(name ? name : "unknown type");
}

}  // namespace

// A derived class that cannot be loaded may define the id or the name, or
// hold values of the attribute: the definition is refused rather than risk
// a clash that its next load would settle by dropping its data.
HRESULT ZelXmlClass::CheckDerivedClasses(ULONG aid, const std::u16string& name,
                                         zelAttributeType type) {
  try {
    std::vector<comrt::ComPtr<ZelXmlClass>> derived;
    HRESULT hr = DerivedClasses(&derived);
    if (FAILED(hr)) return hr;
    const std::u16string attribute = u"attribute " + Decimal(aid);
    for (const auto& clazz : derived) {
      const std::u16string& derived_name = clazz->fields_.name;
      hr = clazz->EnsureLoaded();
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) {
        return Refuse(u"The derived class " + derived_name + u" cannot be loaded, so " + attribute +
                          u" cannot be checked against it",
                      hr);
      }
      for (const auto& definition : clazz->definitions_) {
        const MetaAttributeFields& fields = definition->Fields();
        if (fields.id == aid) {
          return Refuse(
              u"The derived class " + derived_name + u" already defines the id of " + attribute,
              ZEL_E_ATTRIBUTEALREADYDEFINED);
        }
        if (fields.name == name) {
          return Refuse(
              u"The derived class " + derived_name + u" already defines an attribute named " + name,
              ZEL_E_ATTRIBUTEALREADYDEFINED);
        }
      }
      const RecordView value = clazz->values_.Find(aid);
      if (value && value.Type() != type) {
        return Refuse(u"The derived class " + derived_name + u" holds a value of " + attribute +
                          u" of type " + TypeName(value.Type()),
                      ZEL_E_ATTRIBUTEALREADYDEFINED);
      }
    }
    // Objects keep the values of an attribute undefined since; they would
    // read as the new type and be dropped by the next load.
    StorageLink* storage = Storage();
    if (!storage || !storage->HadAttributesUndefined()) return S_OK;
    const ZelXmlObject* holder = nullptr;
    zelAttributeType held = type;
    storage->VisitObjects([&](ZelXmlObject* object) {
      if (holder) return;
      const ZelXmlClass* object_class = object->Class();
      if (object_class != this &&
          std::none_of(derived.begin(), derived.end(),
                       [&](const auto& clazz) { return clazz.Get() == object_class; })) {
        return;
      }
      const RecordView value = object->Values().Find(aid);
      if (value && value.Type() != type) {
        holder = object;
        held = value.Type();
      }
    });
    if (holder) {
      return Refuse(u"An object of the class " + holder->Class()->fields_.name +
                        u" holds a value of " + attribute + u" of type " + TypeName(held),
                    ZEL_E_ATTRIBUTEALREADYDEFINED);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Names compare exactly, code unit by code unit, as class names do.
bool ZelXmlClass::DefinesName(const std::u16string& name, ZelXmlMetaAttribute** found) {
  ZelXmlClass* current = this;
  while (current && SUCCEEDED(current->EnsureLoaded())) {
    for (const auto& definition : current->definitions_) {
      if (definition->Fields().name != name) continue;
      if (found) *found = definition.Get();
      return true;
    }
    current = current->NextToSearch();
  }
  return false;
}

HRESULT ZelXmlClass::AttributeAlreadyDefined(const ZelXmlMetaAttribute& existing,
                                             bool id_clashes) try {
  const MetaAttributeFields& fields = existing.Fields();
  const ZelXmlClass* owner = existing.Owner();
  const std::string by = " is already defined by the class \"" +
                         NameForMessage(owner ? owner->fields_.name : u"") + "\"";
  const std::string id = std::to_string(fields.id);
  const std::string name = "\"" + NameForMessage(fields.name) + "\"";
  return PostFailure(CLSID_ZelXmlClass, IID_IzelClassEx, ZEL_E_ATTRIBUTEALREADYDEFINED,
                     id_clashes ? "the attribute id " + id + by + " (named " + name + ")"
                                : "an attribute named " + name + by + " (with the id " + id + ")");
} catch (const std::bad_alloc&) {
  return ZEL_E_ATTRIBUTEALREADYDEFINED;
}

HRESULT ZelXmlClass::DefineAttribute(ULONG aid, LPCOLESTR name, zelAttributeType type,
                                     zelAttributeStorage storage, LONG ver,
                                     IzelMetaAttributeEx** meta) {
  if (!meta || !name) return E_POINTER;
  *meta = nullptr;
  if (!IsStorableName(name)) return E_INVALIDARG;
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  comrt::ComPtr<ZelXmlMetaAttribute> made;
  try {
    const std::u16string text(name);
    ZelXmlMetaAttribute* existing = nullptr;
    if (SUCCEEDED(FindMetaAttribute(aid, true, &existing))) {
      return AttributeAlreadyDefined(*existing, true);
    }
    if (DefinesName(text, &existing)) return AttributeAlreadyDefined(*existing, false);
    hr = CheckDerivedClasses(aid, text, type);
    if (FAILED(hr)) return hr;
    hr = CreateObject(&made);
    if (FAILED(hr)) return hr;
    MetaAttributeFields& fields = made->MutableFields();
    fields.id = aid;
    fields.name = text;
    fields.type = type;
    fields.storage = storage;
    fields.version_added = ver;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A value left over from an earlier attribute with this id has no
  // definition any more; the new attribute starts from its initial value.
  RemoveValue(aid);
  hr = AddMetaAttribute(made.Get());
  if (FAILED(hr)) return hr;
  hr = AddValue(ValueRecord(aid, type));
  if (FAILED(hr)) {
    RemoveMetaAttribute(aid);
    return hr;
  }
  MarkDirty(true);
  return made->QueryInterface(IID_IzelMetaAttributeEx, reinterpret_cast<void**>(meta));
}

// With a version other than the one the attribute was added in, a defined
// attribute (version removed -1) stays as it is; one already marked removed
// takes the new version removed and loses its class-level value.
HRESULT ZelXmlClass::UndefineAttribute(ULONG aid, LONG ver) {
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  ZelXmlMetaAttribute* meta = nullptr;
  hr = FindMetaAttribute(aid, false, &meta);
  if (FAILED(hr)) return hr;
  MetaAttributeFields& fields = meta->MutableFields();
  if (fields.version_added == ver) {
    if (StorageLink* storage = Storage()) storage->NoteAttributeUndefined();
    RemoveValue(aid);
    return RemoveMetaAttribute(aid);
  }
  if (fields.version_removed == -1) return S_OK;
  fields.version_removed = ver;
  RemoveValue(aid);
  return MarkDirty(true);
}

HRESULT ZelXmlClass::GetMetaAttribute(ULONG aid, IzelMetaAttribute** meta) {
  if (!meta) return E_POINTER;
  *meta = nullptr;
  ZelXmlMetaAttribute* found = nullptr;
  HRESULT hr = FindMetaAttribute(aid, true, &found);
  if (FAILED(hr)) return hr;
  return found->QueryInterface(IID_IzelMetaAttribute, reinterpret_cast<void**>(meta));
}

HRESULT ZelXmlClass::EnumMetaAttributes(IzelEnumAttributeID** metas) {
  if (!metas) return E_POINTER;
  *metas = nullptr;
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  return MakeCursorEnumerator<DefinitionIdEnumerator>(Identity(), &definitions_, metas);
}

}  // namespace zelxml
