/// @file
/// The standard interfaces of the component runtime with their well-known ids:
/// IUnknown, IClassFactory, IPersist, IPersistFile, ISupportErrorInfo,
/// IErrorInfo, ICreateErrorInfo and IEnumString.
///
/// Every interface is an abstract struct whose static member kIid holds its
/// interface id; ComPtr and the QueryInterface helpers use it. Methods return
/// statuses and never throw.
#pragma once

#include "comrt/types.h"

/// The root of every interface: identity and reference counting.
///
/// Objects of the module count their references with plain counters: a
/// storage and everything reached from it is used from one thread at a time
/// (the class objects and the error objects count atomically).
struct IUnknown {
  /// The interface id of IUnknown.
  static constexpr IID kIid = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  /// *out = the object's interface iid with one reference for the caller.
  /// E_POINTER for a null out; E_NOINTERFACE (*out null) when the object does
  /// not answer iid; S_OK. A query for IUnknown always gives the same pointer
  /// for one object.
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  /// Adds a reference; returns the new count (for information only).
  virtual ULONG AddRef() = 0;
  /// Releases a reference; the object is destroyed when the count reaches 0.
  /// Returns the new count (for information only).
  virtual ULONG Release() = 0;

 protected:
  /// Objects are destroyed by Release, never through an interface pointer.
  ~IUnknown() = default;
};

/// The class object of a creatable class (DllGetClassObject,
/// CoGetClassObject).
struct IClassFactory : IUnknown {
  /// The interface id of IClassFactory.
  static constexpr IID kIid = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  /// A new object, queried for iid into *out with one reference for the
  /// caller. With outer (aggregation) iid must be IID_IUnknown. E_POINTER for
  /// a null out; CLASS_E_NOAGGREGATION for an outer with another iid;
  /// E_OUTOFMEMORY; the query's status (E_NOINTERFACE).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  /// Locks (non-zero) or unlocks the module in memory: DllCanUnloadNow
  /// answers S_FALSE while a lock is held. S_OK.
  virtual HRESULT LockServer(BOOL lock) = 0;
};

