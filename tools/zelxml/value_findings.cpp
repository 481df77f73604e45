#include "value_findings.h"

#include <set>

namespace zelxml_tool {

using comrt::ComPtr;

std::string ValueFindings::ClassName(const GUID& id) {
  auto [entry, added] = names_.try_emplace(id);
  if (!added) return entry->second;
  ComPtr<IzelClass> clazz;
  if (FAILED(storage_->GetClass(id, clazz.Out()))) return {};
  if (FAILED(GetText([&](LPOLESTR* out) { return clazz->GetName(out); }, &entry->second)) ||
      entry->second.empty()) {
    entry->second = GuidText(id);
  }
  return entry->second;
}

bool ValueFindings::IsKindOf(const GUID& derived, const GUID& base) {
  auto [entry, added] = kinds_[derived].try_emplace(base, false);
  if (!added) return entry->second;
  ComPtr<IzelClass> current;
  if (FAILED(storage_->GetClass(derived, current.Out()))) return false;
  // A base chain that returns to itself is refused by the store; the set
  // only keeps a damaged one from looping here.
  std::set<GUID, GuidLess> seen;
  while (current) {
    GUID id = GUID_NULL;
    if (FAILED(current->GetID(&id)) || !seen.insert(id).second) break;
    if (id == base) {
      entry->second = true;
      break;
    }
    ComPtr<IzelClass> next;
    if (current->GetBaseClass(next.Out()) != S_OK) break;
    current = std::move(next);
  }
  return entry->second;
}

std::string ValueFindings::OfReferences(const GUID& reference_type,
                                        const std::vector<ComPtr<IzelObject>>& targets) {
  const std::string type_name = ClassName(reference_type);
  if (type_name.empty()) return {};
  std::string finding;
  for (const ComPtr<IzelObject>& target : targets) {
    if (!target) continue;
    ComPtr<IzelClass> clazz;
    GUID class_id = GUID_NULL;
    if (FAILED(target->GetClass(clazz.Out())) || FAILED(clazz->GetID(&class_id))) continue;
    if (IsKindOf(class_id, reference_type)) continue;
    GUID id = GUID_NULL;
    target->GetID(&id);
    finding += std::string(finding.empty() ? "" : "; ") + "names object " + GuidText(id) +
               " of class " + ClassName(class_id) + ", which is not its reference type " +
               type_name + " nor derived from it";
  }
  return finding;
}

std::string ValueFindings::OfMember(const ValueModel& value,
                                    const std::map<LONG, std::string>& members,
                                    const std::string& enumeration) {
  if (!value.member.empty() || members.empty()) return {};
  std::string number;
  if (value.type == zelI32Type) {
    if (std::get<LONG>(value.data) == 0) return {};
    number = std::to_string(std::get<LONG>(value.data));
  } else if (value.type == zelU32Type) {
    if (std::get<ULONG>(value.data) == 0) return {};
    number = std::to_string(std::get<ULONG>(value.data));
  } else {
    return {};
  }
  return number + " is no member of its enumeration " + enumeration;
}

}  // namespace zelxml_tool
