// ValueList: the list of value records of a class or an object, in the order
// the records were added, and the attribute-id enumerator over it.
//
// The holder owns the records. Each record sits in its own allocation, so a
// pointer to it (the class's value index keeps such pointers) stays valid
// while the list grows or other records leave it. Used on the holder's
// thread.
#pragma once

#include <memory>
#include <vector>

#include "model/id_enumerators.h"
#include "model/value_record.h"

namespace zelxml {

using ValueList = std::vector<std::unique_ptr<ValueRecord>>;

struct ValueRecordId {
  ULONG operator()(const std::unique_ptr<ValueRecord>& record) const {
    return record->AttributeId();
  }
};

// Hands out the attribute ids of a holder's values in list order.
using ValueIdEnumerator = ZelXmlEnumAttributeID<ValueList, ValueRecordId>;

}  // namespace zelxml
