/*
 * Wraps one enumeration of a store and translates between member names and 32-bit values. Names go
 * to the interface as UTF-16 and come back as UTF-8. From name to value is a single call, where
 * Value() throws on a miss and FindValue() returns nullopt. The way back has no such call here:
 * NameOf() walks Members(), which fetches each name and then asks for its value.
 */
#include "zelxml/client/enumeration.h"

#include <utility>

#include "client/store_state.h"
#include "client/text.h"
#include "comrt/runtime.h"
#include "zelxml/client/error.h"

namespace zel {

Enumeration::Enumeration(comrt::ComPtr<IzelEnumerationEx> enumeration, detail::StateRef state)
    : enumeration_(std::move(enumeration)), state_(std::move(state)) {}

Guid Enumeration::Id() const {
  Require("Enumeration::Id");
  GUID id = GUID_NULL;
  detail::Check(enumeration_->GetID(&id), "Enumeration::Id");
  return id;
}

std::string Enumeration::Name() const {
  Require("Enumeration::Name");
  detail::OleString name;
  detail::Check(enumeration_->GetName(name.Out()), "Enumeration::Name");
  return name.Utf8();
}

void Enumeration::AddMember(std::string_view name, int32_t value) const {
  Require("Enumeration::AddMember");
  const std::string operation = "AddMember(" + Name() + ", " + std::string(name) + ")";
  detail::CheckName(name, operation);
  detail::Check(enumeration_->AddMember(detail::Utf16(name).c_str(), value), operation);
}

void Enumeration::RemoveMember(std::string_view name) const {
  Require("Enumeration::RemoveMember");
  const std::string operation = "RemoveMember(" + Name() + ", " + std::string(name) + ")";
  detail::CheckName(name, operation);
  detail::Check(enumeration_->RemoveMember(detail::Utf16(name).c_str()), operation);
}

int32_t Enumeration::Value(std::string_view name) const {
  Require("Enumeration::Value");
  const std::string operation = "Enumeration::Value(" + Name() + ", " + std::string(name) + ")";
  detail::CheckName(name, operation);
  LONG value = 0;
  detail::Check(enumeration_->GetMemberValue(detail::Utf16(name).c_str(), &value), operation);
  return value;
}

std::optional<int32_t> Enumeration::FindValue(std::string_view name) const {
  Require("Enumeration::FindValue");
  // A name that could not be stored is answered as a miss, without asking the interface.
  if (!detail::IsStorableName(name)) return std::nullopt;
  LONG value = 0;
  const HRESULT hr = enumeration_->GetMemberValue(detail::Utf16(name).c_str(), &value);
  // This status is taken as "no such member"; other failures still throw.
  if (hr == E_INVALIDARG) return std::nullopt;
  detail::Check(hr, "Enumeration::FindValue(" + Name() + ", " + std::string(name) + ")");
  return value;
}

// Returns the first match of the walk, so when two names share a value the one enumerated first
// wins.
std::optional<std::string> Enumeration::NameOf(int32_t value) const {
  Require("Enumeration::NameOf");
  for (const Member& member : Members()) {
    if (member.value == value) return member.name;
  }
  return std::nullopt;
}

Range<Member> Enumeration::Members() const {
  Require("Enumeration::Members");
  comrt::ComPtr<IEnumString> names;
  detail::Check(enumeration_->EnumNames(names.Out()), "Enumeration::Members");
  // Copied into the range's function, which asks for values after this method has returned.
  auto enumeration = enumeration_;
  return Range<Member>([names, enumeration](Member* next) {
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = names->Next(1, &name, &fetched);
    // Tested before the check, because S_FALSE is a success code and would pass it.
    if (hr == S_FALSE || fetched == 0) return false;
    detail::Check(hr, "Enumeration::Members");
    const std::u16string wide = name ? std::u16string(name) : std::u16string();
    // The string belongs to the caller. It is freed once copied and before the value lookup, which
    // can throw.
    CoTaskMemFree(name);
    LONG value = 0;
    detail::Check(enumeration->GetMemberValue(wide.c_str(), &value), "Enumeration::Members");
    *next = Member{detail::Utf8(wide), value};
    return true;
  });
}

}  // namespace zel
