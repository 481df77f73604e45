// The expression syntax of `zelxml find --where` (docs/query.md), parsed
// into the calls that build an IzelObjectQuery (zelxml/object_finder.h):
//
//   expression := term { "or" term }
//   term       := factor { "and" factor }
//   factor     := "not" factor | "(" expression ")" | predicate
//   predicate  := NAME compare literal          compare: = != < <= > >=
//               | NAME "between" literal "and" literal
//               | NAME "starts" string | NAME "contains" literal
//               | NAME "is" [ "not" ] "null"
//               | "len" "(" NAME ")" compare number
//               | "len" "(" NAME ")" "between" number "and" number
//   literal    := number | string | guid
//   string     := '"' characters '"' [ "i" ]     \" and \\ inside; i: without case
//   guid       := 8-4-4-4-12 hexadecimal digits, bare or in braces
//
// Keywords are in lower case; a NAME is a letter or '_' followed by
// letters, digits and '_', or any text but a backquote in backquotes
// (`design flow`, `and`). The attribute's type (looked up by its name)
// chooses the Where call and how its literal reads: an integer for i32 and
// u32 (and their arrays), any number for f64, a string for strings, a GUID
// for GUIDs and references. Every error names the 1-based column of the
// character where it was found: "column 7: expected a value".
//
// Pure functions; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelxml/object_finder.h"

namespace zelxml_tool {

// One call that builds a query.
struct QueryStep {
  enum Kind { kWhere, kCombine, kNegate } kind = kWhere;
  // kWhere: which Where method, the attribute's name, the operator, and the
  // operands of the method's kind.
  enum Method { kI32, kU32, kF64, kString, kGuid, kReference, kLength } method = kI32;
  std::string name;
  zelFindOperator op = zelFindEqual;
  LONG i32[2] = {0, 0};
  ULONG u32[2] = {0, 0};
  double f64[2] = {0, 0};
  std::u16string text;
  ULONG flags = 0;
  GUID guid = GUID_NULL;
  // kCombine
  zelQueryOperator combine = zelAndOperator;
  // Where the step's text begins, for messages about it.
  size_t column = 1;
};

// The type of the attribute called name in the query's scope, or none.
using AttributeTypeOf = std::function<std::optional<zelAttributeType>(const std::string& name)>;

struct ParsedQuery {
  std::vector<QueryStep> steps;  // in postfix order
  std::string error;             // "column N: ..." when the text does not parse
};

ParsedQuery ParseQueryExpression(std::string_view text, const AttributeTypeOf& type_of);

// Makes the call of step on query.
HRESULT ApplyQueryStep(IzelObjectQuery* query, const QueryStep& step);

}  // namespace zelxml_tool
