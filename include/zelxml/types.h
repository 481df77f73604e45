/// @file
/// The enumerations and status codes of the ZelXmlLib type library. Every
/// enumeration is 32 bits wide; the stored files use the text forms of
/// include/zelutils/zelutils.h.
#pragma once

#include "comrt/types.h"

/// The type of an attribute's values. A value keeps the type its record was
/// made with; no value is converted.
enum zelAttributeType : std::int32_t {
  zelUnspecifiedType = 0,      ///< No type (a temporary object's record before its first set).
  zelI32Type = 1,              ///< 32-bit signed integer (LONG).
  zelU32Type = 2,              ///< 32-bit unsigned integer (ULONG).
  zelF64Type = 3,              ///< Double.
  zelStringType = 4,           ///< String of 16-bit code units.
  zelReferenceType = 5,        ///< Reference to an object, kept by its object id.
  zelGuidType = 6,             ///< GUID.
  zelBlobType = 7,             ///< Byte blob; declared, but no blob value is ever stored.
  zelI32ArrayType = 8,         ///< Array of I32.
  zelU32ArrayType = 9,         ///< Array of U32.
  zelF64ArrayType = 10,        ///< Array of F64.
  zelStringArrayType = 11,     ///< Array of strings.
  zelReferenceArrayType = 12,  ///< Array of references; an element may be empty.
  zelGuidArrayType = 13,       ///< Array of GUIDs.
};

/// The storage kind given when an attribute is defined. It is recorded,
/// reported and saved; classes and objects keep values of both kinds alike.
enum zelAttributeStorage : std::int32_t {
  zelDynamicStorage = 0,  ///< Meant to be held by each object.
  zelStaticStorage = 1,   ///< Meant to be held once, by the class.
};

/// Where a class or an enumeration was found.
enum zelLocality : std::int32_t {
  zelInternal = 0,  ///< In the storage asked.
  zelExternal = 1,  ///< Through a base storage (such a class is read-only).
};

/// A kind of client that an attribute is meant for (IzelMetaAttributeEx
/// AddClient); recorded only.
enum zelClient : std::int32_t {
  zelUnknownClient = 0,        ///< Not known.
  zelProgrammaticClient = 1,   ///< Programs.
  zelSpecificationClient = 2,  ///< Specification tools.
};

/// A language for IzelStorage SetLocale, which no storage supports.
enum zelLocale : std::int32_t {
  zelEnglish = 0,   ///< English.
  zelGerman = 1,    ///< German.
  zelFrench = 2,    ///< French.
  zelSpanish = 3,   ///< Spanish.
  zelItalian = 4,   ///< Italian.
  zelJapanese = 5,  ///< Japanese.
  zelChinese = 6,   ///< Chinese.
};

/// How a query combines its conditions; queries are not supported.
enum zelQueryOperator : std::int32_t {
  zelAndOperator = 0,  ///< All conditions.
  zelOrOperator = 1,   ///< Any condition.
};

/// @name The system's own statuses (severity error, facility interface)
/// zelStatusName and zelStatusMessage (zelutils.h) give their names and
/// meanings.
///@{

/// An index file names a class id or a class name twice; the later item is
/// not taken and the load report says so. (DefineClass of an id or a name
/// already used answers E_FAIL, not this status.)
inline constexpr HRESULT ZEL_E_CLASSALREADYDEFINED = MakeStatus(0x80040300u);
/// No class with that id in the storage or its base storages.
inline constexpr HRESULT ZEL_E_CLASSNOTFOUND = MakeStatus(0x80040301u);
/// No object with that id in the storage's object table.
inline constexpr HRESULT ZEL_E_OBJECTNOTFOUND = MakeStatus(0x80040303u);
/// DefineAttribute: the id or the name is already defined in the class's
/// chain or by a derived class.
inline constexpr HRESULT ZEL_E_ATTRIBUTEALREADYDEFINED = MakeStatus(0x80040304u);
/// The attribute id is defined neither by the class nor by its base chain.
inline constexpr HRESULT ZEL_E_ATTRIBUTENOTDEFINED = MakeStatus(0x80040305u);
/// The value is of another type than the operation's.
inline constexpr HRESULT ZEL_E_TYPEMISMATCH = MakeStatus(0x80040306u);
/// A persistent store was saved by another writer since this storage read it
/// (include/zelxml/save_options.h).
inline constexpr HRESULT ZEL_E_STORECHANGED = MakeStatus(0x80040307u);
///@}

/// GetAccess: the class or object may be read, not changed and saved.
inline constexpr ULONG kZelAccessRead = 1;
/// GetAccess: the class or object may be read and written.
inline constexpr ULONG kZelAccessReadWrite = 3;
