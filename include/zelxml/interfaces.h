// The interfaces of the ZelXmlLib type library and the module's internal
// interfaces, with their interface ids.
//
// Conventions for every method: a 32-bit status is returned and no exception
// is thrown; a null out pointer gives E_POINTER; strings handed out are
// copies that the caller frees with zelFree or CoTaskMemFree; interface
// pointers handed out carry one reference for the caller. Array getters copy
// at most `count` elements and set `fetched` to the total number stored.
//
// A storage and everything reached from it must be used from one thread at a
// time.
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

// Declared by the type library; no class of the module implements them.
struct IzelBlob : IUnknown {
  // Each interface must declare its own kIid. If one left it out, the name would still compile but
  // resolve to the base's member, here the id of IUnknown, and QueryInterface would be asked for
  // the wrong interface.
  static constexpr IID kIid = {
      0x9032725F, 0x2A3B, 0x4152, {0x94, 0x68, 0xC0, 0xD9, 0x13, 0x0C, 0xB7, 0x37}};
};
// Adds no methods to IUnknown. The type still matters in signatures: the storage's query methods
// create it, and EnumClasses, EnumObjects and GetReferenceArrayAsEnum accept it.
struct IzelQuery : IUnknown {
  static constexpr IID kIid = {
      0xE81B5A58, 0x54B4, 0x4C4D, {0x9B, 0x2B, 0x18, 0xB7, 0x00, 0x9D, 0x64, 0x72}};
};
struct IzelError : IUnknown {
  static constexpr IID kIid = {
      0xDF96887C, 0x116B, 0x425C, {0x86, 0xB7, 0xBB, 0x20, 0x24, 0x92, 0x9C, 0x2C}};
};
struct IzelStorageObserver : IUnknown {
  static constexpr IID kIid = {
      0xCA547A3D, 0xF75B, 0x4E80, {0xB5, 0x2D, 0x5B, 0xD8, 0x77, 0xFE, 0x34, 0xBE}};
};

// A class or an object of a store: identity, class, and typed attribute
// values addressed by attribute id.
struct IzelObject : IUnknown {
  // The order of the virtual methods is part of the binary contract, because callers reach them by
  // their place in the virtual table. Inserting, removing or moving one breaks modules built
  // against the earlier order, also for IzelClass and IzelClassEx, whose methods follow these.
  static constexpr IID kIid = {
      0x5AD96471, 0xA008, 0x4A75, {0xA1, 0xF8, 0x6E, 0x55, 0xDA, 0x44, 0x5E, 0x3D}};
  virtual HRESULT GetID(GUID* id) = 0;
  virtual HRESULT GetClass(IzelClass** clazz) = 0;
  virtual HRESULT IsType(ULONG count, const GUID* types, ULONG* index) = 0;
  virtual HRESULT Check(IzelError** error) = 0;
  virtual HRESULT Commit(IzelError** error) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumAttributes(IzelEnumAttributeID** ids) = 0;

