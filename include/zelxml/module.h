/// @file
/// The functions that libzelmsxml.so exports, with C linkage. Programs
/// usually reach them through comrt's CoCreateInstance (the registered
/// module) or by loading the module themselves.
#pragma once

#include "comrt/unknown.h"

#if defined(__GNUC__)
/// Marks a function the module exports (default visibility).
#define ZEL_EXPORT __attribute__((visibility("default")))
#else
/// Marks a function the module exports.
#define ZEL_EXPORT
#endif

extern "C" {

/// The class object (IClassFactory) of CLSID_ZelXmlClass, CLSID_ZelXmlStorage
/// or CLSID_ZelXmlTemporaryStorage, queried for iid, with one reference for
/// the caller. CLASS_E_CLASSNOTAVAILABLE for any other class id; E_POINTER for
/// a null out; the query's status (E_NOINTERFACE). The class objects create
/// objects with aggregation (an outer object asking for IUnknown).
ZEL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
/// S_OK when no object of the module lives, no outside reference to a class
/// object is held and no server lock is taken; S_FALSE otherwise.
ZEL_EXPORT HRESULT DllCanUnloadNow();
/// Writes the registry entries of the three classes (class ids, ProgIDs,
/// the module's path) and of the type library into the registry file
/// (docs/registry.md). S_OK, or the registry's status.
ZEL_EXPORT HRESULT DllRegisterServer();
/// Removes the entries DllRegisterServer writes, as far as it can; always
/// S_OK.
ZEL_EXPORT HRESULT DllUnregisterServer();

/// A new empty persistent storage whose index is written at path (a
/// null-terminated UTF-16 path) by its first Save; *storage receives an
/// IzelStorageEx with one reference for the caller. mode must be 0. No object
/// is handed out on failure: E_POINTER for a null path or storage;
/// E_INVALIDARG for another mode; E_FAIL for a path that cannot be made
/// absolute; E_OUTOFMEMORY.
ZEL_EXPORT HRESULT zelCreateStorage(const void* path, ULONG mode, void** storage);
/// A persistent storage loaded from the index file at path (UTF-16), as
/// IPersistFile Load does; *storage receives an IzelStorageEx with one
/// reference for the caller. mode must be 0. No object is handed out on
/// failure: E_POINTER; E_INVALIDARG for another mode; the statuses of Load.
ZEL_EXPORT HRESULT zelOpenStorage(const void* path, ULONG mode, void** storage);

}  // extern "C"
