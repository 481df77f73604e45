// ProgID lookup in the registry file:
//
//   <ProgID>\CurVer   default value: the versioned ProgID (optional)
//   <ProgID>\CLSID    default value: the class id in braces
//   CLSID\{...}\ProgID  default value: the versioned ProgID
#include <cstring>
#include <new>
#include <string>

#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "platform/comrt/ole_text.h"

namespace {

// The default value of a key of image; null when the key or value is absent.
const std::string* DefaultValue(const comrt::RegistryImage& image, const std::string& path) {
  const comrt::RegistryKey* key = image.Find(path);
  return key && key->default_value ? &*key->default_value : nullptr;
}

// A ProgID names one key directly below the root.
bool IsProgIdKeyName(const std::string& name) {
  return comrt::RegistryImage::IsValidKeyPath(name) && name.find('\\') == std::string::npos;
}

HRESULT LookUpClsid(LPCOLESTR prog_id, CLSID* clsid) {
  std::string name = comrt::Utf16ToUtf8(comrt::OleView(prog_id));
  if (!IsProgIdKeyName(name)) return CO_E_CLASSSTRING;
  comrt::RegistryImage image;
  HRESULT hr = comrt::ReadRegistry(&image);
  if (FAILED(hr)) return hr;
  if (!image.Find(name)) return CO_E_CLASSSTRING;
  // One step only: the versioned key's own CurVer is not followed.
  if (const std::string* current = DefaultValue(image, name + "\\CurVer")) {
    if (!IsProgIdKeyName(*current)) return CO_E_CLASSSTRING;
    name = *current;
  }
  const std::string* text = DefaultValue(image, name + "\\CLSID");
  if (!text) return CO_E_CLASSSTRING;
  return CLSIDFromString(comrt::Utf8ToUtf16(*text).c_str(), clsid);
}

HRESULT LookUpProgId(REFCLSID clsid, LPOLESTR* prog_id) {
  OLECHAR braced[39];
  StringFromGUID2(clsid, braced, 39);
  std::string value;
  HRESULT hr =
      comrt::RegistryReadDefault("CLSID\\" + comrt::Utf16ToUtf8(braced) + "\\ProgID", &value);
  if (hr == REGDB_E_KEYMISSING || (SUCCEEDED(hr) && value.empty())) return REGDB_E_CLASSNOTREG;
  if (FAILED(hr)) return hr;
  std::u16string wide = comrt::Utf8ToUtf16(value);
  const std::size_t bytes = (wide.size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), bytes);
  *prog_id = copy;
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
  if (!prog_id || !clsid) return E_POINTER;
  *clsid = GUID_NULL;
  try {
    return LookUpClsid(prog_id, clsid);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id) {
  if (!prog_id) return E_POINTER;
  *prog_id = nullptr;
  try {
    return LookUpProgId(clsid, prog_id);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // extern "C"