  // There is one setter and one getter for each of the 13 concrete value types, blob having no
  // array form. A further type would need a method in both groups, and placing it here would move
  // every later slot.
  virtual HRESULT SetI32(ULONG aid, LONG value) = 0;
  virtual HRESULT SetU32(ULONG aid, ULONG value) = 0;
  virtual HRESULT SetF64(ULONG aid, double value) = 0;
  virtual HRESULT SetString(ULONG aid, LPCOLESTR value) = 0;
  virtual HRESULT SetReference(ULONG aid, IzelObject* object) = 0;
  // A REFGUID is a C++ reference, so it has no null case to report with E_POINTER. A caller that
  // holds a pointer must check it before dereferencing.
  virtual HRESULT SetGuid(ULONG aid, REFGUID value) = 0;
  virtual HRESULT SetBlob(ULONG aid, IzelBlob* blob) = 0;
  // In the array setters, count is a number of elements, not bytes, and values must point to at
  // least that many.
  virtual HRESULT SetI32Array(ULONG aid, ULONG count, const LONG* values) = 0;
  virtual HRESULT SetU32Array(ULONG aid, ULONG count, const ULONG* values) = 0;
  virtual HRESULT SetF64Array(ULONG aid, ULONG count, const double* values) = 0;
  virtual HRESULT SetStringArray(ULONG aid, ULONG count, const LPCOLESTR* values) = 0;
  virtual HRESULT SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) = 0;
  virtual HRESULT SetGuidArray(ULONG aid, ULONG count, const GUID* values) = 0;

  virtual HRESULT GetI32(ULONG aid, LONG* value) = 0;
  virtual HRESULT GetU32(ULONG aid, ULONG* value) = 0;
  virtual HRESULT GetF64(ULONG aid, double* value) = 0;
  virtual HRESULT GetString(ULONG aid, LPOLESTR* value) = 0;
  virtual HRESULT GetReference(ULONG aid, IzelObject** object) = 0;
  virtual HRESULT GetGuid(ULONG aid, GUID* value) = 0;
  virtual HRESULT GetBlob(ULONG aid, IzelBlob** blob) = 0;
  // With 5 values stored and count 2, two are copied and fetched becomes 5. A fetched larger than
  // count therefore means the result was cut short: enlarge the buffer to fetched elements and
  // call again.
  virtual HRESULT GetI32Array(ULONG aid, ULONG count, LONG* values, ULONG* fetched) = 0;
  virtual HRESULT GetU32Array(ULONG aid, ULONG count, ULONG* values, ULONG* fetched) = 0;
  virtual HRESULT GetF64Array(ULONG aid, ULONG count, double* values, ULONG* fetched) = 0;
  // Each copied element is its own block to free. Free the smaller of count and fetched: with 5
  // stored and count 2, a loop up to fetched would run past the two elements written.
  virtual HRESULT GetStringArray(ULONG aid, ULONG count, LPOLESTR* values, ULONG* fetched) = 0;
  // As with strings, release the smaller of count and fetched pointers, since each one copied
  // carries a reference.
  virtual HRESULT GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects,
                                    ULONG* fetched) = 0;
  virtual HRESULT GetGuidArray(ULONG aid, ULONG count, GUID* values, ULONG* fetched) = 0;

  // Takes a single object, which spares the caller reading the whole array with GetReferenceArray
  // and writing it back with SetReferenceArray.
  virtual HRESULT AddToReferenceArray(ULONG aid, IzelObject* reference) = 0;
  virtual HRESULT RemoveFromReferenceArray(ULONG aid, IzelObject* reference) = 0;
  // The enumerator yields object ids, not interface pointers. Pass each id to
  // IzelStorage::GetObject to reach the object itself.
  virtual HRESULT GetReferenceArrayAsEnum(IzelQuery* query, ULONG aid, IzelEnumID** refs) = 0;
  virtual HRESULT Clone(BOOL differential, IzelObject** clone) = 0;
  virtual HRESULT GetAccess(ULONG* access) = 0;
  virtual HRESULT SetAccess(ULONG access) = 0;
  virtual HRESULT GetStorage(IzelStorage** storage) = 0;
};

// The definition of one typed attribute of a class (read side).
struct IzelMetaAttribute : IUnknown {
  static constexpr IID kIid = {
      0x5E7C7ABC, 0x2AF6, 0x4136, {0xBB, 0xC0, 0x13, 0x8F, 0xD7, 0x66, 0x13, 0x35}};
  // This id is the 32-bit attribute number that other methods take as aid, unlike the GUID from
  // IzelObject::GetID.
  virtual HRESULT GetID(ULONG* id) = 0;
  virtual HRESULT GetName(LPOLESTR* name) = 0;
  virtual HRESULT GetType(zelAttributeType* type) = 0;
  // Gives the storage kind of the attribute, an enumeration value. The method of the same name in
  // IzelObject hands out the IzelStorage interface instead.
  virtual HRESULT GetStorage(zelAttributeStorage* storage) = 0;
};

