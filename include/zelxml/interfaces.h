/// @file
/// The interfaces of the ZelXmlLib type library and the module's internal
/// interfaces, with their interface ids.
///
/// Conventions for every method: a 32-bit status is returned and no exception
/// is thrown; a null out pointer gives E_POINTER; strings handed out are
/// copies that the caller frees with zelFree or CoTaskMemFree; interface
/// pointers handed out carry one reference for the caller. Array getters copy
/// at most `count` elements and set `fetched` to the total number stored.
///
/// A storage and everything reached from it must be used from one thread at a
/// time.
///
/// The same interface is answered by several classes of the module: IzelObject
/// by the objects and classes of a persistent storage (ZelXmlObject,
/// ZelXmlClass) and by those of a temporary storage; IzelStorage by
/// ZelXmlStorage and ZelXmlTemporaryStorage. Where they answer differently the
/// method's comment says so; docs/guide.md lists the operations that are
/// declared but not supported.
#pragma once

#include "comrt/unknown.h"
#include "zelxml/ids.h"
#include "zelxml/types.h"

// The interfaces refer to each other in circles: IzelObject hands out an IzelClass, which itself
// derives from IzelObject. Pointers to declared but incomplete types break the circle.
struct IzelClass;
struct IzelStorage;
struct IzelStorageEx;
struct IzelEnumID;
struct IzelEnumAttributeID;
struct IzelMetaAttributeEx;
struct IzelEnumerationEx;
struct IzelEnumStorageEx;

/// A byte blob. Declared by the type library; no class of the module
/// implements it, and no blob value is ever stored (SetBlob and GetBlob fail).
struct IzelBlob : IUnknown {
  /// The interface id of IzelBlob.
  static constexpr IID kIid = {
      0x9032725F, 0x2A3B, 0x4152, {0x94, 0x68, 0xC0, 0xD9, 0x13, 0x0C, 0xB7, 0x37}};
};
/// A query over classes or objects. Declared by the type library; no class of
/// the module implements it: the query methods of IzelStorage answer
/// E_NOTIMPL, and the ones that take a query ignore it.
struct IzelQuery : IUnknown {
  /// The interface id of IzelQuery.
  static constexpr IID kIid = {
      0xE81B5A58, 0x54B4, 0x4C4D, {0x9B, 0x2B, 0x18, 0xB7, 0x00, 0x9D, 0x64, 0x72}};
};
/// A validation error. Declared by the type library; no class of the module
/// implements it: every `IzelError**` out argument receives null or is left
/// untouched. Failures are described by the thread's error object
/// (GetErrorInfo) instead.
struct IzelError : IUnknown {
  /// The interface id of IzelError.
  static constexpr IID kIid = {
      0xDF96887C, 0x116B, 0x425C, {0x86, 0xB7, 0xBB, 0x20, 0x24, 0x92, 0x9C, 0x2C}};
};
/// An observer of storage events. Declared by the type library; no class of
/// the module implements or calls it (AddObserver answers E_NOTIMPL).
struct IzelStorageObserver : IUnknown {
  /// The interface id of IzelStorageObserver.
  static constexpr IID kIid = {
      0xCA547A3D, 0xF75B, 0x4E80, {0xB5, 0x2D, 0x5B, 0xD8, 0x77, 0xFE, 0x34, 0xBE}};
};

/// A class or an object of a store: identity, class, and typed attribute
/// values addressed by attribute id.
///
/// Four classes answer it:
/// - an object of a persistent storage: its values are those of the
///   attributes that its class and the class's base chain define;
/// - a class of a persistent storage (through IzelClass): its class-level
///   values, one for every attribute of its base chain; the first operation
///   that needs the class's definition reads its class file;
/// - an object of a temporary storage: there is no schema; the first setter
///   of an attribute id fixes the value's type;
/// - a class of a temporary storage: it holds no values; its value methods
///   answer E_NOTIMPL.
///
/// Values (all value methods): a value record is made on first use of an
/// attribute id, by a getter too, holding the type's initial value (0, the
/// empty string, the null GUID, a null reference, an empty array). No value
/// is converted between types: an operation of another type than the
/// record's answers ZEL_E_TYPEMISMATCH. An attribute id that the class and
/// its base chain do not define answers ZEL_E_ATTRIBUTENOTDEFINED and makes
/// no record. A class whose file (or whose base chain) cannot be read answers
/// the status of that read. An object whose class is gone (its storage was
/// released) keeps the values it holds and answers E_FAIL where it would
/// make a new one. E_OUTOFMEMORY leaves the value as it was.
///
/// Change tracking: a setter on a class marks the class changed; a setter on
/// an object marks the class that owns the object (its home class) and the
/// storage changed; an object that no class owns is not saved (see
/// docs/guide.md, "Ownership").
struct IzelObject : IUnknown {
  /// The interface id of IzelObject.
  static constexpr IID kIid = {
      0x5AD96471, 0xA008, 0x4A75, {0xA1, 0xF8, 0x6E, 0x55, 0xDA, 0x44, 0x5E, 0x3D}};
  /// The object id (for a class: its class id). Does not load a class.
  /// E_POINTER for a null id (a class also posts an error object); S_OK.
  virtual HRESULT GetID(GUID* id) = 0;
  /// The object's class, as IzelClass with one reference for the caller (a
  /// class hands out itself). E_POINTER for a null clazz; E_FAIL when the
  /// class of a persistent object is gone; otherwise the status of the query.
  virtual HRESULT GetClass(IzelClass** clazz) = 0;
  /// Not supported: E_NOTIMPL (a persistent object: E_FAIL when its class is
  /// gone; a temporary object: E_FAIL always). Nothing is written.
  virtual HRESULT IsType(ULONG count, const GUID* types, ULONG* index) = 0;
  /// Not supported: E_NOTIMPL. An object checks error first (E_POINTER for
  /// null) and sets *error to null.
  virtual HRESULT Check(IzelError** error) = 0;
  /// A class of a persistent storage writes its class file (as IPersistFile
  /// Save of the class with the path of GetCurFile): S_OK; E_FAIL when the
  /// class has no storage, its storage has no file name yet, the class is
  /// not loaded or not changed; the load status of a class whose file could
  /// not be read; the statuses of writing a file (docs/platform-statuses.md).
  /// The error argument is not used. Saving the storage is the usual way to
  /// write a store: it writes every changed class in one atomic step.
  /// Objects and temporary classes: not supported, E_NOTIMPL (an object
  /// checks error first: E_POINTER for null, *error set to null).
  virtual HRESULT Commit(IzelError** error) = 0;
  /// A class of a persistent storage loads its file when it has not yet
  /// (S_OK, or the load's failure); it does not undo changes in memory.
  /// Objects and temporary classes: not supported, E_NOTIMPL.
  virtual HRESULT Revert() = 0;
  /// An enumerator of the attribute ids of the value records, with one
  /// reference for the caller; it keeps this object alive. An object lists
  /// the ids of the values it holds, in the order they were made (records of
  /// attributes undefined since included); a class first reads its file and
  /// makes the missing values, then lists one id for every attribute of its
  /// base chain; a temporary class lists the attribute ids its objects used,
  /// ascending. E_POINTER for a null ids; E_OUTOFMEMORY; a class's load
  /// status.
  virtual HRESULT EnumAttributes(IzelEnumAttributeID** ids) = 0;

