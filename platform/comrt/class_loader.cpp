// Class objects and instances of registered in-process servers:
//
//   CLSID\{class id}\InprocServer32   default value: absolute path of the module
//
// The registry names code to load into this process, so both the registry
// file and the module file must be trusted (platform/comrt/trusted_file.h):
// a file that another user could change is refused with E_ACCESSDENIED
// rather than loaded. The registry is read here from the checked descriptor
// rather than through ReadRegistry, so the text parsed is the file checked.
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "platform/comrt/module_table.h"
#include "platform/comrt/trusted_file.h"

namespace {

HRESULT ReadAll(int fd, std::string* content) {
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got == 0) return S_OK;
    if (got < 0) {
      if (errno == EINTR) continue;
      return comrt::StatusFromErrno(errno);
    }
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

// The registry image, read only from a trusted file. A registry file that
// does not exist registers nothing.
HRESULT ReadTrustedRegistry(comrt::RegistryImage* image) {
  std::string path = comrt::RegistryFilePath();
  if (path.empty()) return REGDB_E_READREGDB;
  comrt::TrustedFile file;
  HRESULT hr = comrt::OpenTrustedFile(path, "registry file", &file);
  if (hr == HRESULT_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (FAILED(hr)) return hr;
  if (!S_ISREG(file.status.st_mode)) return REGDB_E_READREGDB;
  std::string content;
  hr = ReadAll(file.fd.get(), &content);
  if (FAILED(hr)) return hr;
  return comrt::RegistryImage::Parse(content, image);
}

// The module path registered for clsid; REGDB_E_CLASSNOTREG when the class
// key, its InprocServer32 key or its default value is missing or empty.
HRESULT FindInprocServer(REFCLSID clsid, std::string* module_path) {
  comrt::RegistryImage image;
  HRESULT hr = ReadTrustedRegistry(&image);
  if (FAILED(hr)) return hr;
  OLECHAR braced[39];
  StringFromGUID2(clsid, braced, 39);
  const comrt::RegistryKey* key =
      image.Find("CLSID\\" + comrt::Utf16ToUtf8(braced) + "\\InprocServer32");
  if (!key || !key->default_value || key->default_value->empty()) return REGDB_E_CLASSNOTREG;
  *module_path = *key->default_value;
  return S_OK;
}

HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** out) {
  // Only in-process servers exist here; asking for other kinds finds none.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  std::string module_path;
  HRESULT hr = FindInprocServer(clsid, &module_path);
  if (FAILED(hr)) return hr;
  // A relative path would depend on the working directory of each caller;
  // a NUL byte would make the file opened differ from the one named.
  if (module_path.front() != '/' || module_path.find('\0') != std::string::npos) {
    comrt::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Out())) && create) {
      const std::u16string text = comrt::Utf8ToUtf16(
          "the module file registered for the class is not trusted: its path " +
          module_path.substr(0, module_path.find('\0')) + " is not absolute or holds a NUL");
      create->SetDescription(text.c_str());
      comrt::ComPtr<IErrorInfo> info;
      if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
    }
    return E_ACCESSDENIED;
  }
  comrt::TrustedFile module;
  hr = comrt::OpenTrustedFile(module_path, "module file", &module);
  if (hr == HRESULT_FILE_NOT_FOUND || hr == HRESULT_PATH_NOT_FOUND) return CO_E_DLLNOTFOUND;
  if (FAILED(hr)) return hr;
  if (!S_ISREG(module.status.st_mode)) return CO_E_DLLNOTFOUND;
  return comrt::GetClassObjectFromModule(module, clsid, iid, out);
}

}  // namespace

extern "C" {

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (reserved) return E_INVALIDARG;
  try {
    return GetClassObject(clsid, context, iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  comrt::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, out);
}

void CoFreeUnusedLibraries() { comrt::FreeUnusedModules(); }

}  // extern "C"