// The edit side of a meta-attribute.
struct IzelMetaAttributeEx : IzelMetaAttribute {
  // Derives from the read side, so an edit pointer converts to IzelMetaAttribute without a call.
  // The other direction needs QueryInterface with this id.
  static constexpr IID kIid = {
      0x83BC5654, 0x0FB7, 0x4D79, {0x9A, 0xC9, 0x2D, 0xFD, 0xB9, 0x73, 0xB8, 0xD6}};
  virtual HRESULT SetStorage(zelAttributeStorage storage) = 0;
  virtual HRESULT SetType(zelAttributeType type) = 0;
  virtual HRESULT SetReferenceType(REFGUID clsid) = 0;
  virtual HRESULT GetReferenceType(GUID* clsid) = 0;
  virtual HRESULT SetEnumerationType(REFGUID eid) = 0;
  virtual HRESULT GetEnumerationType(GUID* eid) = 0;
  virtual HRESULT SetDescription(LPCOLESTR text) = 0;
  virtual HRESULT GetDescription(LPOLESTR* text) = 0;
  virtual HRESULT SetIndexed(BOOL indexable) = 0;
  // There is no out parameter, so the answer can travel only in the status. SUCCEEDED cannot tell
  // two success codes such as S_OK and S_FALSE apart; compare the status itself.
  virtual HRESULT IsIndexed() = 0;
  // What comes back is an attribute id, not the possible values themselves. GetDefault likewise
  // gives an id rather than a value.
  virtual HRESULT GetPossibilities(ULONG* aid) = 0;
  virtual HRESULT SetPossibilities(ULONG aid) = 0;
  virtual HRESULT GetDefault(ULONG* aid) = 0;
  virtual HRESULT SetDefault(ULONG aid) = 0;
  // This interface has no setter for either version. Version numbers are passed in as the ver
  // argument of IzelClassEx::DefineAttribute and UndefineAttribute.
  virtual HRESULT GetVersionAdded(LONG* ver) = 0;
  virtual HRESULT GetVersionRemoved(LONG* ver) = 0;
  virtual HRESULT AddClient(zelClient client) = 0;
  virtual HRESULT RemoveClient(zelClient client) = 0;
  virtual HRESULT GetClients(ULONG count, zelClient* clients, ULONG* fetched) = 0;
};

// A class of the schema (read side); a class is also an object.
struct IzelClass : IzelObject {
  // The class methods come after the 3 of IUnknown and the 40 of IzelObject, so GetName has index
  // 43 in the virtual table. A change to IzelObject shifts it.
  static constexpr IID kIid = {
      0xDDD89645, 0xF46A, 0x433E, {0xA8, 0x14, 0xA1, 0x48, 0x3A, 0x0A, 0x28, 0x12}};
  virtual HRESULT GetName(LPOLESTR* name) = 0;
  virtual HRESULT GetBaseClass(IzelClass** clazz) = 0;
  // Hands out the read side. To edit the definition, ask the result for IzelMetaAttributeEx;
  // DefineAttribute gives that interface directly.
  virtual HRESULT GetMetaAttribute(ULONG aid, IzelMetaAttribute** meta) = 0;
  // Yields attribute ids to pass to GetMetaAttribute. It is separate from the inherited
  // EnumAttributes, which belongs to the class in its role as an object.
  virtual HRESULT EnumMetaAttributes(IzelEnumAttributeID** metas) = 0;
};

