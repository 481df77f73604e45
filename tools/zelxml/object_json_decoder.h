// Reads an object of a store's JSON (docs/json.md) straight from the
// scanner, without a JSON tree, when it is written as export writes it:
// its members "id", "class" and "values" in that order, and each value's
// "id", "type", "value" and an optional "member". Anything else (another
// order, an "error" member, a value of the wrong kind, a fault in the text)
// makes it give up, and the object is then read as a tree by
// json_model.h's ObjectFromJson, whose messages name the member. So an
// object decoded here is the one ObjectFromJson would have read.
#pragma once

#include <string>

#include "json_model.h"
#include "json_scanner.h"

namespace zelxml_tool {

class ObjectJsonDecoder {
 public:
  // Reads from just after the object's "{" through its "}". False when the
  // object is not written the expected way; the scanner is then anywhere
  // inside it.
  bool Decode(JsonScanner* in, ObjectModel* object);

 private:
  bool Value(JsonScanner* in, ValueModel* value);
  bool Data(JsonScanner* in, zelAttributeType type, ValueData* data);
  bool Guid(JsonScanner* in, GUID* guid);
  bool OptionalGuid(JsonScanner* in, GUID* guid);
  bool Double(JsonScanner* in, double* value);
  template <class T, class Read>
  bool Array(JsonScanner* in, ValueData* data, Read read);

  std::string text_;  // scratch for strings that are not kept
  JsonNumber number_;
};

}  // namespace zelxml_tool