  /// @name Setters
  /// Each stores the value of attribute aid, with the statuses described
  /// for the interface: S_OK; ZEL_E_ATTRIBUTENOTDEFINED; ZEL_E_TYPEMISMATCH;
  /// E_OUTOFMEMORY; E_NOTIMPL on a temporary class. A temporary object makes
  /// the record with the setter's type on first use. The array setters copy
  /// the first count elements; E_POINTER for null values with a non-zero
  /// count, a null string or a null string element (a persistent holder
  /// checks these after the type test, a temporary object before it makes a
  /// record).
  ///@{

  /// Sets an I32 value.
  virtual HRESULT SetI32(ULONG aid, LONG value) = 0;
  /// Sets a U32 value.
  virtual HRESULT SetU32(ULONG aid, ULONG value) = 0;
  /// Sets an F64 value.
  virtual HRESULT SetF64(ULONG aid, double value) = 0;
  /// Sets a string value to a copy of value (up to its terminator).
  /// E_POINTER for a null value.
  virtual HRESULT SetString(ULONG aid, LPCOLESTR value) = 0;
  /// Sets a reference value to object, or clears it with null.
  ///
  /// Persistent objects and classes: a reference owns what it names. object
  /// is adopted, with everything its own references name, into the class
  /// that owns this holder (the class itself, or this object's home class);
  /// then the object that the old value named is released from that class
  /// (it leaves the store's files unless something else still names it). An
  /// object that no class owns yet (one just made by CreateInstance) holds
  /// what it names itself, until a class adopts it. E_INVALIDARG when object
  /// is not an object of this module's persistent storage (a class, a
  /// temporary object, a caller's own implementation); E_FAIL when object
  /// already belongs to a class, to another storage, is already in the
  /// table, or when the references would lead back to this holder; the
  /// storage's status when it refuses the object. Nothing changes on
  /// failure.
  ///
  /// Temporary objects: only the object's id is kept (read through its
  /// GetID, whose failure is returned); no reference is held. E_POINTER
  /// for a null object.
  virtual HRESULT SetReference(ULONG aid, IzelObject* object) = 0;
  /// Sets a GUID value.
  virtual HRESULT SetGuid(ULONG aid, REFGUID value) = 0;
  /// Not supported: blob values are never stored. E_NOTIMPL when the record
  /// has no type yet (a temporary object), ZEL_E_TYPEMISMATCH otherwise
  /// (including a record of zelBlobType). The blob is not used.
  virtual HRESULT SetBlob(ULONG aid, IzelBlob* blob) = 0;
  /// Sets an I32 array to the first count values.
  virtual HRESULT SetI32Array(ULONG aid, ULONG count, const LONG* values) = 0;
  /// Sets a U32 array to the first count values.
  virtual HRESULT SetU32Array(ULONG aid, ULONG count, const ULONG* values) = 0;
  /// Sets an F64 array to the first count values.
  virtual HRESULT SetF64Array(ULONG aid, ULONG count, const double* values) = 0;
  /// Sets a string array to copies of the first count strings.
  virtual HRESULT SetStringArray(ULONG aid, ULONG count, const LPCOLESTR* values) = 0;
  /// Sets a reference array to the first count objects; a null element is
  /// an empty cell. As SetReference for each element, all or none: the new
  /// objects are adopted, then those the old array named are released.
  /// E_INVALIDARG for null objects with a non-zero count (persistent
  /// holders). Temporary objects keep the ids only; E_POINTER for a null
  /// element or a null array with a non-zero count; the first failing GetID
  /// is returned and nothing is stored.
  virtual HRESULT SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) = 0;
  /// Sets a GUID array to the first count values.
  virtual HRESULT SetGuidArray(ULONG aid, ULONG count, const GUID* values) = 0;
  ///@}

  /// @name Getters
  /// Each reads the value of attribute aid, with the statuses described for
  /// the interface: S_OK; E_POINTER for a null out pointer (checked before
  /// the record is looked up, so nothing is made); ZEL_E_ATTRIBUTENOTDEFINED;
  /// ZEL_E_TYPEMISMATCH; E_OUTOFMEMORY; E_NOTIMPL on a temporary class. Out
  /// arguments are written only on success. A getter of an attribute without
  /// a value makes its record (on a class this marks the class and the
  /// storage changed). A temporary object's getter on a new attribute id
  /// makes a record without type, which then matches no getter
  /// (ZEL_E_TYPEMISMATCH).
  ///
  /// The array getters copy the first min(count, n) elements of the n held
  /// into values and set *fetched to n (the total, not the number copied),
  /// so count 0 asks for the size; values may be null when count is 0.
  ///@{

  /// Reads an I32 value.
  virtual HRESULT GetI32(ULONG aid, LONG* value) = 0;
  /// Reads a U32 value.
  virtual HRESULT GetU32(ULONG aid, ULONG* value) = 0;
  /// Reads an F64 value.
  virtual HRESULT GetF64(ULONG aid, double* value) = 0;
  /// *value = a copy of the string from CoTaskMemAlloc (the empty string when
  /// none was set); the caller frees it with CoTaskMemFree.
  virtual HRESULT GetString(ULONG aid, LPOLESTR* value) = 0;
  /// The object a reference value names, with one reference for the caller;
  /// S_OK with null when the value is empty.
  ///
  /// Persistent holders: the object is looked up in the owning class; E_FAIL
  /// (and null) when the class does not own an object with the stored id.
  /// On an object (not on a class), the first read that finds the object
  /// named by a value read from a file marks the home class and the storage
  /// changed; GetReferenceArray does the same.
  /// Temporary objects: the object is looked up in the temporary storage;
  /// ZEL_E_OBJECTNOTFOUND when it holds no object with that id (a removed
  /// object, or one of another storage).
  virtual HRESULT GetReference(ULONG aid, IzelObject** object) = 0;
  /// Reads a GUID value.
  virtual HRESULT GetGuid(ULONG aid, GUID* value) = 0;
  /// Not supported: E_NOTIMPL when the record has no type (a temporary
  /// object), ZEL_E_TYPEMISMATCH otherwise. *blob is never written.
  virtual HRESULT GetBlob(ULONG aid, IzelBlob** blob) = 0;
  /// Copies an I32 array; fetched may be null.
  virtual HRESULT GetI32Array(ULONG aid, ULONG count, LONG* values, ULONG* fetched) = 0;
  /// Copies a U32 array; fetched may be null.
  virtual HRESULT GetU32Array(ULONG aid, ULONG count, ULONG* values, ULONG* fetched) = 0;
  /// Copies an F64 array; fetched may be null.
  virtual HRESULT GetF64Array(ULONG aid, ULONG count, double* values, ULONG* fetched) = 0;
  /// values[i] = a copy of string i from zelAlloc, which the caller frees
  /// with zelFree or CoTaskMemFree. E_POINTER for a null fetched; on
  /// E_OUTOFMEMORY the copies made are freed again and none is handed out.
  virtual HRESULT GetStringArray(ULONG aid, ULONG count, LPOLESTR* values, ULONG* fetched) = 0;
  /// objects[i] = the object cell i names, with one reference for the
  /// caller, or null for an empty cell or, on a persistent holder, an
  /// object the owning class does not hold (S_OK all the same). E_POINTER
  /// for null objects with a non-zero count. Persistent holders: E_POINTER
  /// for a null fetched. Temporary objects: fetched may be null unless count
  /// is 0; S_FALSE when fewer than count were held; ZEL_E_OBJECTNOTFOUND
  /// (nothing handed out) when a cell names no object of the storage;
  /// E_FAIL when the storage is gone.
  virtual HRESULT GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects,
                                    ULONG* fetched) = 0;
  /// Copies a GUID array; fetched may be null.
  virtual HRESULT GetGuidArray(ULONG aid, ULONG count, GUID* values, ULONG* fetched) = 0;
  ///@}

  /// Not supported: E_POINTER for a null reference, otherwise E_NOTIMPL.
  /// Use GetReferenceArray and SetReferenceArray with the changed array.
  virtual HRESULT AddToReferenceArray(ULONG aid, IzelObject* reference) = 0;
  /// Not supported: E_POINTER for a null reference, otherwise E_NOTIMPL.
  /// Use GetReferenceArray and SetReferenceArray with the changed array.
  virtual HRESULT RemoveFromReferenceArray(ULONG aid, IzelObject* reference) = 0;
  /// Not supported: E_NOTIMPL (a class checks refs first: E_POINTER for
  /// null, *refs set to null). Use GetReferenceArray.
  virtual HRESULT GetReferenceArrayAsEnum(IzelQuery* query, ULONG aid, IzelEnumID** refs) = 0;
  /// Not supported: E_NOTIMPL (a class checks clone first: E_POINTER for
  /// null, *clone set to null). IzelStorage CreateInstance makes an object
  /// with copies of its class's class-level values.
  virtual HRESULT Clone(BOOL differential, IzelObject** clone) = 0;
  /// kZelAccessReadWrite (3) or kZelAccessRead (1). A class of a persistent
  /// storage answers 1 when it was found through a base storage, or when
  /// its class file or the index file may not be written by this process;
  /// an object answers what its home class answers, 3 when it has none; a
  /// temporary object answers 3. E_POINTER for a null access; E_NOTIMPL on a
  /// temporary class.
  virtual HRESULT GetAccess(ULONG* access) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT SetAccess(ULONG access) = 0;
  /// The storage that holds this class or object, as IzelStorage with one
  /// reference for the caller. E_POINTER for a null storage; E_FAIL when
  /// there is none (a class made through its class id, an object removed
  /// from its storage, a storage that is gone); otherwise the query's
  /// status.
  virtual HRESULT GetStorage(IzelStorage** storage) = 0;
};