// The edit side of a class.
struct IzelClassEx : IzelClass {
  static constexpr IID kIid = {
      0xBB6FF298, 0x5F99, 0x457B, {0xAE, 0x40, 0x37, 0x85, 0x1D, 0xFF, 0x2A, 0x02}};
  virtual HRESULT SetDescription(LPCOLESTR text) = 0;
  virtual HRESULT GetDescription(LPOLESTR* text) = 0;
  // The number can be read here but not changed; renumbering goes through IzelNumericID.
  virtual HRESULT GetNeoID(LONG* neoid) = 0;
  virtual HRESULT GetVersionAdded(LONG* ver) = 0;
  virtual HRESULT GetVersionRemoved(LONG* ver) = 0;
  virtual HRESULT GetLocality(zelLocality* locality) = 0;
  // The caller chooses aid. IzelIdAllocator::GetNextAttributeID supplies a free one, given the neo
  // id of the class.
  virtual HRESULT DefineAttribute(ULONG aid, LPCOLESTR name, zelAttributeType type,
                                  zelAttributeStorage storage, LONG ver,
                                  IzelMetaAttributeEx** meta) = 0;
  virtual HRESULT UndefineAttribute(ULONG aid, LONG ver) = 0;
};

// Enumerators: Next copies up to count elements; S_FALSE when fewer came.
struct IzelEnumID : IUnknown {
  static constexpr IID kIid = {
      0x798D06C9, 0x4F44, 0x407F, {0xB8, 0xF8, 0xA2, 0x4F, 0x5C, 0x1D, 0x4C, 0x3A}};
  // With 3 ids left and count 4, three are copied and the status is S_FALSE. That is a success
  // code, so a loop that runs while SUCCEEDED holds would not stop at the end of the sequence.
  virtual HRESULT Next(ULONG count, GUID* ids, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IzelEnumID** clone) = 0;
};

// The same four methods as IzelEnumID, but with 32-bit attribute ids as elements. They are plain
// numbers, so there is nothing to free or release.
struct IzelEnumAttributeID : IUnknown {
  static constexpr IID kIid = {
      0x31E77F16, 0x6023, 0x43C5, {0x87, 0x5E, 0xF7, 0x20, 0x23, 0x78, 0xC9, 0xBC}};
  virtual HRESULT Next(ULONG count, ULONG* ids, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IzelEnumAttributeID** clone) = 0;
};

// The elements here are interface pointers, so the caller must release each one that Next hands
// out.
struct IzelEnumStorageEx : IUnknown {
  static constexpr IID kIid = {
      0x372D32E4, 0x2660, 0x41D2, {0x90, 0xD1, 0x77, 0xA3, 0x23, 0x5F, 0x2F, 0x12}};
  virtual HRESULT Next(ULONG count, IzelStorageEx** storages, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IzelEnumStorageEx** clone) = 0;
};

// A named set of name and value members.
struct IzelEnumerationEx : IUnknown {
  static constexpr IID kIid = {
      0xDC9BEC2B, 0xF723, 0x4683, {0x83, 0x6F, 0x8C, 0x5E, 0x64, 0xC3, 0x6A, 0x08}};
  virtual HRESULT GetID(GUID* eid) = 0;
  virtual HRESULT GetName(LPOLESTR* name) = 0;
  virtual HRESULT GetLocality(zelLocality* locality) = 0;
  // Members are addressed by name, and no method renames one. A new name takes RemoveMember
  // followed by AddMember with the old value, which has to be read first.
  virtual HRESULT AddMember(LPCOLESTR name, LONG value) = 0;
  virtual HRESULT RemoveMember(LPCOLESTR name) = 0;
  virtual HRESULT GetMemberValue(LPCOLESTR name, LONG* value) = 0;
  virtual HRESULT SetMemberValue(LPCOLESTR name, LONG value) = 0;
  // Yields names without values; look each value up with GetMemberValue.
  virtual HRESULT EnumNames(IEnumString** names) = 0;
};

