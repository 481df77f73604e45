/// @file
/// IzelLoadReport: an internal interface of ZelXmlClass and ZelXmlStorage,
/// outside the type library, for checking tools such as zelxml check.
/// It tells what the last reading of the class's file (or of the storage's
/// index file) could not use: the elements it skipped or found missing, and
/// the class file itself when it could not be read or was rejected. Nothing
/// in the module asks for it, and no other class answers it.
///
/// Each entry is one line of text, "<file>: <element>: <reason>", where the
/// element is its path from the root in lower case with 1-based positions
/// among its parent's children ("zel/objects/object[3]/attributes/attribute[2]").
/// The entries come in document order; every load replaces them, and a class
/// that has not read its file yet has none. The storage's entries are about
/// its own index only ("index: no items element; ..."), not its base
/// storages'.
///
/// Used on the thread of the class and its storage.
#pragma once

#include "zelxml/interfaces.h"

/// What the last reading of a class file or an index file could not use.
/// Answered by ZelXmlClass and ZelXmlStorage.
struct IzelLoadReport : IUnknown {
  /// The interface id of IzelLoadReport.
  static constexpr IID kIid = {
      0x88C3820D, 0x2286, 0x4CDE, {0x94, 0x23, 0xFF, 0x84, 0x66, 0xA4, 0x74, 0x48}};
  /// As the array getters: *fetched = the number of entries; lines[i] for i
  /// below min(count, n) is a copy from zelAlloc, freed with zelFree. E_POINTER
  /// for a null fetched, or null lines with a non-zero count; E_OUTOFMEMORY
  /// (nothing handed out then).
  virtual HRESULT GetSkippedElements(ULONG count, LPOLESTR* lines, ULONG* fetched) = 0;
};

/// The interface id of IzelLoadReport.
inline constexpr const IID& IID_IzelLoadReport = IzelLoadReport::kIid;