/// The definition of one typed attribute of a class (read side): its
/// attribute id, name, value type and storage kind.
///
/// A meta-attribute is made by IzelClassEx DefineAttribute or read from a
/// class file, and stays alive as long as its class's definition list or a
/// caller holds it. The meta-attributes of a temporary class are made by its
/// objects' first values and answer this interface only.
struct IzelMetaAttribute : IUnknown {
  /// The interface id of IzelMetaAttribute.
  static constexpr IID kIid = {
      0x5E7C7ABC, 0x2AF6, 0x4136, {0xBB, 0xC0, 0x13, 0x8F, 0xD7, 0x66, 0x13, 0x35}};
  /// The attribute id. E_POINTER for a null id; S_OK.
  virtual HRESULT GetID(ULONG* id) = 0;
  /// A copy of the name from zelAlloc, freed with zelFree. E_POINTER for a
  /// null name; E_OUTOFMEMORY. A temporary meta-attribute has no name:
  /// E_NOTIMPL, *name untouched.
  virtual HRESULT GetName(LPOLESTR* name) = 0;
  /// The value type. E_POINTER for a null type; S_OK.
  virtual HRESULT GetType(zelAttributeType* type) = 0;
  /// The storage kind given at definition (zelDynamicStorage for a temporary
  /// meta-attribute). E_POINTER for a null storage; S_OK.
  virtual HRESULT GetStorage(zelAttributeStorage* storage) = 0;
};

/// The edit side of a meta-attribute of a persistent storage.
///
/// Setters that mark the owning class and its storage changed say so; the
/// others change only the meta-attribute (the change is still written by the
/// next save of the class). No setter checks a type, storage kind or client
/// against its enumeration. A meta-attribute whose class is gone keeps
/// working on its own fields.
struct IzelMetaAttributeEx : IzelMetaAttribute {
  /// The interface id of IzelMetaAttributeEx.
  static constexpr IID kIid = {
      0x83BC5654, 0x0FB7, 0x4D79, {0x9A, 0xC9, 0x2D, 0xFD, 0xB9, 0x73, 0xB8, 0xD6}};
  /// Sets the storage kind; marks the class changed. S_OK.
  virtual HRESULT SetStorage(zelAttributeStorage storage) = 0;
  /// Sets the value type; marks the class changed. S_OK. Values already made
  /// keep their type, the reference and enumeration types stay.
  virtual HRESULT SetType(zelAttributeType type) = 0;
  /// Sets the class that reference values should name. E_FAIL (with an
  /// error object) unless the type is zelReferenceType or
  /// zelReferenceArrayType; S_OK. Nothing checks values against it.
  virtual HRESULT SetReferenceType(REFGUID clsid) = 0;
  /// The reference type (the null GUID when not set). E_POINTER for a null
  /// clsid; E_FAIL unless the type is a reference type; S_OK.
  virtual HRESULT GetReferenceType(GUID* clsid) = 0;
  /// Sets the enumeration that supplies integer values. E_FAIL (with an
  /// error object) unless the type is zelI32Type, zelU32Type,
  /// zelI32ArrayType or zelU32ArrayType; S_OK. Nothing checks values
  /// against it.
  virtual HRESULT SetEnumerationType(REFGUID eid) = 0;
  /// The enumeration type. E_POINTER for a null eid; E_FAIL unless the type
  /// is one of the four integer types; S_OK.
  virtual HRESULT GetEnumerationType(GUID* eid) = 0;
  /// Sets the description to a copy of text; marks the class changed.
  /// E_POINTER for a null text; E_OUTOFMEMORY; S_OK.
  virtual HRESULT SetDescription(LPCOLESTR text) = 0;
  /// A copy of the description from zelAlloc, freed with zelFree (empty
  /// when none). E_POINTER for a null text; E_OUTOFMEMORY; S_OK.
  virtual HRESULT GetDescription(LPOLESTR* text) = 0;
  /// Sets the indexed flag (any non-zero value sets it); marks the class
  /// changed. S_OK. The flag is recorded only: no index is built.
  virtual HRESULT SetIndexed(BOOL indexable) = 0;
  /// S_OK when the indexed flag is set, S_FALSE when it is clear.
  virtual HRESULT IsIndexed() = 0;
  /// The related attribute id recorded as the possibilities (0 for none).
  /// E_POINTER for a null aid; S_OK when it is non-zero, S_FALSE when 0.
  virtual HRESULT GetPossibilities(ULONG* aid) = 0;
  /// Records aid as the possibilities. E_POINTER for aid 0 (so it cannot be
  /// cleared); E_FAIL while a default is set; S_OK.
  virtual HRESULT SetPossibilities(ULONG aid) = 0;
  /// The related attribute id recorded as the default (0 for none).
  /// E_POINTER for a null aid; S_OK when it is non-zero, S_FALSE when 0.
  virtual HRESULT GetDefault(ULONG* aid) = 0;
  /// Records aid as the default. E_POINTER for aid 0 (so it cannot be
  /// cleared); E_FAIL while possibilities are set; S_OK.
  virtual HRESULT SetDefault(ULONG aid) = 0;
  /// The storage version in which the attribute was defined. E_POINTER for
  /// a null ver; S_OK.
  virtual HRESULT GetVersionAdded(LONG* ver) = 0;
  /// The storage version in which the attribute was undefined, -1 while it
  /// is defined. E_POINTER for a null ver; S_OK.
  virtual HRESULT GetVersionRemoved(LONG* ver) = 0;
  /// Adds client to the set of clients (present already: no change). S_OK;
  /// E_OUTOFMEMORY.
  virtual HRESULT AddClient(zelClient client) = 0;
  /// Removes client from the set. E_FAIL when it is not in the set; S_OK.
  virtual HRESULT RemoveClient(zelClient client) = 0;
  /// Copies the clients, smallest first, until count are copied or the set
  /// ends; *fetched = the number copied (not the total). E_POINTER for a
  /// null clients or fetched; S_OK when count were copied, S_FALSE when
  /// fewer.
  virtual HRESULT GetClients(ULONG count, zelClient* clients, ULONG* fetched) = 0;
};