// A store of classes, objects and enumerations.
struct IzelStorage : IUnknown {
  static constexpr IID kIid = {
      0xF9DC4A2D, 0x2AF6, 0x4D0F, {0xA6, 0x74, 0x3D, 0xC5, 0xC5, 0xC3, 0xF0, 0xB7}};
  virtual HRESULT GetURL(LPOLESTR* url) = 0;
  virtual HRESULT SetLocale(zelLocale locale) = 0;
  virtual HRESULT GetLocale(zelLocale* locale) = 0;
  // Class queries and object queries share the type IzelQuery, so the compiler cannot catch one
  // passed where the other is meant.
  virtual HRESULT CreateClassQuery(REFGUID clsid, BOOL deep, zelQueryOperator op,
                                   IzelQuery** query) = 0;
  virtual HRESULT CreateObjectQuery(REFGUID clsid, BOOL deep, zelQueryOperator op,
                                    IzelQuery** query) = 0;
  virtual HRESULT GetClass(REFGUID clsid, IzelClass** clazz) = 0;
  // Yields class ids; GetClass turns an id into the interface.
  virtual HRESULT EnumClasses(IzelQuery* query, IzelEnumID** classes) = 0;
  virtual HRESULT AddObserver(ULONG events, REFGUID clsid, IzelStorageObserver* observer) = 0;
  // Takes the observer alone, without the events and clsid given to AddObserver, so a caller
  // cannot name a single one of several registrations.
  virtual HRESULT RemoveObserver(IzelStorageObserver* observer) = 0;
  virtual HRESULT Commit(ULONG flags, IzelError** error) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT ExportToFile(ULONG count, const GUID* object_ids, LPCOLESTR file_name) = 0;
  virtual HRESULT ImportFromFile(LPCOLESTR file_name) = 0;
  virtual HRESULT ReserveSpace(REFGUID clsid, ULONG count) = 0;
  virtual HRESULT CreateInstance(REFGUID clsid, BOOL deep, IzelObject** instance) = 0;
  // There is no fetched count. The instances array must have room for count pointers, and the
  // status is the sole report of how the call went.
  virtual HRESULT CreateInstances(REFGUID clsid, ULONG count, IzelObject** instances) = 0;
  virtual HRESULT AddObjectAsRemote(IzelObject* object) = 0;
  virtual HRESULT RemoveObject(REFGUID objid, IzelError** error) = 0;
  virtual HRESULT RemoveObjects(ULONG count, const GUID* ids) = 0;
  virtual HRESULT GetObject(REFGUID objid, IzelObject** object) = 0;
  // Both arrays hold count elements, and as in CreateInstances no number of objects found is
  // reported.
  virtual HRESULT GetObjects(ULONG count, const GUID* ids, IzelObject** objects) = 0;
  // The GetObject...Value methods read one attribute by object id, without the caller fetching and
  // releasing the object. They cover six single-value types; blobs and arrays need GetObject and
  // the getters of IzelObject.
  virtual HRESULT GetObjectI32Value(REFGUID objid, ULONG aid, LONG* value) = 0;
  virtual HRESULT GetObjectU32Value(REFGUID objid, ULONG aid, ULONG* value) = 0;
  virtual HRESULT GetObjectF64Value(REFGUID objid, ULONG aid, double* value) = 0;
  virtual HRESULT GetObjectStringValue(REFGUID objid, ULONG aid, LPOLESTR* value) = 0;
  virtual HRESULT GetObjectGuidValue(REFGUID objid, ULONG aid, GUID* value) = 0;
  virtual HRESULT GetObjectReferenceValue(REFGUID objid, ULONG aid, IzelObject** value) = 0;
  virtual HRESULT EnumObjects(IzelQuery* query, IzelEnumID** objects) = 0;
  // An index is named by class and attribute together, and RemoveIndex needs the same pair.
  virtual HRESULT AddIndex(REFGUID clsid, ULONG aid) = 0;
  virtual HRESULT RemoveIndex(REFGUID clsid, ULONG aid) = 0;
  virtual HRESULT UpdateIndices() = 0;
};

