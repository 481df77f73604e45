// Booleans as text: "true" and "false"; reading also accepts "1" and "0".
#include "platform/zelutils/text_scan.h"
#include "zelutils/zelutils.h"

BOOL zelBoolFromString(const char* text) {
  const std::string_view trimmed = zelutils::TrimmedText(text);
  return zelutils::EqualsIgnoringAsciiCase(trimmed, "true") || trimmed == "1" ? TRUE : FALSE;
}

const char* zelBoolToString(BOOL value) { return value ? "true" : "false"; }