/// A class of the schema (read side); a class is also an object
/// (IzelObject), holding the class-level values.
///
/// A class of a persistent storage that was listed by its index is read from
/// its class file on the first operation that needs its definition; the
/// methods below say which ones do not read it. A class made directly through
/// CLSID_ZelXmlClass has no storage and works in memory only.
struct IzelClass : IzelObject {
  /// The interface id of IzelClass.
  static constexpr IID kIid = {
      0xDDD89645, 0xF46A, 0x433E, {0xA8, 0x14, 0xA1, 0x48, 0x3A, 0x0A, 0x28, 0x12}};
  /// A copy of the class name from zelAlloc, freed with zelFree. Does not
  /// load. E_POINTER for a null name; E_OUTOFMEMORY; S_OK. A temporary class
  /// has no name: E_NOTIMPL.
  virtual HRESULT GetName(LPOLESTR* name) = 0;
  /// The base class as IzelClass with one reference for the caller; S_FALSE
  /// and null when there is none. Does not load this class. E_POINTER for a
  /// null clazz; E_FAIL when the base class name matches no class of the
  /// storage or its base storages, or the chain would come back to this
  /// class. A temporary class: E_NOTIMPL.
  virtual HRESULT GetBaseClass(IzelClass** clazz) = 0;
  /// The meta-attribute aid of this class or of its base chain, as
  /// IzelMetaAttribute with one reference for the caller (query it for
  /// IzelMetaAttributeEx to edit it). E_POINTER for a null meta;
  /// ZEL_E_ATTRIBUTENOTDEFINED; a load status.
  virtual HRESULT GetMetaAttribute(ULONG aid, IzelMetaAttribute** meta) = 0;
  /// An enumerator of the attribute ids that this class itself defines, in
  /// definition order (the base classes' are not listed), with one
  /// reference for the caller. E_POINTER for a null metas; E_OUTOFMEMORY; a
  /// load status. A temporary class lists its attribute ids ascending.
  virtual HRESULT EnumMetaAttributes(IzelEnumAttributeID** metas) = 0;
};

/// The edit side of a class of a persistent storage.
struct IzelClassEx : IzelClass {
  /// The interface id of IzelClassEx.
  static constexpr IID kIid = {
      0xBB6FF298, 0x5F99, 0x457B, {0xAE, 0x40, 0x37, 0x85, 0x1D, 0xFF, 0x2A, 0x02}};
  /// Sets the description to a copy of text; marks the class changed (not the
  /// storage: IsDirty of the storage stays as it was, yet the storage's next
  /// Save writes the class). E_POINTER for a null text; E_OUTOFMEMORY; a load
  /// status; S_OK.
  virtual HRESULT SetDescription(LPCOLESTR text) = 0;
  /// A copy of the description from zelAlloc, freed with zelFree. E_POINTER
  /// for a null text; E_OUTOFMEMORY; a load status; S_OK.
  virtual HRESULT GetDescription(LPOLESTR* text) = 0;
  /// The neo id, the class's numeric id. E_POINTER for a null neoid; a load
  /// status; S_OK.
  virtual HRESULT GetNeoID(LONG* neoid) = 0;
  /// The storage version in which the class was defined. E_POINTER; a load
  /// status; S_OK.
  virtual HRESULT GetVersionAdded(LONG* ver) = 0;
  /// The storage version in which the class was undefined, -1 while it is
  /// defined. E_POINTER; a load status; S_OK.
  virtual HRESULT GetVersionRemoved(LONG* ver) = 0;
  /// zelExternal when the class was found through a base storage, else
  /// zelInternal. Does not load. E_POINTER for a null locality; S_OK.
  virtual HRESULT GetLocality(zelLocality* locality) = 0;
  /// Defines attribute aid named name, with its value type, storage kind and
  /// version added ver, and makes its class-level value; marks the class and
  /// the storage changed. *meta receives the new meta-attribute with one
  /// reference for the caller.
  ///
  /// E_POINTER for a null meta or name; ZEL_E_ATTRIBUTEALREADYDEFINED (with
  /// an error object naming the class that has it) when this class, its base
  /// chain or a class derived from it already defines the id or the name
  /// (names compare exactly), or a derived class or object holds a value of
  /// that id of another type; E_OUTOFMEMORY; a load status. Type, storage
  /// kind and version are not checked. Any value of the storage kind is kept
  /// once, in the class and in each object alike.
  virtual HRESULT DefineAttribute(ULONG aid, LPCOLESTR name, zelAttributeType type,
                                  zelAttributeStorage storage, LONG ver,
                                  IzelMetaAttributeEx** meta) = 0;
  /// Undefines attribute aid of this class. When ver is its version added,
  /// the meta-attribute and the class-level value are removed, as if never
  /// defined; otherwise nothing changes while the attribute is still defined
  /// (version removed -1), and an attribute undefined in an earlier version
  /// gets version removed ver and loses its class-level value. S_OK;
  /// ZEL_E_ATTRIBUTENOTDEFINED when this class does not itself define aid
  /// (an inherited attribute is undefined on its own class); a load status.
  /// Values of aid that objects hold stay in them.
  virtual HRESULT UndefineAttribute(ULONG aid, LONG ver) = 0;
};