// The schema-editing side of a persistent storage.
struct IzelStorageEx : IzelStorage {
  static constexpr IID kIid = {
      0x7909D631, 0x8CA0, 0x4F37, {0xB4, 0x13, 0x7B, 0xA8, 0xA3, 0xF2, 0x06, 0x13}};
  // A class has two identities: the GUID clsid, which lookups such as GetClass use, and the number
  // neoid. IzelIdAllocator::GetNextNeoID supplies a free number.
  virtual HRESULT DefineClass(REFGUID clsid, LONG neoid, LPCOLESTR name, REFGUID base_class_id,
                              LONG ver, IzelClassEx** clazz) = 0;
  virtual HRESULT UndefineClass(REFGUID clsid, LONG ver) = 0;
  // Gives the edit side at once, whereas the inherited GetClass hands out IzelClass, which must
  // first be asked for IzelClassEx.
  virtual HRESULT GetClassByName(LPCOLESTR name, IzelClassEx** clazz) = 0;
  // Accepts a plain IzelStorage, while EnumBaseStorageEx hands out IzelStorageEx pointers.
  virtual HRESULT AddStorage(IzelStorage* storage) = 0;
  virtual HRESULT RemoveStorage(IzelStorage* storage) = 0;
  virtual HRESULT EnumBaseStorageEx(IzelEnumStorageEx** storages) = 0;
  virtual HRESULT DefineEnumeration(REFGUID eid, LPCOLESTR name,
                                    IzelEnumerationEx** enumeration) = 0;
  virtual HRESULT UndefineEnumeration(REFGUID eid) = 0;
  virtual HRESULT GetEnumeration(REFGUID eid, IzelEnumerationEx** enumeration) = 0;
  virtual HRESULT EnumEnumerations(IzelEnumID** enums) = 0;
  virtual HRESULT SetVersion(LONG ver) = 0;
  virtual HRESULT GetVersion(LONG* ver) = 0;
  virtual HRESULT SetID(REFGUID stgid) = 0;
  virtual HRESULT GetID(GUID* stgid) = 0;
};

// Code-generator settings of a persistent storage.
struct IzelGeneratorInfo : IUnknown {
  // Derives from IUnknown and not from IzelStorage, so a storage pointer does not convert to it.
  // Use QueryInterface with this id.
  static constexpr IID kIid = {
      0x08CA7E38, 0x4E8A, 0x43EF, {0x86, 0x41, 0xFF, 0x7D, 0xF8, 0x28, 0x89, 0xBD}};
  virtual HRESULT SetSourceFilename(LPCOLESTR name) = 0;
  virtual HRESULT GetSourceFilename(LPOLESTR* name) = 0;
  virtual HRESULT SetHeaderFilename(LPCOLESTR name) = 0;
  virtual HRESULT GetHeaderFilename(LPOLESTR* name) = 0;
  virtual HRESULT SetConstantsFilename(LPCOLESTR name) = 0;
  virtual HRESULT GetConstantsFilename(LPOLESTR* name) = 0;
  virtual HRESULT SetLibraryFilename(LPCOLESTR name) = 0;
  virtual HRESULT GetLibraryFilename(LPOLESTR* name) = 0;
  virtual HRESULT SetPrefix(LPCOLESTR prefix) = 0;
  virtual HRESULT GetPrefix(LPOLESTR* prefix) = 0;
};

// Internal interfaces, outside the type library.

// Renumbers a class (its neo id) or a meta-attribute (its attribute id).
struct IzelNumericID : IUnknown {
  static constexpr IID kIid = {
      0x155188EA, 0x578A, 0x4139, {0x88, 0x5E, 0x9D, 0xB0, 0xAC, 0xD1, 0x4D, 0x22}};
  // The parameter is signed while attribute ids are ULONG. An id above 2147483647 has to be passed
  // as the same 32 bits: 4294967295 becomes -1.
  virtual HRESULT SetNumericID(LONG value) = 0;
};

