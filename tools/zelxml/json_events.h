// Parses a JSON text from a JsonScanner into a handler's SAX calls, in the
// same order and at the same tokens as nlohmann's parser makes them: a
// handler sees the same events up to the same point whichever of the two
// reads a document, so that a fault found here is the one that nlohmann's
// parser reports, and its message can be had from it.
//
// A handler may read an object that is an element of an array itself, from
// the scanner, instead of taking it as events (ObjectElement).
#pragma once

#include "json_model.h"
#include "json_scanner.h"

namespace zelxml_tool {

class JsonEventHandler : public nlohmann::json_sax<Json> {
 public:
  enum class Element { kDeclined, kTaken, kStop };
  // Called with the scanner just after the "{" of an object that is an
  // element of an array. kTaken: the handler read it through its "}";
  // kDeclined: the scanner is where it was and the object comes as events;
  // kStop: the reading stops.
  virtual Element ObjectElement(JsonScanner*) { return Element::kDeclined; }
};

enum class JsonEvents {
  kComplete,  // one value, then the end of the input
  kStopped,   // a call of the handler returned false
  kFault,     // the text is not JSON there, or the input could not be read
};

JsonEvents ParseJsonEvents(JsonScanner* in, JsonEventHandler* handler);

}  // namespace zelxml_tool
