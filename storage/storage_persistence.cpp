// Loading and saving a storage: IPersistFile, GetURL, and the storage's side
// of the index file (IndexTarget, the base-storage lines).
//
// Load parses the whole index before the storage changes, so a file that
// cannot be opened or parsed leaves the storage as it was. Base storages are
// loaded at once; an index whose paths lead back to a file that is being
// loaded, or that lies deeper than kMaxBaseStorageDepth, is refused. An
// index that several paths of one Load name is read once and shared, so that
// a diamond repeated at every level costs a read per file, not per path. A Load
// whose reading fails keeps what was read but no file name, so that no later
// Save without a name writes over the index.
// The store's lock and the recovery of an interrupted save around a Load,
// and Save itself, are in storage_commit.cpp.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "persist/class_file.h"
#include "persist/skip_log.h"
#include "persist/xml_output.h"
#include "persist/xml_primitives.h"
#include "server/error_info.h"
#include "server/file_system.h"
#include "server/string_out.h"
#include "server/xml_document.h"
#include "storage/storage.h"
#include "zelutils/zelutils.h"

namespace zelxml {

HRESULT FullPathOf(std::u16string_view path, std::string* full) {
  const HRESULT hr = comrt::GetFullPath(comrt::Utf16ToUtf8(path), full);
  if (hr == E_OUTOFMEMORY) return hr;
  return FAILED(hr) ? E_FAIL : S_OK;
}

// An index file as a Load meets it: its identity and its directory, against
// which its relative paths resolve.
struct IndexKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::u16string directory;
  auto operator<=>(const IndexKey&) const = default;
};

// An index file read as a base storage during one Load: the storage, or the
// failure and its description; height is the number of levels of base
// storages below it.
struct LoadedIndex {
  comrt::ComPtr<ZelXmlStorage> storage;
  HRESULT status = S_OK;
  unsigned height = 0;
  std::string failure;
};

// The index files read so far by one Load, owned by its outermost level.
using LoadedIndexes = std::map<IndexKey, LoadedIndex>;

struct ZelXmlStorage::LoadingFile {
  dev_t device;
  ino_t inode;
  unsigned depth;  // 0 for the storage that Load was called on
  const LoadingFile* outer;
  LoadedIndexes* loaded;
  // Set when a failure of this load has posted an error object of its own.
  mutable bool explained = false;
  // The levels of base storages below this file read so far.
  mutable unsigned height = 0;
};

namespace {

// path relative to directory when it lies below it, otherwise path.
std::u16string PathSeenFrom(const std::u16string& directory, const std::u16string& path) {
  const std::u16string prefix = directory + u"/";
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
    return path.substr(prefix.size());
  }
  return path;
}

// The parts of a full path between its slashes.
std::vector<std::u16string_view> PathSteps(std::u16string_view path) {
  std::vector<std::u16string_view> steps;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find(u'/', at);
    if (slash == std::u16string_view::npos) slash = path.size();
    if (slash > at) steps.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return steps;
}

// path as a path relative to directory (both full): a "../" for each
// directory of directory below the deepest one the two share, then the rest
// of path.
std::u16string RelativePathFrom(std::u16string_view directory, std::u16string_view path) {
  const std::vector<std::u16string_view> from = PathSteps(directory);
  const std::vector<std::u16string_view> to = PathSteps(path);
  std::size_t shared = 0;
  while (shared < from.size() && shared + 1 < to.size() && from[shared] == to[shared]) ++shared;
  std::u16string relative;
  for (std::size_t i = shared; i < from.size(); ++i) relative += u"../";
  for (std::size_t i = shared; i < to.size(); ++i) {
    if (i > shared) relative += u'/';
    relative += to[i];
  }
  return relative;
}

// The description of the thread's current error object, taken; the
// sentence of status when there is none. May throw std::bad_alloc.
std::string TakeDescriptionOr(HRESULT status) {
  comrt::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) == S_OK && info) {
    BSTR text = nullptr;
    std::string description;
    if (SUCCEEDED(info->GetDescription(&text)) && text) {
      description = comrt::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
    }
    SysFreeString(text);
    if (!description.empty()) return description;
  }
  return std::string(zelStatusName(status)) + ": " + zelStatusMessage(status);
}

}  // namespace

void ExplainMissingDirectory(HRESULT status, const std::u16string& class_directory,
                             const std::u16string& index_path) {
  try {
    for (const std::u16string& directory : {class_directory, DirectoryOfPath(index_path)}) {
      const std::string narrow = comrt::Utf16ToUtf8(directory.empty() ? u"/" : directory);
      struct stat info;
      const bool missing = FileSystem().stat(narrow.c_str(), &info) != 0
                               ? errno == ENOENT || errno == ENOTDIR
                               : !S_ISDIR(info.st_mode);
      if (!missing) continue;
      PostFailure(CLSID_ZelXmlStorage, IID_IPersistFile, status,
                  "cannot save into " + narrow + ": the directory does not exist");
      return;
    }
  } catch (const std::bad_alloc&) {
  }
}

