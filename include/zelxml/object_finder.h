/// @file
/// IzelObjectFinder and IzelObjectQuery: finding the objects of a store by id,
/// by class and by the values they hold, and finding who names an object.
///
/// IzelObjectFinder is an interface of ZelXmlStorage and of
/// ZelXmlTemporaryStorage, outside the type library, answered by a query of
/// the storage like its other interfaces. It leaves the statuses of
/// IzelStorage as they are: GetObject and EnumObjects of the persistent
/// storage still answer E_FAIL, CreateClassQuery E_NOTIMPL.
///
/// What a finder sees: the objects of the storage's object table (what
/// CreateInstance made and what the class files read; RemoveObject takes an
/// object out of it) and of the object tables of its base storages, at any
/// depth, each storage once; an id that a storage holds hides the objects
/// of that id in the storages searched after it. Walks over the whole store (the class walks,
/// queries and EnumReferrers) first read every class file of the storage and
/// of its base storages that is not read yet; FindObject reads them one at a
/// time until it finds the object. A class file that cannot be read fails
/// the walk with the status of the read and an error object that names the
/// class: an answer that the unread file could change is never given.
///
/// Results come in id order (zelDceGuidCompare), each id once. An
/// enumerator of results holds a copy of the ids found when it was made (16
/// bytes a result) and no reference to the objects: an object that leaves
/// the store afterwards is still handed out by id, and FindObject then tells
/// that it is gone. Enumerators follow the cursor rules of IzelEnumID
/// (Next, Skip, Reset and Clone); every object handed out carries one
/// reference for the caller.
///
/// Used on the thread of the storage, like the storage itself.
#pragma once

#include "zelxml/interfaces.h"

/// The comparison of one query predicate. Which operators apply depends on
/// the kind of value (the Where method) and on the attribute's type; see
/// IzelObjectQuery.
enum zelFindOperator : std::int32_t {
  zelFindEqual = 0,           ///< value = operand
  zelFindNotEqual = 1,        ///< value ≠ operand
  zelFindLess = 2,            ///< value < operand
  zelFindLessOrEqual = 3,     ///< value ≤ operand
  zelFindGreater = 4,         ///< value > operand
  zelFindGreaterOrEqual = 5,  ///< value ≥ operand
  zelFindBetween = 6,         ///< low ≤ value ≤ high
  zelFindPrefix = 7,          ///< a string that begins with the operand
  zelFindSubstring = 8,       ///< a string that contains the operand
  zelFindContains = 9,        ///< an array with an element equal to the operand
  zelFindIsNull = 10,         ///< a reference that names no object
  zelFindIsNotNull = 11,      ///< a reference that names an object
};

/// A flag of IzelObjectQuery::WhereString: letters compare without regard
/// to case (ASCII, Latin-1, Greek and Cyrillic letters, one unit each).
inline constexpr ULONG kZelFindIgnoreCase = 1;

