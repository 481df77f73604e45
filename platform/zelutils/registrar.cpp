// The storage registrar: finds a storage's index file and descriptive texts
// under "Zel.Storages\{storage id}" in the registry file. The object keeps
// no state besides its reference count, so any thread may use it. It is not
// part of the module and takes no part in its lock count.
#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"

namespace {

constexpr char kStoragesKey[] = "Zel.Storages\\";

struct TaskMemDeleter {
  void operator()(OLECHAR* text) const { CoTaskMemFree(text); }
};
using TaskString = std::unique_ptr<OLECHAR, TaskMemDeleter>;

// A task-allocated UTF-16 copy of a UTF-8 text; null when memory runs out.
TaskString CopyToTaskString(const std::string& utf8) {
  const std::u16string utf16 = comrt::Utf8ToUtf16(utf8);
  TaskString copy(static_cast<OLECHAR*>(CoTaskMemAlloc((utf16.size() + 1) * sizeof(OLECHAR))));
  if (copy) std::char_traits<char16_t>::copy(copy.get(), utf16.c_str(), utf16.size() + 1);
  return copy;
}

// "Zel.Storages\{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::string StorageKeyPath(const GUID& storage_id) {
  OLECHAR braced[39];
  StringFromGUID2(storage_id, braced, 39);
  return kStoragesKey + comrt::Utf16ToUtf8(braced);
}

// A named value of the key, empty when the key lacks it.
HRESULT ReadOptionalValue(const std::string& key, const char* name, std::string* value) {
  const HRESULT hr = comrt::RegistryReadValue(key, name, value);
  if (hr == REGDB_E_KEYMISSING) {
    value->clear();
    return S_OK;
  }
  return hr;
}

class StorageRegistrar final : public IzelStorageRegistrar {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid != IUnknown::kIid && iid != IzelStorageRegistrar::kIid) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IzelStorageRegistrar*>(this);
    return S_OK;
  }

  ULONG AddRef() override { return ++references_; }

  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT LookupStorage(GUID storage_id, zelStorageRecord* record) override {
    if (!record) return E_POINTER;
    try {
      return Lookup(storage_id, record);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  ~StorageRegistrar() = default;

  // Reads the whole entry before it writes any field, so that a failure
  // leaves the record untouched.
  static HRESULT Lookup(const GUID& storage_id, zelStorageRecord* record) {
    const std::string key = StorageKeyPath(storage_id);
    std::string index_path, name, description, owner;
    HRESULT hr = comrt::RegistryReadDefault(key, &index_path);
    if (FAILED(hr)) return hr;
    hr = ReadOptionalValue(key, "Name", &name);
    if (FAILED(hr)) return hr;
    hr = ReadOptionalValue(key, "Description", &description);
    if (FAILED(hr)) return hr;
    hr = ReadOptionalValue(key, "Owner", &owner);
    if (FAILED(hr)) return hr;

    TaskString name_copy = CopyToTaskString(name);
    TaskString description_copy = CopyToTaskString(description);
    TaskString index_path_copy = CopyToTaskString(index_path);
    TaskString owner_copy = CopyToTaskString(owner);
    if (!name_copy || !description_copy || !index_path_copy || !owner_copy) return E_OUTOFMEMORY;

    record->size = sizeof(zelStorageRecord);
    record->name = name_copy.release();
    record->storage_id = storage_id;
    record->description = description_copy.release();
    record->flags = 0;
    record->index_path = index_path_copy.release();
    record->owner = owner_copy.release();
    return S_OK;
  }

  std::atomic<ULONG> references_{0};
};

}  // namespace

HRESULT zelGetRegistrar(IzelStorageRegistrar** registrar) {
  if (!registrar) return E_POINTER;
  *registrar = nullptr;
  auto* created = new (std::nothrow) StorageRegistrar();
  if (!created) return E_OUTOFMEMORY;
  created->AddRef();
  *registrar = created;
  return S_OK;
}
