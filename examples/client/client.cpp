// A small client of the zelxml store, using only what an installed zelxml
// offers: the component runtime (libcomrt.so), the utility library
// (libzelutils.so) and the public headers. The module libzelmsxml.so is not
// linked; the runtime loads it through the registry.
//
//   client DIR [MODULE]
//
// The program defines a class "Part" with three attributes in a new storage,
// creates a few parts, lets the class own them through its class-level
// reference array, saves the store as DIR/index.xml (plus DIR/Part.xml),
// loads it into a second storage and prints what it read.
//
// The registry: the runtime reads the file that $ZEL_REGISTRY names; when
// that variable is unset or empty, $XDG_CONFIG_HOME/zel/registry.reg, and
// without that ~/.config/zel/registry.reg. When "Zel.Storage" is not
// registered there yet, the program registers MODULE (default: the module of
// the installation it was built against, ZELXML_MODULE_FILE). The runtime
// refuses a registry file or a module that group or others may write, or
// that lies below such a directory: keep them in directories of mode 0755 or
// 0700.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"
#include "zelxml/interfaces.h"

namespace {

// A fixed class id and neo id, so that every run writes the same schema.
constexpr CLSID kPartClassId = {
    0x04A63575, 0xE2B5, 0x4377, {0x93, 0xE3, 0xF3, 0x09, 0xE3, 0xBB, 0x2B, 0xD2}};
constexpr LONG kPartNeoId = 20;
constexpr LONG kSchemaVersion = 1;

// The attributes of Part. On a part, "name" and "quantity" describe it; on
// the class itself, "parts" lists (and owns) every part of the catalogue.
constexpr ULONG kNameId = 1;
constexpr ULONG kQuantityId = 2;
constexpr ULONG kPartsId = 3;

struct PartData {
  const char16_t* name;
  LONG quantity;
};

constexpr PartData kCatalogue[] = {
    {u"hex bolt M8", 120},
    {u"O-ring \u00D8 12 mm", 40},
    {u"spare shaft", 0},
};

// Prints the one-line error of a failed step and hands its status back.
HRESULT Fail(const char* step, HRESULT hr) {
  std::fprintf(stderr, "client: %s failed with 0x%08X\n", step, static_cast<unsigned>(hr));
  return hr;
}

// Converts a string handed out by the store to UTF-8 and frees it (strings
// from zelAlloc and from the task allocator are freed alike).
std::string TakeString(LPOLESTR text) {
  std::string utf8 = text ? comrt::Utf16ToUtf8(text) : std::string();
  CoTaskMemFree(text);
  return utf8;
}

// What a registration tool does: load the module and call its
// DllRegisterServer, which writes its classes into the registry file.
HRESULT RegisterModule(const char* module_path) {
  void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "client: loading %s failed with 0x%08X: %s\n", module_path,
                 static_cast<unsigned>(CO_E_DLLNOTFOUND), dlerror());
    return CO_E_DLLNOTFOUND;
  }
  auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  const HRESULT hr = register_server ? register_server() : CO_E_ERRORINDLL;
  dlclose(module);
  return FAILED(hr) ? Fail("DllRegisterServer", hr) : S_OK;
}

// The class id of "Zel.Storage", registering the module first when needed.
HRESULT FindStorageClass(const char* module_path, CLSID* clsid) {
  HRESULT hr = CLSIDFromProgID(u"Zel.Storage", clsid);
  if (SUCCEEDED(hr)) return S_OK;
  if (!module_path || !*module_path) {
    return Fail("CLSIDFromProgID(\"Zel.Storage\"), with no MODULE to register,", hr);
  }
  hr = RegisterModule(module_path);
  if (FAILED(hr)) return hr;
  std::fprintf(stderr, "client: registered %s in %s\n", module_path,
               comrt::RegistryFilePath().c_str());
  hr = CLSIDFromProgID(u"Zel.Storage", clsid);
  return FAILED(hr) ? Fail("CLSIDFromProgID(\"Zel.Storage\")", hr) : S_OK;
}

HRESULT CreateStorage(REFCLSID storage_class, comrt::ComPtr<IzelStorageEx>* storage) {
  const HRESULT hr = CoCreateInstance(storage_class, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IzelStorageEx, storage->OutVoid());
  return FAILED(hr) ? Fail("CoCreateInstance(Zel.Storage)", hr) : S_OK;
}

