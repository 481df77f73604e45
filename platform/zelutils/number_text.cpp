// Decimal integers and doubles to and from text (the readers are those of
// number_scan.h). Nothing here depends on the process locale, and nothing
// allocates except the string zelF64ToString returns and the copy that
// reading a number beyond the range of a double takes.
#include <cstring>

#include "platform/zelutils/number_format.h"
#include "platform/zelutils/number_scan.h"
#include "zelutils/zelutils.h"

// The integer readers stop at the terminator and so measure nothing first.
LONG zelI32FromString(const char* text) { return zelutils::I32FromTerminated(text); }

ULONG zelU32FromString(const char* text) { return zelutils::U32FromTerminated(text); }

double zelF64FromString(const char* text) { return text ? zelutils::F64FromText(text) : 0.0; }

// The text of zelutils::WriteF64Text, in memory from zelAlloc.
char* zelF64ToString(double value) {
  char buffer[zelutils::kF64TextCapacity];
  const std::size_t length =
      static_cast<std::size_t>(zelutils::WriteF64Text(buffer, value) - buffer);
  char* text = static_cast<char*>(zelAlloc(length + 1));
  if (!text) return nullptr;
  std::memcpy(text, buffer, length);
  text[length] = '\0';
  return text;
}
