// The tool's picture of a store: plain values read from a store through its
// interfaces (store_reader.h), printed for people (dump.h), written and read
// as JSON (docs/json.md), and written back into a new store (import.h).
//
// Every string is UTF-8. Lists keep the orders in which the store gave them.
// The JSON functions are pure; they own nothing outside their arguments.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelxml/types.h"

namespace zelxml_tool {

using Json = nlohmann::ordered_json;

// One attribute value. The type says which alternative data holds:
// unspecified and blob values hold nothing; references hold the referenced
// object's id (the null GUID for none) and reference arrays a list of ids.
using ValueData = std::variant<std::monostate, LONG, ULONG, double, std::string, GUID,
                               std::vector<LONG>, std::vector<ULONG>, std::vector<double>,
                               std::vector<std::string>, std::vector<GUID>>;

struct ValueModel {
  ULONG id = 0;
  zelAttributeType type = zelUnspecifiedType;
  ValueData data;
  std::string error;  // why the value could not be read; data is then empty
  std::string name;   // the attribute's name, for people; not part of the JSON
  // For an i32 or u32 value of an attribute with an enumeration type: the
  // name of the member with that value (the first in name order), empty
  // when none has it. Written for people and in the JSON; import ignores it.
  std::string member;
  // What is wrong with a value that was read whole (value_findings.h), when
  // the reading was asked to look; for check, not part of the JSON.
  std::string finding;
};

struct ObjectModel {
  GUID id = GUID_NULL;
  GUID class_id = GUID_NULL;
  std::vector<ValueModel> values;
  std::string error;       // why the object's class could not be had
  std::string class_name;  // for people; not part of the JSON
};

struct MetaAttributeModel {
  ULONG id = 0;
  std::string name;
  zelAttributeType type = zelUnspecifiedType;
  zelAttributeStorage storage = zelDynamicStorage;
  std::string description;
  GUID reference_type = GUID_NULL;
  GUID enumeration_type = GUID_NULL;
  bool indexed = false;
  ULONG possibilities = 0;
  ULONG default_id = 0;
  LONG version_added = 0;
  LONG version_removed = -1;
  std::vector<zelClient> clients;  // ascending
};

struct ClassModel {
  GUID id = GUID_NULL;
  LONG neo_id = 0;
  std::string name;
  std::string base;  // the base class's name; empty when there is none
  std::string description;
  LONG version_added = 0;
  LONG version_removed = -1;
  bool generate_upgrade_code = false;
  std::vector<MetaAttributeModel> meta_attributes;
  std::vector<ValueModel> values;
  std::vector<ObjectModel> objects;  // the objects the class owns, by id
  // How many objects the class owns, and how many of their items could not
  // be read; set by the store reader, which with a StoreSink (store_reader.h)
  // hands the objects on instead of keeping them.
  size_t object_count = 0;
  size_t object_errors = 0;
  // Read from the store but not part of the JSON: they depend on where and
  // how the store was opened.
  zelLocality locality = zelInternal;
  ULONG access = 0;
  std::string file;
  std::vector<std::string> errors;  // what could not be read of the class
  // Why the class file could not be read ("0x8007000D HRESULT_INVALID_DATA:
  // ..."), empty when it was; errors then also says so.
  std::string file_error;
  // The lines of the class's load report on elements of its file that were
  // skipped ("<file>: <element>: <reason>").
  std::vector<std::string> skipped;
};

struct EnumerationModel {
  GUID id = GUID_NULL;
  std::string name;
  std::string description;
  std::vector<std::pair<std::string, LONG>> members;  // in name order
};

struct BaseStorageModel {
  GUID id = GUID_NULL;
  std::string file;
};

struct GeneratorModel {
  std::string header;
  std::string source;
  std::string constants;
  std::string library;
  std::string prefix;
};

struct StoreModel {
  GUID id = GUID_NULL;
  LONG version = 0;
  std::string file;                 // not part of the JSON
  std::vector<std::string> report;  // the storage's load report; not part of the JSON
  GeneratorModel generator;
  std::vector<BaseStorageModel> base_storages;
  std::vector<EnumerationModel> enumerations;
  std::vector<ClassModel> classes;
};

struct TemporaryStoreModel {
  ULONG version = 0;
  std::vector<ObjectModel> objects;
};

// The "format" member of each kind of document.
inline constexpr const char* kStoreFormat = "zelxml-store";
inline constexpr const char* kTemporaryFormat = "zelxml-temporary-store";
inline constexpr int kFormatVersion = 1;

Json StoreToJson(const StoreModel& store);
Json TemporaryStoreToJson(const TemporaryStoreModel& store);
// Reading a document that StoreToJson wrote (or one of the same schema) a
// piece at a time. Each is false with a message naming the member
// ("classes[1].values[0].type: ...") when its piece does not follow the
// schema.
// The document's members; "classes" only has to be an array, whose classes
// are read on their own.
bool StoreHeaderFromJson(const Json& json, StoreModel* store, std::string* error);
// A class's members; "objects" only has to be an array, whose objects are
// read on their own. path: where the class is ("classes[2]").
bool ClassFromJson(const Json& json, const std::string& path, ClassModel* clazz,
                   std::string* error);
bool ObjectFromJson(const Json& json, const std::string& path, ObjectModel* object,
                    std::string* error);

// The text that the commands write: two spaces of indentation per level,
// and every object or array that fits within 100 columns on one line, with
// ", " and ": " between its parts. Ends with a line end.
std::string JsonText(const Json& json);

// The text of JsonText(StoreToJson(store)) in pieces, for writing a store
// as it is read: the head with the storage and the enumerations (classes is
// the number of classes that follow), each class (whole, or as its head,
// its objects and its tail when its objects come one at a time), and the
// tail. last: the item is the last of its list.
std::string StoreJsonHead(const StoreModel& store, size_t classes);
std::string ClassJsonText(const ClassModel& clazz, bool last);
std::string ClassJsonHead(const ClassModel& clazz);
std::string ObjectJsonText(const ObjectModel& object, bool last);
std::string ClassJsonTail(const ClassModel& clazz, bool last);
std::string StoreJsonTail(size_t classes);

// The text of a double as the JSON carries it when it is no number: "inf",
// "-inf", "nan"; empty for finite values.
std::string SpecialDoubleText(double value);

}  // namespace zelxml_tool
