/*
 * Gives the commands a C++ view of the module's COM interfaces: storages come back in smart
 * pointers, strings as UTF-8 and failures as one line of text. A failing call can leave a
 * description in the thread's error object; MakeFailure collects it, FailureLine formats it, and
 * ReportFailure prints it and hands back the exit status. MakeFailure must therefore run before
 * another call replaces that object.
 */
#include "module_client.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"
#include "zelxml/module.h"

namespace zelxml_tool {
namespace {

// Asks the module's own DllGetClassObject for the factory, so the class need not be registered.
template <class Interface>
HRESULT CreateInstance(REFCLSID clsid, comrt::ComPtr<Interface>* instance) {
  comrt::ComPtr<IClassFactory> factory;
  HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, Interface::kIid, instance->OutVoid());
}

}  // namespace

const char* StatusName(HRESULT status) { return zelStatusName(status); }

std::string StatusText(HRESULT status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return std::string(hex) + " " + StatusName(status);
}

void ClearErrorInfo() { SetErrorInfo(0, nullptr); }

std::string TakeErrorDescription() {
  comrt::ComPtr<IErrorInfo> info;
  // GetErrorInfo hands the object over and clears it, so a second call for the same failure gives
  // an empty text.
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return {};
  BSTR text = nullptr;
  std::string description;
  if (SUCCEEDED(info->GetDescription(&text)) && text) {
    description = Utf8(std::u16string_view(text, SysStringLen(text)));
  }
  SysFreeString(text);
  return description;
}

Failure MakeFailure(std::string what, std::string path, HRESULT status) {
  // exit_status keeps its default, kExitProblems; a caller that wants another value sets it
  // afterwards.
  return Failure{std::move(what), std::move(path), status, TakeErrorDescription()};
}

std::string FailureLine(const Failure& failure) {
  std::string line = failure.what;
  if (!failure.path.empty()) line += ": " + failure.path;
  line += ": " + StatusText(failure.status);
  if (!failure.description.empty()) line += ": " + failure.description;
  return line;
}

int ReportFailure(const Failure& failure) {
  ReportError(FailureLine(failure));
  return failure.exit_status;
}

void ReportError(std::string_view text) {
  // A view need not end in a NUL, so its length is passed as the precision.
  std::fprintf(stderr, "zelxml: %.*s\n", static_cast<int>(text.size()), text.data());
}

HRESULT CreateStorage(comrt::ComPtr<IzelStorageEx>* storage) {
  return CreateInstance(CLSID_ZelXmlStorage, storage);
}

HRESULT CreateTemporaryStorage(comrt::ComPtr<IzelStorage>* storage) {
  return CreateInstance(CLSID_ZelXmlTemporaryStorage, storage);
}

OleString::~OleString() { CoTaskMemFree(text_); }

LPOLESTR* OleString::Out() {
  CoTaskMemFree(text_);
  // If the getter fails without writing, the destructor then frees null and not the old pointer a
  // second time.
  text_ = nullptr;
  return &text_;
}

std::string OleString::Utf8() const {
  return text_ ? zelxml_tool::Utf8(std::u16string_view(text_)) : std::string();
}

std::string Utf8(std::u16string_view text) { return comrt::Utf16ToUtf8(text); }

std::u16string Utf16(std::string_view text) { return comrt::Utf8ToUtf16(text); }

std::string GuidText(const GUID& guid) {
  char* text = zelGuidToString(guid);
  if (!text) throw std::bad_alloc();
  std::string result(text);
  zelFree(text);
  return result;
}

bool ParseGuid(std::string_view text, GUID* guid) {
  // Room for 36 characters and the NUL that UuidFromStringA needs.
  char terminated[37];
  if (text.size() != sizeof terminated - 1) return false;
  text.copy(terminated, text.size());
  terminated[text.size()] = '\0';
  return UuidFromStringA(terminated, guid) == 0;
}

std::string StorageFile(IUnknown* storage) {
  comrt::ComPtr<IPersistFile> file;
  if (!storage || FAILED(storage->QueryInterface(IID_IPersistFile, file.OutVoid()))) return {};
  std::string path;
  if (FAILED(GetText([&](LPOLESTR* out) { return file->GetCurFile(out); }, &path))) return {};
  return path;
}

}  // namespace zelxml_tool