/// An enumerator of GUIDs (class, enumeration or object ids). It keeps the
/// object whose collection it walks alive and reads the collection as it is
/// at each call: an id added ahead of the position is handed out when the
/// position reaches it. Next, Skip and Reset answer E_OUTOFMEMORY when
/// memory runs out.
struct IzelEnumID : IUnknown {
  /// The interface id of IzelEnumID.
  static constexpr IID kIid = {
      0x798D06C9, 0x4F44, 0x407F, {0xB8, 0xF8, 0xA2, 0x4F, 0x5C, 0x1D, 0x4C, 0x3A}};
  /// Copies up to count ids into ids and moves past them; *fetched (when not
  /// null) = the number copied. S_OK when count came, S_FALSE when fewer.
  /// E_POINTER for a null ids, or a null fetched with a count other than 1.
  /// The ids of a persistent storage (its own, then a base storage's) come
  /// through a chain: E_INVALIDARG for count 0 there, and fetched may be null
  /// for any count.
  virtual HRESULT Next(ULONG count, GUID* ids, ULONG* fetched) = 0;
  /// Moves past count ids. S_OK when count were passed, S_FALSE when the end
  /// came first.
  virtual HRESULT Skip(ULONG count) = 0;
  /// Starts again at the first id. S_OK.
  virtual HRESULT Reset() = 0;
  /// A new enumerator at the same position, with one reference for the
  /// caller. E_POINTER for a null clone; E_OUTOFMEMORY. A clone moves
  /// independently, except that the clone of a chain shares the chain's
  /// parts (taking ids through one advances both).
  virtual HRESULT Clone(IzelEnumID** clone) = 0;
};

/// An enumerator of attribute ids. As IzelEnumID, with 32-bit ids; it keeps
/// its class or object alive, reads the collection as it is at each call,
/// and answers E_OUTOFMEMORY when memory runs out.
struct IzelEnumAttributeID : IUnknown {
  /// The interface id of IzelEnumAttributeID.
  static constexpr IID kIid = {
      0x31E77F16, 0x6023, 0x43C5, {0x87, 0x5E, 0xF7, 0x20, 0x23, 0x78, 0xC9, 0xBC}};
  /// Copies up to count ids; *fetched (when not null) = the number copied.
  /// S_OK when count came, S_FALSE when fewer; E_POINTER for a null ids, or a
  /// null fetched with a count other than 1.
  virtual HRESULT Next(ULONG count, ULONG* ids, ULONG* fetched) = 0;
  /// Moves past count ids. S_OK, or S_FALSE when the end came first.
  virtual HRESULT Skip(ULONG count) = 0;
  /// Starts again at the first id. S_OK.
  virtual HRESULT Reset() = 0;
  /// A new enumerator at the same position, with one reference for the
  /// caller. E_POINTER for a null clone; E_OUTOFMEMORY.
  virtual HRESULT Clone(IzelEnumAttributeID** clone) = 0;
};

/// An enumerator of the base storages of a persistent storage
/// (IzelStorageEx EnumBaseStorageEx), in the order they were added. It walks
/// the storage's live list and keeps the storage alive.
struct IzelEnumStorageEx : IUnknown {
  /// The interface id of IzelEnumStorageEx.
  static constexpr IID kIid = {
      0x372D32E4, 0x2660, 0x41D2, {0x90, 0xD1, 0x77, 0xA3, 0x23, 0x5F, 0x2F, 0x12}};
  /// storages[i] receives a base storage as IzelStorageEx with one reference
  /// for the caller, up to count of them; *fetched (when not null) = the
  /// number delivered. S_OK when at least one came, S_FALSE when none.
  /// count 0 counts instead: *fetched = the number left, the position stays,
  /// S_OK (E_POINTER for a null fetched). E_POINTER for a null storages with
  /// a non-zero count.
  virtual HRESULT Next(ULONG count, IzelStorageEx** storages, ULONG* fetched) = 0;
  /// Moves past count base storages. S_OK when count were passed; E_FAIL
  /// when the end came first.
  virtual HRESULT Skip(ULONG count) = 0;
  /// Starts again at the first base storage. S_OK.
  virtual HRESULT Reset() = 0;
  /// A new enumerator at the same position, with one reference for the
  /// caller. E_POINTER for a null clone; E_OUTOFMEMORY.
  virtual HRESULT Clone(IzelEnumStorageEx** clone) = 0;
};

/// A named set of members, each a name with a 32-bit signed value, kept by a
/// persistent storage and saved in its index file.
///
/// Member names are unique and compared exactly (case matters). Changing
/// members does not mark the storage changed (its IsDirty does not report
/// it), but every Save of the storage writes them.
struct IzelEnumerationEx : IUnknown {
  /// The interface id of IzelEnumerationEx.
  static constexpr IID kIid = {
      0xDC9BEC2B, 0xF723, 0x4683, {0x83, 0x6F, 0x8C, 0x5E, 0x64, 0xC3, 0x6A, 0x08}};
  /// The enumeration id. E_POINTER for a null eid; S_OK.
  virtual HRESULT GetID(GUID* eid) = 0;
  /// A copy of the name from zelAlloc, freed with zelFree. E_POINTER for a
  /// null name; E_OUTOFMEMORY; S_OK.
  virtual HRESULT GetName(LPOLESTR* name) = 0;
  /// zelExternal once the enumeration was handed out through a base
  /// storage, else zelInternal. E_POINTER for a null locality; S_OK.
  virtual HRESULT GetLocality(zelLocality* locality) = 0;
  /// Adds a member. E_POINTER for a null name; E_INVALIDARG (with an error
  /// object) when a member of that name exists (its value stays);
  /// E_OUTOFMEMORY; S_OK. The empty name is a valid member name.
  virtual HRESULT AddMember(LPCOLESTR name, LONG value) = 0;
  /// Removes a member. E_POINTER for a null name; E_INVALIDARG when there is
  /// no member of that name; S_OK.
  virtual HRESULT RemoveMember(LPCOLESTR name) = 0;
  /// The value of a member. E_POINTER for a null name or value;
  /// E_INVALIDARG when there is no member of that name (*value untouched);
  /// S_OK.
  virtual HRESULT GetMemberValue(LPCOLESTR name, LONG* value) = 0;
  /// Changes the value of a member. E_POINTER for a null name; E_INVALIDARG
  /// when there is no member of that name (none is added); S_OK.
  virtual HRESULT SetMemberValue(LPCOLESTR name, LONG value) = 0;
  /// An enumerator of the member names in code-unit order, with one
  /// reference for the caller; each name it hands out is a copy the caller
  /// frees with CoTaskMemFree. E_POINTER for a null names; E_OUTOFMEMORY;
  /// S_OK.
  virtual HRESULT EnumNames(IEnumString** names) = 0;
};

