/// @file
/// zelutils: text forms of the store's value types and of its statuses, the
/// allocator of strings handed to callers, the order of GUIDs, and the
/// registrar of storages.
///
/// Text forms (they bind every file the module writes):
///   GUID     36 characters, lower case: 8-4-4-4-12 hexadecimal digits
///   F64      shortest text that reads back to the same double; "inf",
///            "-inf" and "nan" for the special values
///   boolean  "true" / "false"; reading accepts any letter case and "1"
///   types    "unspecified", "i32", "u32", "f64", "string", "reference",
///            "guid", "blob", "i32-array", "u32-array", "f64-array",
///            "string-array", "reference-array", "guid-array"
///   storage  "dynamic", "static"
///   client   "unknown", "programmatic", "specification"
/// Conversions from text ignore letter case and the ASCII white space around
/// the text. Malformed or absent (null) text reads as 0, the null GUID, false,
/// or the first value of the enumeration. Integers are decimal with an
/// optional sign and read as their value modulo 2^32, so "4294967295" reads as
/// -1 and "-1" as 4294967295 (the same 32 bits). docs/text-forms.md has the
/// details.
///
/// All entries are safe for any thread; none keeps state between calls.
#pragma once

#include <cstddef>

#include "comrt/unknown.h"
#include "zelxml/types.h"

extern "C" {

/// @name Allocator
/// Strings from zelAlloc, zelGuidToString and zelF64ToString are task
/// allocator blocks: zelFree and CoTaskMemFree are interchangeable. Those two
/// string functions give null only when memory runs out.
///@{

/// A block of bytes bytes from the task allocator, or null.
void* zelAlloc(std::size_t bytes);
/// Frees a block of zelAlloc or CoTaskMemAlloc (null is allowed).
void zelFree(void* block);
///@}

/// @name Text forms of values
/// The forms of the file comment; the readers never fail.
///@{

/// The 36-character lower-case text of guid, in a block the caller frees
/// with zelFree.
char* zelGuidToString(GUID guid);
/// The GUID of text; the null GUID for malformed or null text.
GUID zelGuidFromString(const char* text);
/// The decimal text read as a 32-bit signed value (modulo 2^32); 0 for
/// malformed text.
LONG zelI32FromString(const char* text);
/// The decimal text read as a 32-bit unsigned value (modulo 2^32); 0 for
/// malformed text.
ULONG zelU32FromString(const char* text);
/// The double of text ("inf", "-inf", "nan" included); 0 for malformed text.
double zelF64FromString(const char* text);
/// The shortest text that reads back to value, in a block the caller frees
/// with zelFree.
char* zelF64ToString(double value);
/// TRUE for "true" (any case) and "1", else FALSE.
BOOL zelBoolFromString(const char* text);
/// "true" or "false" (a constant).
const char* zelBoolToString(BOOL value);
///@}

/// @name Text forms of enumerations
/// The texts of types and storage kinds are constants. A value outside the
/// enumeration gets the text of its first value ("unspecified", "dynamic");
/// text that names no value reads as the first value.
///@{

/// The text of an attribute type ("i32", "reference-array"...).
const char* zelAttributeTypeToString(zelAttributeType type);
/// The attribute type of text.
zelAttributeType zelAttributeTypeFromString(const char* text);
/// "dynamic" or "static".
const char* zelAttributeStorageToString(zelAttributeStorage storage);
/// The storage kind of text.
zelAttributeStorage zelAttributeStorageFromString(const char* text);
/// The text of a client; null for a value outside the enumeration.
const char* zelClientToString(zelClient client);
/// The client of text.
zelClient zelClientFromString(const char* text);
///@}

/// Orders GUIDs field by field as unsigned values: Data1, Data2, Data3, then
/// the eight bytes of Data4. This is the order of their text. Returns -1, 0
/// or 1; a null pointer orders before every GUID and equal to another null.
int zelDceGuidCompare(const GUID* a, const GUID* b);

/// The symbolic name of a status of the system ("ZEL_E_CLASSNOTFOUND") and a
/// sentence that says what it means. Constants, never null: a status that
/// the system does not return is "unknown status".
const char* zelStatusName(HRESULT status);
/// The sentence that says what status means (see zelStatusName).
const char* zelStatusMessage(HRESULT status);

}  // extern "C"

/// What the registrar knows of one storage. The four strings are task
/// allocated; the receiver frees them with CoTaskMemFree.
struct zelStorageRecord {
  ULONG size;            ///< sizeof(zelStorageRecord).
  LPOLESTR name;         ///< The storage's name, empty when unknown.
  GUID storage_id;       ///< The storage id looked up.
  LPOLESTR description;  ///< The description, empty when unknown.
  ULONG flags;           ///< Reserved, 0.
  LPOLESTR index_path;   ///< Full path of the storage's index file.
  LPOLESTR owner;        ///< The owner, empty when unknown.
};

/// Finds storages by id. Storages live in the registry file under
/// "Zel.Storages\{storage id}": the default value is the full path of the
/// index file; the optional values "Name", "Description" and "Owner" fill the
/// record's other strings.
struct IzelStorageRegistrar : IUnknown {
  /// The interface id of IzelStorageRegistrar.
  static constexpr IID kIid = {
      0x4F0B7E21, 0x9C3D, 0x4A56, {0xB1, 0x7E, 0x52, 0x0D, 0x83, 0x6A, 0xC4, 0x19}};
  /// On success every field of the record is written (size, storage_id and
  /// flags included). REGDB_E_KEYMISSING when the id is not registered or its
  /// key has no default value; the record is then left untouched, as it is on
  /// every failure. E_POINTER for a null record.
  virtual HRESULT LookupStorage(GUID storage_id, zelStorageRecord* record) = 0;
};

/// A new registrar holding one reference for the caller. The registrar keeps
/// no state and may be used from any thread. E_POINTER for a null argument.
extern "C" HRESULT zelGetRegistrar(IzelStorageRegistrar** registrar);
