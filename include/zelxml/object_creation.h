/// @file
/// IzelObjectCreation: an internal interface of ZelXmlStorage, outside the
/// type library, for tools that copy a store (zelxml import and demo). It
/// creates an object with an id that the caller chooses, so that a copy keeps
/// the ids of the objects it copies. Nothing in the module asks for it, and no
/// other class answers it.
///
/// Used on the thread of the storage.
#pragma once

#include "zelxml/interfaces.h"

/// Creates objects with ids that the caller chooses. Answered by ZelXmlStorage.
struct IzelObjectCreation : IUnknown {
  /// The interface id of IzelObjectCreation.
  static constexpr IID kIid = {
      0x76D3668A, 0x5DCD, 0x4044, {0x9A, 0x47, 0x3C, 0xF9, 0x98, 0x8B, 0x15, 0x87}};
  /// As IzelStorage's CreateInstance, with the object id oid instead of a
  /// generated one. E_POINTER for a null instance; E_INVALIDARG for the null
  /// GUID; E_FAIL when the storage already holds an object with that id;
  /// otherwise the statuses of CreateInstance. *instance is null on failure.
  virtual HRESULT CreateInstanceWithID(REFGUID clsid, REFGUID oid, IzelObject** instance) = 0;
};

/// The interface id of IzelObjectCreation.
inline constexpr const IID& IID_IzelObjectCreation = IzelObjectCreation::kIid;
