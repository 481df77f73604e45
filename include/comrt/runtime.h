/// @file
/// The functions of the component runtime: task allocator, automation strings,
/// GUID generation and text forms, per-thread error objects, ProgID lookup and
/// the creation of objects of registered in-process servers. All are safe to
/// call from any thread.
#pragma once

#include <cstddef>

#include "comrt/unknown.h"

extern "C" {

/// @name Task allocator
/// One allocator (malloc underneath): blocks from
/// CoTaskMemAlloc, zelAlloc and malloc may be freed by CoTaskMemFree, zelFree
/// or free alike; a BSTR's block (which starts at its length prefix) is a
/// malloc block too. Null is allowed.
///@{

/// A block of bytes bytes, or null when memory runs out.
void* CoTaskMemAlloc(std::size_t bytes);
/// block resized to bytes (a new block for null), or null when memory runs
/// out (block then stays valid).
void* CoTaskMemRealloc(void* block, std::size_t bytes);
/// Frees block (null is allowed).
void CoTaskMemFree(void* block);
///@}

/// @name Automation strings (BSTR)
/// A 32-bit byte length sits in front of the characters,
/// and the characters end with a terminator. A null BSTR is an empty string.
/// SysAllocString(null) gives null; SysAllocStringLen(null, n) gives n zero
/// characters to fill in. Null when memory runs out.
///@{

/// A new BSTR copy of text, which the caller frees with SysFreeString.
BSTR SysAllocString(LPCOLESTR text);
/// A new BSTR of length characters copied from text (zeros for null text).
BSTR SysAllocStringLen(LPCOLESTR text, ULONG length);
/// Frees a BSTR (null is allowed).
void SysFreeString(BSTR text);
/// The number of characters of text (0 for null).
ULONG SysStringLen(BSTR text);
///@}

/// Random version-4 GUIDs (RFC 4122 variant) from the kernel's generator
/// (getrandom). E_POINTER for a null argument; the status of the failed
/// read when the generator fails.
HRESULT CoCreateGuid(GUID* guid);
/// RPC-style generator: returns 0 on success, otherwise the same statuses.
LONG UuidCreate(GUID* guid);

/// Parses the 36-character form 8-4-4-4-12, hexadecimal digits in any case,
/// no braces, nothing after it. Returns 0 on success, RPC_S_INVALID_STRING_UUID
/// otherwise (also for a null argument); guid is written only on success.
LONG UuidFromStringA(const char* text, GUID* guid);
/// Writes the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper
/// case) into buffer; returns the number of characters written including the
/// terminator, or 0 when buffer is null or max_chars is smaller than 39.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int max_chars);
/// Parses the registry form (braces required, any letter case, nothing after
/// it). CO_E_CLASSSTRING for other text or null text, E_POINTER for a null
/// clsid; clsid is written only on success.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

/// @name Error objects
/// One current error per thread; SetErrorInfo replaces it
/// (null clears it), GetErrorInfo hands it out and clears it (S_FALSE and a
/// null pointer when there is none). The reserved argument must be 0
/// (E_INVALIDARG otherwise). The error objects count their references
/// atomically and take no part in any module's lock count; their strings go
/// out as BSTRs. A thread's current error is released when the thread ends.
///@{

/// A new, empty error object with one reference for the caller; query it
/// for IErrorInfo to pass it to SetErrorInfo. E_POINTER; E_OUTOFMEMORY;
/// S_OK.
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
/// Makes info the thread's current error (the thread takes a reference).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
/// Hands out the thread's current error (the caller receives its reference)
/// and clears it; S_FALSE and null when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
///@}

/// @name ProgIDs
/// Lookup in the registry file. CLSIDFromProgID follows "CurVer" when
/// the key has one and reads "CLSID"; CO_E_CLASSSTRING when the ProgID is not
/// registered, when its CurVer names no valid ProgID, or when the CLSID value
/// is not a braced GUID (clsid is then the null GUID). The CurVer of the
/// versioned key is not followed again. ProgIDFromCLSID reads the default
/// value of "CLSID\{...}\ProgID" into a task-allocated string;
/// REGDB_E_CLASSNOTREG when it is absent or empty. Both return E_POINTER for
/// null arguments and the registry's status when the file cannot be read.
///@{

/// The class id registered for prog_id.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);
/// The ProgID registered for clsid, in a task-allocated string the caller
/// frees with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id);
///@}

/// In-process servers. CoGetClassObject reads the default value of
/// "CLSID\{...}\InprocServer32" (an absolute path), loads that module once
/// per process (dlopen; later calls reuse it) and returns what its
/// DllGetClassObject(clsid, iid, out) returns. context must include
/// CLSCTX_INPROC_SERVER and reserved must be null. Statuses: E_POINTER for a
/// null out (out is otherwise cleared first); E_INVALIDARG for a non-null
/// reserved; REGDB_E_CLASSNOTREG when the class has no in-process server or
/// context asks for none; CO_E_DLLNOTFOUND when the module does not exist or
/// the dynamic loader refuses it; CO_E_ERRORINDLL when it has no
/// DllGetClassObject; E_ACCESSDENIED when the path is relative, or when the
/// registry file, the module file or any directory above either may be
/// written by a user other than the caller and root (docs/registry.md gives
/// the exact rule); the registry's status when it cannot be read.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** out);
/// The class object's CreateInstance(outer, iid, out), with the statuses of
/// CoGetClassObject; the class object is released again.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
/// Asks each module loaded by CoGetClassObject whose DllGetClassObject is not
/// running whether it can be unloaded (DllCanUnloadNow) and unloads those that
/// answer S_OK. The caller must know that no other thread is still returning
/// from a call into such a module (a Release that dropped its last object,
/// say): its code is unmapped.
void CoFreeUnusedLibraries();

}  // extern "C"
