// The symbolic names and the sentences of the statuses that the module, the
// component runtime and the utility library return. One table, read by
// zelStatusName and zelStatusMessage; the texts are constants.
#include <span>

#include "zelutils/zelutils.h"

namespace {

struct StatusText {
  HRESULT status;
  const char* name;
  const char* message;
};

constexpr StatusText kStatusTexts[] = {
    {S_OK, "S_OK", "The operation succeeded."},
    {S_FALSE, "S_FALSE", "The operation succeeded with a negative or partial answer."},
    {E_NOTIMPL, "E_NOTIMPL", "The operation is not supported by this object."},
    {E_NOINTERFACE, "E_NOINTERFACE", "The object does not support the interface asked for."},
    {E_POINTER, "E_POINTER", "A required pointer argument is null."},
    {E_ABORT, "E_ABORT", "The operation was aborted."},
    {E_FAIL, "E_FAIL", "The operation failed."},
    {E_UNEXPECTED, "E_UNEXPECTED", "The call came when the object could not take it."},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "Access was refused."},
    {E_HANDLE, "E_HANDLE", "A handle argument is not valid."},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Memory ran out."},
    {E_INVALIDARG, "E_INVALIDARG", "An argument is not valid."},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "The class cannot be aggregated."},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE",
     "The module does not provide the class asked for."},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "The class is not registered."},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB", "The registry could not be read."},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB", "The registry could not be written."},
    {REGDB_E_KEYMISSING, "REGDB_E_KEYMISSING", "A registry key is missing."},
    {REGDB_E_INVALIDVALUE, "REGDB_E_INVALIDVALUE", "A registry value is not valid."},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", "The text is not a class id or a known ProgID."},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", "The module file of the class was not found."},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "The module file of the class cannot be used."},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION", "The error object tells what went wrong."},
    {RPC_S_INVALID_STRING_UUID, "RPC_S_INVALID_STRING_UUID", "The text is not a GUID."},
    {HRESULT_FILE_NOT_FOUND, "HRESULT_FILE_NOT_FOUND", "The file does not exist."},
    {HRESULT_PATH_NOT_FOUND, "HRESULT_PATH_NOT_FOUND", "A directory of the path does not exist."},
    {MakeStatus(0x80070004u), "HRESULT_TOO_MANY_OPEN_FILES", "Too many files are open."},
    {HRESULT_INVALID_DATA, "HRESULT_INVALID_DATA",
     "The file is not well-formed XML, or its encoding is wrong."},
    {MakeStatus(0x80070050u), "HRESULT_FILE_EXISTS", "The file already exists."},
    {HRESULT_FILENAME_TOO_LONG, "HRESULT_FILENAME_TOO_LONG", "The file name is too long."},
    {STG_E_ACCESSDENIED, "STG_E_ACCESSDENIED",
     "The file or its directory may not be written (permissions or a read-only file system)."},
    {STG_E_WRITEFAULT, "STG_E_WRITEFAULT", "Writing to the disk failed."},
    {STG_E_READFAULT, "STG_E_READFAULT", "Reading from the disk failed."},
    {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL", "The disk or the quota is full."},
    {STG_E_LOCKVIOLATION, "STG_E_LOCKVIOLATION", "Another process holds the lock of the file."},
    {ZEL_E_CLASSALREADYDEFINED, "ZEL_E_CLASSALREADYDEFINED",
     "A class with that id or name is already defined."},
    {ZEL_E_CLASSNOTFOUND, "ZEL_E_CLASSNOTFOUND", "No class with that id is known."},
    {ZEL_E_OBJECTNOTFOUND, "ZEL_E_OBJECTNOTFOUND", "No object with that id is known."},
    {ZEL_E_ATTRIBUTEALREADYDEFINED, "ZEL_E_ATTRIBUTEALREADYDEFINED",
     "An attribute with that id or name is already defined."},
    {ZEL_E_ATTRIBUTENOTDEFINED, "ZEL_E_ATTRIBUTENOTDEFINED",
     "The attribute is not defined by the class or its base classes."},
    {ZEL_E_TYPEMISMATCH, "ZEL_E_TYPEMISMATCH",
     "The value's type is not the type of the attribute."},
    {ZEL_E_STORECHANGED, "ZEL_E_STORECHANGED",
     "The store was saved by another writer since it was read."},
};

const StatusText* Find(HRESULT status) {
  for (const StatusText& entry : std::span(kStatusTexts)) {
    if (entry.status == status) return &entry;
  }
  return nullptr;
}

}  // namespace

const char* zelStatusName(HRESULT status) {
  const StatusText* entry = Find(status);
  return entry ? entry->name : "unknown status";
}

const char* zelStatusMessage(HRESULT status) {
  const StatusText* entry = Find(status);
  if (entry) return entry->message;
  return SUCCEEDED(status) ? "The operation succeeded." : "The status is not one of this system's.";
}
