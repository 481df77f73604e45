// Base types of the component runtime: integer aliases, GUIDs, status codes
// and the status-code macros. Header-only; safe to include from C++ anywhere.
#pragma once

#include <cstdint>
#include <cstring>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A length-prefixed string from SysAllocString; points at the first character.
using BSTR = OLECHAR*;

#ifndef TRUE
// Both macros sit under the one test for TRUE, so a header that defined TRUE earlier must also
// supply FALSE.
#define TRUE 1
#define FALSE 0
#endif

// The Windows field layout: {u32, u16, u16, u8[8]}.
struct GUID {
  // The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding between them, and operator== relies
  // on that. Adding or widening a field could bring in padding bytes with undefined content.
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Compares all 16 raw bytes. Use it for equality alone: on a little-endian machine the sign of
// memcmp would not follow the field order that zelDceGuidCompare gives.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline bool IsNullGuid(const GUID& g) { return g == GUID_NULL; }

// The sign bit marks failure. 0x80004005 becomes -2147467259 as an HRESULT and fails, while
// S_FALSE (1) counts as success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Builds a status from its unsigned 32-bit spelling.
constexpr HRESULT MakeStatus(std::uint32_t code) { return static_cast<HRESULT>(code); }

inline constexpr HRESULT S_OK = 0;
// A success code that is not zero, so a test for S_OK and a test with SUCCEEDED give different
// answers for it.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeStatus(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeStatus(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeStatus(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeStatus(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeStatus(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeStatus(0x8000FFFFu);
// Codes of the form 0x8007xxxx carry a Win32 error number in the low 16 bits: 5 here, and 0x57 =
// 87 in E_INVALIDARG.
inline constexpr HRESULT E_ACCESSDENIED = MakeStatus(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeStatus(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeStatus(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeStatus(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeStatus(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeStatus(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeStatus(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = MakeStatus(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeStatus(0x80040151u);
inline constexpr HRESULT REGDB_E_KEYMISSING = MakeStatus(0x80040152u);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = MakeStatus(0x80040153u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeStatus(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeStatus(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeStatus(0x800401F9u);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeStatus(0x80020009u);
// Win32 error 1705 (0x6A9) in its HRESULT form, hence negative. Callers of UuidFromStringA must
// not compare the result with plain 1705.
inline constexpr HRESULT RPC_S_INVALID_STRING_UUID = MakeStatus(0x800706A9u);

// Platform failures (file system and XML parsing).
inline constexpr HRESULT HRESULT_FILE_NOT_FOUND = MakeStatus(0x80070002u);
inline constexpr HRESULT HRESULT_PATH_NOT_FOUND = MakeStatus(0x80070003u);
inline constexpr HRESULT HRESULT_INVALID_DATA = MakeStatus(0x8007000Du);  // not well-formed XML
inline constexpr HRESULT HRESULT_FILENAME_TOO_LONG = MakeStatus(0x800700CEu);
// Differs from E_ACCESSDENIED in the facility bits (0x8003 against 0x8007), so a caller that
// handles denied access has to test for both values.
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeStatus(0x80030005u);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeStatus(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = MakeStatus(0x8003001Eu);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeStatus(0x80030070u);
inline constexpr HRESULT STG_E_LOCKVIOLATION = MakeStatus(0x80030021u);

// Class-context flags of CoCreateInstance.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
// 0x17 is 0x10 + 0x4 + 0x2 + 0x1, so it includes the CLSCTX_INPROC_SERVER bit that
// CoGetClassObject requires.
inline constexpr DWORD CLSCTX_ALL = 0x17;
