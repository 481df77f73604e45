// The functions that libzelmsxml.so exports, with C linkage.
#pragma once

#include "comrt/unknown.h"

#if defined(__GNUC__)
#define ZEL_EXPORT __attribute__((visibility("default")))
#else
#define ZEL_EXPORT
#endif

extern "C" {

// The class object of CLSID_ZelXmlClass, CLSID_ZelXmlStorage or
// CLSID_ZelXmlTemporaryStorage, queried for iid. CLASS_E_CLASSNOTAVAILABLE
// for any other class id.
ZEL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
// S_OK when no object of the module lives, no outside reference to a class
// object is held and no server lock is taken; S_FALSE otherwise.
ZEL_EXPORT HRESULT DllCanUnloadNow();
ZEL_EXPORT HRESULT DllRegisterServer();
ZEL_EXPORT HRESULT DllUnregisterServer();

// path: the UTF-16 path of an index file; mode: 0; storage receives an
// IzelStorageEx. zelOpenStorage loads the index; zelCreateStorage makes an
// empty storage whose index is written there by its first Save. No object
// is handed out on failure.
ZEL_EXPORT HRESULT zelCreateStorage(const void* path, ULONG mode, void** storage);
ZEL_EXPORT HRESULT zelOpenStorage(const void* path, ULONG mode, void** storage);

}  // extern "C"
