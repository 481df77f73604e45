// The store-level side of loading and saving a persistent storage: the
// store's lock (storage/store_lock.h), the recovery of an interrupted save
// (persist/store_journal.h), the check for another writer, and Save itself,
// which writes the whole store in one commit (persist/store_commit.h).
//
// Save: under the exclusive lock of the target store it finishes or undoes
// an interrupted save there, refuses (ZEL_E_STORECHANGED, nothing written)
// when the store it writes over is not the one this storage read or last
// wrote (unless overwriting is on), removes the temporaries a dead save
// left, writes every changed class file and the index as synced
// temporaries, and commits them. A failure before the commit point leaves
// every file of the store as it was, the classes changed and the storage
// dirty; once committed, the storage is saved, and a failure of the renames
// after it is still reported (the next load or save of the store finishes
// them). Class files live beside the index: a Save that moves the store to
// another directory writes every class there, taking the unchanged ones byte
// for byte from their files in the old directory (regular files only,
// within the reader's size limit, never readable by more than their source).
//
// Load: under the shared lock (exclusive while it recovers) it reads the
// index and remembers its identity; each base storage it reads is loaded so
// too, under its own lock, while the lock of the storage that names it is
// held. A store whose lock cannot be taken (a
// directory this process may not write) is loaded without it; one that needs
// recovery that cannot be done here fails to load with the status of the
// step that failed, and an error object that says so.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "persist/file_replacement.h"
#include "persist/store_commit.h"
#include "persist/store_journal.h"
#include "persist/xml_output.h"
#include "persist/xml_primitives.h"
#include "server/error_info.h"
#include "server/file_system.h"
#include "server/xml_document.h"
#include "storage/storage.h"
#include "storage/store_lock.h"

namespace zelxml {
namespace {

// The classes' changed flags before a Save that may have to give them back.
class ChangedFlags {
 public:
  // May throw std::bad_alloc.
  void Keep(const ClassesById& classes) {
    for (const auto& [id, clazz] : classes) flags_.emplace_back(clazz, clazz->IsChanged());
  }
  void Restore() const {
    for (const auto& [clazz, changed] : flags_) clazz->MarkDirty(changed);
  }

 private:
  std::vector<std::pair<comrt::ComPtr<ZelXmlClass>, bool>> flags_;
};

std::u16string ClassFileIn(const std::u16string& directory, const std::u16string& name) {
  return directory + u"/" + name + u".xml";
}

std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An unchanged class file that a moving Save copies: opened without
// blocking (a FIFO never waits), and only when it is a regular file within
// the reader's limit, so that a link to a device or a pipe is refused before
// anything is written. *exists false (and S_OK) when there is no file.
// Refusals give the reader's statuses (E_FAIL for what is not a regular
// file, 0x80070005 for a directory, E_OUTOFMEMORY above the limit) with an
// error object naming the file.
HRESULT OpenCopySource(const std::string& path, FileHandle* file, struct stat* status,
                       bool* exists) {
  *exists = false;
  const FileSystemCalls& files = FileSystem();
  FileHandle opened(files.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (opened.get() < 0) return errno == ENOENT ? S_OK : comrt::StatusFromErrno(errno);
  if (files.fstat(opened.get(), status) != 0) return comrt::StatusFromErrno(errno);
  HRESULT refused = S_OK;
  const char* why = nullptr;
  if (!S_ISREG(status->st_mode)) {
    refused = comrt::StatusFromErrno(S_ISDIR(status->st_mode) ? EISDIR : EINVAL);
    why = "is not a regular file";
  } else if (static_cast<std::uint64_t>(status->st_size) > XmlDocument::MaxBytes()) {
    refused = E_OUTOFMEMORY;
    why = "is larger than a class file may be";
  }
  if (FAILED(refused)) {
    return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, refused, [&] {
      return "the class file " + path + " " + why + "; the store is not saved";
    });
  }
  *file = std::move(opened);
  *exists = true;
  return S_OK;
}

// The whole content and the permission bits of an unchanged class file to
// copy (OpenCopySource). May throw std::bad_alloc.
HRESULT ReadCopySource(const std::string& path, std::string* bytes, mode_t* mode, bool* exists) {
  FileHandle file;
  struct stat status;
  HRESULT hr = OpenCopySource(path, &file, &status, exists);
  if (FAILED(hr) || !*exists) return hr;
  *mode = status.st_mode & 07777;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = FileSystem().read(file.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got > 0) {
      bytes->append(buffer, static_cast<std::size_t>(got));
      // A file that grows while it is read stays within the limit too.
      if (bytes->size() > XmlDocument::MaxBytes()) return E_OUTOFMEMORY;
    } else if (errno != EINTR) {
      return comrt::StatusFromErrno(errno);
    }
  }
  return S_OK;
}

// The name by which the locks of one Save know a store: its index path with
// the directory resolved (links, "..") where it can be, so that one store
// reached through two paths is locked once; a Save that opened its lock file
// twice would wait for itself. May throw std::bad_alloc.
std::string LockKeyOf(const std::string& index_path) {
  const std::size_t slash = index_path.rfind('/');
  const std::string directory = slash == 0 ? std::string("/") : index_path.substr(0, slash);
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(directory.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return index_path;
  return std::string(resolved.get()) + index_path.substr(slash);
}

// The locks of one Save: one per store it touches, taken in the order of
// their resolved paths, so that two saves never wait for each other's second
// lock.
struct StoreLockSet {
  struct Request {
    std::string key;  // LockKeyOf(index_path)
    std::string index_path;
    StoreLock::Mode mode;
    StoreLock lock;
  };
  std::vector<Request> requests;

  // May throw std::bad_alloc.
  void Want(const std::string& index_path, StoreLock::Mode mode) {
    std::string key = LockKeyOf(index_path);
    for (Request& request : requests) {
      if (request.key != key) continue;
      if (mode == StoreLock::Mode::kExclusive) request.mode = mode;
      return;
    }
    requests.push_back({std::move(key), index_path, mode, StoreLock()});
  }
  // An exclusive lock that cannot be had fails the Save; a shared one (a
  // store only read from) is done without.
  HRESULT AcquireAll() {
    std::sort(requests.begin(), requests.end(),
              [](const Request& a, const Request& b) { return a.key < b.key; });
    for (Request& request : requests) {
      HRESULT hr = request.lock.Acquire(request.index_path, request.mode);
      if (FAILED(hr) && request.mode == StoreLock::Mode::kExclusive) return hr;
    }
    return S_OK;
  }
};

// Clears a flag when it goes out of scope.
struct FlagScope {
  bool& flag;
  explicit FlagScope(bool& set) : flag(set) { flag = true; }
  ~FlagScope() { flag = false; }
};

}  // namespace

HRESULT IdentityOfIndex(const std::string& path, IndexIdentity* identity, bool* exists) {
  struct stat status;
  *exists = false;
  if (FileSystem().stat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? S_OK : comrt::StatusFromErrno(errno);
  }
  *identity = IndexIdentity::Of(status);
  *exists = true;
  return S_OK;
}

HRESULT ZelXmlStorage::StoreChanged(const std::string& index_path) {
  return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, ZEL_E_STORECHANGED, [&] {
    return "the store " + index_path +
           " was saved by another writer since this storage read it; reload it, or save with "
           "overwrite";
  });
}

