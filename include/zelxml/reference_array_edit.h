/// @file
/// IzelReferenceArrayEdit: an extension interface, outside the type library,
/// that appends one object to a reference array and removes one from it
/// without handing the whole array back and forth. IzelObject's
/// AddToReferenceArray and RemoveFromReferenceArray stay unsupported
/// (E_NOTIMPL); this interface is what does their work.
///
/// Answered by the objects and the classes of a persistent storage and by
/// the objects of a temporary storage; a temporary class does not answer it.
/// Each call that succeeds has the effect that GetReferenceArray followed by
/// SetReferenceArray of the changed list would have: the same ownership, the
/// same changed flags, the same file once saved. The refusals are those of
/// SetReferenceArray, and a remove that finds nothing answers
/// ZEL_E_OBJECTNOTFOUND. An append takes amortized constant time (on an
/// object that has no home class yet, time in the array's length, to find
/// an object given twice); a remove takes time in the array's length.
///
/// Used on the thread of the storage.
#pragma once

#include "zelxml/interfaces.h"

/// Appends to and removes from the reference arrays of one holder: an object
/// or a class of a persistent storage, or an object of a temporary storage.
struct IzelReferenceArrayEdit : IUnknown {
  /// The interface id of IzelReferenceArrayEdit.
  static constexpr IID kIid = {
      0x71A04B0E, 0x45B5, 0x4E1B, {0xA6, 0x77, 0x33, 0x6B, 0xF8, 0xEE, 0xF1, 0x88}};

  /// Appends object to the reference array aid, after its last element.
  ///
  /// Persistent holders: the object becomes owned through the array, as
  /// SetReferenceArray makes it: adopted into the holder's owning class
  /// (the class itself, or an object's home class) with everything it
  /// names, or, for an object that has no home class yet, kept alive by the
  /// holder. A null object appends an empty element. Statuses:
  /// ZEL_E_ATTRIBUTENOTDEFINED, ZEL_E_TYPEMISMATCH (aid is not a reference
  /// array); E_INVALIDARG for an object of another kind than this storage's
  /// objects; E_FAIL when the object is owned already (by this array, which
  /// then holds it already, or by another reference), belongs to another
  /// storage, or would make the references form a cycle; E_OUTOFMEMORY.
  /// On a failure the array and the object are as they were.
  ///
  /// Temporary objects: the array keeps the object's id, as
  /// SetReferenceArray does; the same object may appear more than once.
  /// E_POINTER for a null object; the status of the object's GetID.
  virtual HRESULT AppendReference(ULONG aid, IzelObject* object) = 0;

  /// Removes the first element of the reference array aid that names
  /// object; the elements after it move up by one.
  ///
  /// Persistent holders: the object is released as SetReferenceArray
  /// without it would release it (it leaves the owning class and the
  /// storage, with what it names, unless another reference still owns it).
  /// A null object removes the first empty element. Statuses:
  /// ZEL_E_OBJECTNOTFOUND when the array holds no such element (nothing
  /// changes); ZEL_E_ATTRIBUTENOTDEFINED, ZEL_E_TYPEMISMATCH; E_INVALIDARG
  /// for an object of another kind.
  ///
  /// Temporary objects: the first element with the object's id goes.
  /// E_POINTER for a null object; ZEL_E_OBJECTNOTFOUND also when the object
  /// holds no value aid (none is made); ZEL_E_TYPEMISMATCH.
  virtual HRESULT RemoveReference(ULONG aid, IzelObject* object) = 0;
};

/// The interface id of IzelReferenceArrayEdit.
inline constexpr const IID& IID_IzelReferenceArrayEdit = IzelReferenceArrayEdit::kIid;
