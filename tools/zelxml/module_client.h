// The tool's side of the module: creating storages through the module's
// class objects, opening a store from its index file, turning statuses into
// their symbolic names, and formatting the one-line error reports that every
// command writes to standard error.
//
// Everything here runs on the tool's one thread. Strings cross the module's
// interfaces as UTF-16 and are UTF-8 everywhere inside the tool.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "comrt/com_ptr.h"
#include "zelxml/interfaces.h"

namespace zelxml_tool {

// The exit statuses of the commands besides 0 (done, nothing wrong).
inline constexpr int kExitProblems = 1;   // problems found, an input refused
inline constexpr int kExitUsageOrIo = 2;  // a usage error, or an input that cannot be read

// What went wrong, with the status and the description of the thread's
// error object taken right after the failing call.
struct Failure {
  std::string what;  // "cannot open store"
  std::string path;  // the file concerned; may be empty
  HRESULT status = S_OK;
  std::string description;  // the error object's description; may be empty
  int exit_status = kExitProblems;
};

// The symbolic name of a status ("E_FAIL"), or "unknown status".
const char* StatusName(HRESULT status);
// "0x80004005 E_FAIL".
std::string StatusText(HRESULT status);

// Drops the thread's current error object, so that the next failure is not
// explained by an earlier one.
void ClearErrorInfo();
// The description of the thread's current error object, which is cleared;
// empty when there is none.
std::string TakeErrorDescription();
// A Failure for status, with the current error object's description.
Failure MakeFailure(std::string what, std::string path, HRESULT status);
// "WHAT: PATH: 0x80004005 E_FAIL: DESCRIPTION", leaving out empty parts.
std::string FailureLine(const Failure& failure);
// Writes "zelxml: " and the failure line to standard error; returns the
// failure's exit status.
int ReportFailure(const Failure& failure);
// Writes "zelxml: " and text to standard error.
void ReportError(std::string_view text);

// New instances of the module's two storage classes.
HRESULT CreateStorage(comrt::ComPtr<IzelStorageEx>* storage);
HRESULT CreateTemporaryStorage(comrt::ComPtr<IzelStorage>* storage);

// A string handed out by the module: frees it with CoTaskMemFree.
class OleString {
 public:
  OleString() = default;
  OleString(const OleString&) = delete;
  OleString& operator=(const OleString&) = delete;
  ~OleString();

  // Frees the current string and gives the slot for an out parameter.
  LPOLESTR* Out();
  std::string Utf8() const;

 private:
  LPOLESTR text_ = nullptr;
};

// Reads a string property: calls get(&text) and converts the result.
// An absent string is the empty string.
template <class Getter>
HRESULT GetText(Getter&& get, std::string* text) {
  OleString out;
  HRESULT hr = get(out.Out());
  if (FAILED(hr)) return hr;
  *text = out.Utf8();
  return hr;
}

std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);

// The 36-character lower-case text of a GUID.
std::string GuidText(const GUID& guid);
// Parses the 36-character form; false for anything else.
bool ParseGuid(std::string_view text, GUID* guid);
// Orders GUIDs as the store orders them (zelDceGuidCompare).
// The order of zelDceGuidCompare, field by field as unsigned values, here
// so that the sorts and lookups of an import of many objects compare inline.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
  }
};

// The file of an index-file storage (IPersistFile GetCurFile), empty when it
// cannot be had.
std::string StorageFile(IUnknown* storage);

}  // namespace zelxml_tool