/// An object whose state lives outside it.
struct IPersist : IUnknown {
  /// The interface id of IPersist.
  static constexpr IID kIid = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  /// The object's class id. E_POINTER for a null clsid; S_OK. A class of a
  /// persistent storage answers E_NOTIMPL.
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

/// An object kept in a file. The module's answers:
/// - ZelXmlStorage: the index file and the class files beside it; a Save
///   writes the whole store atomically (docs/reliability.md).
/// - ZelXmlTemporaryStorage: the temporary storage file.
/// - ZelXmlClass: the class's own file (usually written by the storage's
///   Save instead).
struct IPersistFile : IPersist {
  /// The interface id of IPersistFile.
  static constexpr IID kIid = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  /// S_OK when there are changes not yet saved, S_FALSE otherwise. A
  /// persistent storage does not count changes of enumerations, of class
  /// descriptions and of class-level values here, though its Save writes
  /// them; a temporary storage always answers S_OK.
  virtual HRESULT IsDirty() = 0;
  /// Reads the file at file_name; mode is not used. E_POINTER for a null
  /// file_name; the statuses of opening and parsing (0x80070002 for a missing
  /// file, 0x8007000D for XML that is not well-formed, with the parser's
  /// message in the error object; docs/platform-statuses.md).
  ///
  /// ZelXmlStorage: reads the index and its base storages, each class as a
  /// shell whose file is read on first use; finishes a save that was
  /// interrupted; the storage remembers the file name and is not dirty.
  /// E_FAIL for base storages nested deeper than 256 levels. A storage whose
  /// index could not be read keeps no file name. ZelXmlTemporaryStorage:
  /// replaces its objects by the file's (a file that cannot be opened or
  /// parsed leaves them as they were). ZelXmlClass: reads a class file into
  /// the class.
  virtual HRESULT Load(LPCOLESTR file_name, DWORD mode) = 0;
  /// Writes the object to file_name, or with null to the file it was loaded
  /// from. Every file is written whole to a temporary beside it and renamed
  /// into place; on failure the old file is kept and the status returned
  /// (STG_E_MEDIUMFULL, STG_E_WRITEFAULT, STG_E_ACCESSDENIED...).
  ///
  /// ZelXmlStorage: writes the changed class files and the index as one
  /// atomic step; with remember the storage takes file_name as its file and
  /// is no longer dirty; E_POINTER for a null file_name with remember. A
  /// save into another directory copies the class files it did not read.
  /// ZEL_E_STORECHANGED when another writer saved the store since this
  /// storage read it (IzelStorageSaveOptions); E_FAIL with a null file_name
  /// and no file yet; a class whose file could not be read is not written
  /// and its load status is returned. On failure the storage stays dirty.
  /// ZelXmlTemporaryStorage: E_POINTER for a null file_name; remember is not
  /// used. ZelXmlClass: E_POINTER for null; E_FAIL when the class is not
  /// loaded or not changed.
  virtual HRESULT Save(LPCOLESTR file_name, BOOL remember) = 0;
  /// Not supported by the module's classes: E_NOTIMPL (a persistent storage
  /// or class: E_POINTER for a null file_name first).
  virtual HRESULT SaveCompleted(LPCOLESTR file_name) = 0;
  /// A copy of the object's file name, from zelAlloc, freed with zelFree.
  /// ZelXmlStorage: the index file's full path (empty before the first Load
  /// or remembering Save). ZelXmlClass: its class file's path; E_FAIL
  /// without storage or storage file name. ZelXmlTemporaryStorage:
  /// E_NOTIMPL. E_POINTER; E_OUTOFMEMORY.
  virtual HRESULT GetCurFile(LPOLESTR* file_name) = 0;
};

/// Whether an object's failures describe themselves in the thread's error
/// object (GetErrorInfo).
struct ISupportErrorInfo : IUnknown {
  /// The interface id of ISupportErrorInfo.
  static constexpr IID kIid = {
      0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  /// S_OK when failures of interface iid of this object post an error object,
  /// S_FALSE otherwise.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

/// An error object: what failed, described in words. Strings handed out by
/// IErrorInfo are BSTRs; free them with SysFreeString.
struct IErrorInfo : IUnknown {
  /// The interface id of IErrorInfo.
  static constexpr IID kIid = {
      0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  /// The id of the interface that failed. E_POINTER; S_OK.
  virtual HRESULT GetGUID(GUID* iid) = 0;
  /// The source (a ProgID or class name), as a BSTR. E_POINTER;
  /// E_OUTOFMEMORY; S_OK.
  virtual HRESULT GetSource(BSTR* source) = 0;
  /// The description, as a BSTR. E_POINTER; E_OUTOFMEMORY; S_OK.
  virtual HRESULT GetDescription(BSTR* description) = 0;
  /// The help file, as a BSTR. E_POINTER; E_OUTOFMEMORY; S_OK.
  virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
  /// The help context. E_POINTER; S_OK.
  virtual HRESULT GetHelpContext(DWORD* help_context) = 0;
};

/// The writing side of an error object made by CreateErrorInfo. The strings
/// are copied; null sets an empty string.
struct ICreateErrorInfo : IUnknown {
  /// The interface id of ICreateErrorInfo.
  static constexpr IID kIid = {
      0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  /// Sets the failing interface's id. S_OK.
  virtual HRESULT SetGUID(REFGUID iid) = 0;
  /// Sets the source. E_OUTOFMEMORY; S_OK.
  virtual HRESULT SetSource(LPCOLESTR source) = 0;
  /// Sets the description. E_OUTOFMEMORY; S_OK.
  virtual HRESULT SetDescription(LPCOLESTR description) = 0;
  /// Sets the help file. E_OUTOFMEMORY; S_OK.
  virtual HRESULT SetHelpFile(LPCOLESTR help_file) = 0;
  /// Sets the help context. S_OK.
  virtual HRESULT SetHelpContext(DWORD help_context) = 0;
};

/// An enumerator of strings (the member names of an enumeration). Each
/// string handed out by Next is a separate task-allocator block that the
/// caller frees with CoTaskMemFree.
struct IEnumString : IUnknown {
  /// The interface id of IEnumString.
  static constexpr IID kIid = {0x00000101, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  /// Copies up to count strings into elements; *fetched (when not null) =
  /// the number handed out. S_OK when count came, S_FALSE when fewer.
  /// E_POINTER for a null elements, or a null fetched with a count other than
  /// 1. E_OUTOFMEMORY when a copy fails: the strings of this call are freed
  /// again and none is handed out.
  virtual HRESULT Next(ULONG count, LPOLESTR* elements, ULONG* fetched) = 0;
  /// Moves past count strings. S_OK, or S_FALSE when the end came first.
  virtual HRESULT Skip(ULONG count) = 0;
  /// Starts again at the first string. S_OK.
  virtual HRESULT Reset() = 0;
  /// A new enumerator at the same position, with one reference for the
  /// caller. E_POINTER for a null clone; E_OUTOFMEMORY.
  virtual HRESULT Clone(IEnumString** clone) = 0;
};

/// @name Interface ids
/// IID_X is X::kIid.
///@{

/// The interface id of IUnknown.
inline constexpr const IID& IID_IUnknown = IUnknown::kIid;
/// The interface id of IClassFactory.
inline constexpr const IID& IID_IClassFactory = IClassFactory::kIid;
/// The interface id of IPersist.
inline constexpr const IID& IID_IPersist = IPersist::kIid;
/// The interface id of IPersistFile.
inline constexpr const IID& IID_IPersistFile = IPersistFile::kIid;
/// The interface id of ISupportErrorInfo.
inline constexpr const IID& IID_ISupportErrorInfo = ISupportErrorInfo::kIid;
/// The interface id of IErrorInfo.
inline constexpr const IID& IID_IErrorInfo = IErrorInfo::kIid;
/// The interface id of ICreateErrorInfo.
inline constexpr const IID& IID_ICreateErrorInfo = ICreateErrorInfo::kIid;
/// The interface id of IEnumString.
inline constexpr const IID& IID_IEnumString = IEnumString::kIid;
///@}