struct IzelUpgradeCode : IUnknown {
  static constexpr IID kIid = {
      0xBEF02CBE, 0x8B33, 0x4CC2, {0x8A, 0x69, 0x7F, 0xBC, 0x0D, 0x5C, 0xB8, 0x3E}};
  virtual HRESULT SetGenerateUpgradeCode(ULONG value) = 0;
  // Like IsIndexed, this answers through the status alone, although the setter takes a ULONG.
  virtual HRESULT IsGenerateUpgradeCode() = 0;
};

// Free neo ids and attribute ids for schema editors.
struct IzelIdAllocator : IUnknown {
  static constexpr IID kIid = {
      0x79C3B4A6, 0xBB02, 0x45D6, {0x88, 0xE4, 0x6A, 0x12, 0x86, 0xF8, 0x48, 0x46}};
  virtual HRESULT GetNextNeoID(ULONG unused1, ULONG unused2, LONG* neoid) = 0;
  // The class is named by its neo id, not its GUID; IzelClassEx::GetNeoID gives that number.
  virtual HRESULT GetNextAttributeID(ULONG unused, LONG neoid, ULONG* aid) = 0;
  // The reserved methods hold places 5 and 6 in the virtual table. They are pure virtual, so an
  // implementing class must define them before it can be instantiated.
  virtual HRESULT Reserved1(ULONG unused) = 0;
  virtual HRESULT Reserved2(ULONG unused1, ULONG unused2) = 0;
};

// The version number written into a temporary storage file.
struct IzelStorageVersion : IUnknown {
  static constexpr IID kIid = {
      0xC97CF8A8, 0x09E2, 0x4F9D, {0x9B, 0xB4, 0x0C, 0x4C, 0xF0, 0xA0, 0x48, 0xCA}};
  // A separate, unsigned number; the version in IzelStorageEx is a LONG with its own setter and
  // getter.
  virtual HRESULT SetStorageVersion(ULONG version) = 0;
  virtual HRESULT GetStorageVersion(ULONG* version) = 0;
};

// These names are references to the kIid members, not copies, so an id is written in one place and
// the two spellings cannot drift apart.
inline constexpr const IID& IID_IzelObject = IzelObject::kIid;
inline constexpr const IID& IID_IzelClass = IzelClass::kIid;
inline constexpr const IID& IID_IzelClassEx = IzelClassEx::kIid;
inline constexpr const IID& IID_IzelMetaAttribute = IzelMetaAttribute::kIid;
inline constexpr const IID& IID_IzelMetaAttributeEx = IzelMetaAttributeEx::kIid;
inline constexpr const IID& IID_IzelStorage = IzelStorage::kIid;
inline constexpr const IID& IID_IzelStorageEx = IzelStorageEx::kIid;
inline constexpr const IID& IID_IzelEnumID = IzelEnumID::kIid;
inline constexpr const IID& IID_IzelEnumAttributeID = IzelEnumAttributeID::kIid;
inline constexpr const IID& IID_IzelEnumStorageEx = IzelEnumStorageEx::kIid;
inline constexpr const IID& IID_IzelEnumerationEx = IzelEnumerationEx::kIid;
inline constexpr const IID& IID_IzelGeneratorInfo = IzelGeneratorInfo::kIid;
inline constexpr const IID& IID_IzelBlob = IzelBlob::kIid;
inline constexpr const IID& IID_IzelQuery = IzelQuery::kIid;
inline constexpr const IID& IID_IzelError = IzelError::kIid;
inline constexpr const IID& IID_IzelStorageObserver = IzelStorageObserver::kIid;
inline constexpr const IID& IID_IzelNumericID = IzelNumericID::kIid;
inline constexpr const IID& IID_IzelUpgradeCode = IzelUpgradeCode::kIid;
inline constexpr const IID& IID_IzelIdAllocator = IzelIdAllocator::kIid;
inline constexpr const IID& IID_IzelStorageVersion = IzelStorageVersion::kIid;