/// A store of classes, objects and enumerations.
///
/// Answered by the persistent storage (ZelXmlStorage, with IzelStorageEx,
/// IzelGeneratorInfo and IPersistFile) and by the temporary storage
/// (ZelXmlTemporaryStorage, with IPersistFile). Many methods are declared but
/// not supported by either; their comments give the fixed status and
/// docs/guide.md what to use instead.
struct IzelStorage : IUnknown {
  /// The interface id of IzelStorage.
  static constexpr IID kIid = {
      0xF9DC4A2D, 0x2AF6, 0x4D0F, {0xA6, 0x74, 0x3D, 0xC5, 0xC5, 0xC3, 0xF0, 0xB7}};
  /// A copy of the full path of the index file last loaded or saved (empty
  /// before), from zelAlloc, freed with zelFree. E_POINTER; E_OUTOFMEMORY;
  /// S_OK. Temporary storage: E_NOTIMPL.
  virtual HRESULT GetURL(LPOLESTR* url) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT SetLocale(zelLocale locale) = 0;
  /// Not supported: E_NOTIMPL, *locale untouched (persistent storage:
  /// E_POINTER for a null locale first).
  virtual HRESULT GetLocale(zelLocale* locale) = 0;
  /// Not supported: E_NOTIMPL (persistent storage: E_POINTER for a null
  /// query, *query set to null).
  virtual HRESULT CreateClassQuery(REFGUID clsid, BOOL deep, zelQueryOperator op,
                                   IzelQuery** query) = 0;
  /// Not supported: as CreateClassQuery.
  virtual HRESULT CreateObjectQuery(REFGUID clsid, BOOL deep, zelQueryOperator op,
                                    IzelQuery** query) = 0;
  /// The class clsid as IzelClass with one reference for the caller
  /// (query it for IzelClassEx to edit the schema). The persistent storage
  /// searches itself, then its base storages depth-first in the order
  /// added; a class found through a base storage becomes read-only and
  /// external. Does not load the class. E_POINTER for a null clazz;
  /// ZEL_E_CLASSNOTFOUND; S_OK. A temporary storage knows the classes its
  /// objects were made of, and checks the id first (ZEL_E_CLASSNOTFOUND
  /// also for a null clazz).
  virtual HRESULT GetClass(REFGUID clsid, IzelClass** clazz) = 0;
  /// An enumerator of class ids, with one reference for the caller:
  /// persistent storage: its own classes (in GUID order), then those of the
  /// first base storage whose EnumClasses succeeds; temporary storage: its
  /// classes. The query is not used (it may be null). E_POINTER for a null
  /// classes; E_OUTOFMEMORY; S_OK.
  virtual HRESULT EnumClasses(IzelQuery* query, IzelEnumID** classes) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT AddObserver(ULONG events, REFGUID clsid, IzelStorageObserver* observer) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT RemoveObserver(IzelStorageObserver* observer) = 0;
  /// Does nothing: S_OK (*error untouched). Nothing is written before
  /// IPersistFile Save, which is what writes a store.
  virtual HRESULT Commit(ULONG flags, IzelError** error) = 0;
  /// Does nothing: S_OK. To drop changes, release the storage and load it
  /// again.
  virtual HRESULT Revert() = 0;
  /// Not supported: E_NOTIMPL. The zelxml tool's export command writes a
  /// store as JSON.
  virtual HRESULT ExportToFile(ULONG count, const GUID* object_ids, LPCOLESTR file_name) = 0;
  /// Not supported: E_NOTIMPL. The zelxml tool's import command reads JSON.
  virtual HRESULT ImportFromFile(LPCOLESTR file_name) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT ReserveSpace(REFGUID clsid, ULONG count) = 0;
  /// A new object of class clsid with a new id, held by the storage, with
  /// one reference for the caller; deep is not used.
  ///
  /// Persistent storage: the object starts with deep copies of the class's
  /// class-level values (the objects these name copied too); a class of a
  /// base storage may be used. The object is saved only once a reference
  /// value of a class, or of an object a class owns, names it.
  /// ZEL_E_CLASSNOTFOUND; a load status of the class; E_FAIL when the copied
  /// references form a cycle or nest deeper than 1,024 levels;
  /// E_OUTOFMEMORY. Temporary storage: the class is made when new; the
  /// status of the GUID generator.
  /// E_POINTER for a null instance (not written on failure).
  virtual HRESULT CreateInstance(REFGUID clsid, BOOL deep, IzelObject** instance) = 0;
  /// count objects as by CreateInstance, into instances[0..count). Stops at
  /// the first failure and returns it; the objects made before stay in the
  /// array (each with one reference for the caller). count 0: instances[0]
  /// is set to null and S_FALSE returned, so the array needs room for one
  /// element even then. E_POINTER for a null instances. Temporary
  /// storage: not supported, E_NOTIMPL.
  virtual HRESULT CreateInstances(REFGUID clsid, ULONG count, IzelObject** instances) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT AddObjectAsRemote(IzelObject* object) = 0;
  /// Takes object objid out of the storage's object table (*error
  /// untouched). ZEL_E_OBJECTNOTFOUND when it is not there; S_OK.
  /// Persistent storage: marks the storage changed; an object that a class
  /// owns stays owned, and saved, by that class: clear the reference that
  /// names it to remove it from the files.
  virtual HRESULT RemoveObject(REFGUID objid, IzelError** error) = 0;
  /// Not supported: E_NOTIMPL. Call RemoveObject for each id.
  virtual HRESULT RemoveObjects(ULONG count, const GUID* ids) = 0;
  /// Temporary storage: the object objid with one reference for the caller;
  /// E_POINTER; ZEL_E_OBJECTNOTFOUND; S_OK. Persistent storage: not
  /// supported, E_POINTER for a null object, otherwise *object set to null
  /// and E_FAIL: objects are reached through the reference values of their
  /// classes and of other objects.
  virtual HRESULT GetObject(REFGUID objid, IzelObject** object) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT GetObjects(ULONG count, const GUID* ids, IzelObject** objects) = 0;
  /// Not supported: E_NOTIMPL, *value untouched. Use the object's GetI32.
  virtual HRESULT GetObjectI32Value(REFGUID objid, ULONG aid, LONG* value) = 0;
  /// Not supported: E_NOTIMPL (persistent storage: E_POINTER for a null
  /// value, otherwise *value set to 0). Use the object's GetU32.
  virtual HRESULT GetObjectU32Value(REFGUID objid, ULONG aid, ULONG* value) = 0;
  /// Not supported: E_NOTIMPL (persistent storage: E_POINTER for a null
  /// value, otherwise *value set to 0.0). Use the object's GetF64.
  virtual HRESULT GetObjectF64Value(REFGUID objid, ULONG aid, double* value) = 0;
  /// Not supported: E_NOTIMPL (persistent storage: E_POINTER for a null
  /// value, otherwise *value set to null). Use the object's GetString.
  virtual HRESULT GetObjectStringValue(REFGUID objid, ULONG aid, LPOLESTR* value) = 0;
  /// Not supported: E_NOTIMPL, *value untouched (persistent storage:
  /// E_POINTER for a null value). Use the object's GetGuid.
  virtual HRESULT GetObjectGuidValue(REFGUID objid, ULONG aid, GUID* value) = 0;
  /// Not supported: E_NOTIMPL, *value untouched (persistent storage:
  /// E_POINTER for a null value). Use the object's GetReference.
  virtual HRESULT GetObjectReferenceValue(REFGUID objid, ULONG aid, IzelObject** value) = 0;
  /// Temporary storage: an enumerator of the ids of its objects, with one
  /// reference for the caller; the query is not used. E_POINTER;
  /// E_OUTOFMEMORY; S_OK. Persistent storage: not supported, E_POINTER for a
  /// null query or objects, otherwise *objects set to null and E_FAIL.
  virtual HRESULT EnumObjects(IzelQuery* query, IzelEnumID** objects) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT AddIndex(REFGUID clsid, ULONG aid) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT RemoveIndex(REFGUID clsid, ULONG aid) = 0;
  /// Not supported: E_NOTIMPL.
  virtual HRESULT UpdateIndices() = 0;
};

