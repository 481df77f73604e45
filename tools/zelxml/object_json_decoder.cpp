/*
 * Reads one object of a JSON document straight from the scanner into an ObjectModel, accepting one
 * fixed order of members. Decode reads the frame and calls Value for each entry; Value settles the
 * type first, because Data picks both the reader and the stored alternative by it. The first
 * mismatch ends the whole read with false, leaving the object partly filled and the scanner
 * somewhere inside it. text_ and number_ are scratch space that later reads overwrite.
 */
#include "object_json_decoder.h"

#include <cstdint>
#include <limits>

#include "module_client.h"
#include "zelutils/zelutils.h"

namespace zelxml_tool {
namespace {

// An integer in [min, max], with the ranges of json_model.h's readers.
template <class T>
bool Integer(const JsonNumber& number, T* value) {
  // For LONG, 2147483647 passes and 2147483648 does not; for ULONG, -1 is below min and is
  // refused. A number of the double kind, such as 1.0, is refused even though its value is whole.
  // Both limits must fit int64_t, which rules out an unsigned 64-bit T.
  constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  constexpr auto max = static_cast<std::int64_t>(std::numeric_limits<T>::max());
  if (number.kind == JsonNumber::Kind::kUnsigned) {
    if (number.unsigned_value > static_cast<std::uint64_t>(max)) return false;
    *value = static_cast<T>(number.unsigned_value);
    return true;
  }
  if (number.kind != JsonNumber::Kind::kSigned) return false;
  if (number.signed_value < min || number.signed_value > max) return false;
  *value = static_cast<T>(number.signed_value);
  return true;
}

// Room made at once for an object's values, which are large to move.
constexpr size_t kUsualValues = 8;

// "key": after a "," or a "{".
bool Member(JsonScanner* in, const char* key) { return in->ExpectKey(key) && in->Expect(':'); }

}  // namespace

// The opening brace must already have been read. A caller that wants to read the object another
// way after false needs a mark set beforehand.
bool ObjectJsonDecoder::Decode(JsonScanner* in, ObjectModel* object) {
  if (!Member(in, "id") || !Guid(in, &object->id) || !in->Expect(',') || !Member(in, "class") ||
      !Guid(in, &object->class_id) || !in->Expect(',') || !Member(in, "values") ||
      !in->Expect('[')) {
    return false;
  }
  // An empty list ends here. Otherwise the loop needs the failed Expect to have left the character
  // unread, since the first Value starts with it.
  if (!in->Expect(']')) {
    object->values.reserve(kUsualValues);
    do {
      // A comma commits to another value, so a trailing comma before the bracket fails inside
      // Value.
      if (!Value(in, &object->values.emplace_back())) return false;
    } while (in->Expect(','));
    if (!in->Expect(']')) return false;
  }
  return in->Expect('}');
}

bool ObjectJsonDecoder::Value(JsonScanner* in, ValueModel* value) {
  if (!in->Expect('{') || !Member(in, "id") || !in->ReadNumber(&number_) ||
      !Integer(number_, &value->id) || !in->Expect(',') || !Member(in, "type") ||
      !in->ReadString(&text_)) {
    return false;
  }
  value->type = zelAttributeTypeFromString(text_.c_str());
  // Comparing with the name of the type found refuses unknown names and other spellings. This must
  // come before Data, whose readers may overwrite text_.
  if (text_ != zelAttributeTypeToString(value->type)) return false;
  if (!in->Expect(',') || !Member(in, "value") || !Data(in, value->type, &value->data)) {
    return false;
  }
  // The member name beside an enumeration value is not kept.
  if (in->Expect(',') && (!Member(in, "member") || !in->ReadString(&text_))) return false;
  return in->Expect('}');
}

bool ObjectJsonDecoder::Guid(JsonScanner* in, GUID* guid) {
  return in->ReadString(&text_) && ParseGuid(text_, guid);
}

bool ObjectJsonDecoder::OptionalGuid(JsonScanner* in, GUID* guid) {
  // A reference may be null, which is stored as GUID_NULL. The first character decides: anything
  // but n must be a GUID string.
  if (in->PeekAfterSpace() != 'n') return Guid(in, guid);
  *guid = GUID_NULL;
  return in->ReadNull();
}

// A number, or the text of a value that is none.
bool ObjectJsonDecoder::Double(JsonScanner* in, double* value) {
  if (in->PeekAfterSpace() == '"') {
    if (!in->ReadString(&text_)) return false;
    if (text_ == "inf") {
      *value = std::numeric_limits<double>::infinity();
    } else if (text_ == "-inf") {
      *value = -std::numeric_limits<double>::infinity();
    } else if (text_ == "nan") {
      *value = std::numeric_limits<double>::quiet_NaN();
    } else {
      return false;
    }
    return true;
  }
  if (!in->ReadNumber(&number_)) return false;
  // A whole number such as 3 arrives as an integer kind and becomes 3.0; beyond 2^53 the
  // conversion may round.
  switch (number_.kind) {
    case JsonNumber::Kind::kUnsigned:
      *value = static_cast<double>(number_.unsigned_value);
      return true;
    case JsonNumber::Kind::kSigned:
      *value = static_cast<double>(number_.signed_value);
      return true;
    case JsonNumber::Kind::kDouble:
      *value = number_.double_value;
      return true;
  }
  return false;
}

template <class T, class Read>
bool ObjectJsonDecoder::Array(JsonScanner* in, ValueData* data, Read read) {
  if (!in->Expect('[')) return false;
  // Emplaced before any element is read, so an empty array still leaves data holding a vector of
  // the right type.
  std::vector<T>& values = data->emplace<std::vector<T>>();
  if (in->Expect(']')) return true;
  do {
    if (!read(&values.emplace_back())) return false;
  } while (in->Expect(','));
  return in->Expect(']');
}

bool ObjectJsonDecoder::Data(JsonScanner* in, zelAttributeType type, ValueData* data) {
  const auto integer = [this, in](auto* value) {
    return in->ReadNumber(&number_) && Integer(number_, value);
  };
  const auto real = [this, in](double* value) { return Double(in, value); };
  const auto string = [in](std::string* value) { return in->ReadString(value); };
  const auto guid = [this, in](GUID* value) { return Guid(in, value); };
  const auto optional_guid = [this, in](GUID* value) { return OptionalGuid(in, value); };
  switch (type) {
    case zelI32Type:
      return integer(&data->emplace<LONG>());
    case zelU32Type:
      return integer(&data->emplace<ULONG>());
    case zelF64Type:
      return real(&data->emplace<double>());
    case zelStringType:
      return string(&data->emplace<std::string>());
    case zelReferenceType:
      // References and GUIDs share the GUID alternative, but only a reference may be null.
      return optional_guid(&data->emplace<GUID>());
    case zelGuidType:
      return guid(&data->emplace<GUID>());
    case zelI32ArrayType:
      return Array<LONG>(in, data, integer);
    case zelU32ArrayType:
      return Array<ULONG>(in, data, integer);
    case zelF64ArrayType:
      return Array<double>(in, data, real);
    case zelStringArrayType:
      return Array<std::string>(in, data, string);
    case zelReferenceArrayType:
      return Array<GUID>(in, data, optional_guid);
    case zelGuidArrayType:
      return Array<GUID>(in, data, guid);
    // A type without a case above carries no data, and its value must be null.
    default:
      *data = std::monostate();
      return in->ReadNull();
  }
}

}  // namespace zelxml_tool