namespace {

// The key of the index file at full path, false when it has no identity
// (it does not exist). May throw std::bad_alloc.
bool KeyOfIndex(const std::string& full, IndexKey* key) {
  struct stat status;
  if (FileSystem().stat(full.c_str(), &status) != 0) return false;
  *key = {status.st_dev, status.st_ino, DirectoryOfPath(comrt::Utf8ToUtf16(full))};
  return true;
}

// Whether the registrar knows id as the storage whose index is index_path.
bool RegisteredAt(IzelStorageRegistrar* registrar, const GUID& id,
                  const std::u16string& index_path) {
  std::u16string registered;
  std::string full;
  return registrar && id != GUID_NULL &&
         SUCCEEDED(RegisteredIndexPath(registrar, id, &registered)) && !registered.empty() &&
         SUCCEEDED(FullPathOf(registered, &full)) && comrt::Utf8ToUtf16(full) == index_path;
}

}  // namespace

// --- IPersistFile and GetURL --------------------------------------------------

HRESULT ZelXmlStorage::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_ZelXmlStorage;
  return S_OK;
}

HRESULT ZelXmlStorage::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT ZelXmlStorage::Load(LPCOLESTR file_name, DWORD) {
  if (!file_name) return E_POINTER;
  return LoadStore(file_name, nullptr);
}

HRESULT ZelXmlStorage::SaveCompleted(LPCOLESTR file_name) {
  return file_name ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlStorage::GetCurFile(LPOLESTR* file_name) {
  return CopyStringOut(file_name_, file_name);
}

HRESULT ZelXmlStorage::GetURL(LPOLESTR* url) { return CopyStringOut(file_name_, url); }

HRESULT ZelXmlStorage::AssignFileName(std::u16string_view path) {
  try {
    std::string full;
    HRESULT hr = FullPathOf(path, &full);
    if (FAILED(hr)) return hr;
    file_name_ = comrt::Utf8ToUtf16(full);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// --- Loading ------------------------------------------------------------------

HRESULT ZelXmlStorage::LoadIndex(std::u16string_view file_name, const LoadingFile* outer) {
  try {
    std::string full;
    HRESULT hr = FullPathOf(file_name, &full);
    if (FAILED(hr)) return hr;
    const unsigned depth = outer ? outer->depth + 1 : 0;
    if (depth > kMaxBaseStorageDepth) {
      const std::u16string text = u"base storages nest deeper than " +
                                  comrt::Utf8ToUtf16(std::to_string(kMaxBaseStorageDepth)) +
                                  u" levels at " + comrt::Utf8ToUtf16(full);
      return PostErrorInfo(CLSID_ZelXmlStorage, text.c_str(), 0, nullptr, IID_IPersistFile, E_FAIL);
    }
    // A file that does not exist has no identity yet; opening it fails below.
    LoadedIndexes loaded;  // used by the outermost level only
    LoadingFile self{0, 0, depth, outer, outer ? outer->loaded : &loaded};
    IndexKey key;
    const bool identified = KeyOfIndex(full, &key);
    if (identified) {
      self.device = key.device;
      self.inode = key.inode;
      for (const LoadingFile* file = outer; file; file = file->outer) {
        if (file->device == self.device && file->inode == self.inode) {
          return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, E_FAIL, [&] {
            return "the index file " + full + " is named again by its own base storages";
          });
        }
      }
    }
    const std::u16string full_name = comrt::Utf8ToUtf16(full);
    std::unique_ptr<XmlDocument> document;
    hr = XmlDocument::Open(full_name, &document);
    // A file that is not well-formed has the parser's own error object.
    if (FAILED(hr) && hr != HRESULT_INVALID_DATA && hr != E_OUTOFMEMORY) {
      return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, hr, [&] {
        return "the index file " + full + " cannot be opened: " + zelStatusMessage(hr);
      });
    }
    if (FAILED(hr)) return hr;

    DropClassesAndObjects();
    file_name_ = full_name;
    loading_ = &self;
    SkipLog log(full_name);
    hr = ReadIndexFile(*document, full_name, this, &log);
    loading_ = nullptr;
    load_report_ = log.TakeLines();
    if (outer) {
      outer->height = std::max(outer->height, self.height + 1);
      if (identified) {
        (*self.loaded)[key] = {comrt::ComPtr<ZelXmlStorage>(this), hr, self.height, {}};
      }
    }
    if (FAILED(hr)) {
      file_name_.clear();
      if (hr == E_OUTOFMEMORY || self.explained || load_report_.empty()) return hr;
      return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, hr, [&] {
        std::string text = "the index file " + full + " cannot be read whole:";
        for (const std::u16string& line : load_report_) text += " " + NameForMessage(line) + ";";
        text.pop_back();
        return text;
      });
    }
    dirty_ = false;
    return hr;
  } catch (const std::bad_alloc&) {
    loading_ = nullptr;
    return E_OUTOFMEMORY;
  }
}