// Defines Part and its attributes.
HRESULT DefinePartClass(IzelStorageEx* storage, comrt::ComPtr<IzelClassEx>* part) {
  HRESULT hr = storage->DefineClass(kPartClassId, kPartNeoId, u"Part", GUID_NULL, kSchemaVersion,
                                    part->Out());
  if (FAILED(hr)) return Fail("DefineClass(Part)", hr);
  struct Attribute {
    ULONG id;
    const char16_t* name;
    zelAttributeType type;
  };
  constexpr Attribute kAttributes[] = {{kNameId, u"name", zelStringType},
                                       {kQuantityId, u"quantity", zelI32Type},
                                       {kPartsId, u"parts", zelReferenceArrayType}};
  for (const Attribute& attribute : kAttributes) {
    comrt::ComPtr<IzelMetaAttributeEx> meta;
    hr = (*part)->DefineAttribute(attribute.id, attribute.name, attribute.type, zelDynamicStorage,
                                  kSchemaVersion, meta.Out());
    if (FAILED(hr)) return Fail("DefineAttribute", hr);
  }
  return S_OK;
}

// Builds the store in a new storage and saves it to index_path.
HRESULT BuildAndSave(REFCLSID storage_class, const std::u16string& index_path) {
  comrt::ComPtr<IzelStorageEx> storage;
  HRESULT hr = CreateStorage(storage_class, &storage);
  if (FAILED(hr)) return hr;
  comrt::ComPtr<IzelClassEx> part;
  hr = DefinePartClass(storage.Get(), &part);
  if (FAILED(hr)) return hr;

  // Each new object sits in the storage's object table; it is written to a
  // file only once a class owns it through one of its reference values.
  std::vector<comrt::ComPtr<IzelObject>> parts;
  for (const PartData& data : kCatalogue) {
    comrt::ComPtr<IzelObject> object;
    hr = storage->CreateInstance(kPartClassId, TRUE, object.Out());
    if (FAILED(hr)) return Fail("CreateInstance(Part)", hr);
    hr = object->SetString(kNameId, data.name);
    if (FAILED(hr)) return Fail("SetString(name)", hr);
    hr = object->SetI32(kQuantityId, data.quantity);
    if (FAILED(hr)) return Fail("SetI32(quantity)", hr);
    parts.push_back(std::move(object));
  }
  std::vector<IzelObject*> elements;  // borrowed from parts for the call
  for (const comrt::ComPtr<IzelObject>& object : parts) elements.push_back(object.Get());
  hr = part->SetReferenceArray(kPartsId, static_cast<ULONG>(elements.size()), elements.data());
  if (FAILED(hr)) return Fail("SetReferenceArray(parts)", hr);

  // Saving with remembering makes index_path the storage's file; the class
  // files go beside it.
  comrt::ComPtr<IPersistFile> file;
  hr = storage.As(&file);
  if (FAILED(hr)) return Fail("QueryInterface(IPersistFile)", hr);
  hr = file->Save(index_path.c_str(), TRUE);
  if (FAILED(hr)) return Fail("Save", hr);
  std::printf("saved class Part with %zu parts\n", parts.size());
  return S_OK;
}

HRESULT PrintAttributes(IzelClass* part) {
  comrt::ComPtr<IzelEnumAttributeID> ids;
  HRESULT hr = part->EnumMetaAttributes(ids.Out());
  if (FAILED(hr)) return Fail("EnumMetaAttributes", hr);
  ULONG id = 0, fetched = 0;
  while ((hr = ids->Next(1, &id, &fetched)) == S_OK) {
    comrt::ComPtr<IzelMetaAttribute> meta;
    hr = part->GetMetaAttribute(id, meta.Out());
    if (FAILED(hr)) return Fail("GetMetaAttribute", hr);
    LPOLESTR name = nullptr;
    hr = meta->GetName(&name);
    const std::string name_utf8 = TakeString(name);
    if (FAILED(hr)) return Fail("IzelMetaAttribute::GetName", hr);
    zelAttributeType type = zelUnspecifiedType;
    hr = meta->GetType(&type);
    if (FAILED(hr)) return Fail("IzelMetaAttribute::GetType", hr);
    std::printf("  attribute %u \"%s\": %s\n", static_cast<unsigned>(id), name_utf8.c_str(),
                zelAttributeTypeToString(type));
  }
  return FAILED(hr) ? Fail("IzelEnumAttributeID::Next", hr) : S_OK;
}

