/*
 * Converts store models to JSON and back. For writing, StoreToJson builds a whole tree, while the
 * Head, Text and Tail functions give the same document in pieces, which must be joined in order
 * with matching class counts and last flags. ObjectJsonText bypasses the tree for speed, so its
 * members, their order and its line breaks must stay in step with ObjectJson and AppendPretty. For
 * reading, the Read functions check each member and throw SchemaError with its path, and Catching
 * turns that into false and a message for the FromJson functions.
 */
#include "json_model.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "module_client.h"
#include "zelutils/zelutils.h"

namespace zelxml_tool {
namespace {

Json GuidJson(const GUID& guid) { return IsNullGuid(guid) ? Json(nullptr) : Json(GuidText(guid)); }

// JSON has no number for an infinity or a NaN, so these become strings, which ReadDouble turns
// back.
Json DoubleJson(double value) {
  std::string special = SpecialDoubleText(value);
  return special.empty() ? Json(value) : Json(special);
}

template <class T, class Convert>
Json ArrayJson(const std::vector<T>& values, Convert convert) {
  // Starting from Json::array() makes an empty vector come out as []; a default Json would be
  // null, which ReadArray refuses.
  Json array = Json::array();
  for (const T& value : values) array.push_back(convert(value));
  return array;
}

// The alternative held in data must be the one that type names: std::get throws
// std::bad_variant_access on a mismatch. AppendValueData has the same cases as text, so a change
// here needs the same change there.
Json ValueDataJson(const ValueModel& value) {
  auto identity = [](const auto& v) { return Json(v); };
  switch (value.type) {
    case zelI32Type:
      return Json(std::get<LONG>(value.data));
    case zelU32Type:
      return Json(std::get<ULONG>(value.data));
    case zelF64Type:
      return DoubleJson(std::get<double>(value.data));
    case zelStringType:
      return Json(std::get<std::string>(value.data));
    case zelReferenceType:
      return GuidJson(std::get<GUID>(value.data));
    // A plain GUID keeps the null GUID as text, while a reference writes it as null; ReadValueData
    // makes the same distinction.
    case zelGuidType:
      return Json(GuidText(std::get<GUID>(value.data)));
    case zelI32ArrayType:
      return ArrayJson(std::get<std::vector<LONG>>(value.data), identity);
    case zelU32ArrayType:
      return ArrayJson(std::get<std::vector<ULONG>>(value.data), identity);
    case zelF64ArrayType:
      return ArrayJson(std::get<std::vector<double>>(value.data), DoubleJson);
    case zelStringArrayType:
      return ArrayJson(std::get<std::vector<std::string>>(value.data), identity);
    case zelReferenceArrayType:
      return ArrayJson(std::get<std::vector<GUID>>(value.data), GuidJson);
    case zelGuidArrayType:
      return ArrayJson(std::get<std::vector<GUID>>(value.data),
                       [](const GUID& g) { return Json(GuidText(g)); });
    default:
      return Json(nullptr);
  }
}

Json ValuesJson(const std::vector<ValueModel>& values) {
  Json array = Json::array();
  for (const ValueModel& value : values) {
    Json item = {{"id", value.id}, {"type", zelAttributeTypeToString(value.type)}};
    // A value that could not be read has a null value and its error, and its member name is left
    // out. ReadValues refuses such an entry, so it can be written but not read back.
    if (value.error.empty()) {
      item["value"] = ValueDataJson(value);
      if (!value.member.empty()) item["member"] = value.member;
    } else {
      item["value"] = nullptr;
      item["error"] = value.error;
    }
    array.push_back(std::move(item));
  }
  return array;
}

// The order is id, class, error if there is one, values. ObjectJsonText writes the same order by
// hand.
Json ObjectJson(const ObjectModel& object) {
  Json item = {{"id", GuidText(object.id)}, {"class", GuidJson(object.class_id)}};
  if (!object.error.empty()) item["error"] = object.error;
  item["values"] = ValuesJson(object.values);
  return item;
}

Json MetaAttributeJson(const MetaAttributeModel& meta) {
  Json clients = Json::array();
  for (zelClient client : meta.clients) {
    const char* text = zelClientToString(client);
    // A client without a text is written as its number, which ReadClient accepts, so it is not
    // lost.
    clients.push_back(text ? Json(text) : Json(static_cast<int>(client)));
  }
  return {{"id", meta.id},
          {"name", meta.name},
          {"type", zelAttributeTypeToString(meta.type)},
          {"storage", zelAttributeStorageToString(meta.storage)},
          {"description", meta.description},
          {"reference_type", GuidJson(meta.reference_type)},
          {"enumeration_type", GuidJson(meta.enumeration_type)},
          {"indexed", meta.indexed},
          {"possibilities", meta.possibilities},
          {"default", meta.default_id},
          {"version_added", meta.version_added},
          {"version_removed", meta.version_removed},
          {"clients", std::move(clients)}};
}

// An empty base is written as null, and ReadClass turns null back into an empty name.
// ClassJsonHead writes the members up to "objects" and ClassJsonTail those after it, so a new
// member belongs before "objects".
Json ClassJson(const ClassModel& clazz) {
  Json metas = Json::array();
  for (const MetaAttributeModel& meta : clazz.meta_attributes)
    metas.push_back(MetaAttributeJson(meta));
  Json objects = Json::array();
  for (const ObjectModel& object : clazz.objects) objects.push_back(ObjectJson(object));
  Json item = {{"id", GuidText(clazz.id)},
               {"neo_id", clazz.neo_id},
               {"name", clazz.name},
               {"base", clazz.base.empty() ? Json(nullptr) : Json(clazz.base)},
               {"description", clazz.description},
               {"version_added", clazz.version_added},
               {"version_removed", clazz.version_removed},
               {"generate_upgrade_code", clazz.generate_upgrade_code},
               {"meta_attributes", std::move(metas)},
               {"values", ValuesJson(clazz.values)},
               {"objects", std::move(objects)}};
  // Present only when there are errors, so that ClassFromJson can refuse a document by the mere
  // presence of the member.
  if (!clazz.errors.empty()) item["errors"] = clazz.errors;
  return item;
}

// Reading: a schema violation is thrown as SchemaError with the path of the
// member and caught by the functions that read one piece of a document.
struct SchemaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where a member is. Its text is made only for a message, since reading a
// large document names millions of members that are never reported. A path
// refers to its parent and to the text it was made from, which outlive it.
class Path {
 public:
  Path(std::string_view root) : root_(root) {}  // NOLINT: a path is made from its text
  // Needed beside the string_view constructor: a std::string passed for a const Path& would
  // otherwise take two user-defined conversions, and C++ applies only one implicitly.
  Path(const std::string& root) : root_(root) {}
  Path(const char* root) : root_(root) {}