/// A query over the objects of one scope, built by calls: each Where call
/// adds one predicate, Combine and Negate join them in postfix order, and
/// Count or EnumIDs run it. Made by IzelObjectFinder::CreateQuery.
///
/// The program: every Where call pushes a predicate; Combine(op) replaces
/// the last two entries by their conjunction (zelAndOperator) or
/// disjunction (zelOrOperator); Negate replaces the last entry by its
/// negation. When a query runs, the entries left are joined by and; a query
/// without predicates matches every object of its scope.
///
/// A predicate names its attribute by id (name null) or by name (then aid
/// is ignored). The attribute is looked up in the class of each object of
/// the scope and its base chain: a name in each class's definitions, from
/// the class itself towards its bases. For an object whose class does not
/// define the attribute, the predicate is false (and Negate makes it true). An object that holds no
/// value of a defined attribute reads as the type's initial value (0, the
/// empty string, the null GUID or reference, the empty array), as the
/// getters of the persistent storage's objects hand it out; so does an
/// object of the temporary storage whose class learnt the attribute from
/// another object. A record of another type than the class's (possible in
/// the temporary storage only) matches nothing.
///
/// Each Where call checks its predicate at once against the classes of the
/// scope; a run checks it again against the classes then defined. Statuses
/// of every Where call: S_OK; ZEL_E_ATTRIBUTENOTDEFINED when no class of the
/// scope defines the attribute; ZEL_E_TYPEMISMATCH when a class of the scope
/// defines it with a type the predicate does not apply to (a number for a
/// string attribute, a scalar operator for an array, Length for a scalar);
/// E_INVALIDARG for an operator that does not apply to the kind of value
/// (Prefix with a number, Less with a GUID), a Between whose low is above
/// its high, or a name given to the temporary storage (its attributes have
/// no names); E_POINTER for a null string operand; E_OUTOFMEMORY; the read
/// failure of a class file. Each failure posts an error object that says
/// why, and the predicate is not added.
///
/// Holds a counted reference to its storage. Used on the thread of the
/// storage.
struct IzelObjectQuery : IUnknown {
  /// The interface id, fixed forever.
  static constexpr IID kIid = {
      0x2431D3FE, 0x3B08, 0x4361, {0xBB, 0x0B, 0x53, 0x2A, 0xC8, 0x28, 0x8F, 0x0C}};

  /// An I32 attribute compared with low (and high for zelFindBetween): the
  /// six comparisons and Between; an I32 array attribute: zelFindContains
  /// (an element equal to low).
  virtual HRESULT WhereI32(ULONG aid, LPCOLESTR name, zelFindOperator op, LONG low, LONG high) = 0;
  /// As WhereI32, for U32 and U32 array attributes.
  virtual HRESULT WhereU32(ULONG aid, LPCOLESTR name, zelFindOperator op, ULONG low,
                           ULONG high) = 0;
  /// As WhereI32, for F64 and F64 array attributes. Comparisons follow IEEE
  /// 754: a NaN is equal to nothing and not equal to everything.
  virtual HRESULT WhereF64(ULONG aid, LPCOLESTR name, zelFindOperator op, double low,
                           double high) = 0;
  /// A string attribute: zelFindEqual, zelFindNotEqual, zelFindPrefix and
  /// zelFindSubstring; a string array attribute: zelFindContains (an element
  /// equal to text). flags: 0 or kZelFindIgnoreCase. The text is copied.
  virtual HRESULT WhereString(ULONG aid, LPCOLESTR name, zelFindOperator op, LPCOLESTR text,
                              ULONG flags) = 0;
  /// A GUID attribute: zelFindEqual and zelFindNotEqual; a GUID array
  /// attribute: zelFindContains.
  virtual HRESULT WhereGuid(ULONG aid, LPCOLESTR name, zelFindOperator op, REFGUID value) = 0;
  /// A reference attribute: zelFindIsNull and zelFindIsNotNull (object_id
  /// ignored), zelFindEqual (names the object with id object_id) and
  /// zelFindNotEqual; a reference array attribute: zelFindContains (an
  /// element names object_id).
  virtual HRESULT WhereReference(ULONG aid, LPCOLESTR name, zelFindOperator op,
                                 REFGUID object_id) = 0;
  /// The number of elements of an array attribute, or of units of a string
  /// attribute, compared with low (and high): the six comparisons and
  /// Between.
  virtual HRESULT WhereLength(ULONG aid, LPCOLESTR name, zelFindOperator op, ULONG low,
                              ULONG high) = 0;
  /// Joins the last two entries of the program by op. E_UNEXPECTED (and
  /// nothing changes) when there are fewer than two; E_INVALIDARG for an
  /// operator that is not of zelQueryOperator.
  virtual HRESULT Combine(zelQueryOperator op) = 0;
  /// Negates the last entry of the program. E_UNEXPECTED when there is none.
  virtual HRESULT Negate() = 0;
  /// *count = the number of objects of the scope that match, found without
  /// keeping them (but in a store with base storages, whose tables may hold
  /// the same id, whose ids are kept to count each once). E_POINTER; the failures of a Where call, when the classes
  /// have changed since; a read failure of a class file. *count is 0 on
  /// failure.
  virtual HRESULT Count(ULONG* count) = 0;
  /// *ids = a new enumerator of the ids of the objects that match, in id
  /// order. E_POINTER; E_OUTOFMEMORY; the failures of Count. *ids is null on
  /// failure.
  virtual HRESULT EnumIDs(IzelEnumID** ids) = 0;
};