HRESULT PrintOwnedParts(IzelClass* part) {
  // A count of 0 asks for the number of elements only.
  ULONG count = 0;
  HRESULT hr = part->GetReferenceArray(kPartsId, 0, nullptr, &count);
  if (FAILED(hr)) return Fail("GetReferenceArray(parts)", hr);
  std::vector<IzelObject*> elements(count, nullptr);
  hr = part->GetReferenceArray(kPartsId, count, elements.data(), &count);
  // Every element handed out carries a reference: adopt them all at once.
  std::vector<comrt::ComPtr<IzelObject>> parts(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) parts[i].Attach(elements[i]);
  if (FAILED(hr)) return Fail("GetReferenceArray(parts)", hr);

  std::printf("the class owns %zu parts:\n", parts.size());
  for (const comrt::ComPtr<IzelObject>& object : parts) {
    // A null element names an object that the class file does not hold.
    if (!object) return Fail("GetReferenceArray(parts)", E_FAIL);
    LPOLESTR name = nullptr;
    hr = object->GetString(kNameId, &name);
    const std::string name_utf8 = TakeString(name);
    if (FAILED(hr)) return Fail("GetString(name)", hr);
    LONG quantity = 0;
    hr = object->GetI32(kQuantityId, &quantity);
    if (FAILED(hr)) return Fail("GetI32(quantity)", hr);
    std::printf("  \"%s\", quantity %d\n", name_utf8.c_str(), static_cast<int>(quantity));
  }
  return S_OK;
}

// Loads index_path into a second storage and prints the class and its parts.
HRESULT LoadAndPrint(REFCLSID storage_class, const std::u16string& index_path) {
  comrt::ComPtr<IzelStorageEx> storage;
  HRESULT hr = CreateStorage(storage_class, &storage);
  if (FAILED(hr)) return hr;
  comrt::ComPtr<IPersistFile> file;
  hr = storage.As(&file);
  if (FAILED(hr)) return Fail("QueryInterface(IPersistFile)", hr);
  hr = file->Load(index_path.c_str(), 0);
  if (FAILED(hr)) return Fail("Load", hr);

  // Load reads the index only; the class file is read on first use.
  comrt::ComPtr<IzelClassEx> part;
  hr = storage->GetClassByName(u"Part", part.Out());
  if (FAILED(hr)) return Fail("GetClassByName(Part)", hr);
  LPOLESTR name = nullptr;
  hr = part->GetName(&name);
  const std::string name_utf8 = TakeString(name);
  if (FAILED(hr)) return Fail("IzelClass::GetName", hr);
  GUID id;
  hr = part->GetID(&id);
  if (FAILED(hr)) return Fail("IzelClass::GetID", hr);
  char* id_text = zelGuidToString(id);
  std::printf("loaded class %s, id %s\n", name_utf8.c_str(), id_text ? id_text : "?");
  zelFree(id_text);

  hr = PrintAttributes(part.Get());
  if (FAILED(hr)) return hr;
  return PrintOwnedParts(part.Get());
}

HRESULT Run(const std::string& directory, const char* module_path) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return Fail(("creating " + directory).c_str(), comrt::WriteStatusFromErrno(error.value()));
  }
  const std::u16string index_path = comrt::Utf8ToUtf16(directory + "/index.xml");

  CLSID storage_class;
  HRESULT hr = FindStorageClass(module_path, &storage_class);
  if (FAILED(hr)) return hr;
  hr = BuildAndSave(storage_class, index_path);
  if (FAILED(hr)) return hr;
  return LoadAndPrint(storage_class, index_path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [MODULE]\n", argv[0]);
    return 2;
  }
#ifdef ZELXML_MODULE_FILE
  const char* module_path = argc > 2 ? argv[2] : ZELXML_MODULE_FILE;
#else
  const char* module_path = argc > 2 ? argv[2] : nullptr;
#endif
  HRESULT hr;
  try {
    hr = Run(argv[1], module_path);
  } catch (const std::bad_alloc&) {
    hr = Fail("allocating memory", E_OUTOFMEMORY);
  }
  // Every reference is released by now, so the runtime can unload the module.
  CoFreeUnusedLibraries();
  return SUCCEEDED(hr) ? 0 : 1;
}
