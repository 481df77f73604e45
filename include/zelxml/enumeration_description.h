/// @file
/// IzelEnumerationDescription: an internal interface of ZelXmlEnumerationEx,
/// outside the type library, for tools that copy a store (zelxml export and
/// import). It reads and sets the enumeration's description, which the index
/// file keeps and IzelEnumerationEx does not reach. Nothing in the module asks
/// for it, and no other class answers it.
///
/// Like AddMember, setting the description does not mark the storage changed;
/// the index file is written by every Save.
///
/// Used on the thread of the enumeration's storage.
#pragma once

#include "zelxml/interfaces.h"

/// The description of an enumeration, kept in the index file. Answered by
/// ZelXmlEnumerationEx.
struct IzelEnumerationDescription : IUnknown {
  /// The interface id of IzelEnumerationDescription.
  static constexpr IID kIid = {
      0xB57FDB92, 0xE599, 0x4B5F, {0xB7, 0xA7, 0x9A, 0x33, 0xF9, 0xBA, 0xD7, 0x79}};
  /// A copy of the description from zelAlloc (the empty string when there is
  /// none). E_POINTER for a null text, E_OUTOFMEMORY (*text null then).
  virtual HRESULT GetDescription(LPOLESTR* text) = 0;
  /// Sets the description to a copy of text. E_POINTER for a null text,
  /// E_OUTOFMEMORY (the description unchanged); S_OK.
  virtual HRESULT SetDescription(LPCOLESTR text) = 0;
};

/// The interface id of IzelEnumerationDescription.
inline constexpr const IID& IID_IzelEnumerationDescription = IzelEnumerationDescription::kIid;
