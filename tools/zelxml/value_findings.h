// What is wrong with values that were read whole: a reference to an object
// whose class is neither the attribute's reference type nor derived from it,
// and a number of an enumeration-typed attribute that is no member of the
// enumeration. `check` asks for these (ReadOptions::findings); the readers
// themselves accept such values, and so do dump and export, which copy the
// store as it is.
//
// One ValueFindings belongs to one reading of one storage, which must
// outlive it; it keeps the answers by class id, so that a store of many
// objects costs a walk up a base chain per pair of classes, not per value.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "json_model.h"
#include "module_client.h"
#include "zelxml/interfaces.h"

namespace zelxml_tool {

class ValueFindings {
 public:
  explicit ValueFindings(IzelStorage* storage) : storage_(storage) {}

  // Why the targets of a reference value of an attribute of that reference
  // type do not fit it; empty when they do, or when the type names no class
  // of the store (the meta-attribute's finding says so).
  std::string OfReferences(const GUID& reference_type,
                           const std::vector<comrt::ComPtr<IzelObject>>& targets);

  // Why an i32 or u32 value of an attribute typed by the enumeration named
  // so, whose member name has been looked up (ValueModel::member), is no
  // member of it (members: the enumeration's by value, empty when it has
  // none), or which elements of an i32 or u32 array are none; empty when
  // all are, or when a single value is 0 (what a value that was never set
  // holds).
  static std::string OfMember(const ValueModel& value, const std::map<LONG, std::string>& members,
                              const std::string& enumeration);

  // The name of the class with that id, or its id when it has none; empty
  // when the store has no such class.
  std::string ClassName(const GUID& id);

 private:
  // Whether the class with id derived is the class base or derives from it.
  bool IsKindOf(const GUID& derived, const GUID& base);

  IzelStorage* storage_;
  std::map<GUID, std::string, GuidLess> names_;                     // "": no such class
  std::map<GUID, std::map<GUID, bool, GuidLess>, GuidLess> kinds_;  // by derived, then base
};

}  // namespace zelxml_tool
