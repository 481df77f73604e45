// StoreCommit: one save of several files of a store that a failure or a
// crash leaves all old or all new. Each file is first written whole as a
// synced temporary file beside its target (Add, AddBytes); Commit then
// writes the journal (persist/store_journal.h), which is the commit point,
// renames the temporaries over their targets and removes the journal.
//
// Before the commit point any failure removes every temporary file (the
// destructor does it) and the store on disk is untouched. After it, the
// store is the new one: a failure of a rename or of the removal is reported
// by Commit, the journal and the temporaries not yet renamed stay, and the
// next recovery of the store (RecoverStore) finishes the renames.
//
// One StoreCommit belongs to one thread; the caller holds the store's lock.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/types.h"
#include "persist/file_replacement.h"

namespace zelxml {

class StoreCommit {
 public:
  // The journal goes beside index_path.
  explicit StoreCommit(std::string index_path) : index_path_(std::move(index_path)) {}
  StoreCommit(const StoreCommit&) = delete;
  StoreCommit& operator=(const StoreCommit&) = delete;

  // Takes a sealed file (FileReplacement::Seal done). May throw
  // std::bad_alloc (the file is then removed with its FileReplacement).
  void Add(std::unique_ptr<FileReplacement> sealed);
  // Writes bytes as the new file at path and adds it; the new file's
  // permission bits are at most mode_limit's. *sealed gets the file's status
  // when not null. May throw std::bad_alloc.
  HRESULT AddBytes(const std::string& path, std::string_view bytes, mode_t mode_limit = 07777,
                   struct stat* sealed = nullptr);

  // The journal, the renames and the journal's removal. May throw
  // std::bad_alloc before the commit point. Called once.
  HRESULT Commit();
  // Whether Commit passed the commit point (the journal was written).
  bool committed() const { return committed_; }

 private:
  std::string index_path_;
  std::vector<std::unique_ptr<FileReplacement>> files_;
  bool committed_ = false;
};

}  // namespace zelxml