/// Finding objects: by id, by class, by query, and who names them. An
/// interface of both storages (see the file comment).
struct IzelObjectFinder : IUnknown {
  /// The interface id, fixed forever.
  static constexpr IID kIid = {
      0x494ACACF, 0x293E, 0x45E6, {0xA2, 0x53, 0x7E, 0x62, 0x0C, 0xE0, 0xBE, 0xF3}};

  /// The object with id oid in the storage or its base storages (searched
  /// in that order), reading class files only until it is found; *object
  /// gets one reference. home, when not null, receives the class whose file
  /// holds the object, with one reference: null for an object that no class
  /// owns (see EnumUnownedObjects); in the temporary storage, whose one file
  /// holds every object, the object's class. S_OK; ZEL_E_OBJECTNOTFOUND
  /// (also for the null GUID); E_POINTER for a null object; the read failure
  /// of a class file that may hold the object. Both out values are null on
  /// failure.
  virtual HRESULT FindObject(REFGUID oid, IzelObject** object, IzelClass** home) = 0;
  /// *ids = a new enumerator of the ids of every object of the class clsid
  /// and, with deep, of the classes derived from it at any depth. S_OK;
  /// ZEL_E_CLASSNOTFOUND for a class the storage and its bases do not have
  /// and for the null GUID;
  /// E_POINTER; E_OUTOFMEMORY; a read failure. *ids is null on failure.
  virtual HRESULT EnumClassObjects(REFGUID clsid, BOOL deep, IzelEnumID** ids) = 0;
  /// *query = a new, empty query over the objects of the class clsid (with
  /// its derived classes when deep), or of the whole store for the null
  /// GUID (deep is then ignored). Statuses as EnumClassObjects; *query is
  /// null on failure.
  virtual HRESULT CreateQuery(REFGUID clsid, BOOL deep, IzelObjectQuery** query) = 0;
  /// Who names the object with id oid: classes (when not null) receives a
  /// new enumerator of the ids of the classes whose class-level reference
  /// values, scalar or array, name it; objects (when not null) one of the
  /// ids of the objects whose reference values name it. Both walk every
  /// loaded value of the storage and its bases, after reading every class
  /// file. A client that removes an object safely clears these references
  /// first. The object need not exist: an id that nothing names gives two
  /// empty enumerators. S_OK; E_POINTER when both are null; E_OUTOFMEMORY;
  /// a read failure. Both are null on failure.
  virtual HRESULT EnumReferrers(REFGUID oid, IzelEnumID** classes, IzelEnumID** objects) = 0;
  /// *ids = a new enumerator of the objects of this storage (not of its
  /// base storages) that no class owns: made by CreateInstance and not yet
  /// set into a reference value of a class or of an owned object, and so
  /// not written by the next Save. The temporary storage writes every
  /// object and lists none. Reads no class file (what a file holds is
  /// owned). An object whose last reference is cleared leaves the storage
  /// at once and is not listed. S_OK; E_POINTER; E_OUTOFMEMORY. *ids is null
  /// on failure.
  virtual HRESULT EnumUnownedObjects(IzelEnumID** ids) = 0;
};

/// The interface id of IzelObjectQuery.
inline constexpr const IID& IID_IzelObjectQuery = IzelObjectQuery::kIid;
/// The interface id of IzelObjectFinder.
inline constexpr const IID& IID_IzelObjectFinder = IzelObjectFinder::kIid;