// --- Loading ------------------------------------------------------------------

HRESULT ZelXmlStorage::LoadStore(std::u16string_view file_name, const LoadingFile* outer) {
  try {
    std::string full;
    HRESULT hr = FullPathOf(file_name, &full);
    if (FAILED(hr)) return hr;
    StoreLock lock;
    lock.Acquire(full, StoreLock::Mode::kShared);  // without a lock where none can be had
    bool journal = false;
    hr = JournalExists(full, &journal);
    if (FAILED(hr)) return hr;
    if (journal) {
      hr = lock.Change(StoreLock::Mode::kExclusive);
      bool recovered = false;
      if (SUCCEEDED(hr)) hr = RecoverStore(full, &recovered);
      if (SUCCEEDED(hr)) hr = lock.Change(StoreLock::Mode::kShared);
      if (FAILED(hr)) {
        return PostFailureWith(CLSID_ZelXmlStorage, IID_IPersistFile, hr, [&] {
          return "the last save of the store " + full +
                 " was interrupted and cannot be finished here; the store is not loaded";
        });
      }
    }
    hr = LoadIndex(file_name, outer);
    if (SUCCEEDED(hr)) {
      IndexIdentity identity;
      bool exists = false;
      if (SUCCEEDED(IdentityOfIndex(full, &identity, &exists)) && exists) {
        index_identity_ = identity;
      } else {
        index_identity_.reset();
      }
    } else if (file_name_.empty()) {
      index_identity_.reset();
    }
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ZelXmlStorage::ReadClassFile(ZelXmlClass* clazz, const std::u16string& path, bool* read) {
  *read = false;
  // A Save holds the lock itself; a storage that never read its index has
  // no generation to keep to.
  if (saving_ || file_name_.empty() || !index_identity_) {
    return StorageLink::ReadClassFile(clazz, path, read);
  }
  try {
    const std::string index = comrt::Utf16ToUtf8(file_name_);
    StoreLock lock;
    lock.Acquire(index, StoreLock::Mode::kShared);  // without a lock where none can be had
    bool journal = false;
    HRESULT hr = JournalExists(index, &journal);
    if (FAILED(hr)) return hr;
    IndexIdentity identity;
    bool exists = false;
    hr = IdentityOfIndex(index, &identity, &exists);
    if (FAILED(hr)) return hr;
    if (journal || !exists || !(identity == *index_identity_)) return StoreChanged(index);
    return StorageLink::ReadClassFile(clazz, path, read);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// --- Saving -------------------------------------------------------------------

HRESULT ZelXmlStorage::SetOverwrite(BOOL overwrite) {
  overwrite_ = overwrite != FALSE;
  return S_OK;
}

HRESULT ZelXmlStorage::GetOverwrite(BOOL* overwrite) {
  if (!overwrite) return E_POINTER;
  *overwrite = overwrite_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT ZelXmlStorage::WriteClassFiles(const std::u16string& class_directory, bool relocating,
                                       StoreCommit* commit, HRESULT* unwritten) try {
  const std::u16string old_directory = DirectoryOfPath(file_name_);
  // An unchanged class is its old file, copied as it is, whether or not it
  // was read (and whether or not its reader took it).
  const auto copied = [&](const ZelXmlClass& clazz) {
    return relocating && !file_name_.empty() && !(clazz.IsLoaded() && clazz.IsChanged());
  };
  // Every file to copy is checked before anything is written.
  for (const auto& [id, clazz] : classes_by_id_) {
    if (!copied(*clazz)) continue;
    FileHandle file;
    struct stat status;
    bool exists = false;
    HRESULT hr =
        OpenCopySource(comrt::Utf16ToUtf8(ClassFileIn(old_directory, clazz->Fields().name)), &file,
                       &status, &exists);
    if (FAILED(hr)) return hr;
  }
  for (const auto& [id, clazz] : classes_by_id_) {
    const std::u16string& name = clazz->Fields().name;
    const std::u16string path = ClassFileIn(class_directory, name);
    bool write_from_memory = clazz->IsLoaded() && clazz->IsChanged();
    if (relocating && !write_from_memory) {
      if (copied(*clazz)) {
        std::string bytes;
        mode_t mode = 0;
        bool exists = false;
        HRESULT hr = ReadCopySource(comrt::Utf16ToUtf8(ClassFileIn(old_directory, name)), &bytes,
                                    &mode, &exists);
        if (FAILED(hr)) return hr;
        if (exists) {
          hr = commit->AddBytes(comrt::Utf16ToUtf8(path), bytes, mode);
          if (FAILED(hr)) return hr;
          continue;
        }
      }
      if (!clazz->IsLoaded()) continue;  // a shell without a file: nothing to write
      clazz->MarkDirty(true);
      write_from_memory = true;
    }
    if (!write_from_memory) continue;
    std::unique_ptr<FileReplacement> sealed;
    HRESULT hr = clazz->WriteFile(path.c_str(), &sealed);
    if (FAILED(hr) && hr == clazz->LoadFailure()) {
      // A class whose file (or base chain) could not be read is never
      // written: its file stays what the store holds, and the rest is saved.
      if (SUCCEEDED(*unwritten)) *unwritten = hr;
      continue;
    }
    if (FAILED(hr)) return hr;
    commit->Add(std::move(sealed));
    clazz->MarkDirty(false);
  }
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT ZelXmlStorage::Save(LPCOLESTR file_name, BOOL remember) {
  if (!file_name && remember) return E_POINTER;
  try {
    std::string full;
    HRESULT hr = FullPathOf(file_name ? std::u16string_view(file_name) : file_name_, &full);
    if (FAILED(hr)) return hr;
    const std::u16string target = comrt::Utf8ToUtf16(full);
    const std::u16string class_directory = ClassDirectoryOfSave(target, remember != FALSE);
    hr = RefuseIndexOverClass(target, class_directory);
    if (FAILED(hr)) return hr;
    hr = SaveStore(full, remember != FALSE);
    if (FAILED(hr)) {
      dirty_ = true;  // whatever failed, the store is not saved
      if (hr != E_OUTOFMEMORY && hr != ZEL_E_STORECHANGED) {
        ExplainMissingDirectory(hr, class_directory, target);
      }
    }
    return hr;
  } catch (const std::bad_alloc&) {
    dirty_ = true;
    return E_OUTOFMEMORY;
  }
}

// Class files go beside the remembered file, or beside the new one when it
// is remembered (or when there is no remembered file).
std::u16string ZelXmlStorage::ClassDirectoryOfSave(const std::u16string& target,
                                                   bool remember) const {
  return remember || file_name_.empty() ? DirectoryOfPath(target) : DirectoryOfPath(file_name_);
}

HRESULT ZelXmlStorage::SaveStore(const std::string& full, bool remember) {
  HRESULT hr = S_OK;
  const std::u16string target = comrt::Utf8ToUtf16(full);
  const bool has_file = !file_name_.empty();
  const std::u16string class_directory = ClassDirectoryOfSave(target, remember);
  const bool relocating = !has_file || class_directory != DirectoryOfPath(file_name_);
  const std::string remembered = has_file ? comrt::Utf16ToUtf8(file_name_) : std::string();

  // The stores this Save touches: the target's, which it writes, and the
  // remembered one, whose class files it writes (the class directory is
  // its directory) or copies. The journal goes beside the index of the
  // store whose class files are written.
  const bool writes_remembered = has_file && !relocating;
  const std::string journal_index = writes_remembered ? remembered : full;
  StoreLockSet locks;
  locks.Want(full, StoreLock::Mode::kExclusive);
  if (has_file) {
    locks.Want(remembered,
               writes_remembered ? StoreLock::Mode::kExclusive : StoreLock::Mode::kShared);
  }
  hr = locks.AcquireAll();
  if (FAILED(hr)) return hr;
  for (const auto& request : locks.requests) {
    if (request.mode != StoreLock::Mode::kExclusive) continue;
    bool recovered = false;
    hr = RecoverStore(request.index_path, &recovered);
    if (FAILED(hr)) return hr;
  }

  // The store this storage read must still be the one on disk, whether
  // the Save writes into it or copies from it.
  if (has_file && index_identity_ && !overwrite_) {
    IndexIdentity identity;
    bool exists = false;
    hr = IdentityOfIndex(remembered, &identity, &exists);
    if (FAILED(hr)) return hr;
    bool journal = false;
    if (!writes_remembered && remembered != full) {
      hr = JournalExists(remembered, &journal);  // a save there is unfinished
      if (FAILED(hr)) return hr;
    }
    if (journal || !exists || !(identity == *index_identity_)) return StoreChanged(remembered);
  }

  // What a save that died before its commit left of the files this one
  // writes.
  const std::string class_directory_narrow = comrt::Utf16ToUtf8(class_directory);
  const std::string index_name(NameOf(full));
  const std::string journal_name(NameOf(JournalPathOf(journal_index)));
  RemoveStrayTemporaries(class_directory_narrow, [&](std::string_view name) {
    if (name == index_name || name == journal_name) return true;
    if (name.size() <= 4 || name.substr(name.size() - 4) != ".xml") return false;
    return classes_by_name_.count(comrt::Utf8ToUtf16(name.substr(0, name.size() - 4))) != 0;
  });
  if (comrt::Utf16ToUtf8(DirectoryOfPath(target)) != class_directory_narrow) {
    RemoveStrayTemporaries(comrt::Utf16ToUtf8(DirectoryOfPath(target)),
                           [&](std::string_view name) { return name == index_name; });
  }

  FlagScope saving(saving_);
  return SaveLocked(full, remember, class_directory, relocating, journal_index);
}

HRESULT ZelXmlStorage::SaveLocked(const std::string& full, bool remember,
                                  const std::u16string& class_directory, bool relocating,
                                  const std::string& journal_index) {
  const std::u16string target = comrt::Utf8ToUtf16(full);
  if (storage_id_ == GUID_NULL) CoCreateGuid(&storage_id_);
  XmlOutput index;
  IndexContents contents;
  contents.version = version_;
  contents.storage_id = storage_id_;
  contents.generator = &generator_;
  contents.base_storages = BaseStorageLines(target);
  contents.enumerations = &enumerations_by_id_;
  contents.classes = &classes_by_id_;
  WriteIndexFile(contents, &index);
  if (FAILED(index.status())) return index.status();

  // The classes get their flags back when the commit fails, and after a
  // relocating Save unless the store now lives where the files were written.
  ChangedFlags flags;
  flags.Keep(classes_by_id_);
  StoreCommit commit(journal_index);
  struct stat index_status;
  HRESULT unwritten = S_OK;
  HRESULT hr = WriteClassFiles(class_directory, relocating, &commit, &unwritten);
  if (SUCCEEDED(hr)) hr = commit.AddBytes(full, index.bytes(), 07777, &index_status);
  if (SUCCEEDED(hr)) hr = commit.Commit();
  if (SUCCEEDED(hr)) hr = unwritten;  // reported; the storage stays changed
  // Once committed, the store on disk is the one written, and its index the
  // file sealed above (a rename keeps the inode, the size and the times).
  if (commit.committed() && (target == file_name_ || (remember && SUCCEEDED(hr)))) {
    index_identity_ = IndexIdentity::Of(index_status);
  }
  if (FAILED(hr)) {
    // Also after the commit point (a rename failed: the next load or save
    // of the store finishes it), the storage stays as it was, changed, so
    // that the next Save writes it all again.
    flags.Restore();
    dirty_ = true;
    return hr;
  }
  if (remember) {
    file_name_ = target;
    dirty_ = false;
  } else if (relocating) {
    flags.Restore();
  }
  return hr;
}

}  // namespace zelxml
