/*
 * Reads and changes the properties of one attribute through its COM meta-attribute, turning failed
 * calls into exceptions whose text names the method and the id, as in "Attribute::Name(4)". Name,
 * type and storage come straight from meta_; the other properties go through Edit, which asks the
 * same object for its IzelMetaAttributeEx interface. The public accessors call Require before they
 * touch meta_.
 */
#include "zelxml/client/attribute.h"

#include <utility>

#include "client/store_state.h"
#include "client/text.h"
#include "zelxml/client/enumeration.h"
#include "zelxml/client/error.h"
#include "zelxml/client/store.h"

namespace zel {

// meta must not be null: the id is read at once, without Require, and kept so that error texts can
// name it without another call.
Attribute::Attribute(comrt::ComPtr<IzelMetaAttribute> meta, detail::StateRef state)
    : meta_(std::move(meta)), state_(std::move(state)) {
  ULONG id = 0;
  detail::Check(meta_->GetID(&id), "IzelMetaAttribute::GetID");
  id_ = id;
}

std::string Attribute::Name() const {
  Require("Attribute::Name");
  detail::OleString name;
  detail::Check(meta_->GetName(name.Out()), "Attribute::Name(" + std::to_string(id_) + ")");
  return name.Utf8();
}

zelAttributeType Attribute::Type() const {
  Require("Attribute::Type");
  zelAttributeType type = zelUnspecifiedType;
  detail::Check(meta_->GetType(&type), "Attribute::Type(" + std::to_string(id_) + ")");
  return type;
}

zelAttributeStorage Attribute::Storage() const {
  Require("Attribute::Storage");
  zelAttributeStorage storage = zelDynamicStorage;
  detail::Check(meta_->GetStorage(&storage), "Attribute::Storage(" + std::to_string(id_) + ")");
  return storage;
}

// Queries anew on each call. Callers use the result within one expression, which keeps the
// temporary pointer alive until the call through it returns.
comrt::ComPtr<IzelMetaAttributeEx> Attribute::Edit(const char* operation) const {
  comrt::ComPtr<IzelMetaAttributeEx> edit;
  const HRESULT hr = meta_.As(&edit);
  if (FAILED(hr)) {
    detail::Throw(hr, std::string(operation) + "(" + std::to_string(id_) + ")",
                  "an attribute of a temporary store has no properties");
  }
  return edit;
}

std::string Attribute::Description() const {
  Require("Attribute::Description");
  detail::OleString text;
  detail::Check(Edit("Attribute::Description")->GetDescription(text.Out()),
                "Attribute::Description(" + std::to_string(id_) + ")");
  return text.Utf8();
}

void Attribute::SetDescription(std::string_view text) const {
  Require("Attribute::SetDescription");
  detail::CheckText(text, "Attribute::SetDescription(" + std::to_string(id_) + ")");
  // The converted string is a temporary that lives to the end of this statement, so c_str() stays
  // valid during the call.
  detail::Check(Edit("Attribute::SetDescription")->SetDescription(detail::Utf16(text).c_str()),
                "Attribute::SetDescription(" + std::to_string(id_) + ")");
}

Guid Attribute::ReferenceType() const {
  Require("Attribute::ReferenceType");
  GUID id = GUID_NULL;
  detail::Check(Edit("Attribute::ReferenceType")->GetReferenceType(&id),
                "Attribute::ReferenceType(" + std::to_string(id_) + ")");
  return id;
}

void Attribute::SetReferenceType(const Guid& class_id) const {
  Require("Attribute::SetReferenceType");
  // Cleared first, so that error information left by an earlier call is not taken for this one's.
  detail::ClearErrorInfo();
  detail::Check(Edit("Attribute::SetReferenceType")->SetReferenceType(class_id),
                "Attribute::SetReferenceType(" + std::to_string(id_) + ")");
}

zel::Enumeration Attribute::Enumeration() const {
  Require("Attribute::Enumeration");
  GUID id = GUID_NULL;
  detail::Check(Edit("Attribute::Enumeration")->GetEnumerationType(&id),
                "Attribute::Enumeration(" + std::to_string(id_) + ")");
  // A null id means that no enumeration is set and gives a default-constructed handle; another id
  // is looked up through a Store made from state_.
  if (IsNullGuid(id)) return {};
  return Store(state_).Enumeration(id);
}

void Attribute::SetEnumeration(const zel::Enumeration& enumeration) const {
  Require("Attribute::SetEnumeration");
  detail::ClearErrorInfo();
  detail::Check(Edit("Attribute::SetEnumeration")->SetEnumerationType(enumeration.Id()),
                "Attribute::SetEnumeration(" + std::to_string(id_) + ")");
}

bool Attribute::Indexed() const {
  Require("Attribute::Indexed");
  // The answer is in the success code, so the HRESULT is kept: S_OK gives true, while S_FALSE
  // passes Check and gives false.
  const HRESULT hr = Edit("Attribute::Indexed")->IsIndexed();
  detail::Check(hr, "Attribute::Indexed(" + std::to_string(id_) + ")");
  return hr == S_OK;
}

void Attribute::SetIndexed(bool indexed) const {
  Require("Attribute::SetIndexed");
  detail::Check(Edit("Attribute::SetIndexed")->SetIndexed(indexed ? TRUE : FALSE),
                "Attribute::SetIndexed(" + std::to_string(id_) + ")");
}

// A key by name gives the name unchanged, a key by id its decimal digits: id 7 gives "7".
std::string AttrKey::Text() const { return by_name_ ? std::string(name_) : std::to_string(id_); }

}  // namespace zel
