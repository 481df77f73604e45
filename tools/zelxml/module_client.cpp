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

struct NamedStatus {
  HRESULT status;
  const char* name;
};

constexpr NamedStatus kStatusNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
    {REGDB_E_KEYMISSING, "REGDB_E_KEYMISSING"},
    {REGDB_E_INVALIDVALUE, "REGDB_E_INVALIDVALUE"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    {RPC_S_INVALID_STRING_UUID, "RPC_S_INVALID_STRING_UUID"},
    {HRESULT_FILE_NOT_FOUND, "HRESULT_FILE_NOT_FOUND"},
    {HRESULT_PATH_NOT_FOUND, "HRESULT_PATH_NOT_FOUND"},
    {MakeStatus(0x80070004u), "HRESULT_TOO_MANY_OPEN_FILES"},
    {HRESULT_INVALID_DATA, "HRESULT_INVALID_DATA"},
    {MakeStatus(0x80070050u), "HRESULT_FILE_EXISTS"},
    {HRESULT_FILENAME_TOO_LONG, "HRESULT_FILENAME_TOO_LONG"},
    {STG_E_ACCESSDENIED, "STG_E_ACCESSDENIED"},
    {STG_E_WRITEFAULT, "STG_E_WRITEFAULT"},
    {STG_E_READFAULT, "STG_E_READFAULT"},
    {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL"},
    {STG_E_LOCKVIOLATION, "STG_E_LOCKVIOLATION"},
    {ZEL_E_CLASSALREADYDEFINED, "ZEL_E_CLASSALREADYDEFINED"},
    {ZEL_E_CLASSNOTFOUND, "ZEL_E_CLASSNOTFOUND"},
    {ZEL_E_OBJECTNOTFOUND, "ZEL_E_OBJECTNOTFOUND"},
    {ZEL_E_ATTRIBUTEALREADYDEFINED, "ZEL_E_ATTRIBUTEALREADYDEFINED"},
    {ZEL_E_ATTRIBUTENOTDEFINED, "ZEL_E_ATTRIBUTENOTDEFINED"},
    {ZEL_E_TYPEMISMATCH, "ZEL_E_TYPEMISMATCH"},
};

template <class Interface>
HRESULT CreateInstance(REFCLSID clsid, comrt::ComPtr<Interface>* instance) {
  comrt::ComPtr<IClassFactory> factory;
  HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, Interface::kIid, instance->OutVoid());
}

}  // namespace

const char* StatusName(HRESULT status) {
  for (const NamedStatus& entry : kStatusNames) {
    if (entry.status == status) return entry.name;
  }
  return "unknown status";
}

std::string StatusText(HRESULT status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return std::string(hex) + " " + StatusName(status);
}

void ClearErrorInfo() { SetErrorInfo(0, nullptr); }

std::string TakeErrorDescription() {
  comrt::ComPtr<IErrorInfo> info;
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
  if (text.size() != 36) return false;
  const std::string terminated(text);
  return UuidFromStringA(terminated.c_str(), guid) == 0;
}

bool GuidLess::operator()(const GUID& a, const GUID& b) const {
  return zelDceGuidCompare(&a, &b) < 0;
}

std::string StorageFile(IUnknown* storage) {
  comrt::ComPtr<IPersistFile> file;
  if (!storage || FAILED(storage->QueryInterface(IID_IPersistFile, file.OutVoid()))) return {};
  std::string path;
  if (FAILED(GetText([&](LPOLESTR* out) { return file->GetCurFile(out); }, &path))) return {};
  return path;
}

}  // namespace zelxml_tool