  // The result points to this path, not to a copy. A temporary made in a call's arguments lives
  // until that call ends, which is enough; a path that is kept longer needs a parent kept in a
  // variable.
  Path Member(std::string_view key) const {
    Path member("");
    member.parent_ = this;
    member.key_ = key;
    return member;
  }
  Path Element(size_t index) const {
    Path element("");
    element.parent_ = this;
    element.index_ = index;
    return element;
  }
  // Climbs to the root by recursion and appends on the way back. Root "storage" with member
  // "base_storages", element 1 and member "id" gives "storage.base_storages[1].id".
  std::string Text() const {
    if (!parent_) return std::string(root_);
    std::string text = parent_->Text();
    if (index_ != kNoIndex) return text + "[" + std::to_string(index_) + "]";
    // The document itself has an empty root, and its members are named without a leading dot.
    return text.empty() ? std::string(key_) : text + "." + std::string(key_);
  }

 private:
  static constexpr size_t kNoIndex = static_cast<size_t>(-1);
  const Path* parent_ = nullptr;
  std::string_view root_;
  std::string_view key_;
  size_t index_ = kNoIndex;
};

// The text is complete before the throw, so the exception refers to no path that unwinding
// destroys. Being noreturn lets ReadDouble end with a call of Fail and no return.
[[noreturn]] void Fail(const Path& path, const std::string& message) {
  throw SchemaError(path.Text() + ": " + message);
}

Path Member(const Path& path, std::string_view key) { return path.Member(key); }

Path Element(const Path& path, size_t index) { return path.Element(index); }

// Checks that json is an object with exactly the given keys.
void ExpectObject(const Json& json, const Path& path, std::initializer_list<std::string_view> keys,
                  std::initializer_list<std::string_view> optional_keys = {}) {
  // The whole document has an empty path, which would leave the message without a subject.
  if (!json.is_object()) Fail(path.Text().empty() ? Path("document") : path, "expected an object");
  // Unknown members are looked for before missing ones, so a misspelled key is reported by the
  // spelling in the document, not as the absence of the right one. Optional keys pass here and are
  // not asked for below.
  for (const auto& [key, value] : json.items()) {
    bool known = false;
    for (std::string_view k : keys) known = known || k == key;
    for (std::string_view k : optional_keys) known = known || k == key;
    if (!known) Fail(Member(path, key), "unknown member");
  }
  for (std::string_view key : keys) {
    if (!json.contains(std::string(key))) Fail(Member(path, key), "missing");
  }
}

// A document exported from a store that could not be read whole carries
// "error" members; such a document does not describe a store.
void RefuseErrorMember(const Json& json, const Path& path, std::string_view key) {
  // Has to run before ExpectObject, which would report the same member only as unknown. Anything
  // but an object passes here and is left to ExpectObject's message.
  if (json.is_object() && json.contains(std::string(key))) {
    Fail(Member(path, key),
         "the exported store could not be read here: " + json[std::string(key)].dump());
  }
}

std::string ReadString(const Json& json, const Path& path) {
  if (!json.is_string()) Fail(path, "expected a string");
  return json.get<std::string>();
}

bool ReadBool(const Json& json, const Path& path) {
  if (!json.is_boolean()) Fail(path, "expected true or false");
  return json.get<bool>();
}

// Gives the number if it lies within min and max. The unsigned branch does not test min, so min
// must not be above zero and max must not be negative, as in both callers.
std::int64_t ReadInteger(const Json& json, const Path& path, std::int64_t min, std::int64_t max) {
  // The parser stores numbers without a minus sign as unsigned. They are compared as unsigned
  // first, since one above the signed 64-bit maximum would turn negative in the cast.
  if (json.is_number_unsigned()) {
    const std::uint64_t value = json.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(max)) Fail(path, "number out of range");
    return static_cast<std::int64_t>(value);
  }
  // Only signed integers are left to accept here: 1.0 is a floating-point number and is refused,
  // and -1 passes on to the range test, where ReadU32's minimum of 0 refuses it.
  if (!json.is_number_integer()) Fail(path, "expected an integer");
  const std::int64_t value = json.get<std::int64_t>();
  if (value < min || value > max) Fail(path, "number out of range");
  return value;
}

LONG ReadI32(const Json& json, const Path& path) {
  return static_cast<LONG>(
      ReadInteger(json, path, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

ULONG ReadU32(const Json& json, const Path& path) {
  return static_cast<ULONG>(ReadInteger(json, path, 0, std::numeric_limits<ULONG>::max()));
}

double ReadDouble(const Json& json, const Path& path) {
  // Integers count too, so 3 is read as 3.0.
  if (json.is_number()) return json.get<double>();
  if (json.is_string()) {
    const std::string text = json.get<std::string>();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  }
  Fail(path, "expected a number, \"inf\", \"-inf\" or \"nan\"");
}

GUID ReadGuid(const Json& json, const Path& path) {
  GUID guid = GUID_NULL;
  // The type is tested first because get would throw nlohmann's own exception on another type, and
  // Catching does not catch that one.
  if (!json.is_string() || !ParseGuid(json.get<std::string>(), &guid)) {
    Fail(path, "expected a GUID in its 36-character form");
  }
  return guid;
}

// A GUID or null (the null GUID).
GUID ReadOptionalGuid(const Json& json, const Path& path) {
  return json.is_null() ? GUID_NULL : ReadGuid(json, path);
}

template <class T, class Convert>
std::vector<T> ReadArray(const Json& json, const Path& path, Convert convert) {
  if (!json.is_array()) Fail(path, "expected an array");
  std::vector<T> values;
  // Each element gets its own path, so a message names the index. The first bad element throws and
  // the elements read before it are dropped.
  for (size_t i = 0; i < json.size(); ++i) values.push_back(convert(json[i], Element(path, i)));
  return values;
}

zelAttributeType ReadType(const Json& json, const Path& path) {
  const std::string text = ReadString(json, path);
  const zelAttributeType type = zelAttributeTypeFromString(text.c_str());
  // Converting the type back to text and comparing finds an unknown name whatever the conversion
  // gave for it, and also refuses a spelling that the writer would not produce.
  if (text != zelAttributeTypeToString(type)) Fail(path, "unknown type \"" + text + "\"");
  return type;
}

// Each reader returns the variant alternative that belongs to type, which is what the std::get
// calls of the writing side rely on.
ValueData ReadValueData(zelAttributeType type, const Json& json, const Path& path) {
  switch (type) {
    case zelI32Type:
      return ReadI32(json, path);
    case zelU32Type:
      return ReadU32(json, path);
    case zelF64Type:
      return ReadDouble(json, path);
    case zelStringType:
      return ReadString(json, path);
    case zelReferenceType:
      return ReadOptionalGuid(json, path);
    case zelGuidType:
      return ReadGuid(json, path);
    case zelI32ArrayType:
      return ReadArray<LONG>(json, path, ReadI32);
    case zelU32ArrayType:
      return ReadArray<ULONG>(json, path, ReadU32);
    case zelF64ArrayType:
      return ReadArray<double>(json, path, ReadDouble);
    case zelStringArrayType:
      return ReadArray<std::string>(json, path, ReadString);
    case zelReferenceArrayType:
      return ReadArray<GUID>(json, path, ReadOptionalGuid);
    case zelGuidArrayType:
      return ReadArray<GUID>(json, path, ReadGuid);
    default:
      // Types without a reader carry no data: null is demanded, so that a value there is reported
      // and not silently lost.
      if (!json.is_null()) Fail(path, "a value of this type is null");
      return std::monostate();
  }
}

std::vector<ValueModel> ReadValues(const Json& json, const Path& path) {
  if (!json.is_array()) Fail(path, "expected an array");
  std::vector<ValueModel> values;
  for (size_t i = 0; i < json.size(); ++i) {
    // Kept in a variable because the member paths below point to it.
    const Path item = Element(path, i);
    const Json& entry = json[i];
    RefuseErrorMember(entry, item, "error");
    ExpectObject(entry, item, {"id", "type", "value"}, {"member"});
    ValueModel value;
    value.id = ReadU32(entry["id"], Member(item, "id"));
    // The type comes before the value, since it chooses how the value is read; the order of the
    // members in the document does not matter.
    value.type = ReadType(entry["type"], Member(item, "type"));
    value.data = ReadValueData(value.type, entry["value"], Member(item, "value"));
    // The member name only explains the value; the new store gives it again.
    if (entry.contains("member")) ReadString(entry["member"], Member(item, "member"));
    values.push_back(std::move(value));
  }
  return values;
}

// A client is its text, or its number when the enumeration has no text for it.
zelClient ReadClient(const Json& json, const Path& path) {
  // ReadI32 refuses fractions and numbers out of range, but whether the enumeration knows the
  // number is not checked.
  if (json.is_number()) return static_cast<zelClient>(ReadI32(json, path));
  const std::string text = ReadString(json, path);
  const zelClient client = zelClientFromString(text.c_str());
  const char* known = zelClientToString(client);
  // known is null for a client without a text, so it is tested before the comparison. As in
  // ReadType, the text must match what the writer gives.
  if (!known || text != known) Fail(path, "unknown client \"" + text + "\"");
  return client;
}

MetaAttributeModel ReadMetaAttribute(const Json& json, const Path& path) {
  // Must come first: operator[] on a const Json requires the key to exist, and the reads below
  // rely on this check for that.
  ExpectObject(
      json, path,
      {"id", "name", "type", "storage", "description", "reference_type", "enumeration_type",
       "indexed", "possibilities", "default", "version_added", "version_removed", "clients"});
  MetaAttributeModel meta;
  meta.id = ReadU32(json["id"], Member(path, "id"));
  meta.name = ReadString(json["name"], Member(path, "name"));
  meta.type = ReadType(json["type"], Member(path, "type"));
  const std::string storage = ReadString(json["storage"], Member(path, "storage"));
  meta.storage = zelAttributeStorageFromString(storage.c_str());
  // The same comparison of the text converted there and back as in ReadType.
  if (storage != zelAttributeStorageToString(meta.storage)) {
    Fail(Member(path, "storage"), "expected \"dynamic\" or \"static\"");
  }
  meta.description = ReadString(json["description"], Member(path, "description"));
  meta.reference_type = ReadOptionalGuid(json["reference_type"], Member(path, "reference_type"));
  meta.enumeration_type =
      ReadOptionalGuid(json["enumeration_type"], Member(path, "enumeration_type"));
  meta.indexed = ReadBool(json["indexed"], Member(path, "indexed"));
  meta.possibilities = ReadU32(json["possibilities"], Member(path, "possibilities"));
  meta.default_id = ReadU32(json["default"], Member(path, "default"));
  meta.version_added = ReadI32(json["version_added"], Member(path, "version_added"));
  meta.version_removed = ReadI32(json["version_removed"], Member(path, "version_removed"));
  meta.clients = ReadArray<zelClient>(json["clients"], Member(path, "clients"), ReadClient);
  return meta;
}

ObjectModel ReadObject(const Json& json, const Path& path) {
  RefuseErrorMember(json, path, "error");
  ExpectObject(json, path, {"id", "class", "values"});
  ObjectModel object;
  object.id = ReadGuid(json["id"], Member(path, "id"));
  object.class_id = ReadGuid(json["class"], Member(path, "class"));
  object.values = ReadValues(json["values"], Member(path, "values"));
  return object;
}

// The class's members other than its objects, which come one at a time.
ClassModel ReadClass(const Json& json, const Path& path) {
  // Does not check the set of members itself: ClassFromJson has called ExpectObject before, and
  // the lookups below need that.
  ClassModel clazz;
  clazz.id = ReadGuid(json["id"], Member(path, "id"));
  clazz.neo_id = ReadI32(json["neo_id"], Member(path, "neo_id"));
  clazz.name = ReadString(json["name"], Member(path, "name"));
  if (!json["base"].is_null()) clazz.base = ReadString(json["base"], Member(path, "base"));
  clazz.description = ReadString(json["description"], Member(path, "description"));
  clazz.version_added = ReadI32(json["version_added"], Member(path, "version_added"));
  clazz.version_removed = ReadI32(json["version_removed"], Member(path, "version_removed"));
  clazz.generate_upgrade_code =
      ReadBool(json["generate_upgrade_code"], Member(path, "generate_upgrade_code"));
  clazz.meta_attributes = ReadArray<MetaAttributeModel>(
      json["meta_attributes"], Member(path, "meta_attributes"), ReadMetaAttribute);
  clazz.values = ReadValues(json["values"], Member(path, "values"));
  // Only the kind is checked. clazz.objects stays empty, and the caller passes the objects to
  // ObjectFromJson.
  if (!json["objects"].is_array()) Fail(Member(path, "objects"), "expected an array");
  return clazz;
}

EnumerationModel ReadEnumeration(const Json& json, const Path& path) {
  ExpectObject(json, path, {"id", "name", "members"}, {"description"});
  EnumerationModel enumeration;
  enumeration.id = ReadGuid(json["id"], Member(path, "id"));
  enumeration.name = ReadString(json["name"], Member(path, "name"));
  // The description may be absent and then stays as the model starts it, although StoreToJson
  // writes it in each enumeration.
  if (json.contains("description")) {
    enumeration.description = ReadString(json["description"], Member(path, "description"));
  }
  // Members are kept as a list in the document's order; equal names or values are not looked for.
  enumeration.members = ReadArray<std::pair<std::string, LONG>>(
      json["members"], Member(path, "members"), [](const Json& member, const Path& item) {
        ExpectObject(member, item, {"name", "value"});
        return std::make_pair(ReadString(member["name"], Member(item, "name")),
                              ReadI32(member["value"], Member(item, "value")));
      });
  return enumeration;
}

// Fills *store member by member and may throw halfway, so StoreHeaderFromJson passes a local model
// and not its caller's.
void ReadStorage(const Json& json, const Path& path, StoreModel* store) {
  ExpectObject(json, path, {"id", "version", "generator", "base_storages"});
  store->id = ReadGuid(json["id"], Member(path, "id"));
  store->version = ReadI32(json["version"], Member(path, "version"));
  const Path generator_path = Member(path, "generator");
  const Json& generator = json["generator"];
  ExpectObject(generator, generator_path, {"header", "source", "constants", "library", "prefix"});
  GeneratorModel& g = store->generator;
  g.header = ReadString(generator["header"], Member(generator_path, "header"));
  g.source = ReadString(generator["source"], Member(generator_path, "source"));
  g.constants = ReadString(generator["constants"], Member(generator_path, "constants"));
  g.library = ReadString(generator["library"], Member(generator_path, "library"));
  g.prefix = ReadString(generator["prefix"], Member(generator_path, "prefix"));
  store->base_storages = ReadArray<BaseStorageModel>(
      json["base_storages"], Member(path, "base_storages"), [](const Json& base, const Path& item) {
        ExpectObject(base, item, {"id", "file"});
        return BaseStorageModel{ReadGuid(base["id"], Member(item, "id")),
                                ReadString(base["file"], Member(item, "file"))};
      });
}

constexpr size_t kJsonLineWidth = 100;

// One line: scalars as nlohmann writes them, containers with spaces.
std::string CompactJson(const Json& json) {
  if (json.is_object()) {
    std::string text = "{";
    for (auto it = json.begin(); it != json.end(); ++it) {
      if (it != json.begin()) text += ", ";
      // The key goes through dump as well, which adds the quotes and escapes what needs it.
      text += Json(it.key()).dump() + ": " + CompactJson(it.value());
    }
    return text + "}";
  }
  if (json.is_array()) {
    std::string text = "[";
    for (size_t i = 0; i < json.size(); ++i) text += (i ? ", " : "") + CompactJson(json[i]);
    return text + "]";
  }
  return json.dump();
}

// Appends json, which starts at column `column` of a line indented by
// `indent` spaces.
void AppendPretty(const Json& json, size_t indent, size_t column, std::string* out) {
  // column is the width already taken, not only the place where text starts: callers add one for a
  // comma that will follow.
  const std::string compact = CompactJson(json);
  const bool container = json.is_object() || json.is_array();
  // Scalars and empty containers cannot be broken and stay whole however wide they are. For others
  // the limit is inclusive: at column 10 a text of 90 fits and one of 91 is broken. Widths count
  // bytes of UTF-8, not characters.
  if (!container || json.empty() || column + compact.size() <= kJsonLineWidth) {
    *out += compact;
    return;
  }
  const std::string inner(indent + 2, ' ');
  *out += json.is_object() ? "{\n" : "[\n";
  size_t i = 0;
  for (auto it = json.begin(); it != json.end(); ++it, ++i) {
    *out += inner;
    size_t start = inner.size();
    // An iterator over an array has no key, and asking for it would throw, so the key is read for
    // objects only.
    if (json.is_object()) {
      const std::string key = Json(it.key()).dump() + ": ";
      *out += key;
      start += key.size();
    }
    // A trailing comma takes one column too.
    AppendPretty(it.value(), indent + 2, start + (i + 1 < json.size() ? 1 : 0), out);
    *out += i + 1 < json.size() ? ",\n" : "\n";
  }
  *out += std::string(indent, ' ') + (json.is_object() ? "}" : "]");
}

}  // namespace

// Starts at column 0 without indent and ends the document with a line break.
std::string JsonText(const Json& json) {
  std::string text;
  AppendPretty(json, 0, 0, &text);
  return text + "\n";
}

// A member of an object whose other members come on lines of their own.
std::string MemberLine(const std::string& key, const Json& value, size_t indent, bool last) {
  std::string out = std::string(indent, ' ') + Json(key).dump() + ": ";
  // The width taken is the text so far plus a comma unless this is the last member. With indent 2
  // and key "id" that is 2 + 4 + 2 + 1 = 9, which leaves 91 columns for the value. indent itself
  // places the closing bracket.
  AppendPretty(value, indent, out.size() + (last ? 0 : 1), &out);
  return out + (last ? "\n" : ",\n");
}

// An element of an array whose elements come on lines of their own.
std::string ElementLine(const Json& value, size_t indent, bool last) {
  std::string out(indent, ' ');
  // The same sum as in MemberLine without a key: at indent 4 an element with a comma has 95
  // columns.
  AppendPretty(value, indent, indent + (last ? 0 : 1), &out);
  return out + (last ? "\n" : ",\n");
}

// The storage and the enumerations are small: they are written as the
// document would be. A document, a non-empty class list, a class with
// objects and its object list never fit on one line (one object alone is
// wider than a line), so writing them line by line gives the same text.
std::string StoreJsonHead(const StoreModel& store, size_t classes) {
  // Copies everything but the classes, so StoreToJson does not convert them only for the result to
  // be dropped. Their number comes from the argument, not from the store.
  StoreModel header;
  header.id = store.id;
  header.version = store.version;
  header.generator = store.generator;
  header.base_storages = store.base_storages;
  header.enumerations = store.enumerations;
  const Json document = StoreToJson(header);
  std::string out = "{\n";
  for (auto it = document.begin(); it != document.end(); ++it) {
    // Relies on Json keeping members in the order they were added, with "classes" last in
    // StoreToJson; a member added after it would be missing here.
    if (it.key() == "classes") break;
    out += MemberLine(it.key(), it.value(), 2, false);
  }
  // Without classes the list is closed at once, and StoreJsonTail must get the same count to leave
  // out its "]".
  return out + (classes ? "  \"classes\": [\n" : "  \"classes\": []\n");
}

std::string ClassJsonText(const ClassModel& clazz, bool last) {
  return ElementLine(ClassJson(clazz), 4, last);
}

// For a class with at least one object: the list is left open for ObjectJsonText lines and must be
// closed by ClassJsonTail. An empty list would belong on one line, which is what ClassJsonText
// gives.
std::string ClassJsonHead(const ClassModel& clazz) {
  ClassModel fields = clazz;
  fields.objects.clear();
  const Json item = ClassJson(fields);
  std::string out = "    {\n";
  for (auto it = item.begin(); it != item.end(); ++it) {
    // Leaves out "errors" as well, which follows "objects"; ClassJsonTail writes it.
    if (it.key() == "objects") break;
    out += MemberLine(it.key(), it.value(), 6, false);
  }
  return out + "      \"objects\": [\n";
}

namespace {

// The one-line texts that CompactJson gives, written without building a
// JSON tree: an object's values are most of what a large store holds.
std::string StringText(const std::string& text) { return Json(text).dump(); }
std::string GuidTextJson(const GUID& guid) { return "\"" + GuidText(guid) + "\""; }
std::string OptionalGuidText(const GUID& guid) {
  return IsNullGuid(guid) ? "null" : GuidTextJson(guid);
}
// Finite numbers go through dump, since std::to_string has a fixed six decimals: 0.1 would become
// "0.100000" and differ from the tree's text.
std::string DoubleText(double value) {
  const std::string special = SpecialDoubleText(value);
  return special.empty() ? Json(value).dump() : "\"" + special + "\"";
}

template <class T, class Convert>
void AppendList(const std::vector<T>& values, Convert convert, std::string* out) {
  *out += "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) *out += ", ";
    *out += convert(values[i]);
  }
  *out += "]";
}

void AppendValueData(const ValueModel& value, std::string* out) {
  // For the integer types only, where to_string gives the same digits as dump.
  auto number = [](auto v) { return std::to_string(v); };
  switch (value.type) {
    case zelI32Type:
      *out += number(std::get<LONG>(value.data));
      return;
    case zelU32Type:
      *out += number(std::get<ULONG>(value.data));
      return;
    case zelF64Type:
      *out += DoubleText(std::get<double>(value.data));
      return;
    case zelStringType:
      *out += StringText(std::get<std::string>(value.data));
      return;
    case zelReferenceType:
      *out += OptionalGuidText(std::get<GUID>(value.data));
      return;
    case zelGuidType:
      *out += GuidTextJson(std::get<GUID>(value.data));
      return;
    case zelI32ArrayType:
      return AppendList(std::get<std::vector<LONG>>(value.data), number, out);
    case zelU32ArrayType:
      return AppendList(std::get<std::vector<ULONG>>(value.data), number, out);
    case zelF64ArrayType:
      return AppendList(std::get<std::vector<double>>(value.data), DoubleText, out);
    case zelStringArrayType:
      return AppendList(std::get<std::vector<std::string>>(value.data), StringText, out);
    case zelReferenceArrayType:
      return AppendList(std::get<std::vector<GUID>>(value.data), OptionalGuidText, out);
    case zelGuidArrayType:
      return AppendList(std::get<std::vector<GUID>>(value.data), GuidTextJson, out);
    default:
      *out += "null";
  }
}

// CompactJson of the value's entry in ValuesJson.
std::string CompactValueText(const ValueModel& value) {
  // The type's name is put between quotes without escaping, so it must hold no character that JSON
  // escapes.
  std::string out = "{\"id\": " + std::to_string(value.id) + ", \"type\": \"" +
                    zelAttributeTypeToString(value.type) + "\", \"value\": ";
  // The same choice and member order as in ValuesJson; a difference would make the widths measured
  // in ObjectJsonText wrong.
  if (value.error.empty()) {
    AppendValueData(value, &out);
    if (!value.member.empty()) out += ", \"member\": " + StringText(value.member);
  } else {
    out += "null, \"error\": " + StringText(value.error);
  }
  return out + "}";
}

}  // namespace

// What ElementLine(ObjectJson(object), 8, last) writes. Only a value entry
// too wide for its line goes through the JSON tree.
std::string ObjectJsonText(const ObjectModel& object, bool last) {
  std::vector<std::string> values;
  values.reserve(object.values.size());
  // Adds up the width of the one-line list while its texts are made. Each text after the first
  // brings two columns for ", ": texts of 30 and 40 give 2 + 30 + 40 + 2 = 74.
  size_t values_width = 2;  // "[" and "]"
  for (const ValueModel& value : object.values) {
    values.push_back(CompactValueText(value));
    values_width += values.back().size() + (values.size() > 1 ? 2 : 0);
  }
  std::vector<std::pair<std::string, std::string>> members = {
      {"id", GuidTextJson(object.id)}, {"class", OptionalGuidText(object.class_id)}};
  if (!object.error.empty()) members.emplace_back("error", StringText(object.error));

  const size_t indent = 8;
  const std::string comma = last ? "\n" : ",\n";
  std::string out(indent, ' ');
  size_t width = 2 + std::string("\"values\": ").size() + values_width;  // "{", "}"
  // A member takes its key, four columns for quotes, colon and space, its text, and two for the ",
  // " behind it. An id takes 2 + 4 + 38 + 2 = 46.
  for (const auto& [key, text] : members) width += key.size() + 4 + text.size() + 2;
  // With a null class and no values the width is 2 + 10 + 2 + 46 + 15 = 75, which fits. With a
  // class GUID the 15 becomes 49, the sum is 109, and the object is broken over lines.
  if (indent + (last ? 0 : 1) + width <= kJsonLineWidth) {
    out += "{";
    for (const auto& [key, text] : members) out += "\"" + key + "\": " + text + ", ";
    out += "\"values\": [";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    return out + "]}" + comma;
  }
  const std::string inner(indent + 2, ' ');
  out += "{\n";
  for (const auto& [key, text] : members) out += inner + "\"" + key + "\": " + text + ",\n";
  out += inner + "\"values\": ";
  // No column is added for a comma, because "values" is the last member. The list starts at column
  // 20 and stays on its line up to a width of 80.
  const size_t column = inner.size() + std::string("\"values\": ").size();
  if (values.empty() || column + values_width <= kJsonLineWidth) {
    out += "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    out += "]";
  } else {
    const std::string item_indent(indent + 4, ' ');
    out += "[\n";
    for (size_t i = 0; i < values.size(); ++i) {
      const bool last_value = i + 1 == values.size();
      out += item_indent;
      // Decided for each value by itself: at indent 12 a text of 87 still fits with its comma, or
      // one of 88 as the last.
      if (item_indent.size() + (last_value ? 0 : 1) + values[i].size() <= kJsonLineWidth) {
        out += values[i];
      } else {
        // A list of just this value is built and its only entry printed. The temporary tree lives
        // until the statement ends, so the reference handed to AppendPretty stays valid during the
        // call.
        AppendPretty(ValuesJson({object.values[i]})[0], item_indent.size(),
                     item_indent.size() + (last_value ? 0 : 1), &out);
      }
      out += last_value ? "\n" : ",\n";
    }
    out += inner + "]";
  }
  return out + "\n" + std::string(indent, ' ') + "}" + comma;
}

// Closes what ClassJsonHead opened. The "]" takes a comma only when "errors" follows, and "errors"
// is the last member and so takes none itself.
std::string ClassJsonTail(const ClassModel& clazz, bool last) {
  std::string out = "      ]";
  if (!clazz.errors.empty())
    out += ",\n" + MemberLine("errors", clazz.errors, 6, true);
  else
    out += "\n";
  return out + (last ? "    }\n" : "    },\n");
}

// classes must be the count given to StoreJsonHead: that one leaves the list open only when it is
// not zero.
std::string StoreJsonTail(size_t classes) { return classes ? "  ]\n}\n" : "}\n"; }

// An empty result means that the value is finite and is written as a number. The sign of a NaN is
// not kept.
std::string SpecialDoubleText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return {};
}