/// The schema-editing side of a persistent storage.
struct IzelStorageEx : IzelStorage {
  /// The interface id of IzelStorageEx.
  static constexpr IID kIid = {
      0x7909D631, 0x8CA0, 0x4F37, {0xB4, 0x13, 0x7B, 0xA8, 0xA3, 0xF2, 0x06, 0x13}};
  /// Defines a class with id clsid, neo id neoid, name name, the base class
  /// base_class_id (the null GUID for none) and version added ver. The new
  /// class starts complete (no file to read) with copies of the base class's
  /// class-level values; it marks the storage changed, and its file is
  /// written by the next Save. *clazz receives it with one reference for the
  /// caller.
  ///
  /// E_POINTER for a null clazz or name; E_INVALIDARG (with an error object)
  /// for a name that cannot name a class file (empty, "." or "..", holding
  /// "/", "\", NUL or a control character, or naming the index file); E_FAIL
  /// (with an error object) when the id or the name is already used here or
  /// in a base storage; ZEL_E_CLASSNOTFOUND when the base class is not
  /// found; the base class's load status; E_OUTOFMEMORY.
  virtual HRESULT DefineClass(REFGUID clsid, LONG neoid, LPCOLESTR name, REFGUID base_class_id,
                              LONG ver, IzelClassEx** clazz) = 0;
  /// Undefines a class of this storage (base storages are not searched).
  /// When ver is its version added, the class leaves the storage (the next
  /// Save leaves it out of the index; its file is not deleted) and the
  /// storage is marked changed; otherwise nothing changes while the class is
  /// defined. The class is loaded first (its file keeps the versions).
  /// ZEL_E_CLASSNOTFOUND; a load status; S_OK.
  virtual HRESULT UndefineClass(REFGUID clsid, LONG ver) = 0;
  /// The class named name (exact comparison), searched as GetClass searches,
  /// as IzelClassEx with one reference for the caller. E_FAIL when no class
  /// has that name; E_POINTER for a null name or clazz; S_OK.
  virtual HRESULT GetClassByName(LPCOLESTR name, IzelClassEx** clazz) = 0;
  /// Appends storage to the base storages, whose classes and enumerations
  /// this storage then finds (read-only); the storage keeps a reference.
  /// Does not mark the storage changed, yet the next Save names it in the
  /// index. E_POINTER for null; the query's status (E_NOINTERFACE) for a
  /// storage that is not a persistent storage of this module; E_INVALIDARG
  /// when storage is this storage or already reaches it through its base
  /// storages; E_OUTOFMEMORY; S_OK. The same storage may be added twice.
  virtual HRESULT AddStorage(IzelStorage* storage) = 0;
  /// Removes the first entry of storage from the base storages. E_POINTER for
  /// null; E_NOINTERFACE for a storage not of this module; E_FAIL when it is
  /// not a base storage; S_OK.
  virtual HRESULT RemoveStorage(IzelStorage* storage) = 0;
  /// An enumerator of the base storages, with one reference for the caller.
  /// E_POINTER for a null storages; E_OUTOFMEMORY; S_OK.
  virtual HRESULT EnumBaseStorageEx(IzelEnumStorageEx** storages) = 0;
  /// Defines an enumeration with id eid and name name, kept by this storage
  /// and saved in its index; *enumeration receives it with one reference for
  /// the caller. Does not mark the storage changed. E_POINTER for a null name
  /// or enumeration; E_FAIL when the id or the name is used here or in a base
  /// storage; E_OUTOFMEMORY; S_OK.
  virtual HRESULT DefineEnumeration(REFGUID eid, LPCOLESTR name,
                                    IzelEnumerationEx** enumeration) = 0;
  /// Removes an enumeration of this storage (base storages are not
  /// searched). E_INVALIDARG when this storage has none with that id; S_OK.
  /// Does not mark the storage changed.
  virtual HRESULT UndefineEnumeration(REFGUID eid) = 0;
  /// The enumeration eid of this storage or of a base storage (then marked
  /// external), with one reference for the caller. E_POINTER for a null
  /// enumeration; E_FAIL when none has that id; S_OK.
  virtual HRESULT GetEnumeration(REFGUID eid, IzelEnumerationEx** enumeration) = 0;
  /// An enumerator of the enumeration ids: this storage's, then those of the
  /// first base storage whose EnumEnumerations succeeds. E_POINTER;
  /// E_OUTOFMEMORY; S_OK.
  virtual HRESULT EnumEnumerations(IzelEnumID** enums) = 0;
  /// Sets the schema version written into the index. S_OK; does not mark the
  /// storage changed.
  virtual HRESULT SetVersion(LONG ver) = 0;
  /// The schema version. E_POINTER for a null ver; S_OK.
  virtual HRESULT GetVersion(LONG* ver) = 0;
  /// Sets the storage id written into the index (a store saved or loaded
  /// without one gets a new one). S_OK; does not mark the storage changed.
  virtual HRESULT SetID(REFGUID stgid) = 0;
  /// The storage id. E_POINTER for a null stgid; S_OK.
  virtual HRESULT GetID(GUID* stgid) = 0;
};

/// Code-generator settings of a persistent storage: five strings kept in its
/// index file and read by code generators; the store itself does not use
/// them.
///
/// ZelXmlStorage keeps them: each setter stores a copy and marks the storage
/// changed (E_INVALIDARG for null, E_OUTOFMEMORY, S_OK); each getter hands
/// out a copy from zelAlloc, freed with zelFree, the empty string when never
/// set (E_POINTER, E_OUTOFMEMORY, S_OK). A class of a storage answers the
/// same interface: its getters read the storage's settings (E_FAIL when it
/// has no storage) and its setters answer E_FAIL and store nothing.
struct IzelGeneratorInfo : IUnknown {
  /// The interface id of IzelGeneratorInfo.
  static constexpr IID kIid = {
      0x08CA7E38, 0x4E8A, 0x43EF, {0x86, 0x41, 0xFF, 0x7D, 0xF8, 0x28, 0x89, 0xBD}};
  /// Sets the name of the generated source file.
  virtual HRESULT SetSourceFilename(LPCOLESTR name) = 0;
  /// The name of the generated source file.
  virtual HRESULT GetSourceFilename(LPOLESTR* name) = 0;
  /// Sets the name of the generated header file.
  virtual HRESULT SetHeaderFilename(LPCOLESTR name) = 0;
  /// The name of the generated header file.
  virtual HRESULT GetHeaderFilename(LPOLESTR* name) = 0;
  /// Sets the name of the generated constants file.
  virtual HRESULT SetConstantsFilename(LPCOLESTR name) = 0;
  /// The name of the generated constants file.
  virtual HRESULT GetConstantsFilename(LPOLESTR* name) = 0;
  /// Sets the name of the generated library.
  virtual HRESULT SetLibraryFilename(LPCOLESTR name) = 0;
  /// The name of the generated library.
  virtual HRESULT GetLibraryFilename(LPOLESTR* name) = 0;
  /// Sets the prefix of generated names.
  virtual HRESULT SetPrefix(LPCOLESTR prefix) = 0;
  /// The prefix of generated names.
  virtual HRESULT GetPrefix(LPOLESTR* prefix) = 0;
};

