/// @file
/// Base types of the component runtime: integer aliases, GUIDs, status codes
/// and the status-code macros. Header-only; safe to include from C++ anywhere.
#pragma once

#include <cstdint>
#include <cstring>

using HRESULT = std::int32_t;      ///< A status: negative for failures (FAILED), else success.
using ULONG = std::uint32_t;       ///< 32-bit unsigned (ids, counts, U32 values).
using LONG = std::int32_t;         ///< 32-bit signed (I32 values, versions, neo ids).
using DWORD = std::uint32_t;       ///< 32-bit unsigned flags and modes.
using BOOL = std::int32_t;         ///< A flag: 0 is false, anything else true.
using OLECHAR = char16_t;          ///< A UTF-16 code unit.
using LPOLESTR = OLECHAR*;         ///< A null-terminated UTF-16 string (out arguments).
using LPCOLESTR = const OLECHAR*;  ///< A null-terminated UTF-16 string (in arguments).
/// A length-prefixed string from SysAllocString; points at the first character.
using BSTR = OLECHAR*;

#ifndef TRUE
#define TRUE 1   ///< BOOL true.
#define FALSE 0  ///< BOOL false.
#endif

/// A 16-byte identifier with the Windows field layout: {u32, u16, u16, u8[8]}.
/// The text form in files is zelGuidToString's (zelutils.h).
struct GUID {
  std::uint32_t Data1;    ///< The first 8 hexadecimal digits.
  std::uint16_t Data2;    ///< The next 4.
  std::uint16_t Data3;    ///< The next 4.
  std::uint8_t Data4[8];  ///< The last 16, two per byte.
};
using IID = GUID;               ///< An interface id.
using CLSID = GUID;             ///< A class id.
using REFGUID = const GUID&;    ///< A GUID passed in.
using REFIID = const IID&;      ///< An interface id passed in.
using REFCLSID = const CLSID&;  ///< A class id passed in.

/// Byte-wise equality.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
/// Byte-wise inequality.
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

/// The null GUID: no id (no base class, a storage without id).
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
/// Whether g is the null GUID.
inline bool IsNullGuid(const GUID& g) { return g == GUID_NULL; }

/// Whether a status is a success (S_OK, S_FALSE...).
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
/// Whether a status is a failure.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

/// Builds a status from its unsigned 32-bit spelling.
constexpr HRESULT MakeStatus(std::uint32_t code) { return static_cast<HRESULT>(code); }

// Standard statuses.

/// Success.
inline constexpr HRESULT S_OK = 0;
/// Success with nothing to give, or a flag that is clear.
inline constexpr HRESULT S_FALSE = 1;
/// The operation is declared but not supported.
inline constexpr HRESULT E_NOTIMPL = MakeStatus(0x80004001u);
/// The object does not answer that interface.
inline constexpr HRESULT E_NOINTERFACE = MakeStatus(0x80004002u);
/// A required pointer argument is null.
inline constexpr HRESULT E_POINTER = MakeStatus(0x80004003u);
/// The operation was aborted.
inline constexpr HRESULT E_ABORT = MakeStatus(0x80004004u);
/// Unspecified failure (see the method and the thread's error object).
inline constexpr HRESULT E_FAIL = MakeStatus(0x80004005u);
/// A failure that should not happen.
inline constexpr HRESULT E_UNEXPECTED = MakeStatus(0x8000FFFFu);
/// Access denied (an untrusted module or registry file).
inline constexpr HRESULT E_ACCESSDENIED = MakeStatus(0x80070005u);
/// An invalid handle.
inline constexpr HRESULT E_HANDLE = MakeStatus(0x80070006u);
/// Memory ran out; nothing was changed.
inline constexpr HRESULT E_OUTOFMEMORY = MakeStatus(0x8007000Eu);
/// An argument is not valid.
inline constexpr HRESULT E_INVALIDARG = MakeStatus(0x80070057u);

/// The class cannot be aggregated as asked.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeStatus(0x80040110u);
/// The module does not make that class.
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeStatus(0x80040111u);
/// The class is not registered.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeStatus(0x80040154u);
/// The registry file cannot be read or parsed.
inline constexpr HRESULT REGDB_E_READREGDB = MakeStatus(0x80040150u);
/// The registry file cannot be written.
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeStatus(0x80040151u);
/// The registry key or value is absent.
inline constexpr HRESULT REGDB_E_KEYMISSING = MakeStatus(0x80040152u);
/// A registry value is not valid.
inline constexpr HRESULT REGDB_E_INVALIDVALUE = MakeStatus(0x80040153u);
/// Not a valid class id text or ProgID.
inline constexpr HRESULT CO_E_CLASSSTRING = MakeStatus(0x800401F3u);
/// The registered module cannot be loaded.
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeStatus(0x800401F8u);
/// The module lacks DllGetClassObject.
inline constexpr HRESULT CO_E_ERRORINDLL = MakeStatus(0x800401F9u);
/// An exception occurred.
inline constexpr HRESULT DISP_E_EXCEPTION = MakeStatus(0x80020009u);
/// Not a valid GUID text (UuidFromStringA).
inline constexpr HRESULT RPC_S_INVALID_STRING_UUID = MakeStatus(0x800706A9u);

// Platform failures (file system and XML parsing): docs/platform-statuses.md.

/// The file does not exist (ENOENT).
inline constexpr HRESULT HRESULT_FILE_NOT_FOUND = MakeStatus(0x80070002u);
/// A directory of the path does not exist (ENOTDIR).
inline constexpr HRESULT HRESULT_PATH_NOT_FOUND = MakeStatus(0x80070003u);
/// The XML is not well-formed (the parser's message is in the error object).
inline constexpr HRESULT HRESULT_INVALID_DATA = MakeStatus(0x8007000Du);
/// A path or name is too long (ENAMETOOLONG).
inline constexpr HRESULT HRESULT_FILENAME_TOO_LONG = MakeStatus(0x800700CEu);
/// A file may not be written (EACCES, EROFS).
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeStatus(0x80030005u);
/// Writing a file failed.
inline constexpr HRESULT STG_E_WRITEFAULT = MakeStatus(0x8003001Du);
/// Reading a file failed (EIO).
inline constexpr HRESULT STG_E_READFAULT = MakeStatus(0x8003001Eu);
/// The disk is full (ENOSPC, EDQUOT, EFBIG).
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeStatus(0x80030070u);
/// A lock could not be taken.
inline constexpr HRESULT STG_E_LOCKVIOLATION = MakeStatus(0x80030021u);

/// Class context of CoCreateInstance: an in-process server (the only kind).
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
/// Class context of CoCreateInstance: any kind (includes the in-process one).
inline constexpr DWORD CLSCTX_ALL = 0x17;