// Converts the whole store in memory, objects included. The order of the members below is part of
// the format that StoreJsonHead and StoreJsonTail reproduce.
Json StoreToJson(const StoreModel& store) {
  Json bases = Json::array();
  for (const BaseStorageModel& base : store.base_storages) {
    bases.push_back({{"id", GuidText(base.id)}, {"file", base.file}});
  }
  Json enumerations = Json::array();
  for (const EnumerationModel& enumeration : store.enumerations) {
    Json members = Json::array();
    for (const auto& [name, value] : enumeration.members) {
      members.push_back({{"name", name}, {"value", value}});
    }
    enumerations.push_back({{"id", GuidText(enumeration.id)},
                            {"name", enumeration.name},
                            {"description", enumeration.description},
                            {"members", std::move(members)}});
  }
  Json classes = Json::array();
  for (const ClassModel& clazz : store.classes) classes.push_back(ClassJson(clazz));
  const GeneratorModel& g = store.generator;
  return {{"format", kStoreFormat},
          {"format_version", kFormatVersion},
          {"storage",
           {{"id", GuidText(store.id)},
            {"version", store.version},
            {"generator",
             {{"header", g.header},
              {"source", g.source},
              {"constants", g.constants},
              {"library", g.library},
              {"prefix", g.prefix}}},
            {"base_storages", std::move(bases)}}},
          {"enumerations", std::move(enumerations)},
          {"classes", std::move(classes)}};
}

