/*
 * Describes in words why values that were read do not fit their attribute. For a reference, the
 * class of the target is followed up its base chain until the reference type is met; for an
 * enumeration, numbers are compared with the members. Class names and the results of the chain
 * walks are kept in two maps, filled at the first question, failures included, so a later change
 * of the storage does not alter an answer already given. The enumeration part is static and uses
 * neither the storage nor the maps. An empty finding means there is nothing to report.
 */
#include "value_findings.h"

#include <cstdint>
#include <limits>
#include <set>

namespace zelxml_tool {

using comrt::ComPtr;

std::string ValueFindings::ClassName(const GUID& id) {
  // The new entry starts as an empty string, so an id whose class cannot be had is remembered as
  // such and not asked for again.
  auto [entry, added] = names_.try_emplace(id);
  if (!added) return entry->second;
  ComPtr<IzelClass> clazz;
  if (FAILED(storage_->GetClass(id, clazz.Out()))) return {};
  if (FAILED(GetText([&](LPOLESTR* out) { return clazz->GetName(out); }, &entry->second)) ||
      entry->second.empty()) {
    // The id stands in for a missing name because an empty string is reserved for "no such class",
    // on which OfReferences gives up.
    entry->second = GuidText(id);
  }
  return entry->second;
}

bool ValueFindings::IsKindOf(const GUID& derived, const GUID& base) {
  // Entered as false first; a walk that breaks off or ends without meeting base leaves it so. If C
  // derives from B and B from A, asking for (C, A) looks at C, B and A and stores true for that
  // pair alone.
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
    // Compared with S_OK, not tested with FAILED: a class without a base may answer with another
    // success code, which must end the walk too.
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

namespace {

// The elements of an i32 or u32 array that are no members, as "5 (element
// 1)".
template <class T>
std::vector<std::string> NonMembers(const std::vector<T>& elements,
                                    const std::map<LONG, std::string>& members) {
  std::vector<std::string> found;
  for (size_t i = 0; i < elements.size(); ++i) {
    // Widened to 64 bits so that a large u32 keeps its value: 4294967295 exceeds the LONG range
    // and is no member, where a plain cast to LONG could turn it into -1 and match a member of
    // that number.
    const std::int64_t number = elements[i];
    const bool member = number >= std::numeric_limits<LONG>::min() &&
                        number <= std::numeric_limits<LONG>::max() &&
                        members.count(static_cast<LONG>(number));
    if (!member) found.push_back(std::to_string(number) + " (element " + std::to_string(i) + ")");
  }
  return found;
}

}  // namespace

std::string ValueFindings::OfMember(const ValueModel& value,
                                    const std::map<LONG, std::string>& members,
                                    const std::string& enumeration) {
  // For a single number the earlier lookup settles the question; members is searched for arrays
  // only.
  if (!value.member.empty()) return {};
  const std::string of = " of its enumeration " + enumeration;
  if (value.type == zelI32Type) {
    const LONG number = std::get<LONG>(value.data);
    return number == 0 ? std::string() : std::to_string(number) + " is no member" + of;
  }
  if (value.type == zelU32Type) {
    const ULONG number = std::get<ULONG>(value.data);
    return number == 0 ? std::string() : std::to_string(number) + " is no member" + of;
  }
  // An array's elements were each set: 0 is no exception there.
  std::vector<std::string> found;
  if (value.type == zelI32ArrayType) {
    found = NonMembers(std::get<std::vector<LONG>>(value.data), members);
  } else if (value.type == zelU32ArrayType) {
    found = NonMembers(std::get<std::vector<ULONG>>(value.data), members);
  }
  if (found.empty()) return {};
  if (found.size() == 1) return found[0] + " is no member" + of;
  std::string text;
  for (size_t i = 0; i < found.size(); ++i) {
    // Three finds are joined as "5 (element 1), 7 (element 2) and 9 (element 4)": nothing before
    // the first, " and " before the last, a comma before those between.
    text += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + found[i];
  }
  return text + " are no members" + of;
}

}  // namespace zelxml_tool
