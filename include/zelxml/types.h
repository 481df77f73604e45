// The enumerations and status codes of the ZelXmlLib type library.
#pragma once

#include "comrt/types.h"

enum zelAttributeType : std::int32_t {
  zelUnspecifiedType = 0,
  zelI32Type = 1,
  zelU32Type = 2,
  zelF64Type = 3,
  zelStringType = 4,
  zelReferenceType = 5,
  zelGuidType = 6,
  zelBlobType = 7,
  zelI32ArrayType = 8,
  zelU32ArrayType = 9,
  zelF64ArrayType = 10,
  zelStringArrayType = 11,
  zelReferenceArrayType = 12,
  zelGuidArrayType = 13,
};

enum zelAttributeStorage : std::int32_t {
  zelDynamicStorage = 0,
  zelStaticStorage = 1,
};

enum zelLocality : std::int32_t {
  zelInternal = 0,
  zelExternal = 1,
};

enum zelClient : std::int32_t {
  zelUnknownClient = 0,
  zelProgrammaticClient = 1,
  zelSpecificationClient = 2,
};

enum zelLocale : std::int32_t {
  zelEnglish = 0,
  zelGerman = 1,
  zelFrench = 2,
  zelSpanish = 3,
  zelItalian = 4,
  zelJapanese = 5,
  zelChinese = 6,
};

enum zelQueryOperator : std::int32_t {
  zelAndOperator = 0,
  zelOrOperator = 1,
};

// The system's own statuses (severity error, facility interface).
inline constexpr HRESULT ZEL_E_CLASSALREADYDEFINED = MakeStatus(0x80040300u);
inline constexpr HRESULT ZEL_E_CLASSNOTFOUND = MakeStatus(0x80040301u);
inline constexpr HRESULT ZEL_E_OBJECTNOTFOUND = MakeStatus(0x80040303u);
inline constexpr HRESULT ZEL_E_ATTRIBUTEALREADYDEFINED = MakeStatus(0x80040304u);
inline constexpr HRESULT ZEL_E_ATTRIBUTENOTDEFINED = MakeStatus(0x80040305u);
inline constexpr HRESULT ZEL_E_TYPEMISMATCH = MakeStatus(0x80040306u);
// A persistent store was saved by another writer since this storage read it
// (include/zelxml/save_options.h).
inline constexpr HRESULT ZEL_E_STORECHANGED = MakeStatus(0x80040307u);

// Access values reported by GetAccess.
inline constexpr ULONG kZelAccessRead = 1;
inline constexpr ULONG kZelAccessReadWrite = 3;
