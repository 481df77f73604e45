/*
 * Turns the scanner's tokens into handler calls with one loop and an explicit stack, so deep
 * nesting uses heap and not call stack. Each turn either starts the value that token begins or,
 * when closed is set, goes on in the parent of a container that has just ended. After a complete
 * value the lower half reads the separator or closing token and so decides what comes next. A
 * handler call that returns false ends the parse with kStopped, an unexpected token with kFault.
 */
#include "json_events.h"

#include <vector>

namespace zelxml_tool {

// Follows the loop of nlohmann's sax_parse_internal: a value's event comes
// once its token is read and before the next token is read, and a key's
// event before its ":" is looked for.
JsonEvents ParseJsonEvents(JsonScanner* in, JsonEventHandler* handler) {
  using Token = JsonScanner::Token;
  // The SAX interface uses this value for a container whose size is not known when it starts.
  constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);
  static const Json::string_t kNoText;
  std::vector<bool> arrays;  // the open containers, innermost last: true for an array
  Token token = in->Next();
  bool closed = false;  // a container has just ended: its parent comes next
  for (;;) {
    if (closed) {
      closed = false;
    } else {
      switch (token) {
        case Token::kBeginObject: {
          // Only an object directly inside an array is offered to the handler; the root object and
          // member values come as events.
          if (!arrays.empty() && arrays.back()) {
            const JsonEventHandler::Element element = handler->ObjectElement(in);
            if (element == JsonEventHandler::Element::kStop) return JsonEvents::kStopped;
            if (element == JsonEventHandler::Element::kTaken) break;
          }
          if (!handler->start_object(kUnknownSize)) return JsonEvents::kStopped;
          token = in->Next();
          // An empty object is not pushed on the stack; the break goes straight to the handling of
          // a complete value.
          if (token == Token::kEndObject) {
            if (!handler->end_object()) return JsonEvents::kStopped;
            break;
          }
          if (token != Token::kString) return JsonEvents::kFault;
          if (!handler->key(in->string())) return JsonEvents::kStopped;
          if (in->Next() != Token::kNameSeparator) return JsonEvents::kFault;
          arrays.push_back(false);
          token = in->Next();
          continue;
        }
        case Token::kBeginArray: {
          if (!handler->start_array(kUnknownSize)) return JsonEvents::kStopped;
          token = in->Next();
          if (token == Token::kEndArray) {
            if (!handler->end_array()) return JsonEvents::kStopped;
            break;
          }
          arrays.push_back(true);
          // token already holds the first element's first token, so the next turn must not read
          // another.
          continue;
        }
        case Token::kNumber: {
          const JsonNumber& number = in->number();
          bool go_on = false;
          switch (number.kind) {
            case JsonNumber::Kind::kUnsigned:
              go_on = handler->number_unsigned(number.unsigned_value);
              break;
            case JsonNumber::Kind::kSigned:
              go_on = handler->number_integer(number.signed_value);
              break;
            case JsonNumber::Kind::kDouble:
              go_on = handler->number_float(number.double_value, kNoText);
              break;
          }
          if (!go_on) return JsonEvents::kStopped;
          break;
        }
        case Token::kString:
          if (!handler->string(in->string())) return JsonEvents::kStopped;
          break;
        case Token::kTrue:
        case Token::kFalse:
          if (!handler->boolean(token == Token::kTrue)) return JsonEvents::kStopped;
          break;
        case Token::kNull:
          if (!handler->null()) return JsonEvents::kStopped;
          break;
        default:
          return JsonEvents::kFault;
      }
    }
    // A value is complete.
    if (arrays.empty())
      return in->Next() == Token::kEnd ? JsonEvents::kComplete : JsonEvents::kFault;
    token = in->Next();
    if (arrays.back()) {
      if (token == Token::kValueSeparator) {
        // After the comma of "[1,]" the token is the "]", which starts no value and so ends in
        // kFault.
        token = in->Next();
        continue;
      }
      if (token != Token::kEndArray) return JsonEvents::kFault;
      if (!handler->end_array()) return JsonEvents::kStopped;
    } else {
      if (token == Token::kValueSeparator) {
        if (in->Next() != Token::kString) return JsonEvents::kFault;
        if (!handler->key(in->string())) return JsonEvents::kStopped;
        if (in->Next() != Token::kNameSeparator) return JsonEvents::kFault;
        token = in->Next();
        continue;
      }
      if (token != Token::kEndObject) return JsonEvents::kFault;
      if (!handler->end_object()) return JsonEvents::kStopped;
    }
    arrays.pop_back();
    // token is still the closing bracket here, so the next turn must skip the switch. In "[[1]]"
    // the inner "]" pops one level, and the turn after it reads the outer "]".
    closed = true;
  }
}

}  // namespace zelxml_tool