void ZelXmlStorage::DropClassesAndObjects() {
  ClassesById classes;
  ObjectsById objects;
  classes.swap(classes_by_id_);
  objects.swap(objects_by_id_);
  ++objects_generation_;
  classes_by_name_.clear();
  classes_by_base_name_.clear();
  for (const auto& [id, clazz] : classes) clazz->SetStorage(nullptr);
  for (const auto& [id, object] : objects) object->SetStorage(nullptr);
}

HRESULT ZelXmlStorage::AddBaseStorage(std::u16string_view location, const GUID& id) {
  try {
    std::u16string path(location);
    const bool relative = !path.empty() && path.front() != u'/';
    if (relative) path = DirectoryOfPath(file_name_) + u"/" + path;
    // An index that this Load has read already is taken as it was read: a
    // failure again, a storage when its levels of bases fit below this one.
    LoadedIndex* known = nullptr;
    IndexKey key;
    std::string full;
    const bool keyed = loading_ && SUCCEEDED(FullPathOf(path, &full)) && KeyOfIndex(full, &key);
    if (keyed) {
      auto found = loading_->loaded->find(key);
      if (found != loading_->loaded->end()) known = &found->second;
    }
    comrt::ComPtr<ZelXmlStorage> base;
    HRESULT hr = S_OK;
    std::string failure;
    if (known && FAILED(known->status)) {
      hr = known->status;
      failure = known->failure;
    } else if (known && loading_->depth + 1 + known->height <= kMaxBaseStorageDepth) {
      base = known->storage;
      loading_->height = std::max(loading_->height, known->height + 1);
    } else {
      hr = zelxml::CreateObject(&base);
      if (FAILED(hr)) return hr;
      hr = base->LoadStore(path, loading_);
      if (FAILED(hr) && hr != E_OUTOFMEMORY) {
        failure = TakeDescriptionOr(hr);
        if (keyed) {
          auto found = loading_->loaded->find(key);
          if (found != loading_->loaded->end()) found->second.failure = failure;
        }
      }
    }
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) {
      if (loading_) loading_->explained = true;
      return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, hr, [&] {
        std::string text = "the base storage " + NameForMessage(path);
        if (id != GUID_NULL) text += " (storage id " + GuidForMessage(id) + ")";
        return text + " of " + NameForMessage(file_name_) + " cannot be loaded: " + failure;
      });
    }
    base_storages_.push_back(base);
    if (relative) relative_bases_.insert(base.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlStorage::AddClassShell(std::u16string_view name, const GUID& id,
                                     std::u16string_view base_name) {
  if (classes_by_id_.count(id) != 0 || classes_by_name_.find(name) != classes_by_name_.end()) {
    return ZEL_E_CLASSALREADYDEFINED;
  }
  comrt::ComPtr<ZelXmlClass> shell;
  HRESULT hr = zelxml::CreateObject(&shell);
  if (FAILED(hr)) return hr;
  hr = shell->SetStorage(this);
  if (FAILED(hr)) return hr;
  try {
    ClassFields& fields = shell->MutableFields();
    fields.class_id = id;
    fields.name = name;
    fields.base_class_name = base_name;
    fields.locality = zelInternal;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return RegisterClass(shell.Get());
}

HRESULT ZelXmlStorage::GetSkippedElements(ULONG count, LPOLESTR* lines, ULONG* fetched) {
  return CopyLinesOut(load_report_, count, lines, fetched);
}

// --- Saving -------------------------------------------------------------------

std::vector<BaseStorageLine> ZelXmlStorage::BaseStorageLines(
    const std::u16string& target_path) const {
  IzelStorageRegistrar* registrar = nullptr;
  if (FAILED(zelGetRegistrar(&registrar))) registrar = nullptr;
  comrt::ComPtr<IzelStorageRegistrar> held;
  held.Attach(registrar);
  const std::u16string directory = DirectoryOfPath(target_path);
  std::vector<BaseStorageLine> lines;
  for (const auto& base : base_storages_) {
    BaseStorageLine line;
    line.id = base->storage_id_;
    // A storage without a file has nothing but its id to be found by. One
    // named by a relative path keeps one, so that a tree of stores can move.
    if (!base->file_name_.empty() && !RegisteredAt(registrar, line.id, base->file_name_)) {
      line.path = relative_bases_.count(base.Get()) != 0
                      ? RelativePathFrom(directory, base->file_name_)
                      : PathSeenFrom(directory, base->file_name_);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

HRESULT ZelXmlStorage::RefuseIndexOverClass(const std::u16string& target,
                                            const std::u16string& class_directory) const {
  if (class_directory != DirectoryOfPath(target)) return S_OK;
  for (const auto& [id, clazz] : classes_by_id_) {
    const std::u16string& name = clazz->Fields().name;
    if (!IsIndexFileName(name, target)) continue;
    return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, E_INVALIDARG, [&] {
      return "cannot save the index as " + NameForMessage(target) +
             ": that is the file of the class \"" + NameForMessage(name) + "\"";
    });
  }
  return S_OK;
}

}  // namespace zelxml