// Internal interfaces, outside the type library.

/// Renumbers a class (its neo id) or a meta-attribute (its attribute id).
/// An internal interface, outside the type library, for schema editors;
/// nothing in the module asks for it. Neither checks that the new id is free.
struct IzelNumericID : IUnknown {
  /// The interface id of IzelNumericID.
  static constexpr IID kIid = {
      0x155188EA, 0x578A, 0x4139, {0x88, 0x5E, 0x9D, 0xB0, 0xAC, 0xD1, 0x4D, 0x22}};
  /// A class: the neo id becomes value; nothing is loaded or marked changed;
  /// S_OK. A meta-attribute: its id becomes value and its class's
  /// class-level value moves along; E_FAIL when it has no class;
  /// E_INVALIDARG when another value of the class already has that id;
  /// nothing is marked changed; S_OK.
  virtual HRESULT SetNumericID(LONG value) = 0;
};

/// The generate-upgrade-code flag of a class, kept in its class file. An
/// internal interface, outside the type library; nothing in the module asks
/// for it.
struct IzelUpgradeCode : IUnknown {
  /// The interface id of IzelUpgradeCode.
  static constexpr IID kIid = {
      0xBEF02CBE, 0x8B33, 0x4CC2, {0x8A, 0x69, 0x7F, 0xBC, 0x0D, 0x5C, 0xB8, 0x3E}};
  /// Stores value as it is (tested for non-zero); nothing is marked changed.
  /// S_OK.
  virtual HRESULT SetGenerateUpgradeCode(ULONG value) = 0;
  /// S_OK when the flag is non-zero, S_FALSE when it is 0.
  virtual HRESULT IsGenerateUpgradeCode() = 0;
};

/// Free neo ids and attribute ids for schema editors. An internal interface
/// of the persistent storage, outside the type library; nothing in the
/// module asks for it. The unused arguments are not read.
struct IzelIdAllocator : IUnknown {
  /// The interface id of IzelIdAllocator.
  static constexpr IID kIid = {
      0x79C3B4A6, 0xBB02, 0x45D6, {0x88, 0xE4, 0x6A, 0x12, 0x86, 0xF8, 0x48, 0x46}};
  /// The smallest even number from 20 up that no class reachable from the
  /// storage uses as its neo id. E_POINTER for a null neoid; S_OK.
  virtual HRESULT GetNextNeoID(ULONG unused1, ULONG unused2, LONG* neoid) = 0;
  /// The smallest attribute id from 1 up that neither the class of neo id
  /// neoid, its base chain nor its derived classes use. E_POINTER for a null
  /// aid (*aid is otherwise set to 0 first); E_FAIL when no reachable class
  /// has that neo id or an attribute enumeration fails; S_OK.
  virtual HRESULT GetNextAttributeID(ULONG unused, LONG neoid, ULONG* aid) = 0;
  /// Reserved: does nothing, S_OK.
  virtual HRESULT Reserved1(ULONG unused) = 0;
  /// Reserved: does nothing, S_OK.
  virtual HRESULT Reserved2(ULONG unused1, ULONG unused2) = 0;
};

/// The version number written into a temporary storage file. An internal
/// interface of the temporary storage, outside the type library; Load sets
/// it from the file.
struct IzelStorageVersion : IUnknown {
  /// The interface id of IzelStorageVersion.
  static constexpr IID kIid = {
      0xC97CF8A8, 0x09E2, 0x4F9D, {0x9B, 0xB4, 0x0C, 0x4C, 0xF0, 0xA0, 0x48, 0xCA}};
  /// Sets the version the next Save writes. S_OK.
  virtual HRESULT SetStorageVersion(ULONG version) = 0;
  /// The version. E_POINTER for a null version; S_OK.
  virtual HRESULT GetStorageVersion(ULONG* version) = 0;
};

/// @name Interface ids
/// IID_X is X::kIid, for callers that spell interface ids the usual way.
///@{

/// The interface id of IzelObject.
inline constexpr const IID& IID_IzelObject = IzelObject::kIid;
/// The interface id of IzelClass.
inline constexpr const IID& IID_IzelClass = IzelClass::kIid;
/// The interface id of IzelClassEx.
inline constexpr const IID& IID_IzelClassEx = IzelClassEx::kIid;
/// The interface id of IzelMetaAttribute.
inline constexpr const IID& IID_IzelMetaAttribute = IzelMetaAttribute::kIid;
/// The interface id of IzelMetaAttributeEx.
inline constexpr const IID& IID_IzelMetaAttributeEx = IzelMetaAttributeEx::kIid;
/// The interface id of IzelStorage.
inline constexpr const IID& IID_IzelStorage = IzelStorage::kIid;
/// The interface id of IzelStorageEx.
inline constexpr const IID& IID_IzelStorageEx = IzelStorageEx::kIid;
/// The interface id of IzelEnumID.
inline constexpr const IID& IID_IzelEnumID = IzelEnumID::kIid;
/// The interface id of IzelEnumAttributeID.
inline constexpr const IID& IID_IzelEnumAttributeID = IzelEnumAttributeID::kIid;
/// The interface id of IzelEnumStorageEx.
inline constexpr const IID& IID_IzelEnumStorageEx = IzelEnumStorageEx::kIid;
/// The interface id of IzelEnumerationEx.
inline constexpr const IID& IID_IzelEnumerationEx = IzelEnumerationEx::kIid;
/// The interface id of IzelGeneratorInfo.
inline constexpr const IID& IID_IzelGeneratorInfo = IzelGeneratorInfo::kIid;
/// The interface id of IzelBlob.
inline constexpr const IID& IID_IzelBlob = IzelBlob::kIid;
/// The interface id of IzelQuery.
inline constexpr const IID& IID_IzelQuery = IzelQuery::kIid;
/// The interface id of IzelError.
inline constexpr const IID& IID_IzelError = IzelError::kIid;
/// The interface id of IzelStorageObserver.
inline constexpr const IID& IID_IzelStorageObserver = IzelStorageObserver::kIid;
/// The interface id of IzelNumericID.
inline constexpr const IID& IID_IzelNumericID = IzelNumericID::kIid;
/// The interface id of IzelUpgradeCode.
inline constexpr const IID& IID_IzelUpgradeCode = IzelUpgradeCode::kIid;
/// The interface id of IzelIdAllocator.
inline constexpr const IID& IID_IzelIdAllocator = IzelIdAllocator::kIid;
/// The interface id of IzelStorageVersion.
inline constexpr const IID& IID_IzelStorageVersion = IzelStorageVersion::kIid;
///@}
