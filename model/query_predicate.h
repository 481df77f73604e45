// QueryPredicate: one comparison of an object query (zelxml/object_finder.h)
// and its evaluation against a value record in place: numbers, strings in
// either stored form, GUIDs, reference cells and the elements or length of
// arrays, without copying the value and without allocating.
//
// A predicate is made once by the query's Where call (MakePredicate checks
// the operator against the kind of value), checked against the type of the
// attribute that a class defines (CheckAttributeType), and then evaluated
// for each object (Matches). A text compared without regard to case is kept
// folded. Plain values; any thread.
#pragma once

#include <string>
#include <string_view>

#include "model/value_record.h"
#include "zelxml/object_finder.h"

namespace zelxml {

// The kind of value a predicate compares: the Where method that made it.
enum class PredicateKind : std::uint8_t {
  kI32,
  kU32,
  kF64,
  kString,
  kGuid,
  kReference,
  kLength,
};

struct QueryPredicate {
  PredicateKind kind = PredicateKind::kI32;
  zelFindOperator op = zelFindEqual;
  // The attribute: by name when by_name, else by aid.
  ULONG aid = 0;
  bool by_name = false;
  std::u16string name;
  bool ignore_case = false;
  // The operands of the kind; high for zelFindBetween only.
  LONG i32_low = 0, i32_high = 0;
  ULONG u32_low = 0, u32_high = 0;  // kU32 and kLength
  double f64_low = 0, f64_high = 0;
  GUID guid = GUID_NULL;  // kGuid and kReference
  std::u16string text;    // folded when ignore_case
};

// Whether op applies to kind at all (for some attribute type). E_INVALIDARG
// otherwise, and for a Between whose low is above its high.
HRESULT CheckOperator(const QueryPredicate& predicate);
// Whether the predicate applies to an attribute of type: S_OK, or
// ZEL_E_TYPEMISMATCH.
HRESULT CheckAttributeType(const QueryPredicate& predicate, zelAttributeType type);
// The predicate on the value of record (of type, which
// CheckAttributeType accepted); a null record reads as the initial value
// of type. A record of another type than type never matches.
bool Matches(const QueryPredicate& predicate, zelAttributeType type, RecordView record);

// The unit with its case folded (ASCII, Latin-1, Greek and Cyrillic letters
// to lower case; everything else as it is).
char16_t FoldCase(char16_t unit);
// The text folded unit by unit. May throw std::bad_alloc.
std::u16string FoldCase(std::u16string_view text);
// The names of the operators and kinds, for messages ("Prefix", "I32").
const char* OperatorName(zelFindOperator op);
const char* KindName(PredicateKind kind);

}  // namespace zelxml
