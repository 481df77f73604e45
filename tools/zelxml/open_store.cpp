#include "open_store.h"

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "file_io.h"
#include "input_files.h"
#include "zelutils/zelutils.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

HRESULT LoadIndex(IzelStorageEx* storage, const std::string& path) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  ClearErrorInfo();
  return file->Load(Utf16(path).c_str(), 0);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Where the store looks for a base storage named by entry, as the index
// reader resolves it: a storage id the registrar knows becomes its index
// path, and a relative path is taken from the index's directory.
std::string BaseLocation(const std::string& entry, const std::string& index) {
  std::string location = entry;
  GUID id = GUID_NULL;
  ComPtr<IzelStorageRegistrar> registrar;
  if (ParseGuid(entry, &id) && SUCCEEDED(zelGetRegistrar(registrar.Out()))) {
    zelStorageRecord record = {};
    record.size = sizeof record;
    if (SUCCEEDED(registrar->LookupStorage(id, &record))) {
      if (record.index_path && *record.index_path) location = Utf8(record.index_path);
      for (LPOLESTR text : {record.name, record.description, record.index_path, record.owner}) {
        CoTaskMemFree(text);
      }
    }
  }
  if (!location.empty() && location.front() != '/') location = DirectoryOf(index) + "/" + location;
  return location;
}

// After a failed load of the readable index at path: the first base storage
// it names that cannot be loaded on its own, described in *failure; false
// when every one loads, so that the failure is the index's own.
bool FindFailedBase(const std::string& path, Failure* failure) {
  std::string text;
  Failure unused;
  if (FAILED(ReadFileText(path, &text, &unused))) return false;
  for (const std::string& entry : IndexPathEntries(text)) {
    const std::string location = BaseLocation(entry, path);
    GUID id = GUID_NULL;
    const std::string what = "cannot open store: " + path + ": its base storage " +
                             (ParseGuid(entry, &id) ? entry : "\"" + entry + "\"") +
                             " cannot be loaded from";
    if (FAILED(CheckInputFile(what, location, InputKind::kStoreFile, failure))) {
      failure->exit_status = kExitProblems;
      return true;
    }
    ComPtr<IzelStorageEx> base;
    HRESULT hr = CreateStorage(&base);
    if (SUCCEEDED(hr)) hr = LoadIndex(base.Get(), location);
    if (FAILED(hr)) {
      *failure = MakeFailure(what, location, hr);
      return true;
    }
  }
  return false;
}

// Whether a failed load is a parse error of the index itself, whose message
// names the index's full path (that of a base storage names the base).
bool NamesIndex(const std::string& path, const Failure& failure) {
  if (failure.status != HRESULT_INVALID_DATA) return false;
  std::string full;
  if (FAILED(comrt::GetFullPath(path, &full))) full = path;
  return failure.description.find(full) != std::string::npos;
}

}  // namespace

HRESULT OpenStore(const std::string& path, comrt::ComPtr<IzelStorageEx>* storage, Failure* failure,
                  bool* keep_on_base_failure) {
  HRESULT hr = CheckInputFile("cannot open store", path, InputKind::kIndex, failure);
  if (FAILED(hr)) {
    failure->exit_status = kExitUsageOrIo;
    return hr;
  }
  const std::string root = RootElementName(path);
  if (!root.empty() && !IsTag(root, "index")) {
    *failure = Failure{"cannot open store", path, HRESULT_INVALID_DATA,
                       "not an index file (root element <" + root + ">)"};
    return failure->status;
  }
  comrt::ComPtr<IzelStorageEx> created;
  hr = CreateStorage(&created);
  if (FAILED(hr)) {
    *failure = MakeFailure("cannot create a storage", "", hr);
    return hr;
  }
  hr = LoadIndex(created.Get(), path);
  if (FAILED(hr)) {
    *failure = MakeFailure("cannot open store", path, hr);
    failure->exit_status = kExitUsageOrIo;
    if (!NamesIndex(path, *failure) && FindFailedBase(path, failure) && keep_on_base_failure) {
      *keep_on_base_failure = true;
      *storage = std::move(created);
    }
    return hr;
  }
  *storage = std::move(created);
  return S_OK;
}

}  // namespace zelxml_tool
