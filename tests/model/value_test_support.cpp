/*
 * Turns a record into one line of text that tests can compare with a literal. Describe puts the
 * type code in front of what Value returns; Value picks the reader that fits the type and passes
 * the result to a Text overload, or to Sequence for arrays. WideText brings stored text of either
 * form to UTF-16 on the way.
 */
#include "tests/model/value_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>

namespace zeltest {
namespace {

std::string Text(LONG value) { return std::to_string(value); }
std::string Text(ULONG value) { return std::to_string(value) + "u"; }
// Seventeen significant digits are enough to tell any two doubles apart: 1.5 stays "1.5", while
// 0.1 becomes "0.10000000000000001".
std::string Text(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}
std::string Text(const GUID& id) {
  char buffer[40];
  // The last eight bytes follow without a further dash, which makes 35 characters and a
  // terminator.
  std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x", id.Data1,
                id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                id.Data4[5], id.Data4[6], id.Data4[7]);
  return buffer;
}
std::string Text(std::u16string_view text) {
  std::string out = "\"";
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
      out += buffer;
    }
  }
  return out + "\"";
}
std::string Text(const std::u16string& text) { return Text(std::u16string_view(text)); }
std::string Text(const zelxml::ReferenceCell& cell) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", static_cast<void*>(cell.object));
  return Text(cell.object_id) + "/" + (cell.object ? buffer : "-");
}

// The Text overloads must stand above this template, since those for plain numbers are found only
// if declared before it.
template <class T>
std::string Sequence(const zelxml::RecordView& record) {
  std::span<const T> elements;
  // Keeps a failed view apart from an empty array, which gives "[]".
  if (FAILED(record.ViewArray(&elements))) return "unreadable";
  std::string out = "[";
  for (const T& element : elements) out += (out.size() > 1 ? "," : "") + Text(element);
  return out + "]";
}

std::string Value(const zelxml::RecordView& record) {
  switch (record.Type()) {
    case zelI32Type: {
      LONG value = 0;
      record.ReadI32(&value);
      return Text(value);
    }
    case zelU32Type: {
      ULONG value = 0;
      record.ReadU32(&value);
      return Text(value);
    }
    case zelF64Type: {
      double value = 0;
      record.ReadF64(&value);
      return Text(value);
    }
    case zelGuidType: {
      GUID value{};
      record.ReadGuid(&value);
      return Text(value);
    }
    case zelStringType: {
      zelxml::StoredText text;
      record.ReadString(&text);
      return Text(WideText(text));
    }
    case zelReferenceType: {
      zelxml::ReferenceCell cell;
      // Without an owner class the read resolves nothing and changes nothing.
      const_cast<zelxml::RecordView&>(record).ReadReferenceCell(nullptr, &cell);
      return Text(cell);
    }
    case zelI32ArrayType:
      return Sequence<LONG>(record);
    case zelU32ArrayType:
      return Sequence<ULONG>(record);
    case zelF64ArrayType:
      return Sequence<double>(record);
    case zelStringArrayType:
      return Sequence<std::u16string>(record);
    case zelReferenceArrayType:
      return Sequence<zelxml::ReferenceCell>(record);
    case zelGuidArrayType:
      return Sequence<GUID>(record);
    case zelUnspecifiedType:
    case zelBlobType:
      // Neither type has a value to read.
      break;
  }
  return "nothing";
}

}  // namespace

std::u16string WideText(const zelxml::StoredText& text) {
  // Room for the terminator is filled with '?', so a copy that fails to write one is caught below.
  std::u16string wide(text.size() + 1, u'?');
  text.CopyTerminatedTo(wide.data());
  EXPECT_EQ(wide.back(), u'\0');
  wide.pop_back();
  return wide;
}

std::string Describe(const zelxml::RecordView& record) {
  return std::to_string(record.Type()) + ":" + Value(record);
}

}  // namespace zeltest
