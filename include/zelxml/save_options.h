/// @file
/// IzelStorageSaveOptions: an extension interface of ZelXmlStorage, outside
/// the type library, for saving over a store that another writer changed.
///
/// A Save of a persistent store fails with ZEL_E_STORECHANGED, and changes
/// nothing, when the store it would write over is no longer the one this
/// storage read or last wrote: another writer (another storage, in this
/// process or another) saved it since. The error object then says "the store
/// was saved by another writer since this storage read it; reload it, or save
/// with overwrite". A storage whose overwrite setting is on writes over the
/// other writer's store instead (the whole store is still written atomically,
/// under the store's lock). The setting stays until it is set again; a new
/// storage has it off. A class read lazily from a store that another writer
/// saved since also fails with ZEL_E_STORECHANGED (the class stays unread):
/// reload the storage.
///
/// Used on the thread of the storage.
#pragma once

#include "zelxml/interfaces.h"

/// Whether a Save of a persistent storage writes over a store that another
/// writer saved since this storage read it. Answered by ZelXmlStorage.
struct IzelStorageSaveOptions : IUnknown {
  /// The interface id of IzelStorageSaveOptions.
  static constexpr IID kIid = {
      0xF59CE6A8, 0x1B19, 0x4677, {0xAE, 0x79, 0x58, 0xCA, 0xF5, 0x7C, 0xA2, 0x8E}};
  /// Turns overwriting on (any non-zero value) or off. S_OK.
  virtual HRESULT SetOverwrite(BOOL overwrite) = 0;
  /// The overwrite setting (TRUE or FALSE). E_POINTER for a null out
  /// argument; S_OK.
  virtual HRESULT GetOverwrite(BOOL* overwrite) = 0;
};

/// The interface id of IzelStorageSaveOptions.
inline constexpr const IID& IID_IzelStorageSaveOptions = IzelStorageSaveOptions::kIid;