// A flat list without class definitions: each object names its class by GUID only, and the version
// is a member of the document itself.
Json TemporaryStoreToJson(const TemporaryStoreModel& store) {
  Json objects = Json::array();
  for (const ObjectModel& object : store.objects) objects.push_back(ObjectJson(object));
  return {{"format", kTemporaryFormat},
          {"format_version", kFormatVersion},
          {"version", store.version},
          {"objects", std::move(objects)}};
}

namespace {

// Runs read, turning a schema violation into false with its message.
template <class Read>
bool Catching(std::string* error, Read read) {
  // Only SchemaError is caught; other exceptions, such as those of nlohmann or a failed
  // allocation, pass through to the caller. On success *error is left as it was.
  try {
    read();
    return true;
  } catch (const SchemaError& e) {
    *error = e.what();
    return false;
  }
}

}  // namespace

bool StoreHeaderFromJson(const Json& json, StoreModel* store, std::string* error) {
  return Catching(error, [&] {
    ExpectObject(json, "", {"format", "format_version", "storage", "enumerations", "classes"});
    // Compares as JSON values, so a format of another type is simply unequal and gets the same
    // message instead of an exception.
    if (json["format"] != kStoreFormat) {
      Fail("format", std::string("expected \"") + kStoreFormat + "\"");
    }
    if (json["format_version"] != kFormatVersion) {
      Fail("format_version", "expected " + std::to_string(kFormatVersion));
    }
    // Read into a local model and moved at the end, so *store is unchanged when this returns
    // false.
    StoreModel read;
    ReadStorage(json["storage"], "storage", &read);
    read.enumerations =
        ReadArray<EnumerationModel>(json["enumerations"], "enumerations", ReadEnumeration);
    // The classes are only checked to be an array. The model comes out without them, and
    // ClassFromJson reads them one at a time.
    if (!json["classes"].is_array()) Fail("classes", "expected an array");
    *store = std::move(read);
  });
}

bool ClassFromJson(const Json& json, const std::string& path, ClassModel* clazz,
                   std::string* error) {
  return Catching(error, [&] {
    // Comes before ExpectObject, which would otherwise call "errors" an unknown member and hide
    // why the document is refused.
    RefuseErrorMember(json, path, "errors");
    ExpectObject(json, path,
                 {"id", "neo_id", "name", "base", "description", "version_added", "version_removed",
                  "generate_upgrade_code", "meta_attributes", "values", "objects"});
    *clazz = ReadClass(json, path);
  });
}

bool ObjectFromJson(const Json& json, const std::string& path, ObjectModel* object,
                    std::string* error) {
  // The assignment happens after the whole object has been read, so a failure leaves *object as it
  // was.
  return Catching(error, [&] { *object = ReadObject(json, path); });
}

}  // namespace zelxml_tool
